// Values a destination column would change are told, whoever changes them,
// and the settings every table meets are checked before anything changes:
// a CSV file into a dump (loaded into the strict test server) and into the
// server side by side, with the user's types of a profile or without.
#include "SQL/dmp_help.hpp"
#include "con_db.hpp"
#include "con_help.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a profile that give the column its type keys.
std::string typed(const std::string& column, const std::string& keys)
{
    return "      - name:" + column + "\n        type: " + keys + "\n";
}

// A profile converting in.csv (comma, names in the first line) into the
// table t of out.sql (database empty) or of that database on the test
// server, with the given field lines for t ("" none).
std::string csv_profile(const std::string& database, const std::string& fields)
{
    std::string text = "[Generic settings]\nsrc=in.csv\ndest=" + (database.empty() ? "out.sql" : database) +
                       "\n[MS Excel settings]\nconvert from xls=0\nextract field names=1\ncsv table name=t\n"
                       "csv delimiter=2\n[MySQL settings]\n" + profile_destination(database);
    if (!fields.empty())
        text += "[Type Mappings]\ntables:\n  - name: t\n    new_name: t\n    fields:\n" + fields;
    return text;
}

// Runs the CSV text through the profile into db, created here, by a dump
// loaded into it (dump) or straight; extra options follow the profile.
program_result run_csv(const std::string& csv, const std::string& fields, const scratch_db& db, bool dump,
                       const std::vector<std::string>& extra = {})
{
    if (!dump)
        db.create();
    test_dir dir;
    test_dir::write(dir.file("in.csv"), csv);
    test_dir::write(dir.file("job.rvl"), csv_profile(dump ? "" : db.name(), fields));
    std::vector<std::string> args = {"--profile=job.rvl"};
    args.insert(args.end(), extra.begin(), extra.end());
    const program_result r = run_morvante(dir, args);
    if (dump && std::filesystem::exists(dir.file("out.sql"))) {
        db.create();
        std::string output;
        EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
    }
    return r;
}

// A value of the first row that the user's type holds.
std::string first_value(const std::string& keys)
{
    if (keys.starts_with("DATE"))
        return "2024-01-02";
    return keys.starts_with("TIME") ? "00:00:01" : "1";
}

} // namespace

// A number the user's type holds only rounded fails its table naming the
// record, as a number outside the type does: the server would round 1.5 in
// an INT to 2 without a word, live or loading a dump. A value the type
// holds as it is goes in.
TEST(ConsoleExact, ANumberTheUsersTypeRoundsFailsItsTableNamingTheRecord)
{
    RVL_NEED_TEST_SERVER();
    struct exact_case {
        const char* keys;
        const char* value;
        const char* named;  // empty: the value is written as it is
    };
    const exact_case cases[] = {
        {"INT", "1.5", "'1.5' of the field 'n' (INT)"},
        {"SMALLINT", "-0.5", "'-0.5' of the field 'n' (SMALLINT)"},
        {"BIGINT", "-2.5", "'-2.5' of the field 'n' (BIGINT)"},
        {"DECIMAL\n        precision: 6\n        scale: 2", "12.34567", "'12.34567' of the field 'n' (DECIMAL(6,2))"},
        {"FLOAT", "16777217", "'16777217' of the field 'n' (FLOAT)"},
        {"DATE", "2024-01-01 10:00:00", "'2024-01-01 10:00:00' of the field 'n' (DATE)"},
        {"FLOAT", "1e-50", "'1e-50' of the field 'n' (FLOAT)"},
        {"DOUBLE", "1e-400", "'1e-400' of the field 'n' (DOUBLE)"},
        {"TIME", "12:00:00.1234567", "'12:00:00.1234567' of the field 'n' (TIME)"},
        {"TIME", "-00:00:00.0000004", "'-00:00:00.0000004' of the field 'n' (TIME)"},
        {"INT", "2.0", ""},
        {"DECIMAL\n        precision: 6\n        scale: 2", "12.30", ""},
    };
    int n = 0;
    for (const exact_case& c : cases)
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(c.keys) + " " + c.value + (dump ? ", dump" : ", server"));
            scratch_db db("exact" + std::to_string(n++));
            const program_result r =
                run_csv("n\n" + first_value(c.keys) + "\n" + c.value + "\n",
                        typed("n", c.keys), db, dump);
            if (*c.named == '\0') {
                EXPECT_EQ(r.code, 0) << r.out << r.err;
                EXPECT_EQ(db.rows("SELECT COUNT(*) FROM t"), texts{"2"});
                continue;
            }
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_TRUE(has(r.out, "Data conversion is not supported for given type mapping: the value " +
                                       std::string(c.named) + ", record #2. No row of the table is written."))
                << r.out;
            EXPECT_EQ(db.tables(), texts{});
        }
}

