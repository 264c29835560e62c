// The merge of the raw export rows by time: rows of every measuring table
// that belong to the same instant of the leading table become one line
// "date;time;values..." with each value in its column. Rows are buffered
// per table and written while the input is read, so the rows held stay
// limited.

#include "JV_Export.h"

#include "CommonComTime.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

constexpr std::uint32_t kHighMemRows = 500000;
constexpr std::uint32_t kLowMemRows = 450000;
constexpr std::size_t kReservedTables = 10;
constexpr std::size_t kLinesPerCheck = 50;    // data lines between write runs
constexpr std::uint32_t kMostLinesPerRun = 500;
// No channel list is this long; a larger column is no table row.
constexpr std::int64_t kMostColumn = 65535;
constexpr std::size_t kLineRoom = 128;        // a merged line's first allocation
constexpr std::uint32_t kNoLeader = 0xFFFFFFFFu;
constexpr int kFirstWord = 8;
constexpr int kToLogAndClients = Telegram::kDestSystemLog | Telegram::kDestClients;
constexpr int kEmptyResult = 1046;
const char* const kEmptyResultText = "Export empty, no measured values";

// The characters [p, end) are a whole decimal integer (optional sign) of
// 64 bits, nothing else.
bool bReadInteger(const char* p, const char* end, std::int64_t& value) {
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return false;
    }
    const std::from_chars_result read = std::from_chars(p, end, value);
    return p != end && read.ec == std::errc() && read.ptr == end;
}

// A data line begins with its time: digits, after an optional sign.
bool bBeginsWithTime(const std::string& line) {
    const std::size_t at = !line.empty() && (line[0] == '-' || line[0] == '+') ? 1 : 0;
    return at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0;
}

// The number of field separators in a row's values. A field that begins
// with a double quote is a quoted text: its ";" are no separators ("" is a
// quote inside it).
std::uint32_t uSeparators(const std::string& values) {
    std::uint32_t separators = 0;
    bool fieldStart = true;
    bool quoted = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const char ch = values[k];
        if (quoted) {
            if (ch != '"') continue;
            if (k + 1 < values.size() && values[k + 1] == '"') {
                ++k;
            } else {
                quoted = false;
            }
        } else if (ch == ';') {
            ++separators;
            fieldStart = true;
            continue;
        } else if (ch == '"' && fieldStart) {
            quoted = true;
        }
        fieldStart = false;
    }
    return separators;
}

// "dd.mm.yyyy;hh:mm:ss.fff;" into `line`: the time keeps its milliseconds,
// so rows less than a second apart stay apart. The date and time text is
// made once for the rows of one second.
void vTimeFields(std::int64_t ms, std::string& line) {
    thread_local CommonComTime times;
    thread_local std::uint64_t second = UINT64_MAX;
    thread_local std::string dateTime;
    const std::uint64_t at = static_cast<std::uint64_t>(ms);
    if (at / 1000 != second) {
        std::string time;
        std::string date;
        times.vTimeDate(at, time, date);
        dateTime = date + ";" + time + ".";
        second = at / 1000;
    }
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    const char digits[] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                           static_cast<char>('0' + millis % 10), ';'};
    line.assign(dateTime).append(digits, sizeof digits);
}

}  // namespace

void JV_Export::InitSort() {
    try {
        highMemRows = kHighMemRows;
        lowMemRows = kLowMemRows;
        highMemUsage = false;
        strSort.ready = false;
        strSort.initDone = false;
        strSort.leader = kNoLeader;
        strSort.accuCardIndex = -1;
        strSort.meastable.clear();
        strSort.meastable.reserve(kReservedTables);
        strSort.tableCount = 0;
        strSort.meastable_counter.clear();
        strSort.meastable_counter.reserve(kReservedTables);
        strSort.meastable_it.clear();
        strSort.writtenBytes = 0;
        strSort.columnGroups.clear();
        strSort.groupTimes.clear();
        strSort.writtenUpper = INT64_MIN;
        strSort.lateRows = 0;
        strSort.droppedRows = 0;
        heldLines.clear();
        mergedLines = -1;
        vELogDebug("InitSort: ", 0);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::InitSort() failed");
    }
}

