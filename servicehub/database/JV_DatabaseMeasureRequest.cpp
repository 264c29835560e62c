#include "JV_DatabaseMeasureRequest.h"

#include "ClientList.h"
#include "JV_DatabaseMeasure.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Singleton.h"

#include <cstdlib>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kWindow = "DTStart>=? AND DTEnd<=?";
const char* const kMinNotOpen = "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value)";
const char* const kMaxNotOpen = "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value 2)";
const char* const kCountNotOpen = "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value 3)";
const char* const kRowsNotOpen = "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value)";
constexpr int kAtrMinimum = 12;
constexpr int kAtrMaximum = 11;

// The statement runs only on an open connection; `db` is the caller's copy.
Database::ResultSet selectRows(const std::shared_ptr<Database::Database>& db,
                               const Database::SelectStatement& statement, const char* notOpenText) {
    if (db == nullptr || !db->isConnectionOpen()) throw ErrorInfoException(notOpenText);
    return db->selectStm(statement);
}

// Columns, the value table of the element and the time window.
void vWindowStatement(Database::SelectStatement& statement, const std::vector<std::string>& columns,
                      Database::SQLInt elementId, const char* condition, double low, double up) {
    statement.clear();
    for (const std::string& column : columns) statement.addColumn(column);
    statement.setTable(JV_DatabaseMeasure::kValueTableStem + std::to_string(elementId));
    statement.getWhere().setWhereClause(condition);
    statement.getWhere().addValue(low);
    statement.getWhere().addValue(up);
}

// A channel value as the recording counts it: a number or a text that
// begins with one; null, "", "-" and other texts do not count.
bool bChannelNumber(const Json::Value& value, double& number) {
    if (value.isNumeric()) {
        number = value.asDouble();
        return true;
    }
    if (!value.isString()) return false;
    const std::string text = value.asString();
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

// The object's smallest (or largest) value of the channel; false when it has none.
bool bObjectExtreme(const Json::Value& object, const std::string& channel, bool minimum, double& extreme) {
    const Json::Value& values = object[channel];
    bool found = false;
    auto consider = [&](const Json::Value& v) {
        double number = 0.0;
        if (!bChannelNumber(v, number)) return;
        if (!found || (minimum ? number < extreme : number > extreme)) extreme = number;
        found = true;
    };
    if (values.isArray()) {
        for (const Json::Value& v : values) consider(v);
    } else {
        consider(values);
    }
    return found;
}

// Of the row's objects the first one that holds the row's extreme of the
// channel; the first object when none has a value for it.
Json::Value extremeObject(const std::string& storedRow, const std::string& channel, bool minimum) {
    Json::Value objects;
    if (!JSON::parse("[" + storedRow + "]", objects) || objects.empty())
        throw std::runtime_error("SValue is no list of measurement objects");
    Json::ArrayIndex holder = 0;
    bool found = false;
    double best = 0.0;
    for (Json::ArrayIndex i = 0; i < objects.size(); ++i) {
        if (!objects[i].isObject()) continue;
        double extreme = 0.0;
        if (!bObjectExtreme(objects[i], channel, minimum, extreme)) continue;
        if (!found || (minimum ? extreme < best : extreme > best)) {
            holder = i;
            best = extreme;
            found = true;
        }
    }
    if (!objects[holder].isObject()) throw std::runtime_error("SValue holds no measurement object");
    return objects[holder];
}

}  // namespace

JV_DatabaseMeasureRequest::JV_DatabaseMeasureRequest() : clientList(Singleton<ClientList>::getInstance()) {}

// The own thread cannot be joined: it is only detached (not interrupted, it
// is the caller) and must not touch this object once the destructor returns.
// The join itself is not interruptible: an interrupted caller still waits.
JV_DatabaseMeasureRequest::~JV_DatabaseMeasureRequest() {
    try {
        if (thread) {
            if (thread->get_id() == boost::this_thread::get_id()) {
                thread->detach();
            } else {
                thread->interrupt();
                boost::this_thread::disable_interruption keepJoining;
                thread->join();
            }
            thread.reset();
        }
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_DatabaseMeasureRequest::~JV_DatabaseMeasureRequest() failed", __FILE__, __LINE__);
    }
    Singleton<ClientList>::releaseInstance();
}

