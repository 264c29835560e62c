#pragma once
// The measurement database: one SQLite file on one of the storage
// destinations of "$.MEM.DEST" (local storage, a network path, a USB stick).
// It records measurement runs from device telegrams on its insert thread,
// keeps a catalogue of runs with their properties and one value table per
// run, watches its size (ring buffer, stop when full) and repairs runs left
// unfinished. Declarations are grouped by the file that implements them.

#include "ClientRequestResponse.h"
#include "JV_DatabaseBase.h"
#include "SynchronizedBufferQueue.h"
#include "database/SQLInt.h"

#include <boost/signals2/connection.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TALVERON {

class USBStatus;

namespace HighLevelCommunication {

class ClientList;
class JV_DatabaseMeasureRequest;

class JV_DatabaseMeasure : public JV_DatabaseBase {
public:
    // State codes of the measurement, of the threads and of the read jobs.
    enum eState : std::int32_t {
        eStateIdle = 1000,     // no measurement / thread not started
        eStateRunning = 1001,  // recording / thread running
        eStateStopped = 1002,  // stopped by a stop telegram / thread ended
        eStateError = 1003,    // bad start parameters or its USB stick removed
    };
    // Second argument of insertMeasure.
    enum eInsertInstruction { eInsertEntry = 0, eInsertFlush = 1 };
    // Result of isStartStopTelegram.
    enum eStartStop { eNoStartStop = 0, eStop = 1, eStart = 2 };

    // The catalogue's fixed tables and the name stem of a run's value table.
    static constexpr const char* kCollectionTable = "zq_tbl_MEASURE_Collection";
    static constexpr const char* kElementTable = "zq_tbl_MEASURE_Element";
    static constexpr const char* kPropertyTable = "zq_tbl_MEASURE_Property";
    static constexpr const char* kValueTableStem = "zq_tbl_MEASURE_Value_";
    // Where the start telegram carries the channel addresses.
    static constexpr const char* kAddressPath = "$.SERV.STAT.MEAS.ADR";

    // One unit of the published sizes, in bytes.
    static constexpr std::int64_t kSizeUnit = 1038336;
    // Status ticks without activity after which an unused database closes.
    static constexpr std::int64_t kIdleTicksToClose = 8;

    // ---- JV_DatabaseMeasure.cpp: model, settings, destinations, open/close
    // Takes the client list and USB watcher and connects usbStatus; opens
    // nothing, starts no thread.
    JV_DatabaseMeasure();
    // Stops the threads, disconnects from the USB watcher, closes.
    ~JV_DatabaseMeasure() override;

    // Opens on the configured destination, falling back to the next ones;
    // publishes the destination, sizes and runs; starts the insert thread.
    // Does nothing while open.
    void open() override;
    // Ends the read jobs and the delete thread and closes the connection;
    // the insert thread keeps running.
    void close() override;
    bool isOpen() override;
    // close, then open.
    void reOpen() override;
    // Reads the destinations and the "$.INI.DTBS.MEM" settings; working,
    // master and temporary file are DEMO + UNC + FILE of their destination.
    void setMasterJSON(JSON::JSONObject* master) override;
    // Slot of the USB watcher: stops a run whose stick went and reopens on a
    // USB destination change (state 1 present, 0 gone).
    void usbStatus(std::string path, int state);
    // Stores a client's destination index or capacity in the INI section
    // (range-checked; nothing else of the telegram) and reopens when idle.
    void configDestTelegram(type_pTelegram& telegram);

    // Destination index the last open used.
    std::uint32_t activeDestinationIndex() const { return u32ActiveDestIdx.load(); }
    std::uint32_t configuredDestinationIndex() const { return u32ConfiguredDestIdx.load(); }
    std::int32_t measureState() const { return i32MeasureState.load(); }
    std::size_t insertQueueSize() const { return insertQueue.size(); }

