#pragma once
// The export service: writes one stored measurement at a time through an
// export template into a file on a USB stick or a network path, on its own
// export thread; answers POST /export (start an export, delete stored
// exports), reports progress as message telegrams and keeps the export list
// "$.EXP.MTAB" up to date. One shared instance (Singleton<JV_Export>); of
// its JV_DatabaseBase part it uses the signals and the error text only.
//
// The export directory of a destination is D = DEMO + UNC for every
// destination type, in writing, listing, deleting and the size check.
// Declarations are grouped by the file that implements them.

#include "JV_DatabaseBase.h"

#include <boost/signals2/connection.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TALVERON {

class USBStatus;

namespace HighLevelCommunication {

class ClientRequestResponse;
using type_pClientRequestResponse = std::unique_ptr<ClientRequestResponse>;

class JV_Export : public JV_DatabaseBase {
public:
    // States of the export (exportState).
    enum eState : std::int32_t {
        eStateIdle = 1000,         // no export has run
        eStateRunning = 1001,      // an export is under way
        eStateEnded = 1002,        // the last export ended (success or failure)
        eStateInterrupted = 1003,  // the running export was interrupted; ends in 1002
    };

    // One size unit ("Mb") of destinations and exports, in bytes.
    static constexpr double kSizeUnit = 1038336.0;
    // Parser output is written once the buffer holds more than this.
    static constexpr std::size_t kOutputBlock = 65536;
    // Name of the merge's work file in the export directory.
    static constexpr const char* kWorkFileName = "sort.txt";
    // How long a start request waits for the run to pass its start checks.
    static constexpr int kStartAnswerWaitMs = 3000;

    // One buffered raw row of the merge.
    struct MEASVALUES {
        std::int32_t column = 0;  // first value column the row fills; names its table
        std::int64_t time = 0;    // ms
        std::string values;       // the row's value fields joined by ";"
    };
    using MeasTable = std::deque<MEASVALUES>;

    // The merge state.
    struct SortState {
        bool ready = false;                   // a leader is chosen, meastable_it valid
        bool initDone = false;                // the first full validation was made
        std::uint32_t totalBytes = 0;         // size of the work file
        std::uint32_t writtenBytes = 0;       // progress counter of written output
        std::int32_t expectedTables = 0;      // announced by the marker line
        std::int32_t accuCardIndex = -1;      // value column of the first accu-card channel
        std::uint32_t leader = 0xFFFFFFFFu;   // index of the leading table
        std::uint32_t period = 0;             // the leader's sampling period, ms
        std::uint32_t tableCount = 0;         // equals meastable.size()
        std::vector<MeasTable> meastable;     // tables in order of first appearance
        std::vector<std::uint32_t> meastable_counter;  // row count per table
        std::deque<std::uint32_t> meastable_it;        // table indices by ascending column
        // The rows of one channel group come in time order, whichever of its
        // columns they begin at: the newest time of every group read.
        struct GroupTime {
            std::int64_t group;
            std::int64_t newest;
        };
        std::vector<std::int64_t> columnGroups;  // group of each column, from the marker
        std::vector<GroupTime> groupTimes;       // every group this table has shown
        std::int64_t writtenUpper = INT64_MIN;   // upper window bound of the last streamed line
        std::uint64_t lateRows = 0;              // rows that came at or below it
        std::uint64_t droppedRows = 0;           // rows left out, older than their line's window
    };

    // ---- JV_Export.cpp: service, configuration, requests, progress, output
    // Takes the USB watcher and connects usbStatus; starts nothing.
    JV_Export();
    // Interrupts and joins any export thread, then releases the USB watcher.
    ~JV_Export() override;

    // Registers the USB destinations, sends the export list, "$.EXP.STAS" 1.
    void open() override;
    // Joins a finished export thread; a running export is left alone.
    void close() override;
    // Always true.
    bool isOpen() override;
    // close, then open.
    void reOpen() override;
    // Copies "$.EXP.DEST"; raises "No Destination available" without it.
    void setMasterJSON(JSON::JSONObject* master) override;
    // Progress tick: every fourth call sends progress while an export runs.
    bool checkStatus() override;
    // Does nothing.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;

