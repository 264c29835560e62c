#pragma once
// Common base of the request side's storage services: one SQLite file per
// object, prepared from its master copy, opened with its PRAGMAs, checked
// and recovered (clone, then reset from the master copy); the write-activity
// timer, the check-cycle counter, numbered messages and the four signals
// through which a storage service talks to the dispatcher.
//
// While closed, the current connection is a No_Database: statements do
// nothing and queries answer empty results.

#include "CommonComTime.h"
#include "JSONObject.h"
#include "Telegram.h"
#include "database/ConnectionManager.h"
#include "database/Database.h"
#include "database/No_Database.h"
#include "database/SQLite.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class Connection;

class JV_DatabaseBase {
public:
    JV_DatabaseBase();
    // Does not close; the owner closes first.
    virtual ~JV_DatabaseBase();
    JV_DatabaseBase(const JV_DatabaseBase&) = delete;
    JV_DatabaseBase& operator=(const JV_DatabaseBase&) = delete;

    // Prepares the working file from the master copy when it is missing,
    // opens it and recovers it when it fails its checks. Raises when the file
    // cannot be prepared or is still not usable after the last recovery; the
    // object is closed then. An open connection is closed first.
    virtual void open();
    virtual void close();
    virtual bool isOpen() = 0;
    virtual void reOpen() = 0;
    // Keeps the document and reads "$.INI.DTBS.MEM" CHECKCYLCE and
    // TIMEOUT_WRITECYCLE.
    virtual void setMasterJSON(JSON::JSONObject* master);
    virtual bool checkStatus() = 0;
    // The telegram stays with the caller; the connection may be null.
    virtual void telegramReceived(Connection* connection, type_pTelegram& telegram) = 0;

    void setLastWriteTime();
    // True while the last write lies at most the write time-out back.
    bool checkWriteActiveTimeout();
    // Copies `source` to `target` through "<target>.part" and a rename, so a
    // failed copy leaves `target` as it was; removes `source` afterwards when
    // `removeSource`. Creates no directories.
    void moveDatabase(std::string source, std::string target, bool removeSource);
    // The master copy replaces the working file; the caller closes before and
    // opens after.
    void resetDatabase();

    // A user outside the object (the export) needs the connection kept open.
    void setDatabaseOpenExternNeeded(bool needed) { bDatabaseOpenExternNeeded = needed; }

    // Re-emit slots for the signals of owned storage objects.
    void telegramMeasureDatabaseReceived(type_pTelegram& telegram);
    void telegramComMeasureDatabaseReceived(type_pTelegram& telegram);
    void statusMeasureDatabaseReceived(unsigned int status);
    void exceptionMeasureDatabaseReceived(std::exception& error);

    // Slots run on the emitting thread; a slot must not open or close the
    // object that raised the signal.
    boost::signals2::signal<void(type_pTelegram&)> sigTelegram;
    boost::signals2::signal<void(unsigned int)> sigStatus;
    boost::signals2::signal<void(std::exception&)> sigException;
    boost::signals2::signal<void(type_pTelegram&)> sigComTelegram;

    // First word and destination of the messages this class raises.
    static constexpr int kMsgFirstWord = 8;
    static constexpr int kMsgDestination = 34;

protected:
    // The connection statements go to: the registered one while open, the
    // null database otherwise. Keep the copy for the whole operation: a
    // connection closed meanwhile answers "not open" and is freed only when
    // its last holder lets go.
    std::shared_ptr<Database::Database> getDatabase() const { return std::atomic_load(&spDatabase); }
    // Raises a message telegram of this class's form (first word 8,
    // destination 34, type 0, icon 0, severity 1, no time-out).
    void vRaiseMessage(int number, const std::string& text);
    // Raises the telegram on the telegram signal; it is deleted afterwards.
    void vRaiseTelegram(type_pTelegram telegram);
    // One status check counted: true (and the counter back to 0) when the
    // counter has reached the check cycle, else the counter goes up by one.
    bool bCheckCycleReached();
    // The next status check runs the periodic work.
    void vCheckCycleNow() { u32CheckCycleCounter = u32CheckCycle.load(); }

    std::atomic<bool> bDatabaseOpenNeeded{false};
    std::atomic<bool> bDatabaseOpenExternNeeded{false};
    std::mutex mtxDatabase;  // open and close
    std::string strErrorText;
    JSON::JSONObject* ptMasterJSON = nullptr;  // not owned
    std::string strConnectionName;
    std::string strMasterFile;
    std::string strDatabaseFile;
    std::string strTempFile;
    std::string strDestination;
    // Journal mode of the next open; OFF loses the file to a process killed
    // while writing.
    std::string strJournalMode = "OFF";
    std::atomic<std::uint32_t> u32CheckCycle{0};
    std::atomic<std::uint32_t> u32CheckCycleCounter{0};
    CommonComTime comTime;
    std::atomic<std::uint32_t> u32WriteTimeout{0};  // ms
    std::atomic<bool> bWriteActive{false};
    Database::ConnectionManager connectionManager;
    // Nothing written yet while all bits are set.
    std::atomic<std::uint64_t> u64LastWriteTime{std::numeric_limits<std::uint64_t>::max()};
    const std::shared_ptr<Database::No_Database> noDatabase = std::make_shared<Database::No_Database>();

private:
    void vQueryDestination();
    void vPrepareFile();
    void vCheckAccess();
    void vOpenWithRecovery();
    bool bConnect(Database::SQLite& connection);
    bool bChecksPass(bool announceLongTest);
    void vRecover(int attempt, Database::SQLite& connection);
    void vForgetConnection();
    void vUseConnection(std::shared_ptr<Database::Database> connection) { std::atomic_store(&spDatabase, connection); }

    std::shared_ptr<Database::Database> spDatabase;  // through std::atomic_load/atomic_store only
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