void JV_DatabaseMeasureRequest::sendMeasureTelegram(std::string& token, std::string text) {
    try {
        std::string representation = "{\"INST\":{\"SET\":{\"MEM\":[" + text + "]}}}";
        type_pTelegram telegram = std::make_unique<Telegram>();
        telegram->sdwFirstWord = 2;
        telegram->sdwDestination = 2;
        telegram->sdwThirdWord = 10;
        if (!telegram->setRepresentation(representation)) throw std::runtime_error("answer text is no JSON");
        if (telegramSink) {
            telegramSink(token, telegram);
        } else {
            clientList->sendTelegramtoClient(token, telegram);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasureRequest::sendMeasureTelegram() failed");
    }
}

void JV_DatabaseMeasureRequest::sendMinMaxValues() {
    try {
        const Json::Value& parameters = content.json.getRootValue();
        const double low = parameters["LOW"].asDouble();
        const double up = parameters["UP"].asDouble();
        for (const std::string& channel : channels) {
            if (requestQueue.size() != 0) return;
            vSendExtreme(channel, true, low, up);
            vSendExtreme(channel, false, low, up);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasureRequest::sendMinMaxValues() failed");
    }
}

// Rows whose channel is NULL take no part; a window without a value of the
// channel (aggregate NULL) sends nothing, whatever SValue SQLite pairs with it.
void JV_DatabaseMeasureRequest::vSendExtreme(const std::string& channel, bool minimum, double low, double up) {
    const std::string column = "S" + channel + (minimum ? "_MIN" : "_MAX");
    Database::SelectStatement statement;
    vWindowStatement(statement, {std::string(minimum ? "MIN" : "MAX") + "(CAST (" + column + " AS DOUBLE))", "SValue"},
                     elementId, kWindow, low, up);
    const std::shared_ptr<Database::Database> db = database;
    const Database::ResultSet result = selectRows(db, statement, minimum ? kMinNotOpen : kMaxNotOpen);
    if (result.empty() || result[0].at(0).empty() || result.isNull(0, "SValue")) return;
    Json::Value object = extremeObject(result.getText(0, "SValue"), channel, minimum);
    object["ATR"] = minimum ? kAtrMinimum : kAtrMaximum;
    sendMeasureTelegram(token, JSON::toText(object, JSON::TextMode::FastWriter));
}

// About maxRows rows: every step-th row id, the quotient rounded half up. A
// maxRows of 0 counts as 1 (one row of the window at most).
Database::SQLInt JV_DatabaseMeasureRequest::i64GraphStep(Database::SQLInt count) const {
    const std::uint32_t rows = maxRows == 0 ? 1 : maxRows;
    if (count <= static_cast<Database::SQLInt>(rows)) return 1;
    return static_cast<Database::SQLInt>(static_cast<double>(count) / static_cast<double>(rows) + 0.5);
}

void JV_DatabaseMeasureRequest::sendMeasureGraph() {
    try {
        const Json::Value& parameters = content.json.getRootValue();
        const double low = parameters["LOW"].asDouble();
        const double up = parameters["UP"].asDouble();
        const bool newestFirst = parameters["DIRC"].asUInt() == 1;
        const std::shared_ptr<Database::Database> db = database;

        Database::SelectStatement statement;
        vWindowStatement(statement, {"count(*)"}, elementId, kWindow, low, up);
        const Database::ResultSet counted = selectRows(db, statement, kCountNotOpen);
        const Database::SQLInt count = counted.empty() ? 0 : boost::any_cast<Database::SQLInt>(counted[0].at(0));

        vWindowStatement(statement, {"SValue"}, elementId, "DTStart>=? AND DTEnd<=? AND (ROWID % ?) = 0", low, up);
        statement.getWhere().addValue(i64GraphStep(count));
        if (newestFirst) statement.setOrderBy("DTStart DESC");
        const Database::ResultSet rows = selectRows(db, statement, kRowsNotOpen);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (requestQueue.size() != 0) return;
            sendMeasureTelegram(token, rows.getText(i, "SValue"));
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendMeasureTelegrams() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
