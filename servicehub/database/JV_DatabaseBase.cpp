#include "JV_DatabaseBase.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

constexpr int kAttempts = 3;
const char* const kPragmas[] = {"PRAGMA synchronous = NORMAL;", "PRAGMA locking_mode = NORMAL;"};
const char* const kNoConfig = "Initial Config Info DatabaseBase not available";

void vLog(const char* text, int severity) { Logger::Instance().Log(text, severity); }

// The copy is on the disk before the rename makes it the target.
void vSync(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open \"" + path + "\": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("cannot sync \"" + path + "\": " + std::strerror(error));
}

// Boost's copy_file refuses to copy between two file systems (EXDEV): the
// master copy on the board's storage, the working file on a USB stick.
void vCopyFile(const std::string& source, const std::string& target) {
    boost::system::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (!ec) return;
    if (ec != boost::system::errc::cross_device_link) throw fs::filesystem_error("copy_file", source, target, ec);
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw std::runtime_error("cannot copy \"" + source + "\" to \"" + target + "\"");
    out << in.rdbuf();
    out.close();
    if (in.bad() || !out) throw std::runtime_error("copy of \"" + source + "\" to \"" + target + "\" failed");
}

// The working file must stay writeable also when its master copy is not.
void vCopyThenRename(const std::string& source, const std::string& target) {
    const std::string part = target + ".part";
    try {
        vCopyFile(source, part);
        fs::permissions(part, fs::add_perms | fs::owner_read | fs::owner_write);
        vSync(part);
        fs::rename(part, target);
    } catch (...) {
        boost::system::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
}

}  // namespace

JV_DatabaseBase::JV_DatabaseBase() : spDatabase(noDatabase) {}

JV_DatabaseBase::~JV_DatabaseBase() = default;

void JV_DatabaseBase::setMasterJSON(JSON::JSONObject* master) {
    try {
        ptMasterJSON = master;
        // Read without adding members to the host's document.
        const Json::Value& dtbs =
            master != nullptr ? static_cast<const JSON::JSONObject*>(master)->getRootValue()["INI"]["DTBS"]
                              : Json::Value::nullSingleton();
        if (dtbs.isNull()) {
            strErrorText = kNoConfig;
            throw ErrorInfoException(kNoConfig);
        }
        const Json::Value& mem = dtbs["MEM"];
        const std::uint32_t cycle = mem["CHECKCYLCE"].asUInt();
        const std::uint32_t timeout = mem["TIMEOUT_WRITECYCLE"].asUInt();
        u32CheckCycle = cycle;
        u32CheckCycleCounter = cycle;
        u32WriteTimeout = timeout;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::setMasterJSON() failed");
    }
}

void JV_DatabaseBase::open() {
    try {
        vQueryDestination();
        vPrepareFile();
        vCheckAccess();
        std::lock_guard<std::mutex> lock(mtxDatabase);
        vOpenWithRecovery();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::open() failed");
    }
}

// Only asked so that a missing destination fails the open.
void JV_DatabaseBase::vQueryDestination() {
    if (!strDestination.empty()) fs::space(strDestination);
}

void JV_DatabaseBase::vPrepareFile() {
    if (fs::exists(strDatabaseFile)) return;
    try {
        const fs::path folder = fs::path(strDatabaseFile).parent_path();
        if (!folder.empty() && !fs::exists(folder)) {
            fs::create_directories(folder);
            // The process must be able to enter its own folder.
            fs::permissions(folder, fs::owner_all);
        }
        moveDatabase(strMasterFile, strDatabaseFile, false);
    } catch (std::exception& e) {
        vRaiseMessage(1010, "Database not created");
        vLog("Database not created", 2);
        VEX_THROW_LOG(e, "JV_DatabaseBase::open() copy failed");
    }
}

void JV_DatabaseBase::vCheckAccess() {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(strDatabaseFile, ec);
    if (ec || !fs::exists(status)) return;
    const fs::perms needed = fs::perms(fs::owner_read | fs::owner_write);
    if ((status.permissions() & needed) == needed) return;
    vRaiseMessage(1013, "Database not readable/writeable");
    vLog("Database not readable/writeable", 2);
}

// Caller holds mtxDatabase. The connection is registered at once; the
// manager owns it from then on and only close() or a failure removes it.
void JV_DatabaseBase::vOpenWithRecovery() {
    vForgetConnection();
    try {
        auto connection = std::make_shared<Database::SQLite>(strDatabaseFile);
        connectionManager.addConnection(strConnectionName, connection);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (bConnect(*connection) && bChecksPass(true)) return;
            vRecover(attempt, *connection);
        }
        // The last reset is only good if the file it gave can be used.
        if (bConnect(*connection) && bChecksPass(false)) return;
        throw std::runtime_error("database \"" + strDatabaseFile + "\" not usable after its reset");
    } catch (std::exception&) {
        try {
            vForgetConnection();
        } catch (std::exception& e) {
            ExceptionLog dropped(e, "JV_DatabaseBase::open() failed", __FILE__, __LINE__);
        }
        throw;
    }
}

