// MORVANTE into the live test server: the four database modes with a
// sibling table that must survive, the same table the dump road gives, and
// the failures met before a run (password, port, the server's own schemas).
#include "SQL/dmp_help.hpp"
#include "con_help.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#ifndef RVL_EXAMPLES
#error RVL_EXAMPLES must name the folder of the sample files
#endif

namespace {

using table_rows = std::vector<std::vector<std::string>>;

// Runs the program against the live test server and checks what the server ends up holding. Each
// test copies the sample CSV into a folder and builds a command line with server_args. It gets a
// database named by the process id from destination, which drops that database before and after
// the test but never creates it. Some tests compare the server's table with the same CSV's dump
// loaded through dmp_load. Others check how the four modes treat other tables, piped input, name
// cleaning, long values, empty files, refused rows and failures met before any write.
struct sample_dir : test_dir {
    sample_dir() { std::filesystem::copy_file(std::string(RVL_EXAMPLES) + "/people.csv", file("people.csv")); }
};

// The database a test converts into, dropped when the test ends.
class destination {
public:
    // The name depends only on the process id, so every destination in one test process shares it;
    // the drop on construction clears what an earlier test left under that name.
    destination() : db_name("rvl_morvante_" + std::to_string(::getpid())) { drop(); }
    ~destination() { drop(); }
    destination(const destination&) = delete;
    destination& operator=(const destination&) = delete;

    const std::string& name() const { return db_name; }
    table_rows rows(const std::string& sql) const { return test_connection(db_name).rows(sql); }
    // Takes the first cell of the first row; at() throws std::out_of_range if the query gives no
    // rows.
    std::string scalar(const std::string& sql) const { return rows(sql).at(0).at(0); }
    // COUNT(*) always gives one row, so [0][0] is safe here; "1" means the database is present.
    bool exists() const
    {
        return test_connection().rows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                      db_name + "'")[0][0] == "1";
    }

private:
    void drop() { test_connection().execute("DROP DATABASE IF EXISTS `" + db_name + "`"); }
    std::string db_name;
};

// Mode, password and port are plain strings so tests can pass port texts such as "abc". --mode= is
// always the last argument, which the table-name test relies on when it rewrites args.back().
std::vector<std::string> server_args(const std::string& database, const std::string& mode,
                                     const std::string& password, const std::string& port)
{
    const server_settings s = *test_server_settings();
    return {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
            "--host=127.0.0.1", "--port=" + port, "--user=" + s.user, "--pswd=" + password,
            "--dest=" + database, "--mode=" + mode};
}

// Dereferences the settings without a check, so it is only called in tests that require a test
// server.
std::vector<std::string> server_args(const std::string& database, const std::string& mode)
{
    const server_settings s = *test_server_settings();
    return server_args(database, mode, s.password, std::to_string(s.port));
}

// Both sides of a comparison use this ordering, so rows are compared in the same order.
const char people_order[] = "SELECT * FROM people ORDER BY id";

// Joins each column of people in ordinal order as "name type; ". For two columns this gives "id
// T1; name T2; ", so both the order and the exact column_type must match.
std::string columns_of(const destination& db)
{
    std::string text;
    for (const auto& r : db.rows("SELECT column_name, column_type FROM information_schema.columns WHERE "
                                 "table_schema = DATABASE() AND table_name = 'people' ORDER BY ordinal_position"))
        text += r[0] + " " + r[1] + "; ";
    return text;
}

TEST(ConsoleServer, TheServerGetsTheTableTheDumpDescribes)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    const program_result r = run_morvante(dir, server_args(db.name(), "0"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Converting CSV file people.csv\nWritten: database '" + db.name() + "', table '" + db.name() +
                         ".people' (4 rows).\n");

    // A second run from the same CSV writes a dump into the same folder, to be loaded into a
    // database of its own.
    ASSERT_EQ(run_morvante(dir, {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
                                 "--dump", "--dest=people.sql"})
                  .code,
              0);
    test_database loaded;
    std::string output;
    ASSERT_EQ(dmp_load(dir.file("people.sql"), loaded.name(), output), 0) << output;
    const table_rows from_dump = test_connection(loaded.name()).rows(people_order);
    ASSERT_EQ(from_dump.size(), 4u);
    // The direct run and the loaded dump must give equal values; size 4 first rules out two empty
    // results matching.
    EXPECT_EQ(db.rows(people_order), from_dump);
    const auto dump_columns = test_connection(loaded.name())
                                  .rows("SELECT column_name, column_type FROM information_schema.columns WHERE "
                                        "table_schema = DATABASE() AND table_name = 'people' ORDER BY "
                                        "ordinal_position");
    std::string expected;
    for (const auto& c : dump_columns)
        expected += c[0] + " " + c[1] + "; ";
    EXPECT_EQ(columns_of(db), expected);
}

