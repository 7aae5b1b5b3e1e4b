// What a column holds only changed, asked of the test server itself: each
// literal is inserted into a column as the run's session does (strict) and
// read back; the check must name exactly the values the server took and
// stores as another text, and none it refuses.
#include "SQL/sql_hold.hpp"

#include "platform/text/pl_utf8.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The check of the column as a table opened for appending reads it: its
// type and collation as the server lists them.
sql_value_check check_of_column(test_connection& c, const std::string& column)
{
    const auto rows = c.rows("SHOW FULL COLUMNS FROM t LIKE '" + column + "'");
    const std::wstring type = platform::from_utf8(rows.at(0).at(1));
    const std::wstring collation = platform::from_utf8(rows.at(0).at(2));
    const std::optional<sql_type_text> parsed = sql_parse_type(type);
    EXPECT_TRUE(parsed.has_value()) << rows.at(0).at(1);
    sql_value_check check(parsed.value_or(sql_type_text{}), true);
    check.stores_text_in(collation.substr(0, collation.find(L'_')), type);
    check.compares_members_by(collation);
    return check;
}

// The text a literal gives (the cases hold no escapes): a quoted one's
// inside, a bare number as it stands.
std::string text_of(const std::string& literal)
{
    return literal.size() >= 2 && literal.front() == '\'' ? literal.substr(1, literal.size() - 2) : literal;
}

} // namespace

// ENUM and SET columns of several sets and collations: a number with a
// point or an exponent taken for the members' numbers, a value equal to a
// member only under the collation, a character the set stores as another.
TEST(SqlValueCheckOnTheServer, NamesEveryMemberValueTheServerStoresChanged)
{
    RVL_NEED_TEST_SERVER();
    const test_database db;
    test_connection c(db.name());
    c.execute("SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
              "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
    c.execute("CREATE TABLE t (k INT, "
              "e ENUM('a','b','c') CHARACTER SET utf8mb4, "
              "s SET('a','b','c') CHARACTER SET utf8mb4, "
              "u ENUM('e','b') CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci, "
              "n ENUM('e','b') CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, "
              "l ENUM('e','b') CHARACTER SET latin1, "
              "j ENUM('\xE6\x99\x99','x') CHARACTER SET cp932, "
              "js SET('\xE6\x99\x99','x') CHARACTER SET cp932, "
              "th ENUM('\xE0\xB8\x81','b') CHARACTER SET tis620, "
              "d ENUM('1','2.0','x'), "
              "r ENUM('2','1')) ENGINE=InnoDB");
    const struct {
        const char* column;
        const char* literal;
    } cases[] = {
        // Numbers: cut toward zero, then a position or bits.
        {"e", "2.0"}, {"e", "1e0"}, {"e", "2.5"}, {"e", "3.9"}, {"e", "0.5"}, {"e", "-0.0"}, {"e", "4.0"},
        {"e", "2"}, {"e", "'2'"}, {"e", "'2.0'"}, {"s", "3.0"}, {"s", "0.0"}, {"s", "-0.5"}, {"s", "7e0"},
        {"s", "8.0"}, {"s", "5"}, {"d", "2.0"}, {"d", "1"}, {"d", "3e0"}, {"r", "1"}, {"r", "2.0"},
        // A quoted number as the server reads one: blanks, a plus sign.
        {"e", "'2 '"}, {"e", "' 2'"}, {"e", "'+2'"}, {"e", "'02'"}, {"e", "'0'"}, {"e", "'    2'"},
        {"e", "'     2'"}, {"e", "'-2'"}, {"s", "' 3'"}, {"s", "'+3'"}, {"s", "'3 '"}, {"s", "'0'"},
        // The collation: case and accents, or neither.
        {"e", "'A'"}, {"e", "'\xC3\xA1'"}, {"e", "'\xC3\x81'"}, {"e", "'b '"}, {"e", "' b'"}, {"e", "'d'"},
        {"s", "'\xC3\xA1,c'"}, {"s", "'c,a'"}, {"s", "'a,c'"}, {"u", "'\xC3\xA9'"}, {"u", "'E'"},
        {"n", "'E'"}, {"n", "'e '"}, {"n", "'\xC3\xA9'"}, {"n", "'e'"}, {"l", "'\xC3\xA9'"}, {"l", "'E'"},
        // A character the set stores as another: U+6661 as U+6659, U+10E01
        // as U+0E01.
        {"j", "'\xE6\x99\xA1'"}, {"j", "'\xE6\x99\x99'"}, {"j", "'X'"}, {"js", "'x,\xE6\x99\xA1'"},
        {"js", "'\xE6\x99\x99,x'"}, {"th", "'\xF0\x90\xB8\x81'"}, {"th", "'\xE0\xB8\x81'"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.column) + " <- " + one.literal);
        const std::string column = one.column;
        c.execute("DELETE FROM t");
        bool taken = true;
        try {
            c.execute("INSERT INTO t (k, " + column + ") VALUES (1, " + one.literal + ")");
        } catch (const std::runtime_error&) {
            taken = false;
        }
        const std::string stored = taken ? c.rows("SELECT " + column + " FROM t").at(0).at(0) : "";
        EXPECT_EQ(check_of_column(c, column).changes(one.literal), taken && stored != text_of(one.literal))
            << (taken ? "stored '" + stored + "'" : "refused");
    }
}
