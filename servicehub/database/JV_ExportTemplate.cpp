// Export templates, destination paths, size checks and the merge's memory guard.

#include "JV_Export.h"

#include "Clock.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

// Characters with a meaning in a regular expression get a backslash.
std::string strRegexLiteral(const std::string& text) {
    static const std::string special = ".[]{}()\\*+?|^$";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Characters FAT or SMB cannot store in a name, and the path separators.
bool bForbiddenInName(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    static const std::string forbidden = "/\\:*?\"<>|";
    return forbidden.find(static_cast<char>(c)) != std::string::npos;
}

const char* const kReservedNames[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                      "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                      "LPT7", "LPT8", "LPT9"};

bool bReservedName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* reserved : kReservedNames) {
        if (stem == reserved) return true;
    }
    return false;
}

}  // namespace

void JV_Export::loadTemplate(JSON::JSONObject& master, unsigned int id) {
    try {
        std::string path = "$.EXP.TPL[?(@.ID ==" + std::to_string(id) + ")]";
        std::vector<Json::Value> hits;
        {
            std::lock_guard<std::mutex> lock(master.getMutex());
            master.getValue(path, hits, nullptr);
        }
        if (hits.empty() || !hits.front().isObject()) return;
        const Json::Value& entry = hits.front();
        const std::string file = entry["PAFI"].isString() ? entry["PAFI"].asString() : "";
        fileExtension = entry["FIEX"].isString() ? entry["FIEX"].asString() : "";
        encoding = entry["ENC"].isString() ? entry["ENC"].asString() : "";
        sizeFactor = entry["FACT"].isNumeric() ? entry["FACT"].asDouble() : 0.0;
        boost::system::error_code ec;
        const fs::file_status status = fs::status(file, ec);
        if (!fs::exists(status)) throw ErrorInfoException(file + ", File not found");
        std::ifstream in(file, std::ios::in | std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            if (!in.bad()) templateText = text.str();
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::loadTemplate() failed");
    }
}

bool JV_Export::isSizeAvailable(std::string path, double neededSize, double maxSize) {
    try {
        if (maxSize == -1) return true;
        std::uintmax_t total = 0;
        for (fs::recursive_directory_iterator it(path), end; it != end; ++it) {
            if (!fs::is_directory(it->status())) total += fs::file_size(it->path());
        }
        const double free = static_cast<double>(fs::space(path).available) / kSizeUnit;
        if (free < neededSize) return false;
        if (maxSize < static_cast<double>(total) / kSizeUnit + neededSize) return false;
        return true;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::isSizeAvailable() failed");
    }
}

// A run's description as one plain file name: separators, control
// characters and what FAT or SMB refuse become "_", trailing dots and blanks
// go, reserved device names get a "_" in front; never empty, "." or "..".
std::string JV_Export::strSafeFileName(const std::string& description) {
    std::string name;
    for (unsigned char c : description) name += bForbiddenInName(c) ? '_' : static_cast<char>(c);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "export";
    if (bReservedName(name)) name = "_" + name;
    if (name.size() > kMaxFileNameBytes) {
        std::size_t cut = kMaxFileNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        name.resize(cut);
    }
    return name;
}

// The mode of a made folder or a written file; a file system without modes
// (FAT) refuses the change, which is no failure.
void JV_Export::vSetMode(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return;
    const int error = errno;
    if (error == EPERM || error == ENOTSUP || error == EROFS) {
        vELog("mode of " + path + " not set: " + std::strerror(error), 2);
        return;
    }
    throw ErrorInfoException("chmod " + path + ": " + std::strerror(error));
}

void JV_Export::generateExportPathFile(std::string fileName, std::string directory, std::string extension,
                                       std::string& exportPath) {
    try {
        if (fileName.empty() || fileName != strSafeFileName(fileName) || extension.find('/') != std::string::npos)
            throw ErrorInfoException("JV_Export: no plain export file name: " + fileName + extension);
        const fs::path full(directory + fileName + extension);
        const fs::path parent = full.parent_path();
        boost::system::error_code ec;
        if (!fs::exists(fs::status(parent, ec))) {
            try {
                std::vector<fs::path> made;
                for (fs::path p = parent; !p.empty() && !fs::exists(p); p = p.parent_path()) made.push_back(p);
                if (!fs::create_directories(parent)) throw ErrorInfoException("nothing created: " + parent.string());
                for (const fs::path& p : made) vSetMode(p.string(), kFolderMode);
            } catch (std::exception& e) {
                ExceptionLog logged(e, "test", __FILE__, __LINE__);
                vRaiseExportMessage(8, 34, 954, "Export Dir not created. Check Rights", MsgTypInfo);
                throw ErrorInfoException("JV_Export::getExportPathFile create Dir() failed");
            }
        }
        const boost::regex numbered(strRegexLiteral(fileName) + "([0-9_]+)" + strRegexLiteral(extension));
        unsigned long highest = 0;
        for (fs::directory_iterator it(parent), end; it != end; ++it) {
            if (!fs::is_regular_file(it->status())) continue;
            const std::string name = it->path().filename().string();
            unsigned long candidate = 0;
            boost::smatch match;
            if (name.find(fileName) == std::string::npos) {
                candidate = 0;
            } else if (!boost::regex_search(name, match, numbered)) {
                candidate = 1;
            } else {
                std::string digits;
                for (char c : match[1].str()) {
                    if (c != '_') digits += c;
                }
                try {
                    std::size_t used = 0;
                    candidate = digits.empty() ? 0 : std::stoul(digits, &used) + 1;
                    if (used != digits.size()) candidate = 0;
                } catch (std::out_of_range&) {
                    candidate = 0;
                }
            }
            if (candidate > highest) highest = candidate;
        }
        exportPath = directory + fileName;
        if (highest != 0) exportPath += "_" + std::to_string(highest);
        exportPath += extension;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::getExportPathFile() failed");
    }
}

void JV_Export::MemCheck() {
    try {
        const std::uint64_t now = defaultClock()->u64NowMillis();
        if (now < lastMemCheck + 1000) return;
        lastMemCheck = now;
        const std::uint32_t rows = CheckMeastableCounters(2);
        if (!highMemUsage && rows > highMemRows) {
            vELog("Export Memcheck highmemusage with size = " + std::to_string(rows), 3);
            highMemUsage = true;
        }
        if (highMemUsage && rows < lowMemRows) {
            vELog("Export Memcheck highmemusage resolved with size = " + std::to_string(rows), 3);
            highMemUsage = false;
            if (CheckMeastableCounters(1) == 0) {
                strSort.ready = false;
                strSort.initDone = false;
            }
        }
    } catch (...) {
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