TEST(ConsoleServer, EachModeLeavesTheOtherTablesAlone)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    ASSERT_EQ(run_morvante(dir, server_args(db.name(), "0")).code, 0);
    test_connection(db.name()).execute("CREATE TABLE sibling (a INT)");
    test_connection(db.name()).execute("INSERT INTO sibling VALUES (7)");
    // The extra row 99 lets mode 1's count of 4 show that the old rows went with the dropped
    // table.
    test_connection(db.name()).execute("INSERT INTO people (id) VALUES (99)");

    struct step {
        const char* mode;
        const char* rows;  // of people after the run
    } steps[] = {
        {"1", "4"},   // the table is dropped and made again
        {"2", "8"},   // an existing table is appended to
        {"3", "12"},  // merged into
    };
    // Counts build up: mode 1 remakes people (4 rows), mode 2 adds the CSV's 4 rows (8), mode 3
    // adds 4 more (12); sibling keeps its 7 each time.
    for (const step& s : steps) {
        const program_result r = run_morvante(dir, server_args(db.name(), s.mode));
        EXPECT_EQ(r.code, 0) << s.mode << r.out << r.err;
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM people"), s.rows) << "mode " << s.mode;
        EXPECT_EQ(db.scalar("SELECT a FROM sibling"), "7") << "mode " << s.mode;
    }
    // Mode 0 overwrites the entire database.
    ASSERT_EQ(run_morvante(dir, server_args(db.name(), "0")).code, 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM people"), "4");
    // Only people is left, so mode 0 dropped sibling along with the rest of the database.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), "1");
}

// A source read from a pipe is read once: mode 1 replaces the table with
// every row and column of what came through the pipe, not an empty table.
TEST(ConsoleServer, APipedSourceReplacesTheTableWithItsRows)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    ASSERT_EQ(run_morvante(dir, server_args(db.name(), "0")).code, 0);
    const std::string columns = columns_of(db);
    test_connection(db.name()).execute("INSERT INTO people (id) VALUES (99)");
    // Piping through cat makes the program read the rows from stdin once, without a file it could
    // reopen.
    std::string command = "cat people.csv | '" + std::string(MORVANTE_PATH) + "'";
    for (std::string arg : server_args(db.name(), "1")) {
        if (arg == "--src=people.csv")
            arg = "--src=/dev/stdin";
        std::string quoted;
        // Each argument is wrapped in single quotes, and an inner quote becomes '\'': a'b becomes
        // 'a'\''b', which the shell turns back into a'b.
        for (const char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " '" + quoted + "'";
    }
    // The shell runs in the test folder, so the relative people.csv given to cat resolves there.
    const program_result r = run_program("/bin/sh", dir, {"-c", command});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Four rows mean row 99 is gone and every piped row arrived; the equal column list shows the
    // types were refined as in the mode 0 run.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM people"), "4");
    EXPECT_EQ(columns_of(db), columns);
}

// A table name the server would refuse is made safe the same way in every
// run: mode 1 replaces that table, mode 3 appends to it.
TEST(ConsoleServer, ATableNameMadeSafeIsTheSameTableInEveryRun)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    const std::string tables = "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()";
    // A 70-character name is expected to keep only its first 63 characters; "A;b" is expected as
    // "a_b".
    const std::string long_name(70, 'n');
    const struct {
        std::string wished;
        std::string made;
    } names[] = {{"A;b", "a_b"}, {long_name, long_name.substr(0, 63)}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.wished);
        destination db;
        std::vector<std::string> args = server_args(db.name(), "1");
        std::replace(args.begin(), args.end(), std::string("--tab_name=people"), "--tab_name=" + n.wished);
        // The second mode 1 run must find the cleaned name the first one made and replace it,
        // leaving one table of 4 rows.
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(run_morvante(dir, args).code, 0);
        EXPECT_EQ(db.rows(tables), table_rows{{n.made}});
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM `" + n.made + "`"), "4");
        // args.back() is the --mode= argument; mode 3 then adds 4 rows to the same table, giving
        // 8.
        args.back() = "--mode=3";
        ASSERT_EQ(run_morvante(dir, args).code, 0);
        EXPECT_EQ(db.rows(tables), table_rows{{n.made}});
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM `" + n.made + "`"), "8");
    }
}