    // ---- JV_DatabaseMeasureRecord.cpp: intake, insert thread, stop, lists
    // Queues a copy (body, first and destination word); the telegram stays
    // with the caller.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;
    // The telegram carries measurement entries ("INST"."SET"."MEM").
    bool isMeasureTelegram(type_pTelegram& telegram);
    // The telegram sets "$.MEM.DSEL.VAL" or "$.MEM.SIZE.VAL".
    bool isConfigTelegram(type_pTelegram& telegram);
    // eStop, eStart or eNoStartStop from "$.SERV.STAT.MEAS.DTB".
    int isStartStopTelegram(type_pTelegram& telegram);
    // The measurement state is running.
    bool isMeasureRunning();
    // Publishes the destination selection and refreshes the configured
    // index and total size from the INI section.
    void sendMeasureDatabaseSel();
    // Sends the list of finished runs as "$.MEM.MTAB[]".
    void sendAllMeasures();
    // Adds the list entry of one finished run to the telegram.
    void sendMeasureProperties(Database::SQLInt& measureId, type_pTelegram& telegram);
    // A pending row longer than this is written at once even within the
    // write interval; it stays well below SQLite's text limit (1,000,000,000).
    static constexpr std::size_t kRowTextLimit = 1000000000 - 16 * 1024 * 1024;

    // ---- JV_DatabaseMeasureRead.cpp: read requests and read threads
    // POST /measure: a GET of "$.MEM.MTAB" goes to sendStoredMeasure, then a
    // DEL of it to deleteStoredMeasure; a body with neither (or no telegram)
    // is answered 1043.
    void measure(type_pClientRequestResponse& request);
    // Queues the read request for the token's read job, creating the job or
    // starting its thread as needed. A missing or negative "ID" queues
    // nothing; an "ID" that is no 64-bit integer is answered 1043.
    void sendStoredMeasure(type_pClientRequestResponse& request, Telegram& telegram);
    // Logout: removes the token's read job and ends its thread.
    void interruptMeasureThread(std::string& token);

    // ---- JV_DatabaseMeasureSize.cpp: size management and repair
    // Status tick: idle close, read-job purge, size check, ring buffer,
    // status telegrams. Safe from several threads.
    bool checkStatus() override;
    // Sends "$.MEM.RING": whether the ring buffer can work.
    void sendRingBuffer();

    // ---- JV_DatabaseMeasureRows.cpp: the export's reads of a run's value table
    // Each opens the database first; an id without a measure element fails.
    Database::SQLInt getMeasureRowCount(Database::SQLInt measureId);
    // The smallest ROWID; 0 for an empty table.
    Database::SQLInt getMeasureRowStartPosition(Database::SQLInt measureId);
    // Appends the texts of the rows with ROWIDs [position, position + count).
    void getMeasureTelegrams(Database::SQLInt measureId, Database::SQLInt position, std::vector<std::string>& rows,
                             Database::SQLInt count);
    // ---- JV_DatabaseMeasureDelete.cpp: deletion of stored runs
    // DEL of "$.MEM.MTAB" ("VAL"."ID" "3,5,8"; the repair path's "TABLE"
    // when that is empty): starts the delete thread with the telegram's text,
    // or answers 946 "Deleting is running". The request may be empty: nothing
    // is answered then.
    void deleteStoredMeasure(type_pClientRequestResponse& request, Telegram& telegram);

protected:
    // ---- JV_DatabaseMeasure.cpp
    // Full path DEMO + UNC + file of the destination of that index (the bare
    // file name for an index beyond the list); raises when UNC + file climbs
    // out of the destination's mount directory.
    std::string strDestinationPath(std::uint32_t index, const std::string& file) const;
    // Raises an ErrorInfoException with the text, kept as the error text.
    [[noreturn]] void vConfigError(const char* text);
    // The journal mode setting: a rollback journal unless chosen otherwise.
    void vReadJournalMode(const Json::Value& mem);
    // One pass: the destinations from the configured one on, then what an
    // open publishes; raises when no destination opens or publishing fails.
    void vOpenPass();
    // Opens the working file of one destination.
    void vOpenDestination(std::uint32_t index);
    // Copies the master copy to the working file tried last when it is
    // missing; an existing file is never replaced.
    void vSeedMissingWorkingFile();
    // Publishes destination, runs, sizes and ring buffer once open.
    void vPublishOpened();
    // Closes the connection only (997 when one was open); the threads stay.
    void vCloseConnection();
    // Starts the insert thread unless one is running.
    void vStartInsertThread();
    void vStopInsertThread();
    // Ends the delete thread unless it is the calling thread, or (without
    // `evenWhenRunning`) unless it runs.
    void vEndDeleteThread(bool evenWhenRunning);
    // Sends a value telegram (first word 2, destination 3) with one SET.
    void vSendValue(const std::string& path, const std::string& value, const char* dumpText = nullptr);
    // Sends message `number` (first word 2, icon 0, severity 1, no time-out).
    void vSendMeasureMessage(int number, const std::string& text, int type, int destination);
    // The USB stick of the active destination went while recording.
    void vStopOnUsbRemoval();

