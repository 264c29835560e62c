#include "ExceptionLog.h"

#include "Logger.h"

namespace TALVERON {

namespace {
std::string place(const std::string& file, int line) {
    if (file.empty()) return "";
    return " [" + file + ":" + std::to_string(line) + "]";
}
}  // namespace

ExceptionLog::ExceptionLog(const std::exception& caught, const char* context, const char* file, int line)
    : strContext(context ? context : ""), strCause(caught.what()), strFile(file ? file : ""), iLine(line) {
    strDiagnostic = strContext + " <- " + strCause + place(strFile, iLine);
    Logger::Instance().Log(strDiagnostic, 4);
}

ExceptionLog::ExceptionLog(const char* context, const char* file, int line)
    : strContext(context ? context : ""), strFile(file ? file : ""), iLine(line) {
    strDiagnostic = strContext + place(strFile, iLine);
    Logger::Instance().Log(strDiagnostic, 4);
}

}  // namespace TALVERON