// A profile's TIME takes TIME's whole range, sign included, by the dump and
// straight; a duration beyond it fails its table naming the record.
TEST(ConsoleExact, AProfilesTimeTakesTheWholeRangeOfTime)
{
    RVL_NEED_TEST_SERVER();
    const std::string times = "t\n25:00:00\n-01:00:00\n838:59:59\n-838:59:59\n00:00:01\n";
    int n = 0;
    for (const bool dump : {true, false}) {
        SCOPED_TRACE(dump ? "dump" : "server");
        scratch_db db("time" + std::to_string(n++));
        program_result r = run_csv(times, typed("t", "TIME"), db, dump);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(db.rows("SELECT t FROM t"),
                  (texts{"25:00:00", "-01:00:00", "838:59:59", "-838:59:59", "00:00:01"}));

        scratch_db beyond("time_beyond" + std::to_string(n++));
        r = run_csv("t\n01:00:00\n839:00:00\n", typed("t", "TIME"), beyond, dump);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "the value '839:00:00' of the field 't' (TIME), record #2.")) << r.out;
    }
}

// CSV times and date-times with a fraction of a second make TIME(3) and
// DATETIME(3) columns holding the milliseconds, as a workbook's cells do.
TEST(ConsoleExact, CsvFractionsOfASecondMakeMillisecondColumns)
{
    RVL_NEED_TEST_SERVER();
    const std::string csv = "d,t\n2024-01-01 10:00:00.25,12:00:00.5\n2024-01-02 00:00:00,13:00:00\n";
    int n = 0;
    for (const bool dump : {true, false}) {
        SCOPED_TRACE(dump ? "dump" : "server");
        scratch_db db("fraction" + std::to_string(n++));
        const program_result r = run_csv(csv, "", db, dump);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(db.rows("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                          "ORDER BY ORDINAL_POSITION"),
                  (texts{"datetime(3)", "time(3)"}));
        EXPECT_EQ(db.rows("SELECT * FROM t"),
                  (texts{"2024-01-01 10:00:00.250|12:00:00.500", "2024-01-02 00:00:00.000|13:00:00.000"}));
    }
}

// Text a column's character set cannot hold: into the server the values
// are changed and reported (exit 1); a dump reports the same values, and
// holds them as the server stores them, so it loads into a strict server,
// in every character set a dump is written in.
TEST(ConsoleExact, ADumpReportsTheCharactersItsCharacterSetLacksAsTheServerDoes)
{
    RVL_NEED_TEST_SERVER();
    const std::string csv = "c\nplain\na\xC4\xB1\xC5\x9F\n\xC4\xB0\xC4\x9E\nx\xF0\x9F\x98\x80y\n";
    const struct {
        const char* set;
        texts rows;
        const char* changed;
    } cases[] = {
        {"latin1", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"ascii", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"utf8mb3", {"plain", "a\xC4\xB1\xC5\x9F", "\xC4\xB0\xC4\x9E", "x?y"}, "1 value"},
        {"ucs2", {"plain", "a\xC4\xB1\xC5\x9F", "\xC4\xB0\xC4\x9E", "x?y"}, "1 value"},
        {"latin2", {"plain", "a?\xC5\x9F", "??", "x?y"}, "3 values"},
        {"cp1250", {"plain", "a?\xC5\x9F", "??", "x?y"}, "3 values"},
        {"latin5", {"plain", "a\xC4\xB1\xC5\x9F", "\xC4\xB0\xC4\x9E", "x?y"}, "1 value"},
        {"macroman", {"plain", "a\xC4\xB1?", "??", "x?y"}, "3 values"},
        {"cp1251", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"greek", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"koi8r", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"big5", {"plain", "a??", "??", "x?y"}, "3 values"},
        {"sjis", {"plain", "a??", "??", "x?y"}, "3 values"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(c.set) + (dump ? ", dump" : ", server"));
            scratch_db db("charset" + std::to_string(n++));
            const program_result r = run_csv(csv, "", db, dump, {"--charset=" + std::string(c.set)});
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_TRUE(has(r.out, c.changed)) << r.out;
            EXPECT_EQ(db.rows("SELECT c FROM t"), c.rows);
        }
}

// What a column of the set holds is what the server holds: characters
// another library's tables drop without a word (U+200B, U+FEFF, U+2060) or
// hold where the server does not (U+00AD in koi8r, U+4E28 in sjis) are
// written '?' and reported (exit 1), and ones that library lacks but the
// server stores (U+AC02 and the euro in euckr, hiragana in big5, the pound
// sign in ujis) arrive whole (exit 0), in a dump as into the server.
TEST(ConsoleExact, WhatACharacterSetHoldsIsWhatTheServerHolds)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* set;
        const char* value;
        const char* stored;
    } cases[] = {
        {"big5", "a\xE2\x80\x8B" "b", "a?b"},             // U+200B zero-width space
        {"latin1", "a\xE2\x80\x8C" "b", "a?b"},           // U+200C
        {"cp1251", "a\xE2\x81\xA0" "b", "a?b"},           // U+2060 word joiner
        {"gbk", "a\xEF\xBB\xBF" "b", "a?b"},              // U+FEFF
        {"koi8r", "a\xC2\xAD" "b", "a?b"},                // U+00AD soft hyphen
        {"sjis", "\xE4\xB8\xA8", "?"},                    // U+4E28
        {"big5", "\xE4\xB8\xA8", "?"},                    // U+4E28
        {"euckr", "\xEA\xB0\x82", "\xEA\xB0\x82"},        // U+AC02
        {"euckr", "\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"}, // the euro sign
        {"big5", "\xE3\x81\x81", "\xE3\x81\x81"},         // U+3041 hiragana
        {"ujis", "\xC2\xA3" "3", "\xC2\xA3" "3"},         // the pound sign
        {"ujis", "\xE2\x80\x96", "\xE2\x80\x96"},         // U+2016
        {"eucjpms", "\xEE\x80\x80", "\xEE\x80\x80"},         // U+E000, its user-defined area
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(c.set) + " " + c.value + (dump ? ", dump" : ", server"));
            scratch_db db("held" + std::to_string(n++));
            const program_result r = run_csv(std::string("c\n") + c.value + "\n", "", db, dump,
                                             {"--charset=" + std::string(c.set)});
            const bool changed = std::string(c.value) != c.stored;
            EXPECT_EQ(r.code, changed ? 1 : 0) << r.out << r.err;
            EXPECT_EQ(has(r.out, "1 value"), changed) << r.out;
            EXPECT_EQ(db.rows("SELECT c FROM t"), texts{c.stored});
        }
}

