// What a column holds only changed, read from its type: each case is a
// value as the test server (10.11, the run's modes) stores it in a column of
// the type, silently changed or not.
#include "SQL/sql_hold.hpp"

#include <gtest/gtest.h>

namespace {

struct hold_case {
    const wchar_t* type;
    const char* literal;  // as an INSERT statement holds it
    bool changed;
};

sql_value_check check_of(const wchar_t* type, bool told_by_server = false)
{
    const std::optional<sql_type_text> parsed = sql_parse_type(type);
    EXPECT_TRUE(parsed.has_value()) << type;
    return sql_value_check(parsed.value_or(sql_type_text{}), told_by_server);
}

} // namespace

TEST(SqlValueCheck, TellsWhatEachTypeHoldsOnlyChanged)
{
    const hold_case cases[] = {
        // Whole numbers: a fraction is rounded, a zero fraction or an
        // exponent that makes a whole number is not.
        {L"INT", "7", false},
        {L"INT", "1.5", true},
        {L"INT", "-0.5", true},
        {L"INT", "2.0", false},
        {L"INT", "1.5e1", false},
        {L"INT", "15e-1", true},
        {L"BIGINT UNSIGNED", "18446744073709551615", false},
        {L"BIT(8)", "1.5", true},
        {L"INT", "'1.5'", false},  // a text is the server's to refuse
        // YEAR: two digits are a year of 1970 to 2069, '0' is 2000.
        {L"YEAR", "2024", false},
        {L"YEAR", "0", false},
        {L"YEAR", "24", true},
        {L"YEAR", "'0'", true},
        {L"YEAR", "2024.5", true},
        // FLOAT and DOUBLE: what they give back.
        {L"FLOAT", "0.1", false},
        {L"FLOAT", "16777216", false},
        {L"FLOAT", "16777217", true},
        {L"FLOAT(7,3)", "1.234", false},
        {L"FLOAT(7,3)", "1.23456", true},
        {L"DOUBLE", "0.30000000000000004", false},
        {L"DOUBLE", "12345678901234567890", true},
        {L"DOUBLE", "1e400", false},  // out of range: refused, not changed
        {L"FLOAT(30)", "16777217", false},
        // Below the least normal number: fewer digits, or 0.
        {L"FLOAT", "1e-40", true},
        {L"FLOAT", "1e-50", true},
        {L"FLOAT", "1.5e-38", false},
        {L"FLOAT", "1e-37", false},
        {L"DOUBLE", "1e-400", true},
        {L"DOUBLE", "1e-320", false},  // given back as it was
        {L"FLOAT", "1e-45", true},
        {L"DOUBLE", "2.5e-308", false},
        {L"DOUBLE", "0e-400", false},
        // DECIMAL(p,s): at most s decimals.
        {L"DECIMAL(6,2)", "12.30", false},
        {L"DECIMAL(6,2)", "12.345", true},
        {L"DECIMAL(10)", "1.5", true},
        // Fractions of a second beyond the column's digits are cut.
        {L"TIME", "'12:00:00'", false},
        {L"TIME", "'12:00:00.5'", true},
        {L"TIME", "'12:00:00.000000'", false},
        {L"TIME(1)", "'12:00:00.5'", false},
        {L"TIME(1)", "'12:00:00.25'", true},
        {L"TIME", "1.5", true},
        {L"DATETIME", "'2024-01-01 10:00:00'", false},
        {L"DATETIME", "'2024-01-01 10:00:00.7'", true},
        {L"DATETIME(3)", "'2024-01-01 10:00:00.123000'", false},
        {L"DATETIME(3)", "'2024-01-01 10:00:00.1234'", true},
        {L"TIMESTAMP(2)", "'2024-01-01 10:00:00.123'", true},
        {L"DATETIME", "'2024-01-01'", false},
        // A DATE holds no time of day but midnight.
        {L"DATE", "'2024-01-01'", false},
        {L"DATE", "'2024-01-01 00:00:00'", false},
        {L"DATE", "'2024-01-01 10:00:00'", true},
        // CHAR drops the blanks at its end; VARCHAR keeps them.
        {L"CHAR(5)", "'ab'", false},
        {L"CHAR(5)", "'ab '", true},
        {L"VARCHAR(5)", "'ab '", false},
        // ENUM and SET: a member as defined; a number is taken for the
        // members', another case or blanks at the end for a member, a SET's
        // members put in order and each once. A value no member is refused.
        {L"ENUM('a','b','c')", "'b'", false},
        {L"ENUM('a','b','c')", "'2'", true},
        {L"ENUM('a','b','c')", "2", true},
        {L"ENUM('a','b','c')", "'A'", true},
        {L"ENUM('a','b','c')", "'b '", true},
        {L"ENUM('a','b','c')", "'d'", false},
        {L"ENUM('a','b','c')", "'4'", false},
        {L"ENUM('a','b','c')", "''", false},
        {L"ENUM('1','2')", "'2'", false},
        {L"ENUM('it''s','x')", "'it\\'s'", false},
        {L"ENUM('\u00e9t\u00e9')", "'\xc3\x89T\xc3\x89'", true},
        {L"SET('a','b','c')", "'a,c'", false},
        {L"SET('a','b','c')", "''", false},
        {L"SET('a','b','c')", "'1'", true},
        {L"SET('a','b','c')", "3", true},
        {L"SET('a','b','c')", "'c,a'", true},
        {L"SET('a','b','c')", "'a,a'", true},
        {L"SET('a','b','c')", "'a,B'", true},
        {L"SET('a','b','c')", "'a,d'", false},
        {L"SET('a','b','c')", "'8'", false},
        // A bare number with a point or an exponent is cut toward zero and
        // taken for the members' numbers too; a member spelled as the
        // number it names is held as it is.
        {L"ENUM('a','b','c')", "2.0", true},
        {L"ENUM('a','b','c')", "2.5", true},
        {L"ENUM('a','b','c')", "1e0", true},
        {L"ENUM('a','b','c')", "0.5", false},
        {L"ENUM('a','b','c')", "4.0", false},
        {L"ENUM('a','b','c')", "-1.0", false},
        {L"ENUM('1','2.0')", "2.0", false},
        {L"ENUM('1','2')", "2", false},
        {L"ENUM('2','1')", "1", true},
        {L"SET('a','b','c')", "0.0", true},
        {L"SET('a','b','c')", "-0.5", true},
        {L"SET('a','b','c')", "7e0", true},
        {L"SET('a','b','c')", "8.0", false},
        // A quoted number with blanks or a plus sign before it, an ENUM's
        // with blanks after it too.
        {L"ENUM('a','b','c')", "'2 '", true},
        {L"ENUM('a','b','c')", "' +2'", true},
        {L"ENUM('a','b','c')", "'     2'", false},
        {L"SET('a','b','c')", "' 3'", true},
        {L"SET('a','b','c')", "'3 '", false},
        // Without a collation of its own, the servers' default: accents too.
        {L"ENUM('e','b')", "'\xc3\xa9'", true},
        // NULL in a TIMESTAMP NOT NULL is the server's choice only where
        // the column says so (null_is_changed).
        {L"TIMESTAMP", "NULL", false},
        // NULL is NULL in any column.
        {L"INT", "NULL", false},
        {L"TIME", "NULL", false},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(std::string(c.literal));
        EXPECT_EQ(check_of(c.type).changes(c.literal), c.changed) << std::wstring(c.type);
    }
}

