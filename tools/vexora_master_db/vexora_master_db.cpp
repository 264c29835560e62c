// Build step: makes a master database file from its schema script.
//   vexora_master_db <script.sql> <output.db>
// The file is written under a temporary name and renamed, so a failed script
// leaves no half-made master copy.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool readScript(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool makeDatabase(const std::string& script, const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        char* message = nullptr;
        rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) error = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
    } else {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    const int closed = sqlite3_close(db);
    if (rc == SQLITE_OK && closed != SQLITE_OK) {
        error = sqlite3_errstr(closed);
        rc = closed;
    }
    return rc == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <script.sql> <output.db>\n";
        return 2;
    }
    const std::string output = argv[2];
    const std::string part = output + ".part";
    std::string script;
    if (!readScript(argv[1], script)) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
        return 1;
    }
    std::remove(part.c_str());
    std::string error;
    if (!makeDatabase(script, part, error)) {
        std::cerr << argv[0] << ": " << argv[1] << ": " << error << "\n";
        std::remove(part.c_str());
        return 1;
    }
    if (std::rename(part.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