    // ---- JV_DatabaseMeasureSchema.cpp: statements, catalogue, properties,
    // value tables, address validation
    // Writes the run's "SVRNAME" property and server element.
    void insertServerName(type_pTelegram& telegram);
    // Writes the run's collection row and measure element.
    void insertMeasureName(type_pTelegram& telegram);
    // Removes a server element and its "SVRNAME" row.
    void deleteServerName(Database::SQLInt serverElementId);
    // Removes a measure element and its collection row.
    void deleteMeasureName(Database::SQLInt measureElementId);
    // NElementID of the measure element of a run.
    void getElementIDbyMeasureID(Database::SQLInt measureId, Database::SQLInt& elementId);
    // NParentElementID of an element.
    void getParentElementID(Database::SQLInt elementId, Database::SQLInt& parentId);
    // Stores the start telegram's "ADR", "DIM" and "KB" properties.
    void insertMeasureProperties(type_pTelegram& telegram);
    // Creates the run's value table and its index.
    void generateMeasureValueTable(type_pTelegram& telegram);
    // Appends the values of one property (3 ADR, 4 DIM, 5 KB) of a run.
    void getMeasurePropertybyElementID(Database::SQLInt elementId, int type, std::vector<std::string>& list);
    // Removes the property rows and elements below a measure element.
    void deleteMeasureProperties(Database::SQLInt elementId);
    // Empties a value table in batches, then drops it.
    void deleteMeasureValueTable(Database::SQLInt elementId);
    // A table of exactly that name exists.
    bool isMeasureTablePresent(std::string table);
    // Channel addresses usable as column names: [A-Za-z0-9_]{1,32}, unique
    // ignoring case, at most 998.
    static bool bValidMeasureAddresses(const Json::Value& addresses);
    // The same; `reason` says what is wrong when they are not.
    static bool bValidMeasureAddresses(const Json::Value& addresses, std::string& reason);
    static constexpr Json::ArrayIndex kMaxMeasureAddresses = 998;  // 4 + 2 x 998 columns: SQLite's 2000
    // Name of the value table of a measure element.
    static std::string strValueTable(Database::SQLInt elementId);
    // The connection; an ErrorInfoException with the text when it is not open.
    std::shared_ptr<Database::Database> measureConnection(const char* notOpenText);
    // (page count - free pages) x page size.
    std::int64_t usedDatabaseBytes();
    // Inserts the collection row; its own id, read under the connection lock.
    Database::SQLInt insertCollectionRow(const std::string& description, double start);
    // One property row and its element below the running measure element.
    void insertMeasureProperty(Database::SQLInt type, const char* name, const std::string& text);
    // Element type, referenced table and texts of deleteServerName /
    // deleteMeasureName.
    struct CatalogueEntry;
    void deleteCatalogueEntry(Database::SQLInt elementId, const CatalogueEntry& entry);
    // The referenced row and every element of the entry's type naming it.
    void removeCatalogueRows(const CatalogueEntry& entry, Database::SQLInt refId);

