#include "JV_Database.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <boost/thread/exceptions.hpp>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kResetPath = "$.SERV.FCT.REST.VAL";

// Runs one member's step; a failure is logged and the caller goes on. A
// thread interruption is the caller's thread being stopped and passes on;
// with `anyType` false, so does anything that is no std::exception.
template <typename Step>
void vTolerate(const char* context, bool anyType, Step step) {
    try {
        step();
    } catch (boost::thread_interrupted&) {
        throw;
    } catch (std::exception& e) {
        ExceptionLog dropped(e, context, __FILE__, __LINE__);
    } catch (...) {
        if (!anyType) throw;
        ExceptionLog dropped(context, __FILE__, __LINE__);
    }
}

}  // namespace

JV_Database::JV_Database() {
    vConnectMember(systemLog);
    vConnectMember(users);
    vConnectMember(measurements);
}

// A destructor cannot pass an interruption on.
JV_Database::~JV_Database() {
    try {
        close();
    } catch (...) {
        ExceptionLog dropped("JV_Database::~JV_Database() failed", __FILE__, __LINE__);
    }
}

void JV_Database::vConnectMember(JV_DatabaseBase& member) {
    member.sigTelegram.connect([this](type_pTelegram& t) { telegramMeasureDatabaseReceived(t); });
    member.sigStatus.connect([this](unsigned int s) { statusMeasureDatabaseReceived(s); });
    member.sigException.connect([this](std::exception& e) { exceptionMeasureDatabaseReceived(e); });
    member.sigComTelegram.connect([this](type_pTelegram& t) { telegramComMeasureDatabaseReceived(t); });
}

void JV_Database::setMasterJSON(JSON::JSONObject* master) {
    try {
        systemLog.setMasterJSON(master);
        users.setMasterJSON(master);
        measurements.setMasterJSON(master);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::setMasterJSON() failed");
    }
}

void JV_Database::open() {
    try {
        systemLog.open();
        users.open();
        measurements.open();
        measurements.close();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::open() failed");
    }
}

void JV_Database::close() {
    vTolerate("JV_Database::close() failed", true, [this] { users.close(); });
    vTolerate("JV_Database::close() failed", true, [this] { measurements.close(); });
    vTolerate("JV_Database::close() failed", true, [this] { systemLog.close(); });
}

bool JV_Database::isOpen() {
    try {
        return users.isOpen() && measurements.isOpen() && systemLog.isOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::isOpen() failed");
    }
}

void JV_Database::reOpen() {
    try {
        systemLog.reOpen();
        users.reOpen();
        measurements.reOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::reOpen() failed");
    }
}

bool JV_Database::checkStatus() {
    vTolerate("JV_Database::checkStatus() failed", true, [this] { measurements.checkStatus(); });
    vTolerate("JV_Database::checkStatus() failed", false, [this] { systemLog.checkStatus(); });
    vTolerate("JV_Database::checkStatus() failed", false, [this] { users.checkStatus(); });
    return false;
}

void JV_Database::telegramReceived(Connection* connection, type_pTelegram& telegram) {
    try {
        telegram->dump(1, "JV_Database Telegram Received", DumpWords);
        const int destination = telegram->sdwDestination;
        const Json::Value reset = telegram->getInstructionValue(InstSet, kResetPath);
        if (!reset.isNull() && reset.asInt() == 1) {
            resetDatabase();
            return;
        }
        if ((destination & Telegram::kDestDatabases) != 0) {
            users.telegramReceived(connection, telegram);
            measurements.telegramReceived(connection, telegram);
        }
        if ((destination & Telegram::kDestSystemLog) != 0) systemLog.telegramReceived(connection, telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::telegramReceived() failed");
    }
}

void JV_Database::vResetMember(JV_DatabaseBase& member) {
    member.close();
    member.resetDatabase();
    member.open();
}

void JV_Database::resetDatabase() {
    try {
        vResetMember(users);
        vResetMember(measurements);
        vResetMember(systemLog);
        Logger::Instance().Log("Database Reset", 2);
        type_pTelegram recorded =
            Telegram::generateMsgTelegram(2, Telegram::kDestSystemLog, 955, 955, "Database Reset", MsgTypInfo,
                                          MsgIconNone, MsgSevDebug, -1);
        systemLog.telegramReceived(nullptr, recorded);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::resetDatabase() failed");
    }
}

bool JV_Database::login(type_pClientRequestResponse& request, std::string& token, int& level, std::string& answer) {
    try {
        return users.login(request, token, level, answer);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::login() failed");
    }
}

void JV_Database::logout(type_pClientRequestResponse& request) {
    try {
        std::string token = request->getRequestToken();
        users.logout(request);
        measurements.interruptMeasureThread(token);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::logout() failed");
    }
}

bool JV_Database::checkToken(std::string& token) {
    try {
        return users.checkToken(token);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::checkToken() failed");
    }
}

void JV_Database::withdrawClientToken(const std::string& token) {
    try {
        users.withdrawClientToken(token);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::withdrawClientToken() failed");
    }
}

void JV_Database::user(type_pClientRequestResponse& request) {
    try {
        users.user(request);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::user() failed");
    }
}

void JV_Database::measure(type_pClientRequestResponse& request) {
    try {
        measurements.measure(request);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::measure() failed");
    }
}

long long JV_Database::getMeasureRowCount(long long measureId) {
    try {
        return measurements.getMeasureRowCount(measureId);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::getMeasureRowCount() failed");
    }
}

long long JV_Database::getMeasureRowStartPosition(long long measureId) {
    try {
        return measurements.getMeasureRowStartPosition(measureId);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::getMeasureRowStartPosition() failed");
    }
}

void JV_Database::getMeasureTelegrams(long long measureId, long long position, std::vector<std::string>& rows,
                                      long long count) {
    try {
        measurements.getMeasureTelegrams(measureId, position, rows, count);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Database::getMeasureTelegrams() failed");
    }
}

void JV_Database::setDatabaseOpenMeasureExternNeeded(bool needed) { measurements.setDatabaseOpenExternNeeded(needed); }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