// A server answers a DECIMAL's rounding and a DATE's cut time with a note
// of its own: read from the server's columns, the check leaves them to it.
TEST(SqlValueCheck, LeavesWhatTheServerTellsToIt)
{
    EXPECT_FALSE(check_of(L"DECIMAL(6,2)", true).changes("12.345"));
    EXPECT_FALSE(check_of(L"DATE", true).changes("'2024-01-01 10:00:00'"));
    EXPECT_TRUE(check_of(L"TIME", true).changes("'12:00:00.5'"));
    EXPECT_EQ(check_of(L"DATETIME(2)").type_name(), "DATETIME(2)");
    EXPECT_EQ(check_of(L"INT UNSIGNED").type_name(), "INT UNSIGNED");
}

// Without explicit defaults a server fills NULL in a TIMESTAMP NOT NULL with
// the time of the run: such a column's check calls NULL changed.
TEST(SqlValueCheck, NullInATimestampFilledByTheServerIsChanged)
{
    sql_value_check check = check_of(L"TIMESTAMP", true);
    check.null_is_changed();
    EXPECT_TRUE(check.changes("NULL"));
    EXPECT_FALSE(check.changes("'2024-01-01 10:00:00'"));
    EXPECT_EQ(check_of(L"ENUM('a')").type_name(), "ENUM");
}

