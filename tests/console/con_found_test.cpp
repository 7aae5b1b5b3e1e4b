// Appending to a column that is there, from a workbook (gen_found.py's
// found.xlsx) and from a CSV file alike: a value the column holds only
// changed is named with its record (exit 1), whatever the server's own word
// on it (none, a note, a warning without a row); a text too long for a
// text column widens it.
#include "con_db.hpp"
#include "con_help.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

enum class source { csv, workbook };

// A profile appending the worksheet of found.xlsx, or in.csv as the table of
// the worksheet's name, to db on the test server.
std::string profile(source from, const std::string& sheet, const std::string& database)
{
    const bool book = from == source::workbook;
    std::string text = "[Generic settings]\nsrc=" + std::string(book ? "found.xlsx" : "in.csv") +
                       "\ndest=" + database + "\n[MS Excel settings]\nconvert from xls=" + (book ? "1" : "0") +
                       "\nextract field names=1\n";
    if (!book)
        text += "csv table name=" + sheet + "\ncsv delimiter=2\n";
    text += "[MySQL settings]\n" + profile_destination(database);
    if (book)
        text += "[Selected Tables]\n" + sheet + "\n";
    return text;
}

// Appends the worksheet (a workbook) or the CSV text (k,v, the same rows)
// to the table the statements make in db, in the mode; extra options follow.
program_result append(source from, const std::string& sheet, const std::string& csv, const texts& setup,
                      const scratch_db& db, const std::string& mode, const std::vector<std::string>& extra = {})
{
    db.create();
    for (const std::string& statement : setup)
        db.execute(statement);
    test_dir dir;
    if (from == source::workbook)
        std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/found.xlsx", dir.file("found.xlsx"));
    else
        test_dir::write(dir.file("in.csv"), "k,v\n" + csv);
    test_dir::write(dir.file("job.rvl"), profile(from, sheet, db.name()));
    std::vector<std::string> args = {"--profile=job.rvl", "--mode=" + mode};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_morvante(dir, args);
}

const char* name_of(source from) { return from == source::csv ? "CSV" : "workbook"; }

} // namespace

// A value of an ENUM or a SET that is none of its members as defined is
// stored as another (a number taken for a position or for bits, another
// case, a blank at the end dropped, a SET's members put in order): named
// with its record, from both sources, appending and merging alike.
TEST(ConsoleFound, AValueNoMemberAsDefinedIsNamedWithItsRecord)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* sheet;
        const char* type;
        const char* held;     // row 1, in the CSV file
        const char* changed;  // row 2
        const char* stored;   // what the server makes of row 2
    } cases[] = {
        {"enum_number", "ENUM('a','b','c')", "b", "2", "b"},
        {"enum_digits", "ENUM('a','b','c')", "b", "3", "c"},
        {"enum_case", "ENUM('a','b','c')", "b", "A", "a"},
        {"enum_blank", "ENUM('a','b','c')", "b", "\"b \"", "b"},
        {"set_number", "SET('a','b','c')", "\"a,c\"", "3", "a,b"},
        {"set_order", "SET('a','b','c')", "\"a,c\"", "\"c,a\"", "a,c"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const source from : {source::csv, source::workbook})
            for (const char* mode : {"2", "3", "merge"}) {
                // A worksheet's table that is there is skipped in mode 2.
                if (from == source::workbook && mode[0] == '2')
                    continue;
                SCOPED_TRACE(std::string(c.sheet) + ", " + name_of(from) + ", mode " + mode);
                const bool merge = mode[0] == 'm';
                scratch_db db("member" + std::to_string(n++));
                texts setup = {"CREATE TABLE " + std::string(c.sheet) + " (k INT" + (merge ? " PRIMARY KEY" : "") +
                               ", v " + c.type + ")"};
                // Merging: the first row's key is there, so the rows go with
                // ON DUPLICATE KEY UPDATE from it on.
                if (merge)
                    setup.push_back("INSERT INTO " + std::string(c.sheet) + " VALUES (1, NULL)");
                const program_result r = append(from, c.sheet, "1," + std::string(c.held) + "\n2," + c.changed + "\n",
                                                setup, db, merge ? "3" : mode);
                EXPECT_EQ(r.code, 1) << r.out << r.err;
                EXPECT_TRUE(has(r.out, "record #2: held only changed by its column: ")) << r.out;
                EXPECT_FALSE(has(r.out, "record #1")) << r.out;
                EXPECT_EQ(db.rows("SELECT v FROM " + std::string(c.sheet) + " WHERE k = 2"), texts{c.stored});
            }
}