// A value longer than TEXT takes widens its column as far as it needs, on
// the server and in the dump.
TEST(ConsoleServer, AValueLongerThanTextTakesArrivesWhole)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    // A 100000-character value exceeds TEXT's 65535-byte limit, so its column must become
    // mediumtext.
    test_dir::write(dir.file("people.csv"), "id,note\n1,short\n2," + std::string(100000, 'x') + "\n");
    const std::string check = "SELECT MAX(LENGTH(note)), (SELECT data_type FROM information_schema.columns WHERE "
                              "table_schema = DATABASE() AND table_name = 'people' AND column_name = 'note') "
                              "FROM people";
    {
        // straight shares its database name with dumped below; the block ends it, dropping that
        // database before dumped is built.
        destination straight;
        ASSERT_EQ(run_morvante(dir, server_args(straight.name(), "0")).code, 0);
        EXPECT_EQ(straight.rows(check), (table_rows{{"100000", "mediumtext"}}));
    }
    destination dumped;
    const program_result r = run_morvante(dir, {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn",
                                                "--tab_name=people", "--dump", "--dest=people.sql"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // destination never creates its database, so the dump's target is made here before loading.
    test_connection().execute("CREATE DATABASE `" + dumped.name() + "`");
    std::string output;
    ASSERT_EQ(dmp_load(dir.file("people.sql"), dumped.name(), output), 0) << output;
    EXPECT_EQ(dumped.rows(check), (table_rows{{"100000", "mediumtext"}}));
}

// A file without rows says nothing of its columns' types: they stay texts.
TEST(ConsoleServer, ACsvFileWithoutRowsGivesTextColumns)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    // Header only, so no value can suggest a type and every column should stay varchar.
    test_dir::write(dir.file("people.csv"), "id,name\n");
    ASSERT_EQ(run_morvante(dir, server_args(db.name(), "0")).code, 0);
    for (const auto& r : db.rows("SELECT data_type FROM information_schema.columns WHERE table_schema = "
                                 "DATABASE() AND table_name = 'people'"))
        EXPECT_EQ(r[0], "varchar");
}

TEST(ConsoleServer, RowsTheServerRefusesAreReportedAndTheOthersArrive)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    ASSERT_EQ(run_morvante(dir, server_args(db.name(), "0")).code, 0);
    // The trigger signals SQLSTATE 45000 only for id 2, so exactly that row is refused, with the
    // message 'refused row'.
    test_connection(db.name()).execute("CREATE TRIGGER refuse BEFORE INSERT ON people FOR EACH ROW IF NEW.id = 2 "
                                       "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused row'; END IF");
    // The last gathered rows go with the run's flush: the refusal is a
    // report of the table; the run goes to its end but says it lost rows.
    const program_result r = run_morvante(dir, server_args(db.name(), "3"));
    // Mode 3 on the 4 rows from mode 0 adds the 3 rows not refused, giving 7. The lost row makes
    // the exit code 1 while the run still finishes.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Converting CSV file people.csv\nError:\npeople: 1 of 4 rows were refused by the server:\n"
                     "  record #2: refused row\n");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM people"), "7");
}

// The server offers no TLS: the refusal says so beside the client's words.
TEST(ConsoleServer, AWrongPasswordEndsWithTheClientsWords)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    const server_settings s = *test_server_settings();
    // The "wrong-" prefix makes the password differ from the real one whatever it is.
    const program_result r = run_morvante(dir, server_args(db.name(), "0", "wrong-" + s.password, std::to_string(s.port)));
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(r.out.starts_with("Error:\nAccess denied for user '" + s.user + "'@")) << r.out;
    EXPECT_TRUE(r.out.ends_with("Else verify the user name and password.\n")) << r.out;
    // The login fails before the run creates anything, so no database is left.
    EXPECT_FALSE(db.exists());
}