// A set that stores a character as another changes a text holding one; the
// check of any other set is left as it was.
TEST(SqlValueCheck, AMovedCharacterOfTheColumnsSetIsAChange)
{
    struct set_case {
        const wchar_t* type;
        const wchar_t* char_set;
        const char* literal;
        bool changed;
        const char* shown;
    };
    const set_case cases[] = {
        {L"VARCHAR(10)", L"cp932", "'x\xE6\x99\xA1y'", true, "VARCHAR(10) CHARACTER SET cp932"},  // U+6661
        {L"VARCHAR(10)", L"cp932", "'x\xE6\x99\x99y'", false, "VARCHAR(10) CHARACTER SET cp932"},
        {L"VARCHAR(10)", L"cp932", "'\\'\xE6\x97\xA5\\\\'", false, "VARCHAR(10) CHARACTER SET cp932"},
        {L"VARCHAR(10)", L"cp932", "NULL", false, "VARCHAR(10) CHARACTER SET cp932"},
        {L"CHAR(4)", L"cp932", "'\xE6\x99\xA1'", true, "CHAR CHARACTER SET cp932"},
        {L"CHAR(4)", L"cp932", "'a '", true, "CHAR CHARACTER SET cp932"},
        {L"TEXT", L"tis620", "'\xF0\x90\xB8\x81'", true, "TEXT CHARACTER SET tis620"},  // U+10E01
        {L"TEXT", L"tis620", "'\xE0\xB8\x81'", false, "TEXT CHARACTER SET tis620"},
        {L"TEXT", L"tis620", "'\xF0\x9F\x98\x80'", false, "TEXT CHARACTER SET tis620"},  // lacked: refused
        {L"VARCHAR(10)", L"utf8mb4", "'x\xE6\x99\xA1y'", false, ""},
        {L"VARCHAR(10)", L"latin1", "'x\xE6\x99\xA1y'", false, ""},
        {L"CHAR(4)", L"latin1", "'a '", true, "CHAR"},
        {L"ENUM('\u6659','x')", L"cp932", "'\xE6\x99\xA1'", true, "ENUM CHARACTER SET cp932"},
        {L"ENUM('\u6659','x')", L"cp932", "'\xE6\x99\x99'", false, "ENUM CHARACTER SET cp932"},
        {L"SET('\u6659','x')", L"cp932", "'x,\xE6\x99\xA1'", true, "SET CHARACTER SET cp932"},
        {L"ENUM('\u0e01','b')", L"tis620", "'\xF0\x90\xB8\x81'", true, "ENUM CHARACTER SET tis620"},
        {L"ENUM('\u6659','x')", L"utf8mb4", "'\xE6\x99\xA1'", false, "ENUM"},
    };
    for (const set_case& c : cases) {
        sql_value_check check = check_of(c.type, true);
        check.stores_text_in(c.char_set, c.type);
        EXPECT_EQ(check.changes(c.literal), c.changed) << c.literal << " " << check.type_name();
        EXPECT_EQ(check.type_name(), c.shown) << c.literal;
        EXPECT_EQ(check.checks_values(), *c.shown != '\0') << c.literal;
    }
}

// An ENUM's collation decides which values it takes for a member: exactly
// (blanks at the end aside), without regard to case, or to accents too.
TEST(SqlValueCheck, AMemberIsTakenAsTheCollationCompares)
{
    const struct {
        const wchar_t* collation;
        const char* literal;
        bool changed;
    } cases[] = {
        {L"utf8mb4_bin", "'E'", false},
        {L"utf8mb4_bin", "'e '", true},
        {L"utf8mb4_nopad_bin", "'e '", true},
        {L"latin1_general_cs", "'\xc3\xa9'", false},
        {L"binary", "'E'", false},
        {L"utf8mb4_0900_as_ci", "'E'", true},
        {L"utf8mb4_0900_as_ci", "'\xc3\xa9'", false},
        {L"utf8mb4_general_ci", "'\xc3\x89'", true},
        {L"utf8mb4_unicode_ci", "'\xc3\xa9'", true},
        {L"latin1_swedish_ci", "'E'", true},
        {L"utf8mb4_general_ci", "'f'", false},
    };
    for (const auto& c : cases) {
        sql_value_check check = check_of(L"ENUM('e','b')", true);
        check.compares_members_by(c.collation);
        EXPECT_EQ(check.changes(c.literal), c.changed) << c.literal << " " << std::wstring(c.collation);
    }
}

// A long literal is named by its beginning and its length, cut between
// characters.
TEST(SqlValueCheck, ALongLiteralIsShownByItsBeginning)
{
    EXPECT_EQ(sql_shown_literal("'abc'"), "'abc'");
    const std::string long_text = "'" + std::string(59, 'a') + "\xE6\x99\xA1" + std::string(200, 'b') + "'";
    EXPECT_EQ(sql_shown_literal(long_text), "'" + std::string(59, 'a') + "\u2026' (264 bytes)");
    EXPECT_EQ(sql_shown_literal(std::string(200, '9')), std::string(60, '9') + "\u2026 (200 bytes)");
}