// Lines end in CR LF; only a CR is removed, so a line that ends in LF alone
// (or the last line without any line end) keeps its last character. A read
// failure of the work file is an error, not the end of the input. After a
// marker, a line that does not begin with a time is template text.
std::size_t JV_Export::SortMeasures(std::ifstream& in) {
    try {
        std::size_t dataLines = 0;
        bool markerSeen = false;
        bool headerSeen = false;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!markerSeen) {
                markerSeen = bSortTemplateLine(line, headerSeen);
                continue;
            }
            if (line.compare(0, 3, "###") == 0) {
                vSortNextTable(line, headerSeen);
                continue;
            }
            if (!bBeginsWithTime(line)) {
                heldLines.push_back(line);
                continue;
            }
            Sort_Insert(line);
            if (dataLines % kLinesPerCheck == 0) vSortWriteRun();
            ++dataLines;
        }
        if (in.bad()) throw ErrorInfoException("Read Error " + std::string(kWorkFileName));
        vELog("SortMeasures ready.", 2);
        return dataLines;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::SortMeasures() failed");
    }
}

bool JV_Export::bSortTemplateLine(std::string& line, bool& headerSeen) {
    if (line.compare(0, 3, "###") == 0) {
        vSortReadMarker(line);
        mergedLines = 0;
        return true;
    }
    // The header names its first column "VEXORA..." in double quotes.
    if (!headerSeen && line.size() >= 7 && line.compare(1, 6, "VEXORA") == 0) {
        strSort.accuCardIndex = GetAccuCardIndex(line);
        headerSeen = true;
    }
    line += "\r\n";
    parserResult(line);
    return false;
}

// "###count;group;group...": the group of each column follows the count.
void JV_Export::vSortReadMarker(const std::string& line) {
    SortState& s = strSort;
    s.expectedTables = static_cast<std::int32_t>(std::strtol(line.c_str() + 3, nullptr, 10));
    s.columnGroups.clear();
    std::size_t at = line.find(';', 3);
    while (at != std::string::npos && s.columnGroups.size() <= static_cast<std::size_t>(kMostColumn)) {
        const std::size_t next = line.find(';', at + 1);
        const char* field = line.data() + at + 1;
        std::int64_t group = 0;
        if (!bReadInteger(field, line.data() + (next == std::string::npos ? line.size() : next), group)) break;
        s.columnGroups.push_back(group);
        at = next;
    }
}

void JV_Export::vSortNextTable(const std::string& line, bool& headerSeen) {
    while (bSortFlushLine()) {
    }
    vSortReportLeftOut();
    SortState& s = strSort;
    s.ready = false;
    s.initDone = false;
    s.leader = kNoLeader;
    s.accuCardIndex = -1;
    s.meastable.clear();
    s.meastable_counter.clear();
    s.meastable_it.clear();
    s.tableCount = 0;
    s.groupTimes.clear();
    s.writtenUpper = INT64_MIN;
    headerSeen = false;
    std::vector<std::string> held;
    held.swap(heldLines);
    for (std::string& text : held) bSortTemplateLine(text, headerSeen);
    vSortReadMarker(line);
}

// Without a group from the marker a column is a group of its own.
std::int64_t JV_Export::i64SortGroup(std::int32_t column) const {
    const std::vector<std::int64_t>& groups = strSort.columnGroups;
    if (column >= 0 && static_cast<std::size_t>(column) < groups.size()) return groups[static_cast<std::size_t>(column)];
    return INT64_MIN + column;
}

void JV_Export::vSortNoteRow(const MEASVALUES& row) {
    SortState& s = strSort;
    if (row.time <= s.writtenUpper) ++s.lateRows;
    const std::int64_t group = i64SortGroup(row.column);
    for (SortState::GroupTime& g : s.groupTimes) {
        if (g.group != group) continue;
        g.newest = std::max(g.newest, row.time);
        return;
    }
    s.groupTimes.push_back({group, row.time});
}

void JV_Export::vSortReportLeftOut() {
    SortState& s = strSort;
    if (s.droppedRows != 0) {
        vELog("Sort_Write: " + std::to_string(s.droppedRows) + " rows older than the window of their line left out",
              s.lateRows != 0 ? 3 : 2);
    }
    if (s.lateRows != 0) {
        vELog("SortMeasures: " + std::to_string(s.lateRows) +
                  " rows came after lines past their time were written (memory high)",
              3);
    }
    s.droppedRows = 0;
    s.lateRows = 0;
}

// Once the leader is known, writes the lines that no row still to come can
// join, at most 500 at a time.
void JV_Export::vSortWriteRun() {
    MemCheck();
    if (!strSort.ready || strSort.meastable.empty()) return;
    const std::vector<std::uint32_t>& counts = strSort.meastable_counter;
    const std::uint32_t smallest = *std::min_element(counts.begin(), counts.end());
    if (smallest > kMostLinesPerRun) {
        vELog("SortMeasures minsize = " + std::to_string(smallest), 2);
        MemCheck();
    }
    for (std::uint32_t k = 0; k < kMostLinesPerRun && Sort_Write(false); ++k) {
    }
}