    // ---- JV_DatabaseMeasureRecord.cpp
    // Body of the insert thread.
    void handleMeasureThread();
    // Body of the delete thread: deletes the runs named in the telegram text.
    void handleDeleteThread(std::string telegramText);
    // Starts a run from a start telegram.
    void startMeasureTelegram(type_pTelegram& telegram);
    // Hands each measurement entry to insertMeasure.
    void insertMeasureTelegram(type_pTelegram& telegram);
    // Adds an entry to the pending row or flushes it; writes when due.
    void insertMeasure(Json::Value& entry, eInsertInstruction instruction);
    // Ends the run: final flush, end time and size.
    void stopMeasureTelegram(type_pTelegram& telegram);
    // Asks the device side to stop a running measurement.
    void sendMeasureStopTelegram();
    // Drops the queued telegrams but a waiting START or STOP.
    void vClearInsertQueue();
    // Drains the queue, one telegram at a time; a failure is logged and the
    // next telegram taken.
    void vDrainInsertQueue();
    // Held start and stop requests first, then the queue.
    bool bNextInsertTelegram(type_pTelegram& telegram);
    // Sorts one telegram into values, configuration, start or stop.
    void vHandleInsertTelegram(type_pTelegram& telegram);
    // Resets the status tick's rate figures and estimates for a new run.
    void vResetRateFigures();
    // A start with missing or unusable channel addresses: message 1464.
    void vRefuseStart();
    // Stores the run: catalogue, properties, value table.
    void vStartRun(type_pTelegram& telegram);
    // After a failed start: message 996, stop request, what was stored removed.
    void vUndoStart();
    // Message telegram, first word 2, no time-out.
    void vSendRecordMessage(int number, const std::string& text, MsgTyp type, MsgIcon icon, MsgSev severity,
                            int destination);
    // False when the entry has no first time stamp (ignored).
    bool bAddToPendingRow(Json::Value& entry);
    // The write rule.
    bool bRowDue();
    void vWritePendingRow(eInsertInstruction instruction);
    void vClearPendingRow();
    // Writes a row left from the run before into its own table when it can,
    // else drops it.
    void vEndPendingRow();
    // State 1003, queue cleared, message 1006, stop request, reopen.
    void vInsertFailed();
    // Free space of a destination in size units; 0 when its path is missing.
    double dAvailableUnits(std::uint32_t index);
    // Measure element of a run; -1 when it has none.
    Database::SQLInt i64MeasureElementOf(Database::SQLInt measureId);
    // "name":value pairs of the properties below a measure element.
    std::string strRunProperties(Database::SQLInt elementId);
    // Start and stop requests kept by vClearInsertQueue, handled before the
    // queue; both under mtxHeldStartStop.
    std::deque<type_pTelegram> heldStartStop;
    boost::mutex mtxHeldStartStop;

    // ---- JV_DatabaseMeasureRead.cpp
    // Body of the read thread of one job.
    void handleMeasureThread(JV_DatabaseMeasureRequest* request);
    // Makes and stores the job's new thread; raises when it cannot start.
    virtual void vStartReadThread(JV_DatabaseMeasureRequest& request);
    // Removes every read job from the map and destroys it outside the lock;
    // the job of a calling read thread stays.
    void vEndReadRequests();
    // No read job exists.
    bool bNoReadRequests();
    // Full status check: destroys the ended jobs (when the map is free) and
    // sends 958 while a job sends values.
    void vPurgeReadRequests();
    // One pass of the read thread: takes the newest request and answers it.
    void vServeReadRequest(JV_DatabaseMeasureRequest& request);
    // The wait between passes; false when it ended the thread (after the
    // counted waits with nothing queued).
    bool bWaitForReadRequest(JV_DatabaseMeasureRequest& request);
    // Length of one wait of a read thread and the waits without a request
    // after which it ends.
    std::atomic<std::uint32_t> u32ReadWaitMillis{500};
    std::atomic<std::uint32_t> u32ReadWaitCount{120};

