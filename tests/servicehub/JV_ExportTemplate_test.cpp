// Export templates, numbered destination paths, safe file names, modes of
// made folders and the size check.

#include "ExportFixture.h"

#include "ExceptionLog.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace exporttest;

namespace {

class TemplateExport : public TestExport {
public:
    using JV_Export::fileExtension;
    using JV_Export::sizeFactor;
    using JV_Export::templateText;
};

void touch(const std::string& path, std::uintmax_t bytes = 0) {
    std::ofstream(path, std::ios::binary).flush();
    if (bytes > 0) fs::resize_file(path, bytes);  // sparse
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The context and the cause of the failure of `run`; empty when none.
std::pair<std::string, std::string> failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ExceptionLog& e) {
        return {e.what(), e.cause()};
    }
    return {};
}

class Paths : public ExportFixture {
protected:
    std::string next(const std::string& folder, const std::string& name, const std::string& ext = ".csv") {
        std::string path;
        service.generateExportPathFile(name, folder, ext, path);
        return path;
    }
    std::string fresh(const std::string& sub) {
        const std::string folder = base + "/" + sub + "/";
        fs::create_directories(folder);
        return folder;
    }
};

// The next name is one above the highest number found before the extension;
// the name and the extension are matched as they are written.
TEST_F(Paths, NumberingTable) {
    const struct {
        std::vector<const char*> files;
        const char* name;
        const char* ext;
        const char* expected;
    } cases[] = {
        {{}, "M1", ".csv", "M1.csv"},
        {{"M1.csv"}, "M1", ".csv", "M1_1.csv"},
        {{"M1.csv", "M1_7.csv"}, "M1", ".csv", "M1_8.csv"},
        {{"M1_.csv"}, "M1", ".csv", "M1.csv"},
        {{"M1_2_3.csv"}, "M1", ".csv", "M1_24.csv"},
        {{"Other.csv"}, "M1", ".csv", "M1.csv"},
        {{"M1.txt"}, "M1", ".csv", "M1_1.csv"},
        // The dot of the extension is a dot, not any character.
        {{"M1.csv", "M1_5xcsv"}, "M1", ".csv", "M1_1.csv"},
        // Brackets, parentheses and plus signs are characters of the name.
        {{"Tank (A).csv", "Tank (A)_3.csv"}, "Tank (A)", ".csv", "Tank (A)_4.csv"},
        {{"Run[2.csv", "Run[2_1.csv"}, "Run[2", ".csv", "Run[2_2.csv"},
        {{"C++_4.csv"}, "C++", ".csv", "C++_5.csv"},
        {{"a.b_9.csv", "axb_20.csv"}, "a.b", ".csv", "a.b_10.csv"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = fresh("n" + std::to_string(n++));
        for (const char* f : c.files) touch(folder + f);
        fs::create_directory(folder + "M1_9.csv");  // folders do not count
        EXPECT_EQ(next(folder, c.name, c.ext), folder + c.expected) << c.name << " after " << c.files.size();
    }
}

// Made folders, with their missing ancestors, get 0755 whatever the umask.
TEST_F(Paths, MissingFoldersAreMade0755) {
    const mode_t old = ::umask(0);
    const std::string folder = base + "/new/deeper/";
    const std::string path = next(folder, "M1");
    ::umask(old);
    EXPECT_EQ(path, folder + "M1.csv");
    EXPECT_EQ(modeOf(base + "/new"), 0755u);
    EXPECT_EQ(modeOf(base + "/new/deeper"), 0755u);
}

// A folder that cannot be made (a regular file in its way, which root
// cannot bypass): message 954 and the operation's failure.
TEST_F(Paths, FolderThatCannotBeMade) {
    touch(base + "/blocker");
    const auto f = failure([&] { next(base + "/blocker/sub/", "M1"); });
    EXPECT_EQ(f.first, "JV_Export::getExportPathFile() failed");
    EXPECT_NE(f.second.find("create Dir() failed"), std::string::npos) << f.second;
    const std::vector<Telegram> all = sink.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].getRootValue()["INST"]["MSG"]["VAL"][0]["NR"].asInt(), 954);
}

// A file system that keeps no modes refuses chmod even for root (procfs
// here, FAT on a stick); that is no failure. A missing path still is.
TEST_F(Paths, RefusedModeChangeIsNoFailure) {
    EXPECT_NO_THROW(service.vSetMode("/proc/self/comm", JV_Export::kFileMode));
    EXPECT_THROW(service.vSetMode(base + "/missing", JV_Export::kFileMode), std::exception);
}