    // POST /export: start an export (GET) or delete stored exports (DEL).
    void measureExport(type_pClientRequestResponse& request);
    // Starts the export thread unless an export runs; answers the request.
    void exportMeasure(type_pClientRequestResponse& request, Telegram& requestTelegram);
    // exportState is 1001.
    bool isExportRunning();
    // "Export <file> : <percent> %" to the web clients.
    void sendMeasureProgress();
    // Slot of the parser's and the merge's progress; an interruption point.
    void parserProgress(unsigned int percent, unsigned int unused, std::string text);
    // Slot of the parser's result and the merge's lines: buffers, writes blocks.
    void parserResult(std::string& text);
    // Slot of the USB watcher: sends the export list again.
    void usbStatus(std::string path, int state);
    // Logs "Export: " + text.
    void vELog(const std::string& text, int severity);
    // Debug line with the merge's figures.
    void vELogDebug(const char* text, std::uint64_t n);

    // Interrupts and joins any export thread, running or not (the owner's
    // last step before what the export uses goes away).
    void stopExport();
    // The export directory D = DEMO + UNC of a destination entry, ending in
    // "/" ("" when both are empty).
    static std::string strExportDirectory(const Json::Value& destination);
    // "DTYP" is the number 2.
    static bool bUsbDestination(const Json::Value& destination);
    // Writes all of text to fd, retrying short writes and EINTR; false with
    // errno kept when a write fails or writes nothing.
    static bool bWriteAll(int fd, const std::string& text);
    // A copy of the destinations, taken under their mutex.
    Json::Value destinationList() const;
    std::int32_t exportStateNow() const { return exportState.load(); }
    std::uint32_t progressNow() const { return progressPercent.load(); }

    // ---- JV_ExportDelete.cpp: deletion of stored exports
    // DEL at "$.EXP.MTAB": removes the named exports' files, sends the list.
    void deleteExportMeasure(type_pClientRequestResponse& request, Telegram& requestTelegram);
    // File and destination id of a stored export, the directory of its destination.
    void getExportPathFilefromMeasureExportID(JSON::JSONObject& master, unsigned int id, std::string& directory,
                                              std::string& file, unsigned int& destinationId);
    // Removes directory + file when it is a regular file directly inside the
    // folder; refuses names with separators and the work file of a running
    // export; a missing file is no error.
    void vRemoveExportFile(const std::string& directory, const std::string& file);

    // ---- JV_ExportList.cpp: the export list
    // Sends "$.EXP.MTAB[]" (every regular file of every D) and the sizes.
    void sendAllExports();
    // One list entry as JSON text.
    static std::string strListEntry(unsigned int n, const std::string& file, std::int32_t modifiedSeconds,
                                    const Json::Value& destinationId, std::uintmax_t bytes);
    // A size in units, at least 0.01, as a number text.
    static std::string strSizeUnits(double units);

    // ---- JV_ExportTemplate.cpp: templates, destination paths, size checks
    // Fills the template members from "$.EXP.TPL" entry `id` and its file.
    void loadTemplate(JSON::JSONObject& master, unsigned int id);
    // True when neededSize units fit below path within maxSize (-1: no limit).
    bool isSizeAvailable(std::string path, double neededSize, double maxSize);
    // Makes the directory when missing and picks the next free numbered name.
    void generateExportPathFile(std::string fileName, std::string directory, std::string extension,
                                std::string& exportPath);
    // Switches the merge's high-memory mode by the buffered row count.
    void MemCheck();
    // Modes of made export folders and written export files.
    static constexpr unsigned kFolderMode = 0755;
    static constexpr unsigned kFileMode = 0644;
    // Longest export file name base, in bytes.
    static constexpr std::size_t kMaxFileNameBytes = 200;
    // A run's description as a plain file name FAT and SMB can store.
    static std::string strSafeFileName(const std::string& description);
    // chmod; a file system that keeps no modes (EPERM, ENOTSUP, EROFS) is no failure.
    void vSetMode(const std::string& path, unsigned mode);