// A character the set maps to another is stored as that other without a
// word from the server: the dump writes it as the server stores it and
// says so (exit 1).
TEST(ConsoleExact, ADumpReportsACharacterItsSetStoresAsAnother)
{
    RVL_NEED_TEST_SERVER();
    scratch_db db("moved");
    // U+6661 in cp932, which the server reads back as U+6659.
    const program_result r = run_csv("c\nx\xE6\x99\xA1y\n", "", db, true, {"--charset=cp932"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "is written 'x\xE6\x99\x99y'")) << r.out;
    EXPECT_EQ(db.rows("SELECT c FROM t"), texts{"x\xE6\x99\x99y"});
}

// The server stores a character of a cp932 or tis620 column as another
// without a word: the live server road names each such value with its
// record (exit 1), in a table the run makes and in one it finds; a value
// without such a character passes (exit 0).
TEST(ConsoleExact, TheServerRoadNamesACharacterItsSetStoresAsAnother)
{
    RVL_NEED_TEST_SERVER();
    struct case_row {
        const char* name;
        const char* table;  // found in the database, or made by the run with --charset=cp932
        const char* csv;
        int code;
        const char* told;  // in the report, or nothing
        texts held;
    };
    // U+6661 is read back as U+6659; U+10E01 as U+0E01.
    const case_row cases[] = {
        {"made", "", "c\nok\nx\xE6\x99\xA1y\n", 1,
         "record #2: held only changed by its column: 'x\xE6\x99\xA1y' for 'c' (", {"ok", "x\xE6\x99\x99y"}},
        {"made_kept", "", "c\nx\xE6\x99\x99y\n", 0, nullptr, {"x\xE6\x99\x99y"}},
        {"found", "CREATE TABLE t (c VARCHAR(10) CHARACTER SET cp932)", "c\n\xE6\x99\xA1\n", 1,
         "record #1: held only changed by its column: '\xE6\x99\xA1' for 'c' (VARCHAR(10) CHARACTER SET cp932)",
         {"\xE6\x99\x99"}},
        {"found_char", "CREATE TABLE t (c CHAR(4) CHARACTER SET cp932)", "c\na\na\xE6\x99\xA1\n", 1,
         "record #2: held only changed by its column: 'a\xE6\x99\xA1' for 'c' (CHAR CHARACTER SET cp932)",
         {"a", "a\xE6\x99\x99"}},
        {"found_text", "CREATE TABLE t (c TEXT CHARACTER SET cp932, n INT)", "c,n\n\xE6\x97\xA5,1\n", 0, nullptr,
         {"\xE6\x97\xA5"}},
        {"found_tis620", "CREATE TABLE t (c VARCHAR(10) CHARACTER SET tis620)", "c\n\xF0\x90\xB8\x81\n", 1,
         "record #1: held only changed by its column: '\xF0\x90\xB8\x81' for 'c' (VARCHAR(10) CHARACTER SET tis620)",
         {"\xE0\xB8\x81"}},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_db db(std::string("moved_") + c.name);
        program_result r;
        if (*c.table == '\0') {
            r = run_csv(c.csv, "", db, false, {"--charset=cp932"});
        } else {
            db.create();
            db.execute(c.table);
            test_dir dir;
            test_dir::write(dir.file("in.csv"), c.csv);
            test_dir::write(dir.file("job.rvl"), csv_profile(db.name(), ""));
            r = run_morvante(dir, {"--profile=job.rvl", "--mode=3"});
        }
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        if (c.told != nullptr)
            EXPECT_TRUE(has(r.out, c.told)) << r.out;
        else
            EXPECT_FALSE(has(r.out, "held only changed")) << r.out;
        EXPECT_EQ(db.rows("SELECT c FROM t"), c.held);
    }
}

