// Rendering of the statement builders: names quoted, values only as "?".

#include "database/DeleteStatement.h"
#include "database/InsertStatement.h"
#include "database/SQLInt.h"
#include "database/SelectStatement.h"
#include "database/UpdateStatement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace TALVERON::Database;

namespace {

struct RenderCase {
    const char* name;
    std::function<RenderedStatement()> build;
    std::string sql;
    std::size_t values;
};

RenderedStatement selectWithEverything() {
    SelectStatement s;
    s.setTable("zq_tbl_MEASURE_Property");
    s.addColumn("NPropertyID");
    s.addColumn("SValue");
    s.getWhere().setWhereClause("SValue=? AND NType=?");
    s.getWhere().addValue(std::string("srv"));
    s.getWhere().addValue(2);
    s.setOrderBy("NPropertyID DESC, SValue");
    s.setLimit(1);
    return s.render();
}

TEST(StatementBuilders, RenderNamesQuotedAndValuesAsPlaceholders) {
    const RenderCase cases[] = {
        {"select with condition, order and limit", selectWithEverything,
         "SELECT \"NPropertyID\",\"SValue\" FROM \"zq_tbl_MEASURE_Property\" WHERE SValue=? AND NType=? "
         "ORDER BY \"NPropertyID\" DESC,\"SValue\" LIMIT ?",
         3},
        {"select of all columns",
         [] {
             SelectStatement s;
             s.setTable("t");
             return s.render();
         },
         "SELECT * FROM \"t\"", 0},
        {"select of aggregates",
         [] {
             SelectStatement s;
             s.setTable("zq_tbl_SYSLOG_LOG");
             s.addColumn("count(*)");
             s.addColumn("MAX(ROWID)");
             s.addColumn("count(*), DTCreationDateTime");
             return s.render();
         },
         "SELECT count(*),MAX(ROWID),count(*), DTCreationDateTime FROM \"zq_tbl_SYSLOG_LOG\"", 0},
        {"insert",
         [] {
             InsertStatement s;
             s.setTable("zq_tbl_USER_User");
             s.addColumn("SUser", std::string("tech"));
             s.addColumn("SPassword", boost::any());
             s.addColumn("DTLastLogin", -1.0);
             return s.render();
         },
         "INSERT INTO \"zq_tbl_USER_User\" (\"SUser\",\"SPassword\",\"DTLastLogin\") VALUES (?,?,?)", 3},
        {"insert without columns",
         [] {
             InsertStatement s;
             s.setTable("t");
             return s.render();
         },
         "INSERT INTO \"t\" DEFAULT VALUES", 0},
        {"update: set values before condition values",
         [] {
             UpdateStatement s;
             s.setTable("zq_tbl_USER_User");
             s.addColumn("SUser", std::string("a"));
             s.addColumn("SHint", std::string("b"));
             s.getWhere().setWhereClause("NUserID=?");
             s.getWhere().addValue(SQLInt{4});
             return s.render();
         },
         "UPDATE \"zq_tbl_USER_User\" SET \"SUser\"=?,\"SHint\"=? WHERE NUserID=?", 3},
        {"delete",
         [] {
             DeleteStatement s;
             s.setTable("zq_tbl_MEASURE_Element");
             s.getWhere().setWhereClause("NRefID = ? AND NType = ?");
             s.getWhere().addValue(SQLInt{7});
             s.getWhere().addValue(SQLInt{1});
             return s.render();
         },
         "DELETE FROM \"zq_tbl_MEASURE_Element\" WHERE NRefID = ? AND NType = ?", 2},
    };
    for (const auto& c : cases) {
        const RenderedStatement r = c.build();
        EXPECT_EQ(r.strSQL, c.sql) << c.name;
        EXPECT_EQ(r.values.size(), c.values) << c.name;
    }
}

TEST(StatementBuilders, UpdateBindsSetValuesThenConditionValues) {
    UpdateStatement s;
    s.setTable("t");
    s.addColumn("a", std::string("new"));
    s.getWhere().setWhereClause("id=?");
    s.getWhere().addValue(SQLInt{9});
    const RenderedStatement r = s.render();
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_EQ(boost::any_cast<std::string>(r.values[0]), "new");
    EXPECT_EQ(boost::any_cast<SQLInt>(r.values[1]), 9);
}

TEST(StatementBuilders, RefuseNamesAndClausesThatCouldCarrySql) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"table with blank and statement", [] { SelectStatement s; s.setTable("t; DROP TABLE t"); s.render(); }},
        {"empty table", [] { DeleteStatement s; s.render(); }},
        {"quoted table", [] { InsertStatement s; s.setTable("\"t\""); s.render(); }},
        {"insert column from data", [] { InsertStatement s; s.setTable("t"); s.addColumn("S1_MIN\"--", 1); s.render(); }},
        {"update column", [] { UpdateStatement s; s.setTable("t"); s.addColumn("a=1,b", 1); s.render(); }},
        {"update without columns", [] { UpdateStatement s; s.setTable("t"); s.render(); }},
        {"unknown function in column", [] { SelectStatement s; s.setTable("t"); s.addColumn("randomblob(9)"); s.render(); }},
        {"operator in column", [] { SelectStatement s; s.setTable("t"); s.addColumn("a||b"); s.render(); }},
        {"unbalanced column", [] { SelectStatement s; s.setTable("t"); s.addColumn("count(*"); s.render(); }},
        {"literal in condition",
         [] { SelectStatement s; s.setTable("t"); s.getWhere().setWhereClause("SUser='admin'"); s.render(); }},
        {"second statement in condition",
         [] { DeleteStatement s; s.setTable("t"); s.getWhere().setWhereClause("1=1; DROP TABLE t"); s.render(); }},
        {"comment in condition",
         [] { DeleteStatement s; s.setTable("t"); s.getWhere().setWhereClause("a=? --"); s.getWhere().addValue(1); s.render(); }},
        {"fewer values than placeholders",
         [] { SelectStatement s; s.setTable("t"); s.getWhere().setWhereClause("a=? and b=?"); s.getWhere().addValue(1); s.render(); }},
        {"values without clause", [] { DeleteStatement s; s.setTable("t"); s.getWhere().addValue(1); s.render(); }},
        {"order by expression", [] { SelectStatement s; s.setTable("t"); s.setOrderBy("a; DROP"); s.render(); }},
        {"order direction", [] { SelectStatement s; s.setTable("t"); s.setOrderBy("a SIDEWAYS"); s.render(); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.second(), std::invalid_argument) << c.first;
}

TEST(StatementBuilders, ClearForgetsEverything) {
    SelectStatement s;
    s.setTable("a");
    s.addColumn("x");
    s.getWhere().setWhereClause("x=?");
    s.getWhere().addValue(1);
    s.setOrderBy("x");
    s.setLimit(3);
    s.clear();
    s.setTable("b");
    const RenderedStatement r = s.render();
    EXPECT_EQ(r.strSQL, "SELECT * FROM \"b\"");
    EXPECT_TRUE(r.values.empty());
}

}  // namespace