// Descriptions as they may come from a device or a client.
TEST(SafeFileName, HostileDescriptions) {
    const struct {
        std::string description;
        std::string expected;
    } cases[] = {
        {"Boiler 3", "Boiler 3"},
        {"Käse-Lager", "Käse-Lager"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/abs/path", "_abs_path"},
        {"..", "export"},
        {".", "export"},
        {"", "export"},
        {"   ", "export"},
        {"a\\b", "a_b"},
        {"12:30 run", "12_30 run"},
        {"x*y?z\"<>|", "x_y_z____"},
        {"tab\there\nnl\x01\x7f", "tab_here_nl__"},
        {"name. . ", "name"},
        {"CON", "_CON"},
        {"lpt1.txt", "_lpt1.txt"},
        {"CONSOLE", "CONSOLE"},
    };
    for (const auto& c : cases) {
        const std::string name = JV_Export::strSafeFileName(c.description);
        EXPECT_EQ(name, c.expected) << c.description;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    const std::string umlauts = JV_Export::strSafeFileName(std::string(199, 'a') + "ää");
    EXPECT_EQ(umlauts, std::string(199, 'a')) << "no half character at the cut";
}

// A name that is no plain file name never leaves the folder.
TEST_F(Paths, NamesThatLeaveTheFolderAreRefused) {
    for (const char* name : {"../outside", "sub/M1", "..", ""}) {
        const auto f = failure([&] { next(stickFolder, name); });
        EXPECT_EQ(f.first, "JV_Export::getExportPathFile() failed") << name;
    }
    EXPECT_FALSE(fs::exists(base + "/stick/outside.csv"));
}

class Sizes : public ExportFixture {
protected:
    // 60 units below the folder, part of it in a subfolder.
    void fill() {
        fs::create_directories(stickFolder + "old");
        touch(stickFolder + "a.csv", static_cast<std::uintmax_t>(40 * JV_Export::kSizeUnit));
        touch(stickFolder + "old/b.csv", static_cast<std::uintmax_t>(20 * JV_Export::kSizeUnit));
    }
};

TEST_F(Sizes, Table) {
    fill();
    const double free = static_cast<double>(fs::space(stickFolder).available) / JV_Export::kSizeUnit;
    const struct {
        double needed;
        double limit;
        bool fits;
    } cases[] = {
        {50, 100, false},       // 60 + 50 above the limit
        {40, 100, true},        // 60 + 40 equals the limit
        {0, 60, true},
        {0, 59.9, false},
        {free * 4, -1, true},   // no limit: not even the room is examined
        {free * 4, 1e15, false},  // more than the room left
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service.isSizeAvailable(stickFolder, c.needed, c.limit), c.fits) << c.needed << " in " << c.limit;
    }
}

TEST_F(Sizes, MissingFolderFails) {
    const auto f = failure([&] { service.isSizeAvailable(base + "/missing/", 1, 100); });
    EXPECT_EQ(f.first, "JV_Export::isSizeAvailable() failed");
}

// The folder the size check measures: D, or its base while D is missing.
TEST_F(Sizes, CheckedFolderIsTheExportFolder) {
    EXPECT_EQ(JV_Export::strSizeCheckDirectory(destination(0, 2, stick, "/export/", 100)), stickFolder);
    EXPECT_EQ(JV_Export::strSizeCheckDirectory(destination(1, 3, share, "/exp", -1)), shareFolder);
    EXPECT_EQ(JV_Export::strSizeCheckDirectory(destination(1, 3, share, "/later/", -1)), share);
}

class Templates : public ::testing::Test {
protected:
    Templates() : root(fs::canonical(dir.path()).string()) {}
    void entry(const Json::Value& tpl) {
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["EXP"]["TPL"].append(tpl);
    }
    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    vextest::FakeMountTable mounts;
    TemplateExport service;
};

TEST_F(Templates, LoadedFromItsEntryAndFile) {
    const std::string file = root + "/t.tpl";
    std::ofstream(file, std::ios::binary) << "A;[%PATH($.EXP.STAS)%]\r\nB\n";
    Json::Value other;
    other["ID"] = 2;
    other["PAFI"] = root + "/none.tpl";
    entry(other);
    Json::Value tpl;
    tpl["ID"] = 1;
    tpl["PAFI"] = file;
    tpl["FIEX"] = ".csv";
    tpl["ENC"] = "ISO-8859-1";
    tpl["FACT"] = 1.5;
    entry(tpl);
    service.loadTemplate(document, 1);
    EXPECT_EQ(service.templateText, "A;[%PATH($.EXP.STAS)%]\r\nB\n");
    EXPECT_EQ(service.fileExtension, ".csv");
    EXPECT_EQ(service.encoding, "ISO-8859-1");
    EXPECT_DOUBLE_EQ(service.sizeFactor, 1.5);

    service.loadTemplate(document, 7);
    EXPECT_EQ(service.fileExtension, ".csv") << "no entry: members unchanged";

    const auto f = failure([&] { service.loadTemplate(document, 2); });
    EXPECT_EQ(f.first, "JV_Export::loadTemplate() failed");
    EXPECT_NE(f.second.find(root + "/none.tpl, File not found"), std::string::npos) << f.second;
}

TEST_F(Templates, EntryWithoutFileOrFactor) {
    Json::Value tpl;
    tpl["ID"] = 1;
    entry(tpl);
    const auto f = failure([&] { service.loadTemplate(document, 1); });
    EXPECT_NE(f.second.find(", File not found"), std::string::npos) << f.second;
    EXPECT_DOUBLE_EQ(service.sizeFactor, 0.0);
}

}  // namespace