// Fractions appended to an existing INT column are rounded by the server
// without a word: each is reported as a changed value, with those the
// server reports itself (exit 1).
TEST(ConsoleExact, FractionsAppendedToAnIntegerColumnAreReported)
{
    RVL_NEED_TEST_SERVER();
    scratch_db db("append_int");
    db.create();
    db.execute("CREATE TABLE t (n INT, m INT)");
    test_dir dir;
    test_dir::write(dir.file("in.csv"), "n,m\n1.5,7\n2.5,x\n-0.5,1\n4,5\n");
    test_dir::write(dir.file("job.rvl"), csv_profile(db.name(), ""));
    const program_result r = run_morvante(dir, {"--profile=job.rvl", "--mode=3"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    for (const char* record : {"record #1: held only changed by its column: 1.5 for 'n' (INT)",
                               "record #2: held only changed by its column: 2.5 for 'n' (INT)",
                               "record #3: held only changed by its column: -0.5 for 'n' (INT)",
                               "record #2: Incorrect integer value: 'x' for column"})
        EXPECT_TRUE(has(r.out, record)) << r.out;
    EXPECT_FALSE(has(r.out, "record #4")) << r.out;
    EXPECT_EQ(db.rows("SELECT n, m FROM t"), (texts{"2|7", "3|0", "-1|1", "4|5"}));
}

// A character set no server has is refused before anything changes (exit
// 255): the database keeps its tables, no dump is written.
TEST(ConsoleExact, ACharacterSetNoServerHasIsRefusedBeforeAnythingChanges)
{
    RVL_NEED_TEST_SERVER();
    int n = 0;
    for (const bool dump : {true, false})
        for (const char* where : {"--charset=latin2x", "character set=latin2x"}) {
            SCOPED_TRACE(std::string(where) + (dump ? ", dump" : ", server"));
            scratch_db db("latin2x" + std::to_string(n++));
            db.create();
            db.execute("CREATE TABLE kept (k INT)");
            test_dir dir;
            test_dir::write(dir.file("in.csv"), "a\n1\n");
            std::string job = csv_profile(dump ? "" : db.name(), "");
            std::vector<std::string> args = {"--profile=job.rvl", "--mode=0"};
            if (where[0] == '-')
                args.push_back(where);
            else
                job.replace(job.find("[MS Excel"), 0, std::string(where) + "\n");
            test_dir::write(dir.file("job.rvl"), job);
            const program_result r = run_morvante(dir, args);
            EXPECT_EQ(r.code, 255) << r.out << r.err;
            EXPECT_TRUE(has(r.out + r.err, "latin2x")) << r.out << r.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.sql")));
            EXPECT_EQ(db.tables(), texts{"kept"});
        }
}

// Every character set a server has can be checked, those another library
// has no table of too: a dump in armscii8 or swe7, as the run's set or a
// profile's, is written and loads, holding what the server holds (swe7's
// byte 0x40 is 'É', so it lacks '@', reported: exit 1), as into a server.
TEST(ConsoleExact, ADumpInACharacterSetOfItsOwnIsWrittenAsTheServerStoresIt)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* set;
        const char* stored;
        int code;
    } cases[] = {
        {"armscii8", "\xD4\xB1@", 0},
        {"swe7", "?\xC3\x89", 1},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool dump : {true, false})
            for (const bool in_profile : {false, true}) {
                SCOPED_TRACE(std::string(c.set) + (dump ? ", dump" : ", server") + (in_profile ? ", profile" : ""));
                scratch_db db("ownset" + std::to_string(n++));
                if (!dump)
                    db.create();
                test_dir dir;
                // U+0531 (Armenian) and '@' for armscii8; '@' and 'É' for swe7.
                test_dir::write(dir.file("in.csv"), std::string("a\n") +
                                                        (c.code == 0 ? "\xD4\xB1@" : "@\xC3\x89") + "\n");
                std::string job = csv_profile(dump ? "" : db.name(), "");
                std::vector<std::string> args = {"--profile=job.rvl", "--mode=0"};
                if (in_profile)
                    job.replace(job.find("[MS Excel"), 0, "character set=" + std::string(c.set) + "\n");
                else
                    args.push_back("--charset=" + std::string(c.set));
                test_dir::write(dir.file("job.rvl"), job);
                const program_result r = run_morvante(dir, args);
                EXPECT_EQ(r.code, c.code) << r.out << r.err;
                if (dump) {
                    db.create();
                    std::string output;
                    EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
                }
                EXPECT_EQ(db.rows("SELECT a FROM t"), texts{c.stored});
                EXPECT_EQ(db.rows("SELECT CHARACTER_SET_NAME FROM information_schema.COLUMNS WHERE "
                                  "TABLE_SCHEMA = DATABASE()"),
                          texts{c.set});
            }
}