    // ---- JV_DatabaseMeasureSize.cpp
    // Deletes about `bytes` worth of the oldest rows of the running value table.
    void bytesToDelete(long long bytes);
    // "PRAGMA freelist_count".
    std::int64_t freePageList();
    // "PRAGMA page_size".
    std::int64_t pageSize();
    // "PRAGMA page_count".
    std::int64_t pageCount();
    // Closes runs left without an end, then removes orphan value tables.
    void checkMeasureDatabase(bool flag);
    // Drops value tables that no measure element refers to.
    void checkMeasureDatabaseDeleteMeasureTable();
    // The idle close is due: no busy or outside-reader flag, no read job
    // (or their map in use elsewhere), idle ticks at the limit.
    bool bIdleToClose();
    // The full check of a tick; the caller holds mtxCheckStatus.
    void vSizeCheck();
    // Growth in pages since the check before (at least 1; the first check
    // counts 1 at the cap, else 0).
    double dEstimateGrowth(std::int64_t usedPages, std::int64_t cap);
    // The file reached its cap: ring buffer, or stop of the running run.
    void vCapReached();
    // Deletes oldest rows until twice the growth is free or nothing is left.
    void vRunRingBuffer();
    // Rows deleted by one bytesToDelete pass.
    std::int64_t i64DeleteOldestRows(long long bytes);
    // Raises a status telegram (first word 2, destination 3) of SET entries.
    void vSendStatus(const std::vector<std::pair<std::string, std::string>>& entries, const char* dumpText);
    // Message with time-out 20000 ms to the web clients.
    void vSendProgressMessage(int number, const char* text);
    void vSendFreeSpace(std::int64_t cap);
    void vSendTimeRemaining();
    // Closes or removes one run left without an end.
    void vRepairRun(Database::SQLInt runId, double start, Database::SQLInt startSize);

    // ---- JV_DatabaseMeasureRows.cpp
    // Name of the value table of a run (by measure id).
    std::string strRunValueTable(Database::SQLInt measureId);
    // ---- JV_DatabaseMeasureDelete.cpp
    enum eDeleteStart { eDeleteStarted, eDeleteRunning };
    // Checks the state and starts the thread under mtxDeleteThread; the
    // ended thread before it is joined and freed first.
    eDeleteStart eStartDeleteThread(const std::string& telegramText);
    // The work of the thread: ids checked, file reset or runs deleted one by
    // one, status, ring buffer, message 947.
    void vDeleteRequested(const std::string& telegramText);
    // Every stored run by id; true for a run without an end (recording).
    std::map<Database::SQLInt, bool> storedRunsByRecording();
    // The named runs, each stored and finished; raises otherwise.
    std::vector<Database::SQLInt> finishedRunsNamed(const std::set<Database::SQLInt>& named);
    // The named ids are exactly the stored runs and none records.
    bool bNamesEveryRun(const std::set<Database::SQLInt>& named);
    // Then replaces the file by the master copy, under mtxOpenClose.
    bool bResetToMaster(const std::set<Database::SQLInt>& named);
    // Catalogue rows, list, value table of one finished run.
    void vDeleteRun(Database::SQLInt measureId);
    // Message 1044 "Measures not deleted" to the web clients.
    void vDeleteFailed();
    // "$.SERV.FCT.STST.INP.AUT" of the master JSON, as a 32-bit word.
    std::int32_t i32ReadAut();
    void vSendAut(std::int32_t aut);

