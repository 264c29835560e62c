#include "JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

namespace TALVERON {
namespace JSON {

namespace {

Json::StreamWriterBuilder compactBuilder() {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["commentStyle"] = "None";
    b["emitUTF8"] = true;
    return b;
}

Json::CharReaderBuilder strictBuilder() {
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    b["allowComments"] = false;
    b["allowTrailingCommas"] = false;
    b["strictRoot"] = false;
    b["allowDroppedNullPlaceholders"] = false;
    b["allowNumericKeys"] = false;
    b["allowSingleQuotes"] = false;
    b["failIfExtra"] = true;
    b["rejectDupKeys"] = false;
    b["allowSpecialFloats"] = false;
    return b;
}

// One reader and one writer per thread, made once: a builder makes each
// from its settings, which costs more than a short text.
Json::CharReader& strictReader() {
    static const Json::CharReaderBuilder builder = strictBuilder();
    thread_local const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return *reader;
}

Json::StreamWriter& compactWriter() {
    static const Json::StreamWriterBuilder builder = compactBuilder();
    thread_local const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    return *writer;
}

}  // namespace

std::string toText(const Json::Value& value, TextMode mode) {
    if (mode == TextMode::FastWriter) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
        Json::FastWriter writer;
        return writer.write(value);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    }
    std::ostringstream out;
    compactWriter().write(value, &out);
    return out.str();
}

bool parse(const std::string& text, Json::Value& out, std::string* error) {
    std::string errs;
    Json::Value value;
    if (!strictReader().parse(text.data(), text.data() + text.size(), &value, &errs)) {
        if (error) *error = errs;
        return false;
    }
    out.swap(value);
    return true;
}

}  // namespace JSON
}  // namespace TALVERON