bool JV_DatabaseBase::bConnect(Database::SQLite& connection) {
    try {
        connection.openConnection();
        connection.executeStm("PRAGMA journal_mode = " + strJournalMode + ";");
        for (const char* pragma : kPragmas) connection.executeStm(pragma);
        vUseConnection(connectionManager.getConnection(strConnectionName));
        return true;
    } catch (std::exception&) {
        return false;  // already logged by the connection
    }
}

bool JV_DatabaseBase::bChecksPass(bool announceLongTest) {
    const auto check = [this](Database::eCheckDatabaseTyp type, const char* closedText) {
        const auto db = getDatabase();
        if (!db->isConnectionOpen()) throw ErrorInfoException(closedText);
        db->checkDatabase(type);
    };
    try {
        check(Database::eCheckDatabaseShort, "(THIS IS NO ERROR) isConnectionOpen not open (checkDatabase short)");
        return true;
    } catch (std::exception&) {
    }
    try {
        if (announceLongTest) vRaiseMessage(993, "Database LongTest needed");
    } catch (std::exception&) {
        return false;
    }
    try {
        check(Database::eCheckDatabaseLong, "(THIS IS NO ERROR) isConnectionOpen not open (checkDatabase long)");
        return true;
    } catch (std::exception&) {
        return false;
    }
}

// The connection is closed first: a file is never replaced under it.
void JV_DatabaseBase::vRecover(int attempt, Database::SQLite& connection) {
    vUseConnection(noDatabase);
    connection.closeConnection();
    if (attempt > 0) {
        moveDatabase(strMasterFile, strDatabaseFile, false);
        vRaiseMessage(955, "Database reset");
        vLog("New Database created", 2);
        return;
    }
    try {
        vRaiseMessage(994, "Try Clone Database");
        if (strTempFile.empty()) throw std::runtime_error("no temporary file to clone into");
        connection.tryToClone(strTempFile);
        moveDatabase(strTempFile, strDatabaseFile, true);
        vRaiseMessage(995, "Database cloned");
        vLog("Database cloned.", 2);
    } catch (std::exception&) {
        vLog("Database clone failed.", 2);
    }
}

void JV_DatabaseBase::vForgetConnection() {
    vUseConnection(noDatabase);
    connectionManager.removeConnection(strConnectionName);
}

void JV_DatabaseBase::close() {
    try {
        std::lock_guard<std::mutex> lock(mtxDatabase);
        bDatabaseOpenNeeded = false;
        vForgetConnection();
    } catch (std::exception& e) {
        bDatabaseOpenNeeded = false;
        VEX_THROW_LOG(e, "JV_DatabaseBase::close() failed");
    }
}

void JV_DatabaseBase::setLastWriteTime() {
    try {
        u64LastWriteTime = comTime.u64GetActTimeMillis();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::setLastWriteTime() failed");
    }
}

bool JV_DatabaseBase::checkWriteActiveTimeout() {
    try {
        bWriteActive = true;
        const std::uint64_t last = u64LastWriteTime;
        if (last == std::numeric_limits<std::uint64_t>::max()) {
            bWriteActive = false;
        } else {
            const auto elapsed = static_cast<std::int64_t>(comTime.u64GetActTimeMillis() - last);
            if (elapsed > static_cast<std::int64_t>(u32WriteTimeout.load())) bWriteActive = false;
        }
        return bWriteActive;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::checkWriteTimeout() failed");
    }
}

void JV_DatabaseBase::moveDatabase(std::string source, std::string target, bool removeSource) {
    try {
        vCopyThenRename(source, target);
        if (removeSource) fs::remove(source);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::moveDatabase() failed");
    }
}

void JV_DatabaseBase::resetDatabase() {
    try {
        moveDatabase(strMasterFile, strDatabaseFile, false);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseBase::resetDatabase() failed");
    }
}

bool JV_DatabaseBase::bCheckCycleReached() {
    if (u32CheckCycleCounter < u32CheckCycle) {
        ++u32CheckCycleCounter;
        return false;
    }
    u32CheckCycleCounter = 0;
    return true;
}

void JV_DatabaseBase::vRaiseMessage(int number, const std::string& text) {
    vRaiseTelegram(Telegram::generateMsgTelegram(kMsgFirstWord, kMsgDestination, number, number, text, MsgTypInfo,
                                                 MsgIconNone, MsgSevDebug, -1));
}

void JV_DatabaseBase::vRaiseTelegram(type_pTelegram telegram) { sigTelegram(telegram); }

void JV_DatabaseBase::telegramMeasureDatabaseReceived(type_pTelegram& telegram) { sigTelegram(telegram); }

void JV_DatabaseBase::telegramComMeasureDatabaseReceived(type_pTelegram& telegram) { sigComTelegram(telegram); }

void JV_DatabaseBase::statusMeasureDatabaseReceived(unsigned int status) { sigStatus(status); }

void JV_DatabaseBase::exceptionMeasureDatabaseReceived(std::exception& error) { sigException(error); }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