// A profile's change that meets no column is told (exit 1) and the column
// is written as the file gives it; a header that differs from the change's
// name only by case or blanks at its ends is the same column.
TEST(ConsoleExact, AChangeThatMeetsNoColumnIsTold)
{
    RVL_NEED_TEST_SERVER();
    const std::string fields = "      - name:salary\n        status: deleted\n"
                               "      - name:bonus\n        new_name: extra\n";
    const struct {
        const char* header;
        int code;
        texts columns;
    } cases[] = {
        {"id,salary,bonus", 0, {"id", "extra"}},
        {"id,Salary ,BONUS", 0, {"id", "extra"}},
        {"id,salary_eur,bonus", 1, {"id", "salary_eur", "extra"}},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(c.header) + (dump ? ", dump" : ", server"));
            scratch_db db("stale" + std::to_string(n++));
            const program_result r = run_csv(std::string(c.header) + "\n1,2,3\n", fields, db, dump);
            EXPECT_EQ(r.code, c.code) << r.out << r.err;
            EXPECT_EQ(has(r.out, "names the column 'salary', which the source does not have"), c.code == 1) << r.out;
            EXPECT_EQ(db.rows("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                              "DATABASE() ORDER BY ORDINAL_POSITION"),
                      c.columns);
        }
}