// A row to come joins the line of T when its time lies inside the window or
// at or below its lower bound. The rows of a group come in time order, so
// once every group read has shown a row above the window, the line is the
// one the flush of the whole input writes. The leader keeps a row, so the
// leader choice stays as it is. While memory runs high the line does not
// wait for lagging groups, and the leader's last row goes when only the
// leader's group lags (it ended early).
bool JV_Export::bSortLineSettled(std::int64_t& upper) {
    const SortState& s = strSort;
    const MeasTable& leader = s.meastable.at(s.leader);
    if (leader.empty()) return false;
    upper = leader.front().time + std::max<std::int64_t>(s.period / 2, 1) + 1;  // as bSortWriteLine
    const std::int64_t leaderGroup = i64SortGroup(leader.front().column);
    bool leaderPast = true;
    bool othersPast = true;
    for (const SortState::GroupTime& g : s.groupTimes) {
        (g.group == leaderGroup ? leaderPast : othersPast) &= g.newest > upper;
    }
    if (highMemUsage) return leader.size() >= 2 || othersPast;
    return leader.size() >= 2 && leaderPast && othersPast;
}

void JV_Export::Sort_Insert(std::string& line) {
    try {
        if (line.empty()) return;
        const std::size_t first = line.find(';');
        if (first == std::string::npos) return;
        const std::size_t second = line.find(';', first + 1);
        MEASVALUES row;
        std::int64_t column = 0;
        const char* text = line.data();
        if (!bReadInteger(text, text + first, row.time) ||
            !bReadInteger(text + first + 1, text + (second == std::string::npos ? line.size() : second), column) ||
            column < 0 || column > kMostColumn) {
            return;
        }
        row.column = static_cast<std::int32_t>(column);
        if (second != std::string::npos) row.values.assign(line, second + 1, std::string::npos);

        vSortNoteRow(row);
        // No two tables share a front column.
        for (std::size_t i = 0; i < strSort.meastable.size(); ++i) {
            if (strSort.meastable[i].front().column != row.column) continue;
            strSort.meastable[i].push_back(std::move(row));
            ++strSort.meastable_counter.at(i);
            if (!strSort.initDone && CheckMeastableCounters(1) != 0) {
                Sort_Validate(true);
                strSort.initDone = true;
            }
            return;
        }
        MeasTable table{std::move(row)};
        AddMeasTableentry(table, true);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::SortInsert() failed");
    }
}

void JV_Export::AddMeasTableentry(MeasTable& table, bool countRow) {
    strSort.meastable.push_back(table);
    strSort.meastable_counter.push_back(0);
    ++strSort.tableCount;
    if (countRow) {
        ++strSort.meastable_counter.back();
        if (strSort.ready) Sort_Validate(false);
    }
    vELogDebug("AddMeasTableentry: ", 0);
}

std::uint32_t JV_Export::CheckMeastableCounters(unsigned int mode) {
    const std::vector<std::uint32_t>& counts = strSort.meastable_counter;
    auto every = [&counts](std::uint32_t atLeast) {
        return std::all_of(counts.begin(), counts.end(), [atLeast](std::uint32_t n) { return n >= atLeast; });
    };
    switch (mode) {
        case 0:
        case 3:
            return every(2) ? 1 : 0;
        case 1: {
            // Every announced group has come, each with a table of more than
            // 4 rows; a table a group begins at another column now and then
            // holds nothing up.
            if (highMemUsage) return 1;
            const std::vector<SortState::GroupTime>& groups = strSort.groupTimes;
            if (groups.size() < static_cast<std::uint32_t>(strSort.expectedTables)) return 0;
            for (const SortState::GroupTime& g : groups) {
                bool filled = false;
                for (std::size_t i = 0; !filled && i < strSort.meastable.size(); ++i)
                    filled = counts[i] > 4 && i64SortGroup(strSort.meastable[i].front().column) == g.group;
                if (!filled) return 0;
            }
            return 1;
        }
        case 2: {
            std::uint64_t total = 0;
            for (std::uint32_t n : counts) total += n;
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
        }
        default:
            if (counts.empty()) return 0xFFFFFFFFu;
            if (!every(mode)) return 0;
            return *std::min_element(counts.begin(), counts.end());
    }
}