// A value equal to a member only as the column compares (another accent
// under its collation) or as its set stores it (cp932, tis620), or a number
// with a sign or a blank before it, is stored as the member: named with its
// record. Under a collation that tells case and
// accents apart the server refuses it, and only that is told.
TEST(ConsoleFound, AValueTakenForAMemberByItsCollationOrSetIsNamed)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* name;
        const char* type;
        const char* changed;  // row 2, in the CSV file
        const char* stored;
        bool named;  // as a value held only changed; else refused
    } cases[] = {
        {"accent", "ENUM('e','b') CHARACTER SET utf8mb4", "\xC3\xA9", "e", true},
        {"latin1", "ENUM('e','b') CHARACTER SET latin1", "\xC3\x89", "e", true},
        {"cp932", "ENUM('\xE6\x99\x99','b') CHARACTER SET cp932", "\xE6\x99\xA1", "\xE6\x99\x99", true},
        {"cp932_set", "SET('\xE6\x99\x99','b') CHARACTER SET cp932", "\"b,\xE6\x99\xA1\"", "\xE6\x99\x99,b", true},
        {"tis620", "ENUM('\xE0\xB8\x81','b') CHARACTER SET tis620", "\xF0\x90\xB8\x81", "\xE0\xB8\x81", true},
        {"bin", "ENUM('e','b') CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", "E", "", false},
        // A number as the server reads one: taken for a position.
        {"plus", "ENUM('a','b')", "+2", "b", true},
        {"blank", "ENUM('a','b')", " 2", "b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_db db(std::string("collated_") + c.name);
        const program_result r = append(source::csv, "t", "1,b\n2," + std::string(c.changed) + "\n",
                                        {"CREATE TABLE t (k INT, v " + std::string(c.type) + ")"}, db, "3");
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(has(r.out, "record #2: held only changed by its column: "), c.named) << r.out;
        EXPECT_EQ(has(r.out, "record #2: Data truncated"), !c.named) << r.out;
        EXPECT_FALSE(has(r.out, "record #1")) << r.out;
        EXPECT_EQ(db.rows("SELECT v FROM t WHERE k = 2"), texts{c.stored});
    }
}

// A value over 1 MiB goes as long data of a prepared statement: its column
// checks it as it would the value's literal (a character its set stores as
// another, blanks an ENUM drops), and a row the server refuses for it goes
// in with the server's nearest value, named, as a short one does; so does a
// short row after it, on the road of one row a statement. The report shows
// such a value by its beginning and its length.
TEST(ConsoleFound, AValueSentAsLongDataIsCheckedAsAShortOne)
{
    RVL_NEED_TEST_SERVER();
    const std::string filler(1200000, 'a');
    const struct {
        const char* name;
        const char* table;  // none: made by the run in cp932
        std::string csv;    // rows 1 and 2
        const char* told;
        texts held;  // the beginning of each row's value
    } cases[] = {
        {"moved", "CREATE TABLE t (k INT, v LONGTEXT CHARACTER SET cp932)",
         "1,\xE6\x99\xA1" + filler + "\n2,b\n",
         "record #1: held only changed by its column: '\xE6\x99\xA1" "aaaa", {"\xE6\x99\x99" "aa", "b"}},
        {"made", "", "1,\xE6\x99\xA1" + filler + "\n2,b\n",
         "record #1: held only changed by its column: '\xE6\x99\xA1" "aaaa", {"\xE6\x99\x99" "aa", "b"}},
        {"enum", "CREATE TABLE t (k INT, v ENUM('a','b'))", "1,\"b" + std::string(1200000, ' ') + "\"\n2,a\n",
         "record #1: held only changed by its column: 'b   ", {"b", "a"}},
        {"lacked", "CREATE TABLE t (k INT, v LONGTEXT CHARACTER SET latin1)",
         "1,\xF0\x9F\x98\x80" + filler + "\n2,b\n", "record #1: Incorrect string value", {"?aa", "b"}},
        {"lacked_after", "CREATE TABLE t (k INT, v LONGTEXT CHARACTER SET latin1)",
         "1," + filler + "\n2,\xF0\x9F\x98\x80" "b\n", "record #2: Incorrect string value", {"aaa", "?b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_db db(std::string("long_") + c.name);
        texts setup;
        if (*c.table != '\0')
            setup.push_back(c.table);
        const program_result r = append(source::csv, "t", c.csv, setup, db, "3", {"--charset=cp932"});
        EXPECT_EQ(r.code, 1) << r.out.substr(0, 2000) << r.err;
        EXPECT_TRUE(has(r.out, c.told)) << r.out.substr(0, 2000);
        EXPECT_LT(r.out.size(), 2000u);
        EXPECT_EQ(db.rows("SELECT LEFT(v, 3) FROM t ORDER BY k"), c.held);
    }
}

// A text over 255 characters appended to a text column too narrow for it
// widens the column, from a workbook as from a CSV file, and arrives whole.
TEST(ConsoleFound, ALongTextWidensItsColumnFromEitherSource)
{
    RVL_NEED_TEST_SERVER();
    const std::string long_text(300, 'y');
    int n = 0;
    for (const char* type : {"CHAR(255)", "TINYTEXT", "VARCHAR(260)"})
        for (const source from : {source::csv, source::workbook}) {
            SCOPED_TRACE(std::string(type) + ", " + name_of(from));
            scratch_db db("long" + std::to_string(n++));
            const program_result r = append(from, "long_text", "1,x\n2," + long_text + "\n",
                                            {"CREATE TABLE long_text (k INT, v " + std::string(type) + ")"}, db, "3");
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(db.rows("SELECT v FROM long_text ORDER BY k"), (texts{"x", long_text}));
        }
}

// NULL for a NOT NULL column of a table without transactions is stored as
// the column's implicit value with a warning that names no row; NULL in a
// TIMESTAMP NOT NULL (without explicit defaults) as the time of the run,
// without a word. Each is named with its record, from both sources.
TEST(ConsoleFound, NullMadeAValueByTheServerIsNamedWithItsRecord)
{
    RVL_NEED_TEST_SERVER();
    const struct {
        const char* type;
        source from;
        const char* changed;  // row 2 of the CSV file
    } cases[] = {
        {"INT NOT NULL) ENGINE=MyISAM", source::csv, ""},
        {"INT NOT NULL) ENGINE=Aria", source::csv, ""},
        {"DATETIME NOT NULL) ENGINE=MyISAM", source::workbook, ""},
        {"TIMESTAMP NOT NULL)", source::workbook, ""},
    };
    // The run's session as a server without explicit defaults has it.
    test_dir home;
    test_dir::write(home.file(".my.cnf"), "[BV MySQL Lib]\ninit-command=SET explicit_defaults_for_timestamp = 0\n");
    const char* own_home = std::getenv("HOME");
    const std::string saved = own_home != nullptr ? own_home : "";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ", " + name_of(c.from));
        scratch_db db("null" + std::to_string(n++));
        ::setenv("HOME", home.path().c_str(), 1);
        const program_result r =
            append(c.from, "blank_cell", "1,7\n2," + std::string(c.changed) + "\n",
                   {"CREATE TABLE blank_cell (k INT, v " + std::string(c.type)}, db, "3");
        ::setenv("HOME", saved.c_str(), 1);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "record #2: ")) << r.out;
        EXPECT_FALSE(has(r.out, "record #1")) << r.out;
        EXPECT_EQ(db.rows("SELECT COUNT(*) FROM blank_cell"), texts{"2"});
    }
}

