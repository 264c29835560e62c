#include "MasterJSON.h"

#include "ExceptionLog.h"
#include "JsonModifier.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"

#include <json/writer.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kIniPrefix = "$.INI";
const char* const kLogFilePrefix = "$.INI.CONFIG.LOGFILE";

bool startsWithNode(const std::string& path, const std::string& node) {
    if (path.compare(0, node.size(), node) != 0) return false;
    return path.size() == node.size() || path[node.size()] == '.' || path[node.size()] == '[';
}

// An entry at the root replaces the INI section too.
bool touchesIni(const std::string& path) { return path == "$" || startsWithNode(path, kIniPrefix); }

// Digits of an array index as the document writes it: no sign, no leading zero.
bool plainIndex(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The path of an instruction entry; "" when it has none to read.
std::string entryPath(const Json::Value& entry) {
    if (!entry.isObject()) return "";
    const Json::Value& dest = entry["DEST"];
    if (!dest.isObject() || !dest["PATH"].isString()) return "";
    return dest["PATH"].asString();
}

// Nulls the INI entries of one instruction list that may not change (a
// null entry is skipped by the applier, so the running index stays) and
// returns their paths.
std::vector<std::string> dropRefused(Json::Value& list) {
    std::vector<std::string> refused;
    if (!list.isArray()) return refused;
    for (Json::Value& entry : list) {
        const std::string path = entryPath(entry);
        if (path.empty() || !touchesIni(path) || MasterJSON::isSavedIniPath(path)) continue;
        refused.push_back(path);
        entry = Json::Value();
    }
    return refused;
}

std::vector<std::string> dropRefusedIni(Json::Value& telegramRoot) {
    std::vector<std::string> refused;
    if (!telegramRoot.isObject() || !telegramRoot.isMember("INST")) return refused;
    Json::Value& inst = telegramRoot["INST"];
    if (!inst.isObject()) return refused;
    for (const char* kind : {"SET", "DEL"}) {
        if (!inst.isMember(kind) || !inst[kind].isObject() || !inst[kind].isMember("VAL")) continue;
        for (std::string& path : dropRefused(inst[kind]["VAL"])) refused.push_back(std::move(path));
    }
    return refused;
}

// The body that puts the document's present values of `paths` into
// another document: SET where the node exists, DEL where it is gone.
Json::Value saveBody(const Json::Value& documentRoot, const std::vector<std::string>& paths) {
    Json::Value body;
    Json::Value& inst = body["INST"];
    for (Json::ArrayIndex i = 0; i < paths.size(); ++i) {
        std::vector<const Json::Value*> found;
        JSON::JsonPath::Parse(documentRoot, paths[i], &found, nullptr);
        Json::Value entry;
        entry["DEST"]["PATH"] = paths[i];
        entry["MODE"] = 0;
        if (found.empty()) {
            inst["DEL"]["VAL"][i] = entry;
        } else {
            entry["VAL"] = *found.front();
            inst["SET"]["VAL"][i] = entry;
        }
    }
    return body;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return text.str();
}

std::string styledText(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, root) + "\n";
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Write to a temporary file beside the target, flush it to the disk, put
// it in place and flush the folder: the target is the old or the new text,
// never a part.
void replaceFile(const std::string& target, const std::string& text) {
    const std::string part = target + ".tmp";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", part);
    try {
        writeAll(fd, text, part);
        if (::fsync(fd) != 0) fail("cannot flush", part);
    } catch (...) {
        ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(part.c_str());
        fail("cannot close", part);
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(part.c_str());
        errno = err;
        fail("cannot rename to", target);
    }
    const std::string folder = folderOf(target);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail("cannot open", folder);
    const int rc = ::fsync(dir);
    ::close(dir);
    if (rc != 0) fail("cannot flush", folder);
}

}  // namespace

MasterJSON::MasterJSON(JSON::JSONObject& master, std::string file) : document(master), strFile(std::move(file)) {}

bool MasterJSON::isSavedIniPath(const std::string& path) {
    static const char* const fixed[] = {
        "$.INI.CONFIG.LOGFILE.LOGLEVEL",
        "$.INI.CONFIG.CONNECTION.CONNECTION_GA",
        "$.INI.CONFIG.CONNECTION.CONNECTION_TR",
        "$.INI.DTBS.MEM.DATABASE.DEST.IDX",
    };
    for (const char* p : fixed) {
        if (path == p) return true;
    }
    static const std::string head = "$.INI.DTBS.MEM.DEST[";
    static const std::string tail = "].MSIZ";
    if (path.size() <= head.size() + tail.size()) return false;
    if (path.compare(0, head.size(), head) != 0) return false;
    if (path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return false;
    return plainIndex(path.substr(head.size(), path.size() - head.size() - tail.size()));
}

void MasterJSON::modifyMasterJSON(Json::Value& telegramRoot) {
    try {
        for (const std::string& path : dropRefusedIni(telegramRoot)) {
            Logger::Instance().Log("MasterJSON: INI entry refused, not applied: " + path, 3);
        }
        std::vector<JSON::ModifiedPath> changes;
        std::vector<std::string> iniPaths;
        Json::Value logFile;
        {
            std::lock_guard<std::mutex> lock(document.getMutex());
            try {
                JSON::JSONObject::modifyByInstruction(document, JSON::InstructionBody(telegramRoot), &changes);
            } catch (const ExceptionLog& e) {
                Logger::Instance().Log("MasterJSON::modifyMasterJSON(): body refused: " + e.cause(), 3);
                return;
            }
            bool logChanged = false;
            for (const JSON::ModifiedPath& change : changes) {
                if (!startsWithNode(change.strPath, kIniPrefix)) continue;
                iniPaths.push_back(change.strPath);
                logChanged = logChanged || startsWithNode(change.strPath, kLogFilePrefix);
            }
            if (logChanged) {
                const Json::Value& root = static_cast<const JSON::JSONObject&>(document).getRootValue();
                logFile = root["INI"]["CONFIG"]["LOGFILE"];
            }
        }
        for (const std::string& path : iniPaths) Logger::Instance().Log("INI was changed: " + path, 2);
        if (!logFile.isNull()) {
            try {
                Logger::Instance().configure(logFile);
            } catch (const std::exception& e) {
                Logger::Instance().Log(std::string("MasterJSON: log settings not applied: ") + e.what(), 4);
            }
        }
        if (!iniPaths.empty()) vSaveIni(iniPaths);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MasterJSON::modifyMasterJSON() failed");
    }
}

void MasterJSON::vSaveIni(const std::vector<std::string>& changedIniPaths) {
    if (strFile.empty()) return;
    std::lock_guard<std::mutex> fileLock(mtxFile);
    try {
        Json::Value body;
        {
            // The present values: a later change saved after this one is
            // not undone by an older value.
            std::lock_guard<std::mutex> lock(document.getMutex());
            body = saveBody(static_cast<const JSON::JSONObject&>(document).getRootValue(), changedIniPaths);
        }
        Json::Value root;
        std::string error;
        if (!JSON::parse(readWhole(strFile), root, &error)) throw std::runtime_error(strFile + ": " + error);
        JSON::JsonModifier::apply(root, JSON::InstructionBody(body), nullptr);
        replaceFile(strFile, styledText(root));
    } catch (const std::exception& e) {
        Logger::Instance().Log("MasterJSON::vSaveIni() failed, " + strFile + " kept as it was: " + e.what(), 4);
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