bool JV_Export::DecrementMeastable_counter(unsigned int i) {
    std::uint32_t& count = strSort.meastable_counter.at(i);
    --count;
    return count != 0;
}

void JV_Export::Sort_Validate(bool init) {
    try {
        SortState& s = strSort;
        s.meastable_it.clear();
        std::vector<std::int32_t> columns;
        bool found = !init;
        if (!s.meastable.empty()) {
            std::uint32_t bestPeriod = 0xFFFFFFFFu;
            std::uint32_t candidate = kNoLeader;
            found = false;
            for (std::uint32_t d = 0; d < s.meastable.size(); ++d) {
                vELogDebug("V1)", d);
                const MeasTable& table = s.meastable[d];
                if (init && table.size() >= 2) {
                    const std::uint32_t period = static_cast<std::uint32_t>(table[1].time - table[0].time);
                    if (period < bestPeriod &&
                        static_cast<std::uint32_t>(table.front().column) < static_cast<std::uint32_t>(s.accuCardIndex)) {
                        vELogDebug("V2 time1)", static_cast<std::uint64_t>(table[0].time));
                        vELogDebug("V3 time2)", static_cast<std::uint64_t>(table[1].time));
                        vELogDebug("V4)", period);
                        candidate = d;
                        bestPeriod = period;
                        found = true;
                    } else if (found && period == bestPeriod && table[0].time < s.meastable[candidate].front().time) {
                        candidate = d;
                    }
                }
                if (!table.empty()) {
                    const std::int32_t column = table.front().column;
                    auto at = std::lower_bound(columns.begin(), columns.end(), column);
                    if (at == columns.end() || *at != column) columns.insert(at, column);
                }
            }
            if (!init) {
                vELogDebug("Sort_Validate: ", 0);
                found = true;
            } else {
                if (found) {
                    s.leader = candidate;
                    s.period = bestPeriod;
                }
                vELogDebug("Sort_Validate(init): ", 0);
            }
        }
        for (std::int32_t column : columns) {
            for (std::uint32_t i = 0; i < s.meastable.size(); ++i) {
                if (!s.meastable[i].empty() && s.meastable[i].front().column == column) s.meastable_it.push_back(i);
            }
        }
        s.ready = found;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::Sort_Validate() failed");
    }
}

// At the end of the input, when no table qualifies as leader (tables of one
// row, tables at the accu-card column), the table with the earliest row
// leads one line at a time, so every buffered row is written.
bool JV_Export::bSortEndLeader() {
    SortState& s = strSort;
    if (s.meastable.empty()) return false;
    std::uint32_t earliest = 0;
    for (std::uint32_t i = 1; i < s.meastable.size(); ++i) {
        if (s.meastable[i].front().time < s.meastable[earliest].front().time) earliest = i;
    }
    s.leader = earliest;
    Sort_Validate(false);
    return true;
}

bool JV_Export::Sort_Write(bool flush) {
    try {
        SortState& s = strSort;
        if (flush) {
            if (bSortFlushLine()) return true;
            vSortReportLeftOut();
            vReportIfEmpty();
            return false;
        }
        std::int64_t upper = 0;
        if (!s.ready || !bSortLineSettled(upper)) return false;
        vELogDebug("2)strSort.meastable.at(strSort.leader).begin()->time", 0);
        if (!bSortWriteLine()) return false;
        s.writtenUpper = std::max(s.writtenUpper, upper);
        return true;
    } catch (std::exception& e) {
        vELogDebug("Sort_Write-Exception", 0);
        VEX_THROW_LOG(e, "JV_Export::Sort_Write() failed");
    }
}