namespace {

// Appends the CSV text (mode 2 or 3) to the table t of db, which `table`
// defines there first: straight, where the column the server holds decides,
// or by a dump loaded into db, whose columns the profile types with fields.
program_result append_csv(const std::string& csv, const std::string& table, const std::string& fields,
                          const scratch_db& db, bool dump, const std::string& mode)
{
    db.create();
    db.execute(table);
    test_dir dir;
    test_dir::write(dir.file("in.csv"), csv);
    test_dir::write(dir.file("job.rvl"), csv_profile(dump ? "" : db.name(), fields));
    const program_result r = run_morvante(dir, {"--profile=job.rvl", "--mode=" + mode});
    if (dump && std::filesystem::exists(dir.file("out.sql"))) {
        std::string output;
        EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
    }
    return r;
}

} // namespace

// Appending, the column that exists decides what a value becomes, and a
// value it holds only changed is named with its record (exit 1), on both
// roads: the server side appends to the column as the server holds it; a
// dump, which cannot see the table it will be loaded into, is typed by the
// profile as that column (a type a profile cannot give has no dump side).
// The value the column holds arrives as it is.
TEST(ConsoleExact, AppendingTheFoundColumnDecidesAndAChangedValueIsTold)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* type;    // of the column found
        const char* keys;    // the profile's type for the dump side; null: none
        const char* held;    // a value the column holds, in the CSV file
        const char* shown;   // as the table gives it back
        const char* changed; // a value the column holds only changed
        const char* stored;  // what the server side stores of it
        const char* read = "v";
    } cases[] = {
        {"TINYINT", "TINYINT", "100", "100", "2.5", "3"},
        {"INT", "INT", "7", "7", "1.5", "2"},
        {"BIGINT UNSIGNED", nullptr, "18446744073709551615", "18446744073709551615", "-0.5", nullptr},
        {"YEAR", "YEAR", "2024", "2024", "24", "2024"},
        {"FLOAT", "FLOAT", "0.5", "0.5", "16777217", "16777216", "CAST(v AS DOUBLE)"},
        {"DOUBLE", "DOUBLE", "0.1", "0.1", "12345678901234567890", "1.2345678901234567e19"},
        {"FLOAT", "FLOAT", "0.5", "0.5", "1e-50", "0"},
        {"FLOAT", "FLOAT", "0.5", "0.5", "1e-40", nullptr},
        {"DOUBLE", "DOUBLE", "0.1", "0.1", "1e-400", "0"},
        {"DECIMAL(6,2)", "DECIMAL\n        precision: 6\n        scale: 2", "12.30", "12.30", "12.345", "12.35"},
        {"TIME", "TIME", "12:00:00", "12:00:00", "12:00:00.5", "12:00:00"},
        {"TIME(1)", nullptr, "12:00:00.5", "12:00:00.5", "12:00:00.25", "12:00:00.2"},
        {"TIME(6)", nullptr, "12:00:00.5", "12:00:00.500000", "12:00:00.1234567", "12:00:00.123456"},
        {"TIME(6)", nullptr, "12:00:00.5", "12:00:00.500000", "-00:00:00.0000004", "00:00:00.000000"},
        {"DATETIME", "DATETIME", "2024-01-01 10:00:00", "2024-01-01 10:00:00", "2024-01-01 10:00:00.7",
         "2024-01-01 10:00:00"},
        {"DATETIME(3)", nullptr, "2024-01-01 10:00:00.125", "2024-01-01 10:00:00.125", "2024-01-01 10:00:00.1255",
         "2024-01-01 10:00:00.125"},
        {"TIMESTAMP NULL", nullptr, "2024-01-01 10:00:00", "2024-01-01 10:00:00", "2024-01-01 10:00:00.5",
         "2024-01-01 10:00:00"},
        {"DATE", "DATE", "2024-01-01", "2024-01-01", "2024-01-01 10:00:00", "2024-01-01"},
        {"CHAR(5)", "CHAR\n        length: 5", "ab", "ab", "\"ab \"", "ab"},
        {"VARCHAR(10) CHARACTER SET latin1", nullptr, "abc", "abc", "x\xF0\x9F\x98\x80", "x?"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const char* mode : {"2", "3"})
            for (const bool dump : {false, true}) {
                if (dump && c.keys == nullptr)
                    continue;
                SCOPED_TRACE(std::string(c.type) + ", mode " + mode + (dump ? ", dump" : ", server"));
                const std::string table = "CREATE TABLE t (k INT, v " + std::string(c.type) + ")";
                const std::string fields = dump ? typed("k", "INT") + typed("v", c.keys) : "";
                const std::string select = "SELECT " + std::string(c.read) + " FROM t ORDER BY k";

                scratch_db held("held" + std::to_string(n++));
                program_result r = append_csv("k,v\n1," + std::string(c.held) + "\n", table, fields, held, dump, mode);
                EXPECT_EQ(r.code, 0) << r.out << r.err;
                EXPECT_EQ(held.rows(select), texts{c.shown});

                scratch_db changed("changed" + std::to_string(n++));
                r = append_csv("k,v\n1," + std::string(c.held) + "\n2," + c.changed + "\n", table, fields, changed,
                               dump, mode);
                EXPECT_EQ(r.code, 1) << r.out << r.err;
                EXPECT_TRUE(has(r.out, "record #2")) << r.out;
                EXPECT_FALSE(has(r.out, "record #1")) << r.out;
                if (!dump && c.stored != nullptr) {
                    EXPECT_EQ(changed.rows(select), (texts{c.shown, c.stored}));
                }
            }
}