TEST(ConsoleServer, PortsOutsideTheTcpRangeAreRefused)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    const server_settings s = *test_server_settings();
    // "0" and "65536" fall outside 1 to 65535, "abc" is not a number, and "33508abc" has trailing
    // text after digits.
    for (const char* port : {"0", "65536", "abc", "33508abc"}) {
        const program_result r = run_morvante(dir, server_args(db.name(), "0", s.password, port));
        EXPECT_EQ(r.code, 255) << port;
        EXPECT_EQ(r.out, "Error:\nInvalid port number\n") << port;
    }
    EXPECT_FALSE(db.exists());
}

// Without --pswd= the client library's option file gives the password, so it
// need not be on the command line (where other users' ps shows it).
TEST(ConsoleServer, ThePasswordComesFromTheOptionFileGroup)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    destination db;
    const server_settings s = *test_server_settings();
    std::filesystem::create_directory(dir.file("home"));
    test_dir::write(dir.file("home/.my.cnf"), "[BV MySQL Lib]\npassword=" + s.password + "\n");
    // Only the owner may read or write the file, since it holds the server password.
    std::filesystem::permissions(dir.file("home/.my.cnf"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    std::vector<std::string> args = server_args(db.name(), "0");
    // Without --pswd= the password can only come from the option file under the HOME set next.
    std::erase_if(args, [](const std::string& a) { return a.starts_with("--pswd="); });
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    ::setenv("HOME", dir.file("home").c_str(), 1);
    const program_result r = run_morvante(dir, args);
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM people"), "4");
}

TEST(ConsoleServer, ModeZeroNeverDropsTheServersOwnSchemas)
{
    RVL_NEED_TEST_SERVER();
    sample_dir dir;
    // Mode 0 would drop the whole destination database, so the system schema mysql must be refused
    // with code 255.
    const program_result r = run_morvante(dir, server_args("mysql", "0"));
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.out.find("belongs to the MySQL server itself"), std::string::npos) << r.out;
    // COUNT(*) gives one row even when WHERE 1 = 0 matches nothing; getting that row shows
    // mysql.user is still there.
    EXPECT_EQ(test_connection().rows("SELECT COUNT(*) FROM mysql.user WHERE 1 = 0").size(), 1u);
}

} // namespace

// Appending into a table that lacks some of the file's columns names them
// once for the table; a table that has none of them is still refused.
TEST(ConsoleServer, AppendingNamesTheFieldsTheTableLacks)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    test_dir dir;
    test_dir::write(dir.file("in.csv"), "a,b,c\n1,x,y\n2,z,w\n");
    // Each case gives the mode, the column list of t, the text that must appear once, and t's rows
    // of its first column after the run.
    struct {
        const char* mode;
        const char* table;
        const char* told;
        table_rows rows;
    } cases[] = {
        {"--mode=2", "a INT", "The table 't' has no column for the fields 'b', 'c': their values were not converted.",
         {{"1"}, {"2"}}},
        {"--mode=3", "a INT, c TEXT", "The table 't' has no column for the field 'b': its values were not converted.",
         {{"1"}, {"2"}}},
        {"--mode=2", "x INT", "The structure of data source does not conform to the destination table.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        destination db;
        // The table must exist before the run so modes 2 and 3 append to it rather than make it.
        test_connection().execute("CREATE DATABASE `" + db.name() + "`");
        test_connection(db.name()).execute("CREATE TABLE t (" + std::string(c.table) + ")");
        const program_result r = run_morvante(
            dir, {"--from_csv", "--src=in.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t", "--host=127.0.0.1",
                  "--port=" + std::to_string(s.port), "--user=" + s.user, "--pswd=" + s.password,
                  "--dest=" + db.name(), c.mode});
        // All three cases end with code 1: the first two lose fields, and the last has no column
        // matching any field, so nothing is written.
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        const size_t told = r.out.find(c.told);
        EXPECT_NE(told, std::string::npos) << r.out;
        // A second search starting past the first match must fail, so each message is printed only
        // once for the table.
        EXPECT_EQ(r.out.find(c.told, told + 1), std::string::npos) << "told twice: " << r.out;
        // The first character of the column list names the checked column: "a INT" gives a, "x
        // INT" gives x, which stays empty in the refused case.
        EXPECT_EQ(db.rows("SELECT " + std::string(c.table).substr(0, 1) + " FROM t ORDER BY 1"), c.rows);
    }
}