    // ---- JV_ExportThread.cpp: the export thread
    // Body of the export thread: template phase, merge phase, outcome. Calls
    // vReportStartChecked once the size check passed; raises its messages
    // through vRaiseExportMessage.
    void handleExportThread(std::string request, Connection* connection);
    // The folder the size check measures: D, or "DEMO" while D is missing.
    static std::string strSizeCheckDirectory(const Json::Value& destination);
    // Opens a new export file into exportFile; message 953 with failureText and a throw otherwise.
    void vOpenExportFile(const std::string& path, const char* failureText);
    // Writes parserOutput; message 1003, the descriptor closed and a throw on failure.
    void vWriteExportBuffer();
    // fsync and close of a written export file; throws on failure.
    void vCloseFinishedFile();
    // Closes the descriptor, removes an unfinished export file and the work file.
    void vCleanUpRun(const std::string& exportPath, const std::string& workPath, bool exportComplete);
    // Thrown inside the run when it ends quietly after its message.
    struct RunEnded {};

    // ---- JV_ExportMerge.cpp: the merge by time
    // Resets the merge state before an export.
    void InitSort();
    // Reads the raw file, copies template lines, buffers and merges data lines.
    std::size_t SortMeasures(std::ifstream& in);
    // Buffers one data line in its table.
    void Sort_Insert(std::string& line);
    // Appends a new table (one row).
    void AddMeasTableentry(MeasTable& table, bool countRow);
    // Chooses the leader (init) or only rebuilds the column order.
    void Sort_Validate(bool init);
    // Writes one merged line; true when one was written.
    bool Sort_Write(bool flush);
    // Removes emptied tables.
    void DeleteEmptyMeastables();
    // Value column of the first accu-card channel of the header; -1 without.
    std::int32_t GetAccuCardIndex(std::string& header);
    // Questions about the row counts (modes 0 to 3, or a threshold).
    std::uint32_t CheckMeastableCounters(unsigned int mode);
    // One row left table i; true while it still holds rows.
    bool DecrementMeastable_counter(unsigned int i);

protected:
    // A line before the marker: copied to the output; true for the marker.
    bool bSortTemplateLine(std::string& line, bool& headerSeen);
    // The periodic write run while the input is read.
    void vSortWriteRun();
    // At the end: the table with the earliest row leads when none qualifies.
    bool bSortEndLeader();
    // Assembles and emits the line of the leader's front row.
    bool bSortWriteLine();
    // Emits a merged line and the merge's progress.
    void vSortEmitLine(std::string& line);
    // Message 1046 and an error when a table was asked for but no line came.
    void vReportIfEmpty();
    // The marker's count and column groups; arms the next table.
    void vSortReadMarker(const std::string& line);
    // A later marker: the table before it is written out and the merge state
    // reset, the held template lines copied, then the next table armed.
    void vSortNextTable(const std::string& line, bool& headerSeen);
    // Keeps the newest time of the row's channel group.
    void vSortNoteRow(const MEASVALUES& row);
    // The group whose rows a column begins.
    std::int64_t i64SortGroup(std::int32_t column) const;
    // True when every row still to come is newer than the leader's next
    // line (every group read has shown a newer row) and the leader keeps a
    // row; then streaming that line gives what the final flush would give.
    bool bSortLineSettled(std::int64_t& upper);
    // One line of the final flush; false when nothing is left to write.
    bool bSortFlushLine();
    // Logs the rows a table's merge left out: older than the window of
    // their line, or come after lines past their time were written.
    void vSortReportLeftOut();
    // Template lines after a table's marker, held until the next marker
    // (text between two tables) or dropped at the end (text after the last).
    std::vector<std::string> heldLines;
    // Data lines this merge wrote; -1 until its marker line was read.
    std::int64_t mergedLines = -1;

protected:
    // ---- JV_Export.cpp
    // Emits a message telegram; the first of a run answers the start
    // request when the run ends before it passed its start checks.
    void vRaiseExportMessage(int first, int destination, int number, const std::string& text, MsgTyp type);
    // Emits "$.EXP.STAS" = value (first word 8, destination 3).
    void vSendExportStatus(const std::string& value);
    // fsync and close of exportFile when open; exportFile is -1 afterwards.
    // False (errno kept) when either failed.
    bool bCloseExportFile();
    // The run passed its start checks (ids, template, measure, destination,
    // size): the start request is answered without waiting for the end.
    void vReportStartChecked();
    // Joins and frees the export thread; the caller holds mtxExportThread.
    void vJoinExportThread(bool interrupt);
    // Body of the export thread: runBody or handleExportThread, then the
    // start answer settled.
    void vRunExport(const std::string& request, Connection* connection);
    void vSetExportFileName(const std::string& name);
    std::string strExportFileName() const;
    // encodingIsUtf8 and encodingIsWide for the current encoding name.
    void vClassifyEncoding();

