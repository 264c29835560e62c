// Makes a box's user database from the master copy, with one administrator:
//   vexora_user_db <master.db> <users.db> [<password>]
// Without a password one is generated and printed once. An existing user
// database is never replaced; the file appears only when it is complete.

#include "PasswordHash.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <cryptopp/osrng.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace TALVERON;

namespace {

const char* const kAdminName = "admin";

std::string generatePassword() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const unsigned size = sizeof alphabet - 1;  // 57 letters: 20 of them give 116 bits
    std::string password;
    while (password.size() < 20) {
        CryptoPP::byte b = 0;
        CryptoPP::OS_GenerateRandomBlock(false, &b, 1);
        if (b < 256 / size * size) password += alphabet[b % size];  // no bias
    }
    return password;
}

// The role whose rights carry the administration right.
Database::SQLInt administratorRole(Database::SQLite& db) {
    Database::SelectStatement s;
    s.setTable("zq_tbl_USER_MD_Right");
    s.addColumn("NRefGroupID");
    s.getWhere().setWhereClause("SKey=? and SValue=?");
    s.getWhere().addValue(std::string("USMG"));
    s.getWhere().addValue(std::string("true"));
    s.setOrderBy("NRefGroupID");
    const Database::ResultSet r = db.selectStm(s);
    if (r.empty()) throw std::runtime_error("the master copy has no administrator role");
    return r.getInt(0, "NRefGroupID");
}

void addAdministrator(const std::string& path, const std::string& password) {
    Database::SQLite db(path);
    db.openConnection();
    Database::InsertStatement ins;
    ins.setTable("zq_tbl_USER_User");
    ins.addColumn("SUser", std::string(kAdminName));
    ins.addColumn("SPassword", HighLevelCommunication::PasswordHash().hash(password));
    ins.addColumn("SHint", std::string());
    ins.addColumn("NRefGroupID", administratorRole(db));
    ins.addColumn("DTLastLogin", -1.0);
    db.insertStm(ins);
    db.closeConnection();
}

void makeUserDatabase(const std::string& master, const std::string& output, const std::string& password) {
    const std::string part = output + ".part";
    boost::filesystem::copy_file(master, part, boost::filesystem::copy_options::overwrite_existing);
    try {
        addAdministrator(part, password);
        // link() refuses an existing target, so a database made meanwhile is kept.
        if (::link(part.c_str(), output.c_str()) != 0) {
            throw std::runtime_error(output + ": " + std::strerror(errno));
        }
    } catch (...) {
        std::remove(part.c_str());
        throw;
    }
    std::remove(part.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: " << argv[0] << " <master.db> <users.db> [<password>]\n";
        return 2;
    }
    const std::string master = argv[1];
    const std::string output = argv[2];
    const bool generated = argc == 3;
    const std::string password = generated ? generatePassword() : argv[3];
    if (password.empty()) {
        std::cerr << argv[0] << ": the password is empty\n";
        return 2;
    }
    if (boost::filesystem::exists(boost::filesystem::symlink_status(output))) {
        std::cerr << argv[0] << ": " << output << " exists; it is not replaced\n";
        return 1;
    }
    try {
        makeUserDatabase(master, output, password);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    if (generated) std::cout << "administrator " << kAdminName << ", password: " << password << std::endl;
    return 0;
}