namespace {

// The zone of Berlin around 2024 (CET, and CEST from 31 March 01:00 UTC to
// 27 October 01:00 UTC), where the server lacks its time zone tables.
void have_berlin_zone()
{
    test_connection root = test_connection::as_root();
    if (root.rows("SELECT COUNT(*) FROM mysql.time_zone_name WHERE Name = 'Europe/Berlin'").at(0).at(0) != "0")
        return;
    root.execute("INSERT INTO mysql.time_zone (Use_leap_seconds) VALUES ('N')");
    root.execute("SET @zone = LAST_INSERT_ID()");
    root.execute("INSERT INTO mysql.time_zone_name VALUES ('Europe/Berlin', @zone)");
    root.execute("INSERT INTO mysql.time_zone_transition_type VALUES (@zone, 0, 3600, 0, 'CET'), "
                 "(@zone, 1, 7200, 1, 'CEST')");
    root.execute("INSERT INTO mysql.time_zone_transition VALUES (@zone, 1698541200, 0), (@zone, 1711846800, 1), "
                 "(@zone, 1729990800, 0)");
}

} // namespace

// A TIMESTAMP in the hour a summer time skips is stored an hour later, with
// the server's note 1299: a value changed, named with its record (exit 1).
TEST(ConsoleFound, ATimeTheZoneSkipsIsAChangedValue)
{
    RVL_NEED_TEST_SERVER();
    have_berlin_zone();
    test_dir home;
    test_dir::write(home.file(".my.cnf"), "[BV MySQL Lib]\ninit-command=SET time_zone='Europe/Berlin'\n");
    const char* own_home = std::getenv("HOME");
    const std::string saved = own_home != nullptr ? own_home : "";
    int n = 0;
    for (const char* mode : {"2", "3"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        scratch_db db("zone" + std::to_string(n++));
        ::setenv("HOME", home.path().c_str(), 1);
        const program_result r = append(source::csv, "t", "1,2024-03-31 01:30:00\n2,2024-03-31 02:30:00\n",
                                        {"CREATE TABLE t (k INT, v TIMESTAMP NULL)"}, db, mode);
        ::setenv("HOME", saved.c_str(), 1);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "record #2: Invalid TIMESTAMP value")) << r.out;
        EXPECT_FALSE(has(r.out, "the server's note 1299")) << r.out;
        EXPECT_FALSE(has(r.out, "record #1")) << r.out;
    }
}