    // ---- members, in the model's order
    std::atomic<std::int32_t> exportState{eStateIdle};
    std::unique_ptr<boost::thread> exportThread;  // under mtxExportThread
    std::string exportFileName;                    // under mtxProgress
    std::string templateText;                      // export thread only
    std::string fileExtension;                     // FIEX; export thread only
    std::string encoding;                          // ENC; export thread only
    double sizeFactor = 0.0;                       // FACT; export thread only
    Json::Value destinations;                      // "$.EXP.DEST"; under mtxDestinations
    boost::mutex exportListMutex;                  // held while the export list is built
    int exportFile = -1;                           // export thread only; -1 when closed
    std::uint32_t highMemRows = 500000;
    std::uint32_t lowMemRows = 450000;
    std::uint64_t lastMemCheck = 0;                // ms
    bool highMemUsage = false;
    bool convertEncoding = false;                  // export thread only
    std::string classifiedEncoding;                // the name the two below hold for; export thread only
    bool encodingIsUtf8 = true;                    // no conversion ("" is UTF-8)
    bool encodingIsWide = false;                   // UTF-16/32, UCS: ASCII is converted too
    std::ifstream measureFile;                     // the work file; export thread only
    SortState strSort;                             // export thread only
    std::string parserOutput;                      // export thread only
    USBStatus* usbWatcher = nullptr;               // Singleton<USBStatus>, released in the destructor
    std::atomic<std::uint32_t> progressTick{3};
    std::atomic<std::uint32_t> progressTicks{3};
    std::atomic<std::uint32_t> progressPercent{0};

    // Guards beside the model.
    mutable std::mutex mtxProgress;                // exportFileName
    mutable std::mutex mtxDestinations;            // destinations
    boost::mutex mtxExportThread;                  // exportThread; one start or close at a time
    // The start answer: the run's last message and whether the run passed
    // its start checks or ended, under mtxRunMessage.
    std::mutex mtxRunMessage;
    std::condition_variable cvRunMessage;
    bool bRunSettled = false;                      // checks passed or run ended
    bool bRunEnded = false;
    int iRunMessageNumber = -1;                    // -1: none since the start
    std::string strRunMessageText;
    MsgTyp runMessageType = MsgTypInfo;
    // Test seam: replaces handleExportThread as the thread body when set
    // (set before a start, never during one).
    std::function<void(const std::string&, Connection*)> runBody;
    boost::signals2::connection usbConnection;     // disconnected in the destructor
    std::mutex mtxUsbStatus;                       // held by usbStatus; the destructor waits on it
    bool bUsbDetached = false;                     // under mtxUsbStatus
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