// One line around the leader's front row: rows of the other tables whose
// time lies inside the window join it, older ones are dropped, newer ones
// wait. A row that would fall onto columns another row of the line fills
// waits as well, so no value moves into another channel's column.
bool JV_Export::bSortWriteLine() {
    SortState& s = strSort;
    const MEASVALUES& lead = s.meastable.at(s.leader).front();
    const std::int64_t T = lead.time;
    const std::int64_t leadFirst = lead.column;
    const std::int64_t leadLast = lead.column + static_cast<std::int64_t>(uSeparators(lead.values));
    // A row at the leader's own time always belongs to its line.
    const std::int64_t half = std::max<std::int64_t>(s.period / 2, 1);
    const std::int64_t lower = T - half;
    const std::int64_t upper = T + half + 1;
    vELogDebug("3)", 0);

    std::string line;
    line.reserve(kLineRoom);
    vTimeFields(T, line);
    std::int64_t c = 0;
    bool written = false;
    bool emptied = false;
    const std::size_t entries = std::min<std::size_t>(s.tableCount, s.meastable_it.size());
    for (std::size_t k = 0; k < entries; ++k) {
        const std::uint32_t i = s.meastable_it[k];
        vELogDebug("4)strSort.meastable.at(i).size()", i);
        MeasTable& table = s.meastable.at(i);
        if (table.empty()) continue;
        vELogDebug("5)strSort.meastable.at(i).front()", static_cast<std::uint64_t>(lower));
        const bool isLeader = i == s.leader;
        if (!isLeader) {
            while (!table.empty() && table.front().time <= lower) {
                vELogDebug("6)while Sort.meastable.at(i).pop_front()", static_cast<std::uint64_t>(table.front().time));
                table.pop_front();
                ++s.droppedRows;
                if (!DecrementMeastable_counter(i)) emptied = true;
                if (!table.empty()) vELogDebug("7)strSort.meastable.at(i).front()", 0);
            }
            if (table.empty()) continue;
        }
        const MEASVALUES& r = table.front();
        const std::int64_t last = r.column + static_cast<std::int64_t>(uSeparators(r.values));
        if (!isLeader) {
            if (r.time <= lower || r.time > upper) continue;
            if ((written && r.column <= c) || (r.column <= leadLast && last >= leadFirst)) continue;
        }
        for (; c < r.column; ++c) line += ';';
        line += r.values;
        c = last;
        vELogDebug("8)strSort.meastable.at(i).pop_front()", 0);
        table.pop_front();
        if (!DecrementMeastable_counter(i)) emptied = true;
        written = true;
    }
    if (emptied) DeleteEmptyMeastables();
    if (written) vSortEmitLine(line);
    return written;
}

void JV_Export::vSortEmitLine(std::string& line) {
    line += "\r\n";
    if (line.size() > 5) strSort.writtenBytes += static_cast<std::uint32_t>(line.size() - 5);
    parserResult(line);
    ++mergedLines;
    if (strSort.totalBytes == 0) return;
    const float share = 50.0f / static_cast<float>(strSort.totalBytes) * static_cast<float>(strSort.writtenBytes);
    const unsigned int p = std::min(50u + static_cast<unsigned int>(std::min(share, 50.0f)), 99u);
    if (p != progressNow()) parserProgress(p, 0, "");
}

bool JV_Export::bSortFlushLine() {
    SortState& s = strSort;
    bool endLeader = false;
    if (!s.ready) Sort_Validate(true);
    if (!s.ready) endLeader = bSortEndLeader();
    if (!s.ready) return false;
    vELogDebug("1)strSort.meastable.at(strSort.leader).size()", 0);
    if (s.meastable.at(s.leader).empty()) {
        Sort_Validate(true);
        if (!s.ready) return false;
    }
    vELogDebug("2)strSort.meastable.at(strSort.leader).begin()->time", 0);
    const bool written = bSortWriteLine();
    if (endLeader) s.ready = false;  // the next line picks the earliest row again
    return written;
}

// A table was asked for (the marker line was read) but no line came of it:
// the export holds no measured value, which is no success.
void JV_Export::vReportIfEmpty() {
    if (mergedLines != 0) return;
    vRaiseExportMessage(kFirstWord, kToLogAndClients, kEmptyResult, kEmptyResultText, MsgTypInfo);
    throw ErrorInfoException(kEmptyResultText);
}

void JV_Export::DeleteEmptyMeastables() {
    try {
        SortState& s = strSort;
        for (;;) {
            auto empty = std::find_if(s.meastable.begin(), s.meastable.end(), [](const MeasTable& t) { return t.empty(); });
            if (empty == s.meastable.end()) return;
            const std::uint32_t k = static_cast<std::uint32_t>(empty - s.meastable.begin());
            s.meastable.erase(empty);
            s.meastable_counter.erase(s.meastable_counter.begin() + k);
            --s.tableCount;
            if (k == s.leader) {
                Sort_Validate(true);
            } else {
                if (s.leader != kNoLeader && k < s.leader) --s.leader;
                // Without a leader the order waits for the next leader choice.
                if (s.ready) Sort_Validate(false);
            }
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::DeleteEmptyMeastables() failed");
    }
}

std::int32_t JV_Export::GetAccuCardIndex(std::string& header) {
    const std::size_t at = header.find("M9");
    if (at == std::string::npos) return -1;
    return static_cast<std::int32_t>(std::count(header.begin(), header.begin() + at, ';')) - 2;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