// A 0 appended to an AUTO_INCREMENT column arrives as 0, into the server
// and by a dump loaded into the table: neither asks the server for the
// next number.
TEST(ConsoleExact, AZeroAppendedToAnAutoIncrementColumnStaysZero)
{
    RVL_NEED_TEST_SERVER();
    int n = 0;
    for (const char* mode : {"2", "3"})
        for (const bool dump : {false, true}) {
            SCOPED_TRACE(std::string("mode ") + mode + (dump ? ", dump" : ", server"));
            scratch_db db("auto" + std::to_string(n++));
            const program_result r =
                append_csv("id,v\n0,a\n1,b\n", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10)) "
                                               "AUTO_INCREMENT = 6",
                           "", db, dump, mode);
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(db.rows("SELECT id, v FROM t ORDER BY id"), (texts{"0|a", "1|b"}));
        }
}

// The run's session and a dump's load set the modes they rely on by name:
// no mode of the server's or the user's (ORACLE making a DATE a DATETIME,
// EMPTY_STRING_IS_NULL, TIME_ROUND_FRACTIONAL rounding 23:59:59.999 up to
// 24:00:00, strict checks off) changes a value; a dump puts the loading
// session's own modes back at its end. The modes come from the option file
// the program reads, and from the loading client's command line.
TEST(ConsoleExact, TheServersModesChangeNoValue)
{
    RVL_NEED_TEST_SERVER();
    const std::string modes = "ORACLE,EMPTY_STRING_IS_NULL,TIME_ROUND_FRACTIONAL";
    test_dir home;
    test_dir::write(home.file(".my.cnf"), "[BV MySQL Lib]\ninit-command=SET SESSION sql_mode='" + modes + "'\n");
    const char* own_home = std::getenv("HOME");
    const std::string saved = own_home != nullptr ? own_home : "";
    const server_settings s = *test_server_settings();
    // The modes as the server spells them out (ORACLE is many).
    test_connection spelled;
    spelled.execute("SET SESSION sql_mode = '" + modes + "'");
    const std::string own_modes = spelled.rows("SELECT @@SESSION.sql_mode").at(0).at(0);
    int n = 0;
    for (const bool dump : {false, true}) {
        SCOPED_TRACE(dump ? "dump" : "server");
        // A table the run makes: a DATE column stays DATE.
        scratch_db made("modes_made" + std::to_string(n++));
        made.create();
        test_dir dir;
        test_dir::write(dir.file("in.csv"), "d,s\n2024-01-02,x\n");
        test_dir::write(dir.file("job.rvl"), csv_profile(dump ? "" : made.name(), ""));
        ::setenv("HOME", home.path().c_str(), 1);
        const program_result r = run_morvante(dir, {"--profile=job.rvl", "--mode=1"});
        ::setenv("HOME", saved.c_str(), 1);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const auto load = [&](const scratch_db& db) {
            // The loading session's modes, read after the dump ran.
            std::ofstream(dir.file("out.sql"), std::ios::app) << "SELECT @@SESSION.sql_mode;\n";
            const std::string command = "mariadb --no-defaults -N \"--init-command=SET SESSION sql_mode='" + modes +
                                        "'\" -h" + s.host + " -P" + std::to_string(s.port) + " -u" + s.user + " -p" +
                                        s.password + " " + db.name() + " < '" + dir.file("out.sql") + "' > '" +
                                        dir.file("load.txt") + "' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << test_dir::read(dir.file("load.txt"));
            EXPECT_EQ(test_dir::read(dir.file("load.txt")), own_modes + "\n");
        };
        if (dump)
            load(made);
        EXPECT_EQ(made.rows("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                            "COLUMN_NAME = 'd'"),
                  texts{"date"});
        EXPECT_EQ(made.rows("SELECT d, s FROM t"), texts{"2024-01-02|x"});
    }
    // A table found: TIME cuts the fraction its digits lack, it does not
    // round it up to 24:00:00, and the change is told.
    {
        scratch_db found("modes_found");
        ::setenv("HOME", home.path().c_str(), 1);
        const program_result r =
            append_csv("k,t\n1,23:59:59.999\n", "CREATE TABLE t (k INT, t TIME)", "", found, false, "3");
        ::setenv("HOME", saved.c_str(), 1);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "record #1: held only changed by its column: '23:59:59.999' for 't' (TIME)"))
            << r.out;
        EXPECT_EQ(found.rows("SELECT t FROM t"), texts{"23:59:59"});
    }
}