    // ---- members, in the model's order
    std::string strWebServerName;                          // "SVRNAME" of each run
    std::uint32_t u32MaxReadRows = 0;                      // MAXREADDATABASETELEGRAMS
    std::uint32_t u32ResetOnStart = 0;                     // RESETMEASUREDATABASEONSTARTMEASURE
    std::atomic<std::uint32_t> u32ConfiguredDestIdx{0};    // DATABASE.DEST.IDX
    std::string strDatabaseFileName;                       // DATABASE.FILE
    std::atomic<std::uint32_t> u32ActiveDestIdx{0};        // destination the last open used
    ClientList* ptClientList = nullptr;                    // shared, released in the destructor
    USBStatus* ptUSBStatus = nullptr;                      // shared, released in the destructor
    Json::Value destinations;                              // copy of "$.MEM.DEST"
    Database::SQLInt i64ServerElementID = -1;              // running collection's server element
    Database::SQLInt i64ServerPropertyID = -1;             // its "SVRNAME" property
    Database::SQLInt i64MeasureElementID = -1;             // measure element, names the value table
    Database::SQLInt i64CollectionID = -1;                 // running collection
    Json::Value measureAddresses;                          // channel addresses of the running run
    std::int64_t i64FinishedRunCount = 0;                  // runs with an end time
    std::atomic<std::int32_t> i32MeasureState{eStateIdle};
    std::map<std::string, JV_DatabaseMeasureRequest*> measureRequests;  // owned read jobs by token
    boost::mutex mtxMeasureRequests;                       // guards measureRequests
    boost::mutex mtxMeasureList;                           // held by sendAllMeasures
    // check cycle and cycle counter: the base's u32CheckCycle, u32CheckCycleCounter
    std::atomic<std::int64_t> i64TotalSize{0};             // capacity of the destination, bytes
    std::int64_t i64StartSize = 0;                         // used size at the run's start, bytes

    // Size-check figures, rate figures and estimates (status tick).
    std::int64_t i64PreviousPageCount = 0;
    std::int64_t i64PreviousFreePages = 0;
    std::int64_t i64PreviousPageSize = 0;
    std::int64_t i64CurrentPageCount = 0;
    std::int64_t i64CurrentFreePages = 0;
    std::int64_t i64CurrentPageSize = 0;
    std::atomic<bool> bDatabaseFull{false};                // free space no longer covers the growth
    std::atomic<std::int64_t> i64IdleTicks{0};             // status ticks without activity
    // clock: the base's comTime
    std::uint64_t u64MeasureStartTime = 0;                 // ms
    std::int64_t i64MeasureStartFreeSize = 0;              // bytes
    std::int64_t i64FreeSize = 0;                          // bytes left under the cap
    std::int64_t i64LastFreeSize = -1;                     // free size of the check before
    std::int64_t i64MaxDatabaseSize = 0;                   // cap: MSIZ units, 0 without one
    double adRemainingTimeRing[10] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    double dRemainingTimeAverage = -1.0;                   // s
    double dGrowthPages = 0.0;                             // used pages grown between two checks
    boost::mutex mtxCheckStatus;                           // one status tick at a time

    // The pending row.
    struct ChannelExtremes {
        bool bValid = false;
        double dMin = 0.0;
        double dMax = 0.0;
    };
    std::vector<ChannelExtremes> channelExtremes;          // per channel of measureAddresses
    double dRowStart = 0.0;                                // DTStart
    double dRowEnd = 0.0;                                  // DTEnd
    std::int64_t i64RowCount = 0;                          // NNumMeasures
    std::string strPendingRow;                             // SValue so far

    // Threads.
    boost::thread* ptInsertThread = nullptr;               // owned
    std::atomic<std::int32_t> i32InsertThreadState{eStateIdle};
    boost::condition_variable cvInsert;
    boost::mutex mtxInsert;
    boost::thread* ptDeleteThread = nullptr;               // owned
    std::atomic<std::int32_t> i32DeleteThreadState{eStateIdle};
    SynchronizedBufferQueue<type_pTelegram> insertQueue;

    boost::signals2::connection usbConnection;             // disconnected in the destructor
    boost::mutex mtxUsbStatus;                             // held by usbStatus; the destructor waits on it
    bool bUsbDetached = false;                             // under mtxUsbStatus: no more usbStatus work
    boost::mutex mtxInsertThread;                          // guards ptInsertThread
    // One open or close at a time; never held while a thread is joined that
    // may wait for it.
    boost::recursive_mutex mtxOpenClose;
    boost::mutex mtxDeleteThread;                          // guards ptDeleteThread
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
