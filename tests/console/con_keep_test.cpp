// A run that cannot finish leaves the destination database as it was: every
// database mode, from a CSV file and from a workbook, against each way a
// run can fail before its copy (a user without CREATE, a type the server
// refuses, a value the user's type cannot take, a table too wide, a stop).
// A name too long for the server's files is no such case: it is cut to fit. The database's tables, views,
// definitions and rows are compared before and after. Then what a run that
// replaced something says, and two runs into one table at once.
#include "con_help.hpp"
#include "con_proc.hpp"
#include "TK/tk_utils.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef RVL_KEEP_FIXTURES
#error RVL_KEEP_FIXTURES must name the folder of the workbooks of these cases
#endif

namespace {

using table_rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> people_and_other{
    "CREATE TABLE people (x INT PRIMARY KEY, note VARCHAR(10)) ENGINE=InnoDB",
    "INSERT INTO people VALUES (7, 'seven'), (8, 'eight')", "CREATE TABLE other (y INT) ENGINE=InnoDB",
    "INSERT INTO other VALUES (1)", "CREATE VIEW both_v AS SELECT x, y FROM people, other"};

// The database of one case: by default a table of the CSV's name with other
// columns and rows, a table the run has no business with, and a view over
// both.
class kept_database {
public:
    explicit kept_database(const std::string& tag, const std::vector<std::string>& setup = people_and_other)
        : db("rvl_keep_" + tag + "_" + std::to_string(::getpid()))
    {
        test_connection c;
        c.execute("DROP DATABASE IF EXISTS `" + db + "`");
        c.execute("CREATE DATABASE `" + db + "`");
        test_connection in(db);
        for (const std::string& statement : setup)
            in.execute(statement);
    }
    ~kept_database() { test_connection().execute("DROP DATABASE IF EXISTS `" + db + "`"); }
    kept_database(const kept_database&) = delete;
    kept_database& operator=(const kept_database&) = delete;

    const std::string& name() const { return db; }

    // Every table and view with its definition, and each table's rows;
    // without the stand-ins a run left behind, when asked.
    std::string snapshot(bool without_standins = false) const
    {
        test_connection c;
        if (c.rows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'")[0][0] != "1")
            return "no database";
        std::string text;
        for (const auto& r : c.rows("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA = '" + db + "'" +
                                    (without_standins ? " AND TABLE_NAME NOT LIKE 'rvl\\_standin\\_%'" : "") +
                                    " ORDER BY TABLE_NAME")) {
            const std::string quoted = "`" + db + "`.`" + r[0] + "`";
            const bool view = r[1] == "VIEW";
            text += r[0] + ": " + c.rows((view ? "SHOW CREATE VIEW " : "SHOW CREATE TABLE ") + quoted)[0][1];
            if (!view)
                text += "\nrows: " + c.rows("SELECT COUNT(*) FROM " + quoted)[0][0] +
                        ", checksum: " + c.rows("CHECKSUM TABLE " + quoted)[0][1];
            text += "\n";
        }
        return text;
    }

private:
    std::string db;
};

enum class failure { no_create, no_insert, foo_type, dec_imal_type, value_refused, value_too_long, too_wide, stopped };

const char* failure_name(failure f)
{
    switch (f) {
    case failure::no_create: return "no CREATE privilege";
    case failure::no_insert: return "no INSERT privilege";
    case failure::foo_type: return "type FOO";
    case failure::dec_imal_type: return "type DEC IMAL";
    case failure::value_refused: return "INT over 'x'";
    case failure::value_too_long: return "VARCHAR(1) over 'ab'";
    case failure::too_wide: return "too wide";
    case failure::stopped: return "stopped before the copy";
    }
    return "";
}

std::string type_mapping(failure f)
{
    std::string field_type;
    if (f == failure::foo_type)
        field_type = "FOO";
    else if (f == failure::dec_imal_type)
        field_type = "DEC IMAL";
    else if (f == failure::value_refused)
        field_type = "INT";
    else if (f == failure::value_too_long)
        field_type = "VARCHAR\n        length: 1";
    else
        return {};
    return "[Type Mappings]\ntables:\n  - name: people\n    fields:\n      - name:name\n        type: " + field_type +
           "\n";
}

struct run_case {
    int mode;
    bool workbook;
    failure what;
};

std::string case_text(const run_case& c)
{
    return "mode " + std::to_string(c.mode) + (c.workbook ? ", workbook, " : ", CSV, ") + failure_name(c.what);
}

// The job of one case: its profile (server, source, type mapping) and the
// command line that runs it as the given user.
class keep_job : public test_dir {
public:
    keep_job(const run_case& c, const std::string& database, const std::string& user, const std::string& password)
    {
        const server_settings s = *test_server_settings();
        if (c.workbook)
            std::filesystem::copy_file(std::string(RVL_KEEP_FIXTURES) +
                                           (c.what == failure::too_wide ? "/drop_wide.xlsx" : "/drop_people.xlsx"),
                                       file("book.xlsx"));
        else if (c.what == failure::stopped)
            ::mkfifo(file("people.csv").c_str(), 0600);
        else
            write(file("people.csv"), c.what == failure::too_wide ? wide_csv() : "id,name\n1,ab\n2,x\n");
        write(file("job.rvl"), "[Generic settings]\nsrc=" + std::string(c.workbook ? "book.xlsx" : "people.csv") +
                                   "\ndest=" + database + "\n[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" +
                                   std::to_string(s.port) + "\nuser=" + user + "\npassword=" + password +
                                   "\n[MS Excel settings]\nconvert from xls=" + (c.workbook ? "1" : "0") +
                                   "\nextract field names=1\n" + type_mapping(c.what));
        args = {"--profile=job.rvl", "--mode=" + std::to_string(c.mode)};
        if (!c.workbook)
            args.insert(args.end(), {"--csv_delim=2", "--tab_name=people"});
    }
    std::vector<std::string> args;

private:
    static std::string wide_csv()
    {
        std::string header, row;
        for (int i = 0; i < 1100; ++i) {
            header += (i > 0 ? "," : "") + std::string("c") + std::to_string(i);
            row += (i > 0 ? "," : "") + std::string("v");
        }
        return header + "\n" + row + "\n";
    }
};

// Runs the case's program; a stopped case is interrupted while it waits for
// its source, a pipe whose writer holds it before its first rows end.
program_result run_case_program(const keep_job& job, const run_case& c)
{
    if (c.what != failure::stopped)
        return run_morvante(job, job.args);
    morvante_process run(job, job.args);
    {
        std::ofstream writer(job.file("people.csv"));
        writer << "id,name\n1,ab\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer << "2,x\n";
    }
    program_result r;
    r.code = run.wait(std::chrono::seconds(30)).value_or(-2);
    r.out = run.out();
    r.err = run.err();
    return r;
}

std::vector<run_case> every_case()
{
    std::vector<run_case> cases;
    for (int mode = 0; mode <= 3; ++mode)
        for (const bool workbook : {false, true})
            for (const failure f : {failure::no_create, failure::no_insert, failure::foo_type, failure::dec_imal_type,
                                    failure::value_refused, failure::value_too_long, failure::too_wide,
                                    failure::stopped})
                // A workbook cannot come through a pipe: it is read whole
                // before the run, and a stop there is the CSV's case.
                if (!(workbook && f == failure::stopped))
                    cases.push_back({mode, workbook, f});
    return cases;
}

} // namespace

TEST(ConsoleKeep, ARunThatCannotFinishLeavesTheDatabaseAsItWas)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    const server_settings s = *test_server_settings();
    for (const run_case& c : every_case()) {
        SCOPED_TRACE(case_text(c));
        kept_database db(std::to_string(c.mode) + (c.workbook ? "b" : "c") + std::to_string(static_cast<int>(c.what)));
        const bool limited = c.what == failure::no_create || c.what == failure::no_insert;
        if (limited)
            as_root(std::string(c.what == failure::no_create ? "GRANT SELECT, INSERT, UPDATE, DELETE, DROP, ALTER"
                                                             : "GRANT SELECT, CREATE, DROP, ALTER") +
                    " ON `" + db.name() + "`.* TO '" + user + "'@'127.0.0.1'");
        const std::string before = db.snapshot();
        keep_job job(c, db.name(), limited ? user : s.user, limited ? "keep_pw" : s.password);
        const program_result r = run_case_program(job, c);
        EXPECT_EQ(db.snapshot(), before) << r.out << r.err;
        // Only a skip in mode 2 goes to its end: the table is there.
        if (r.code == 0) {
            EXPECT_EQ(c.mode, 2) << r.out << r.err;
            EXPECT_NE(r.out.find("Skipped table '" + db.name() + ".people': it exists"), std::string::npos) << r.out;
        } else {
            EXPECT_TRUE(r.err.find("Nothing was changed in the database '" + db.name() + "'.") != std::string::npos ||
                        r.err.find("Nothing was dropped.") != std::string::npos ||
                        // A type no server has is refused with its profile, before any run.
                        (r.out + r.err).find("Profile job.rvl cannot be used") != std::string::npos)
                << r.out << r.err;
        }
        if (limited)
            as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

namespace {

// The server arguments of a CSV run of people.csv into table people.
std::vector<std::string> csv_run(const std::string& database, const std::string& mode)
{
    const server_settings s = *test_server_settings();
    return {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
            "--host=127.0.0.1", "--port=" + std::to_string(s.port), "--user=" + s.user, "--pswd=" + s.password,
            "--dest=" + database, "--mode=" + mode};
}

// The same run as the test's user of that name, password keep_pw.
std::vector<std::string> as_user(std::vector<std::string> args, const std::string& user)
{
    for (std::string& a : args) {
        if (a.starts_with("--user="))
            a = "--user=" + user;
        else if (a.starts_with("--pswd="))
            a = "--pswd=keep_pw";
    }
    return args;
}

bool has_new_people(const kept_database& db)
{
    return test_connection(db.name()).rows("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                            "DATABASE() AND TABLE_NAME = 'people' AND COLUMN_NAME = 'id'")[0][0] ==
           "1";
}

} // namespace

namespace {

// Failures that end a table while its rows go in.
enum class during { stopped, killed, connection_lost, read_only, table_full };

const char* during_name(during d)
{
    switch (d) {
    case during::stopped: return "SIGTERM";
    case during::killed: return "kill -9";
    case during::connection_lost: return "connection killed";
    case during::read_only: return "the server made read-only";
    case during::table_full: return "the table is full";
    }
    return "";
}

// The rows of the stand-in the run fills, once there is one; -1 before.
long long standin_rows(test_connection& watch, const std::string& database)
{
    const auto found = watch.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                  database + "' AND TABLE_NAME LIKE 'rvl\\_standin\\_%'");
    if (found.empty())
        return -1;
    try {
        return std::stoll(watch.rows("SELECT COUNT(*) FROM `" + database + "`.`" + found[0][0] + "`")[0][0]);
    } catch (const std::exception&) {
        return -1;  // dropped meanwhile
    }
}

// The failure, done to the running program from outside.
void make_fail(during d, morvante_process& run, test_connection& watch, const std::string& user)
{
    switch (d) {
    case during::stopped: run.signal(SIGTERM); break;
    case during::killed: run.signal(SIGKILL); break;
    case during::connection_lost:
        for (const auto& id : watch.rows("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'"))
            watch.execute("KILL CONNECTION " + id[0]);
        break;
    case during::read_only:
        // A privilege taken away is seen by a session only when it connects
        // again; read_only refuses the next statement of a user without SUPER.
        as_root("SET GLOBAL read_only = 1");
        break;
    case during::table_full: break;  // the table fills up by itself
    }
}

} // namespace

// The old table goes only when its replacement holds the rows: a failure
// that ends the table while they go in (a stop, the program killed, the
// connection lost, the server made read-only, a full table) leaves the
// database as it was, in mode 1 and in mode 0. What a run that could not
// clean up left is named, with its rows, by the next run.
TEST(ConsoleKeep, AFailureDuringTheCopyLeavesTheDatabaseAsItWas)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    const std::string user = "rvl_keep_dc_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    test_dir dir;
    write_long_csv(dir.file("people.csv"), 1000000);
    for (const char* mode : {"1", "0"}) {
        for (const during d : {during::stopped, during::killed, during::connection_lost, during::read_only,
                               during::table_full}) {
            SCOPED_TRACE(std::string("mode ") + mode + ", " + during_name(d));
            kept_database db(std::string("dc") + mode + std::to_string(static_cast<int>(d)));
            as_root("GRANT SELECT, INSERT, CREATE, DROP, ALTER ON *.* TO '" + user + "'@'127.0.0.1'");
            const std::string before = db.snapshot();
            std::vector<std::string> args = as_user(csv_run(db.name(), mode), user);
            // A MEMORY table fills up soon on this test's server (its
            // max_heap_table_size is small) and ends the copy by itself.
            if (d == during::table_full)
                args.push_back("--engine=MEMORY");
            morvante_process run(dir, args);
            test_connection watch;
            if (d != during::table_full) {
                ASSERT_TRUE(eventually([&] { return standin_rows(watch, db.name()) > 0; }, std::chrono::seconds(120)))
                    << run.out() << run.err();
                make_fail(d, run, watch, user);
            }
            const std::optional<int> code = run.wait(std::chrono::seconds(120));
            ASSERT_TRUE(code.has_value()) << run.out() << run.err();
            if (d == during::read_only)
                as_root("SET GLOBAL read_only = 0");
            // The server ends the statement a killed program sent.
            EXPECT_TRUE(eventually(
                [&] {
                    return watch.rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + user +
                                      "'")[0][0] == "0";
                },
                std::chrono::seconds(60)));
            EXPECT_EQ(*code, d == during::killed ? -1 : d == during::stopped || d == during::connection_lost ? 255 : 1)
                << run.out() << run.err();
            EXPECT_EQ(db.snapshot(true), before) << run.out() << run.err();
            as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
            // A stand-in the run could not drop is named, never passed over.
            if (d == during::read_only) {
                EXPECT_NE(run.err().find("Left in the database, stand-ins of this run it could not drop: table '" +
                                         db.name() + ".rvl_standin_"),
                          std::string::npos)
                    << run.out() << run.err();
                EXPECT_EQ(run.err().find("Nothing was changed"), std::string::npos) << run.err();
            } else if (d != during::killed) {
                EXPECT_NE(run.err().find("Nothing was changed in the database '" + db.name() + "'."),
                          std::string::npos)
                    << run.out() << run.err();
                EXPECT_NE(run.out().find("The table '" + db.name() + ".people' was left as it was"),
                          std::string::npos)
                    << run.out() << run.err();
            }
            const long long left = standin_rows(watch, db.name());
            if (left < 0)
                continue;
            // The program could not drop it (it was killed, the server took
            // no change): the next run into the database names it. A lost
            // connection's stand-in goes through a new one.
            EXPECT_NE(d, during::stopped);
            EXPECT_NE(d, during::table_full);
            EXPECT_NE(d, during::connection_lost);
            test_dir next;
            test_dir::write(next.file("people.csv"), "id,name\n1,ab\n");
            std::vector<std::string> fresh = csv_run(db.name(), "3");
            fresh.push_back("--tab_name=fresh");
            const program_result r = run_morvante(next, fresh);
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("(" + tk_to_utf8(tk_count_text(left, L"row", L"rows")) + ") was left by a run that did not end"),
                      std::string::npos)
                << r.out << r.err;
            EXPECT_EQ(standin_rows(watch, db.name()), left);
        }
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

TEST(ConsoleKeep, TwoRunsIntoOneTableTakeTurns)
{
    RVL_NEED_TEST_SERVER();
    // The second run finds the table the first one made once it may go on.
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "the table is there" : "no table yet");
        kept_database db(there ? "turns" : "turns_new");
        if (!there)
            test_connection(db.name()).execute("DROP TABLE people");
        test_dir first, second;
        write_long_csv(first.file("people.csv"), 300000);
        write_long_csv(second.file("people.csv"), 300000);
        morvante_process one(first, csv_run(db.name(), "1"));
        morvante_process two(second, csv_run(db.name(), "1"));
        EXPECT_EQ(one.wait(std::chrono::seconds(300)), 0) << one.out() << one.err();
        EXPECT_EQ(two.wait(std::chrono::seconds(300)), 0) << two.out() << two.err();
        EXPECT_EQ(test_connection(db.name()).rows("SELECT COUNT(*), COUNT(DISTINCT id) FROM people"),
                  (table_rows{{"300000", "300000"}}));
    }
}

TEST(ConsoleKeep, ARunWaitsForTheTableAnotherHolds)
{
    RVL_NEED_TEST_SERVER();
    kept_database db("wait");
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
    test_connection other;
    const std::string lock = "'ravelin:" + db.name() + ".people'";
    ASSERT_EQ(other.rows("SELECT GET_LOCK(" + lock + ", 0)"), (table_rows{{"1"}}));
    morvante_process run(dir, csv_run(db.name(), "1"));
    ASSERT_TRUE(eventually([&] { return run.out().find("Waiting for another run") != std::string::npos; },
                           std::chrono::seconds(30)))
        << run.out() << run.err();
    // The old table stays while the run waits.
    EXPECT_FALSE(has_new_people(db));
    other.rows("SELECT RELEASE_LOCK(" + lock + ")");
    EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0) << run.out() << run.err();
    EXPECT_EQ(test_connection(db.name()).rows("SELECT id, name FROM people ORDER BY id"),
              (table_rows{{"1", "ab"}, {"2", "x"}}));
}

TEST(ConsoleKeep, AUserWhoMayNotRenameStillReplacesATable)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_na_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        kept_database db(std::string("na") + mode);
        as_root("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP ON `" + db.name() + "`.* TO '" + user +
                "'@'127.0.0.1'");
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        const program_result r = run_morvante(dir, as_user(csv_run(db.name(), mode), user));
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(test_connection(db.name()).rows("SELECT id, name FROM people ORDER BY id"),
                  (table_rows{{"1", "ab"}, {"2", "x"}}));
        EXPECT_EQ(test_connection(db.name()).rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                  "TABLE_SCHEMA = DATABASE()")[0][0],
                  std::string(mode) == "0" ? "1" : "3");
        as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

// Mode 0 from a workbook: every worksheet's table is made before what the
// database held goes. A worksheet that cannot be made keeps the whole
// database as it was.
TEST(ConsoleKeep, AWorkbookReplacesTheDatabaseOnlyWithTablesTheServerTook)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "people's type is refused" : "both worksheets are taken");
        kept_database db(refused ? "two_refused" : "two");
        const std::string old_people =
            test_connection(db.name()).rows("SHOW CREATE TABLE people")[0][1];
        test_dir dir;
        std::filesystem::copy_file(std::string(RVL_KEEP_FIXTURES) + "/drop_two.xlsx", dir.file("book.xlsx"));
        test_dir::write(dir.file("job.rvl"),
                        "[Generic settings]\nsrc=book.xlsx\ndest=" + db.name() +
                            "\n[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) +
                            "\nuser=" + s.user + "\npassword=" + s.password +
                            "\n[MS Excel settings]\nconvert from xls=1\nextract field names=1\n" +
                            (refused ? type_mapping(failure::value_refused) : std::string()));
        const program_result r = run_morvante(dir, {"--profile=job.rvl", "--mode=0"});
        test_connection after(db.name());
        if (refused) {
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_EQ(after.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                 "ORDER BY TABLE_NAME"),
                      (table_rows{{"both_v"}, {"other"}, {"people"}}));
            EXPECT_EQ(after.rows("SHOW CREATE TABLE people")[0][1], old_people);
            // The worksheet fails on its values before its table is made,
            // and alpha, filled already, does not take the old one's place.
            EXPECT_NE(r.out.find("people: Data conversion is not supported for given type mapping"), std::string::npos)
                << r.out;
            EXPECT_NE(r.err.find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(after.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                 "ORDER BY TABLE_NAME"),
                      (table_rows{{"alpha"}, {"people"}}));
            EXPECT_EQ(after.rows("SELECT * FROM alpha"), (table_rows{{"1"}}));
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(after.rows("SELECT id, name FROM people ORDER BY id"), (table_rows{{"1", "ab"}, {"2", "x"}}));
        }
    }
}

namespace {

// What mode 0 over the three worksheets alpha, beta and gamma meets: a stop
// at each moment of its run, a worksheet that fails, a user who may not
// drop, another run's stand-in, a stand-in a run left, or nothing at all.
enum class three_case {
    stop_first,
    stop_second,
    stop_third,
    stop_swap,
    stop_drops,
    too_wide,
    no_drop,
    live_standin,
    leftover,
    leftover_key,
    view_of_name,
    completed
};

const char* three_case_name(three_case c)
{
    switch (c) {
    case three_case::stop_first: return "a stop before the first table is filled";
    case three_case::stop_second: return "a stop after the first table is filled";
    case three_case::stop_third: return "a stop after the second table is filled";
    case three_case::stop_swap: return "a stop while the tables wait to take their places";
    case three_case::stop_drops: return "a stop while the old tables wait to be dropped";
    case three_case::too_wide: return "beta too wide";
    case three_case::no_drop: return "a user who may not drop";
    case three_case::live_standin: return "another run's stand-in";
    case three_case::leftover: return "a stand-in a run left";
    case three_case::leftover_key: return "a stand-in a run left, with a key on other";
    case three_case::view_of_name: return "a view alpha";
    case three_case::completed: return "nothing in the way";
    }
    return "";
}

// Old alpha references other; gamma has a trigger; a view reads other;
// spare is only there.
const std::vector<std::string> three_tables{
    "CREATE TABLE other (y INT PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO other VALUES (1), (2)",
    "CREATE TABLE alpha (x INT PRIMARY KEY, y INT, CONSTRAINT alpha_other FOREIGN KEY (y) REFERENCES other (y) "
    "ON DELETE CASCADE) ENGINE=InnoDB",
    "INSERT INTO alpha VALUES (7, 1)", "CREATE TABLE beta (x INT) ENGINE=InnoDB", "INSERT INTO beta VALUES (8)",
    "CREATE TABLE gamma (x INT) ENGINE=InnoDB", "INSERT INTO gamma VALUES (9)",
    "CREATE TRIGGER gamma_x BEFORE INSERT ON gamma FOR EACH ROW SET NEW.x = NEW.x + 0",
    "CREATE TABLE spare (z INT) ENGINE=InnoDB", "CREATE VIEW v_other AS SELECT y FROM other"};

// A profile that converts a workbook of the keep fixtures into the database
// in mode 0.
void write_mode0_job(const test_dir& dir, const std::string& workbook, const std::string& database,
                     const std::string& user, const std::string& password)
{
    const server_settings s = *test_server_settings();
    std::filesystem::copy_file(std::string(RVL_KEEP_FIXTURES) + "/" + workbook, dir.file("book.xlsx"));
    test_dir::write(dir.file("job.rvl"),
                    "[Generic settings]\nsrc=book.xlsx\ndest=" + database +
                        "\n[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) +
                        "\nuser=" + user + "\npassword=" + password +
                        "\n[MS Excel settings]\nconvert from xls=1\nextract field names=1\n");
}

table_rows tables_of(const std::string& database)
{
    return test_connection(database).rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                          "DATABASE() ORDER BY TABLE_NAME");
}

// The stand-ins the database holds, with their rows.
table_rows standins_of(const std::string& database)
{
    test_connection c(database);
    table_rows found;
    for (const auto& t : c.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_NAME LIKE 'rvl\\_standin\\_%' ORDER BY TABLE_NAME"))
        found.push_back({t[0], c.rows("SELECT COUNT(*) FROM `" + t[0] + "`")[0][0]});
    return found;
}

} // namespace

// Mode 0 changes the database in one step or not at all: every worksheet's
// table is filled under its stand-in first; a stop before the tables take
// their places in one RENAME TABLE, or a worksheet that fails, leaves the
// database as it was, keys, triggers and views included. A stop after it
// says what stands. Stand-ins are never dropped: another run's, or one a run
// left, which is named; one with a key on a table mode 0 drops stops it.
TEST(ConsoleKeep, ModeZeroChangesTheDatabaseInOneStepOrNotAtAll)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    const std::string user = "rvl_keep_z_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    for (const three_case c :
         {three_case::stop_first, three_case::stop_second, three_case::stop_third, three_case::stop_swap,
          three_case::stop_drops, three_case::too_wide, three_case::no_drop, three_case::live_standin,
          three_case::leftover, three_case::leftover_key, three_case::view_of_name, three_case::completed}) {
        SCOPED_TRACE(three_case_name(c));
        std::vector<std::string> setup = three_tables;
        const std::string standin = c == three_case::live_standin ? "rvl_standin_777777_1" : "rvl_standin_999999_1";
        if (c == three_case::live_standin || c == three_case::leftover)
            setup.insert(setup.end(), {"CREATE TABLE " + standin + " (z INT)", "INSERT INTO " + standin +
                                                                                    " VALUES (1), (2)"});
        if (c == three_case::view_of_name) {
            setup[2] = "CREATE TABLE base (x INT) ENGINE=InnoDB";
            setup[3] = "CREATE VIEW alpha AS SELECT x FROM base";
        }
        if (c == three_case::leftover_key)
            setup.push_back("CREATE TABLE " + standin + " (y INT, CONSTRAINT kept_other FOREIGN KEY (y) "
                            "REFERENCES other (y)) ENGINE=InnoDB");
        kept_database db("z" + std::to_string(static_cast<int>(c)), setup);
        const std::string in = db.name() + ".";
        test_connection holder(db.name());
        // What the run waits for: another run's lock on a table, or another
        // session's hold on a table the one step or a drop needs.
        std::string awaited;
        if (c == three_case::stop_first || c == three_case::stop_second || c == three_case::stop_third) {
            const std::string table = c == three_case::stop_first ? "alpha" : c == three_case::stop_second ? "beta"
                                                                                                            : "gamma";
            ASSERT_EQ(holder.rows("SELECT GET_LOCK('ravelin:" + in + table + "', 0)"), (table_rows{{"1"}}));
            awaited = "Waiting for another run to finish with the table '" + in + table + "'";
        } else if (c == three_case::live_standin) {
            ASSERT_EQ(holder.rows("SELECT GET_LOCK('ravelin:" + in + standin + "', 0)"), (table_rows{{"1"}}));
        } else if (c == three_case::stop_swap || c == three_case::stop_drops) {
            holder.execute("START TRANSACTION");
            holder.rows(c == three_case::stop_swap ? "SELECT * FROM alpha" : "SELECT * FROM other");
            awaited = "Waiting for another session to finish with the table '" + in +
                      (c == three_case::stop_swap ? "alpha'" : "other'");
        }
        if (c == three_case::no_drop)
            as_root("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER ON `" + db.name() + "`.* TO '" + user +
                    "'@'127.0.0.1'");
        const std::string before = db.snapshot();
        test_dir dir;
        write_mode0_job(dir, c == three_case::too_wide ? "drop_three_wide.xlsx" : "drop_three.xlsx", db.name(),
                        c == three_case::no_drop ? user : s.user, c == three_case::no_drop ? "keep_pw" : s.password);
        morvante_process run(dir, {"--profile=job.rvl", "--mode=0"});
        if (!awaited.empty()) {
            ASSERT_TRUE(eventually([&] { return run.out().find(awaited) != std::string::npos; },
                                   std::chrono::seconds(60)))
                << run.out() << run.err();
            // The tables before the one waited for are filled, and nothing
            // of the database has changed.
            const size_t filled = c == three_case::stop_first    ? 0
                                  : c == three_case::stop_second ? 1
                                  : c == three_case::stop_third  ? 2
                                                                 : 3;
            if (c != three_case::stop_drops) {
                EXPECT_EQ(standins_of(db.name()).size(), filled);
                EXPECT_EQ(db.snapshot(true), before);
            }
            run.signal(SIGTERM);
        }
        const std::optional<int> code = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value()) << run.out() << run.err();
        holder.execute(c == three_case::stop_swap || c == three_case::stop_drops ? "COMMIT"
                                                                                 : "SELECT RELEASE_ALL_LOCKS()");
        const std::string said = run.out() + run.err();
        if (c == three_case::no_drop)
            as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
        const table_rows new_tables{{"alpha"}, {"beta"}, {"gamma"}};
        switch (c) {
        case three_case::stop_first:
        case three_case::stop_second:
        case three_case::stop_third:
        case three_case::stop_swap:
            EXPECT_EQ(*code, 255) << said;
            EXPECT_EQ(db.snapshot(), before) << said;
            EXPECT_NE(run.err().find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
                << said;
            break;
        case three_case::too_wide:
        case three_case::no_drop:
            // A table's failure, reported as in any mode: the run went to
            // its end and changed nothing.
            EXPECT_EQ(*code, 1) << said;
            EXPECT_EQ(db.snapshot(), before) << said;
            EXPECT_NE(run.err().find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
                << said;
            break;
        case three_case::stop_drops:
            // The tables took their places; the stop ended the drops, and
            // is told; what waited stays, named.
            EXPECT_EQ(*code, 255) << said;
            EXPECT_NE(run.err().find("The conversion was interrupted.\n"), std::string::npos) << said;
            EXPECT_EQ(test_connection(db.name()).rows("SELECT id, word FROM gamma ORDER BY id"),
                      (table_rows{{"1", "gamma 1"}, {"2", "gamma 2"}, {"3", "gamma 3"}}));
            EXPECT_NE(run.err().find("Not dropped, still in the database: "), std::string::npos) << said;
            EXPECT_NE(run.err().find("table '" + in + "other'"), std::string::npos) << said;
            EXPECT_NE(run.err().find("table '" + in + "alpha' (now named '" + in + "rvl_standin_"), std::string::npos)
                << said;
            EXPECT_NE(run.err().find("Dropped: view '" + in + "v_other'."), std::string::npos) << said;
            EXPECT_EQ(run.err().find("Nothing was changed"), std::string::npos) << said;
            break;
        case three_case::leftover_key:
            // Its key would point at no table once other went.
            EXPECT_EQ(*code, 255) << said;
            EXPECT_NE(run.out().find("the foreign key 'kept_other' of the table '" + in + standin + "'"),
                      std::string::npos)
                << said;
            EXPECT_EQ(db.snapshot(), before) << said;
            break;
        case three_case::live_standin:
        case three_case::leftover:
        case three_case::view_of_name:
        case three_case::completed: {
            EXPECT_EQ(*code, 0) << said;
            table_rows expected = new_tables;
            if (c == three_case::live_standin || c == three_case::leftover)
                expected.insert(expected.begin() + 3, {standin});
            EXPECT_EQ(tables_of(db.name()), expected) << said;
            EXPECT_EQ(test_connection(db.name()).rows("SELECT id, word FROM alpha ORDER BY id"),
                      (table_rows{{"1", "alpha 1"}, {"2", "alpha 2"}, {"3", "alpha 3"}}));
            // What stood where the tables went first, then the rest.
            const std::string rest = "table '" + in + "other', table '" + in + "spare', view '" + in + "v_other'.\n";
            const std::string replaced = "table '" + in + "beta', table '" + in + "gamma', trigger '" + in + "gamma_x', ";
            EXPECT_NE(run.out().find("Dropped: " +
                                     (c == three_case::view_of_name
                                          ? "view '" + in + "alpha', " + replaced + "table '" + in + "base', " + rest
                                          : "table '" + in + "alpha', " + replaced + rest)),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("Dropped: " + in + standin), std::string::npos) << said;
            // Only what a run left is named as left.
            const bool named = said.find("table '" + in + standin + "' (2 rows) was left by a run that did not end") !=
                               std::string::npos;
            EXPECT_EQ(named, c == three_case::leftover) << said;
            EXPECT_EQ(said.find("rvl_standin_") != std::string::npos, c == three_case::leftover) << said;
            break;
        }
        }
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

// Mode 1 replaces the worksheets' tables one after the other: a stop while
// the second waits to take its place is told, leaves that table as it was,
// names the worksheet the run never came to, and keeps the first table's
// new rows. The run waits on a transaction that read beta.
TEST(ConsoleKeep, ModeOneStoppedAfterItsFirstTableSaysWhatItDidNotConvert)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    kept_database db("m1stop", three_tables);
    const std::string in = db.name() + ".";
    test_connection holder(db.name());
    holder.execute("START TRANSACTION");
    holder.rows("SELECT * FROM beta");
    test_dir dir;
    write_mode0_job(dir, "drop_three.xlsx", db.name(), s.user, s.password);
    morvante_process run(dir, {"--profile=job.rvl", "--mode=1"});
    ASSERT_TRUE(eventually(
        [&] {
            return run.out().find("Waiting for another session to finish with the table '" + in + "beta'") !=
                   std::string::npos;
        },
        std::chrono::seconds(60)))
        << run.out() << run.err();
    run.signal(SIGTERM);
    const std::optional<int> code = run.wait(std::chrono::seconds(60));
    holder.execute("COMMIT");
    ASSERT_TRUE(code.has_value()) << run.out() << run.err();
    const std::string said = run.out() + run.err();
    EXPECT_EQ(*code, 255) << said;
    EXPECT_NE(run.err().find("The conversion was interrupted.\n"), std::string::npos) << said;
    EXPECT_NE(run.err().find("Dropped: table '" + in + "alpha'."), std::string::npos) << said;
    EXPECT_NE(run.err().find("Left as it was: table '" + in + "beta'."), std::string::npos) << said;
    EXPECT_NE(run.err().find("Not converted: worksheet 'gamma'."), std::string::npos) << said;
    test_connection after(db.name());
    EXPECT_EQ(after.rows("SELECT id, word FROM alpha ORDER BY id"),
              (table_rows{{"1", "alpha 1"}, {"2", "alpha 2"}, {"3", "alpha 3"}}));
    EXPECT_EQ(after.rows("SELECT x FROM beta"), (table_rows{{"8"}}));
    EXPECT_EQ(after.rows("SELECT x FROM gamma"), (table_rows{{"9"}}));
    EXPECT_EQ(standins_of(db.name()), table_rows{});
}

// Without ALTER the table is made like its stand-in and given its rows; a
// stand-in the server then refuses to drop (made read-only meanwhile) is
// named with its rows, and the run is not clean. The run is held before
// that drop by a transaction that read the stand-in. It runs on a server of
// its own: read_only holds every session of the server.
TEST(ConsoleKeep, AStandInThatCannotBeDroppedAfterItsCopyIsNamed)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_ro_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    kept_database db("ro_copy");
    as_root("GRANT SELECT, INSERT, CREATE, DROP ON `" + db.name() + "`.* TO '" + user + "'@'127.0.0.1'");
    const std::string in = db.name() + ".";
    test_connection old_holder(db.name());
    old_holder.execute("START TRANSACTION");
    old_holder.rows("SELECT * FROM people");
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
    morvante_process run(dir, as_user(csv_run(db.name(), "1"), user));
    const auto waits_for = [&](const std::string& table) {
        return eventually(
            [&] {
                return run.out().find("Waiting for another session to finish with the table '" + in + table) !=
                       std::string::npos;
            },
            std::chrono::seconds(60));
    };
    ASSERT_TRUE(waits_for("people'")) << run.out() << run.err();
    const table_rows standins = standins_of(db.name());
    ASSERT_EQ(standins.size(), 1u);
    test_connection standin_holder(db.name());
    standin_holder.execute("START TRANSACTION");
    standin_holder.rows("SELECT * FROM `" + standins[0][0] + "`");
    old_holder.execute("COMMIT");
    ASSERT_TRUE(waits_for(standins[0][0] + "'")) << run.out() << run.err();
    as_root("SET GLOBAL read_only = 1");
    standin_holder.execute("COMMIT");
    const std::optional<int> code = run.wait(std::chrono::seconds(60));
    as_root("SET GLOBAL read_only = 0");
    EXPECT_EQ(code, std::optional<int>(1)) << run.out() << run.err();
    EXPECT_EQ(test_connection(db.name()).rows("SELECT id, name FROM people ORDER BY id"),
              (table_rows{{"1", "ab"}, {"2", "x"}}));
    EXPECT_EQ(standins_of(db.name()), (table_rows{{standins[0][0], "2"}}));
    EXPECT_NE(run.err().find("Written: table '" + in + "people' (2 rows)."), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("Left in the database, stand-ins of this run it could not drop: table '" + in +
                             standins[0][0] + "' (2 rows)"),
              std::string::npos)
        << run.out() << run.err();
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

// What a user may do is the server's to say, table by table: with every
// privilege on the table alone no stand-in can be made, and replacing a
// table whose columns are not the run's would lose its rows to a failure or
// a stop mid-fill: the run refuses, says which privileges would let it keep
// the old table, and changes nothing. A user who may not drop is refused alike in modes 0 and
// 1. Each is a table's failure (exit 1).
TEST(ConsoleKeep, PrivilegesAreAskedOfTheServerTableByTable)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_tp_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    {
        // Without a key, which a foreign key the user cannot see might reference.
        kept_database db("tp_table", {"CREATE TABLE people (x INT, note VARCHAR(10)) ENGINE=InnoDB",
                                      "INSERT INTO people VALUES (7, 'seven'), (8, 'eight')"});
        as_root("GRANT ALL ON `" + db.name() + "`.`people` TO '" + user + "'@'127.0.0.1'");
        const std::string before = db.snapshot();
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        const program_result r = run_morvante(dir, as_user(csv_run(db.name(), "1"), user));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(db.snapshot(), before);
        EXPECT_NE(r.out.find("The user may make no table in the database '" + db.name() + "' but the table '" +
                             db.name() + ".people' itself, whose rows would go before the new ones were in: it is "
                             "not replaced and was left as it was. With CREATE, DROP, ALTER and INSERT on the "
                             "database '" + db.name() + "' the run fills a new table before the old one goes; a table "
                             "that holds what the run would make it with (its columns, keys, NOT NULL and defaults, "
                             "no CHECK and no foreign key), an engine with transactions and no triggers has its rows "
                             "replaced in one transaction."),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_NE(r.err.find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos) << r.err;
        as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
    }
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        kept_database db(std::string("tp_nodrop") + mode);
        as_root("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER ON `" + db.name() + "`.* TO '" + user +
                "'@'127.0.0.1'");
        const std::string before = db.snapshot();
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        const program_result r = run_morvante(dir, as_user(csv_run(db.name(), mode), user));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("The user may not drop tables in the database '" + db.name() + "'"), std::string::npos)
            << r.out;
        EXPECT_EQ(db.snapshot(), before);
        as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

namespace {

enum class refill { same, stopped, other_columns, no_transactions };

const char* refill_name(refill r)
{
    switch (r) {
    case refill::same: return "the run's columns, InnoDB";
    case refill::stopped: return "a stop while its DELETE waits";
    case refill::other_columns: return "a column more";
    case refill::no_transactions: return "MyISAM";
    }
    return "";
}

} // namespace

// A user with privileges on the table alone, whose table has the columns
// the run makes and an engine with transactions: its rows are replaced in
// one transaction, and a stop before the COMMIT (the run's DELETE waits for
// a row of the table that another session holds) leaves exactly the old
// rows, and says so. Other columns, or an engine
// without transactions, are refused before anything changes. The table is
// first made by a run of the same file, then given 1,000 old rows.
TEST(ConsoleKeep, ATableOnlyUserReplacesRowsInOneTransaction)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_tr_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    constexpr int rows = 50000;  // two batches
    test_dir dir;
    write_long_csv(dir.file("people.csv"), rows);
    for (const refill r : {refill::same, refill::stopped, refill::other_columns, refill::no_transactions}) {
        SCOPED_TRACE(refill_name(r));
        kept_database db("tr" + std::to_string(static_cast<int>(r)), {});
        const program_result made = run_morvante(dir, csv_run(db.name(), "1"));
        ASSERT_EQ(made.code, 0) << made.out << made.err;
        test_connection in(db.name());
        in.execute("DELETE FROM people WHERE id > 1000");
        in.execute("UPDATE people SET amount = -1");
        test_connection holder(db.name());
        if (r == refill::stopped) {
            holder.execute("START TRANSACTION");
            holder.rows("SELECT id FROM people WHERE id = 1000 FOR UPDATE");
        } else if (r == refill::other_columns) {
            in.execute("ALTER TABLE people ADD COLUMN extra INT");
        } else if (r == refill::no_transactions) {
            in.execute("ALTER TABLE people ENGINE=MyISAM");
        }
        as_root("GRANT ALL ON `" + db.name() + "`.`people` TO '" + user + "'@'127.0.0.1'");
        const std::string before = db.snapshot();
        morvante_process run(dir, as_user(csv_run(db.name(), "1"), user));
        if (r == refill::stopped) {
            ASSERT_TRUE(eventually(
                [&] { return run.out().find("Waiting for another session to finish") != std::string::npos; },
                std::chrono::seconds(60)))
                << run.out() << run.err();
            run.signal(SIGTERM);
        }
        const std::optional<int> code = run.wait(std::chrono::seconds(120));
        ASSERT_TRUE(code.has_value()) << run.out() << run.err();
        holder.execute("ROLLBACK");
        as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
        const std::string table = "table '" + db.name() + ".people'";
        switch (r) {
        case refill::same:
            EXPECT_EQ(*code, 0) << run.out() << run.err();
            EXPECT_EQ(in.rows("SELECT COUNT(*), SUM(amount < 0), MAX(id) FROM people"),
                      (table_rows{{std::to_string(rows), "0", std::to_string(rows)}}));
            EXPECT_NE(run.out().find("its rows are replaced in one transaction"), std::string::npos) << run.out();
            EXPECT_NE(run.out().find("Written: " + table + " (50,000 rows)."), std::string::npos) << run.out();
            break;
        case refill::stopped:
            EXPECT_EQ(*code, 255) << run.out() << run.err();
            EXPECT_EQ(db.snapshot(), before) << run.out() << run.err();
            EXPECT_NE(run.out().find("The " + table + " was left as it was"), std::string::npos)
                << run.out() << run.err();
            EXPECT_NE(run.err().find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
                << run.err();
            break;
        case refill::other_columns:
        case refill::no_transactions:
            EXPECT_EQ(*code, 1) << run.out() << run.err();
            EXPECT_EQ(db.snapshot(), before) << run.out() << run.err();
            EXPECT_NE(run.out().find("The user may make no table in the database '" + db.name() + "' but the " +
                                     table + " itself, whose rows would go before the new ones were in: it is not "
                                     "replaced and was left as it was."),
                      std::string::npos)
                << run.out() << run.err();
            break;
        }
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

// A stop's clean-up meets what every statement meets: another session
// (the server's own statistics, say) holding the stand-in for a moment. The
// stand-in is dropped once the hold ends, as on a run that was not stopped;
// only a hold that lasts is given up on.
TEST(ConsoleKeep, AStopDropsTheStandInAnotherSessionHeldAMoment)
{
    RVL_NEED_TEST_SERVER();
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        kept_database db(std::string("sh") + mode);
        const std::string before = db.snapshot();
        test_dir dir;
        write_long_csv(dir.file("people.csv"), 1000000);
        morvante_process run(dir, csv_run(db.name(), mode));
        test_connection watch;
        ASSERT_TRUE(eventually([&] { return standin_rows(watch, db.name()) > 0; }, std::chrono::seconds(120)))
            << run.out() << run.err();
        const table_rows standins = standins_of(db.name());
        ASSERT_EQ(standins.size(), 1u);
        test_connection reader(db.name());
        reader.execute("START TRANSACTION");
        reader.rows("SELECT COUNT(*) FROM `" + standins[0][0] + "`");
        run.signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.execute("COMMIT");
        const std::optional<int> code = run.wait(std::chrono::seconds(120));
        ASSERT_TRUE(code.has_value()) << run.out() << run.err();
        EXPECT_EQ(*code, 255) << run.out() << run.err();
        EXPECT_TRUE(standins_of(db.name()).empty()) << run.out() << run.err();
        EXPECT_EQ(db.snapshot(), before) << run.out() << run.err();
        EXPECT_NE(run.err().find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
            << run.out() << run.err();
        EXPECT_EQ(run.err().find("could not drop"), std::string::npos) << run.err();
    }
}

// A user who may not rename: the old table goes, then a table like the
// stand-in takes its rows. A stop from then on cuts nothing short: the copy
// goes to its end, and the run says what it dropped and wrote. Another
// session holds the table that goes, then the stand-in, so the stop comes
// while the copy waits, in mode 1 and in mode 0 (where no table of the
// file's name was there).
TEST(ConsoleKeep, AStopAfterTheOldTableWentDoesNotCutTheCopyShort)
{
    RVL_NEED_TEST_SERVER();
    const std::string user = "rvl_keep_sc_" + std::to_string(::getpid());
    as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'keep_pw'");
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        const bool whole = std::string(mode) == "0";
        kept_database db(std::string("sc") + mode,
                         whole ? std::vector<std::string>{"CREATE TABLE other (y INT) ENGINE=InnoDB",
                                                          "INSERT INTO other VALUES (1)"}
                               : people_and_other);
        as_root("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP ON `" + db.name() + "`.* TO '" + user +
                "'@'127.0.0.1'");
        const std::string in = db.name() + ".";
        const std::string goes = whole ? "other" : "people";
        test_connection reader(db.name());
        reader.execute("START TRANSACTION");
        reader.rows("SELECT * FROM " + goes);
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        morvante_process run(dir, as_user(csv_run(db.name(), mode), user));
        const auto told = [&](const std::string& table) {
            return eventually(
                [&] {
                    return run.out().find("Waiting for another session to finish with the table '" + in + table +
                                          "'") != std::string::npos;
                },
                std::chrono::seconds(60));
        };
        ASSERT_TRUE(told(goes)) << run.out() << run.err();
        const table_rows standins = standins_of(db.name());
        ASSERT_EQ(standins.size(), 1u);
        EXPECT_EQ(standins[0][1], "2");
        test_connection locker(db.name());
        locker.execute("LOCK TABLES `" + standins[0][0] + "` WRITE");
        reader.execute("COMMIT");
        ASSERT_TRUE(told(standins[0][0])) << run.out() << run.err();
        run.signal(SIGINT);
        locker.execute("UNLOCK TABLES");
        const std::optional<int> code = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value()) << run.out() << run.err();
        EXPECT_EQ(*code, 0) << run.out() << run.err();
        EXPECT_NE(run.err().find("The stop came after the run's work had taken its place"), std::string::npos)
            << run.out() << run.err();
        EXPECT_EQ(run.err().find("interrupted"), std::string::npos) << run.err();
        EXPECT_EQ(test_connection(db.name()).rows("SELECT id, name FROM people ORDER BY id"),
                  (table_rows{{"1", "ab"}, {"2", "x"}}));
        EXPECT_TRUE(standins_of(db.name()).empty());
        EXPECT_NE(run.out().find("Dropped: table '" + in + goes + "'"), std::string::npos) << run.out();
        EXPECT_NE(run.out().find("Written: table '" + in + "people' (2 rows)."), std::string::npos) << run.out();
        EXPECT_EQ(run.out().find("table '" + in + "people' was dropped"), std::string::npos) << run.out();
        as_root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'127.0.0.1'");
    }
    as_root("DROP USER '" + user + "'@'127.0.0.1'");
}

// Two mode 0 runs into one database take turns over it, and the second
// replaces what the first left: the database ends as the two runs would
// leave it one after the other, each naming what it dropped. A session
// holding the lock of the table both would drop makes both wait for it.
TEST(ConsoleKeep, TwoModeZeroRunsIntoOneDatabaseTakeTurns)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    kept_database db("zz", {"CREATE TABLE t (z INT) ENGINE=InnoDB", "INSERT INTO t VALUES (1)"});
    const std::string in = db.name() + ".";
    test_connection holder(db.name());
    ASSERT_EQ(holder.rows("SELECT GET_LOCK('ravelin:" + in + "t', 0)"), (table_rows{{"1"}}));
    test_dir book, file;
    write_mode0_job(book, "drop_three.xlsx", db.name(), s.user, s.password);
    test_dir::write(file.file("people.csv"), "id,name\n1,ab\n2,x\n");
    morvante_process three(book, {"--profile=job.rvl", "--mode=0"});
    morvante_process one(file, csv_run(db.name(), "0"));
    for (morvante_process* run : {&three, &one})
        ASSERT_TRUE(eventually(
            [&] {
                return run->out().find("Waiting for another run to finish with the table '" + in + "t'.") !=
                       std::string::npos;
            },
            std::chrono::seconds(60)))
            << run->out() << run->err();
    holder.rows("SELECT RELEASE_LOCK('ravelin:" + in + "t')");
    EXPECT_EQ(three.wait(std::chrono::seconds(60)), 0) << three.out() << three.err();
    EXPECT_EQ(one.wait(std::chrono::seconds(60)), 0) << one.out() << one.err();
    const std::string three_dropped = "Dropped: table '" + in + "alpha', table '" + in + "beta', table '" + in +
                                      "gamma'.";
    const std::string t_dropped = "Dropped: table '" + in + "t'.";
    if (tables_of(db.name()) == table_rows{{"people"}}) {
        EXPECT_NE(three.out().find(t_dropped), std::string::npos) << three.out();
        EXPECT_NE(one.out().find(three_dropped), std::string::npos) << one.out();
    } else {
        EXPECT_EQ(tables_of(db.name()), (table_rows{{"alpha"}, {"beta"}, {"gamma"}}));
        EXPECT_NE(one.out().find(t_dropped), std::string::npos) << one.out();
        EXPECT_NE(three.out().find("Dropped: table '" + in + "people'."), std::string::npos) << three.out();
    }
}

// Mode 0 waits for the table another session holds, and names that one:
// among the tables that take their places (beta), and among those it drops
// (spare). A failure of the drops is the database's, no worksheet's: the
// connection killed while they wait is reported without gamma's name.
TEST(ConsoleKeep, ModeZeroNamesTheTableItWaitsFor)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    for (const std::string held : {"beta", "spare", "spare, killed"}) {
        SCOPED_TRACE(held);
        const bool killed = held.ends_with("killed");
        kept_database db(std::string("zw_") + (killed ? "k" : held), three_tables);
        test_connection holder(db.name());
        holder.execute("START TRANSACTION");
        const std::string table = killed ? "spare" : held;
        holder.rows("SELECT * FROM " + table);
        test_dir dir;
        write_mode0_job(dir, "drop_three.xlsx", db.name(), s.user, s.password);
        morvante_process run(dir, {"--profile=job.rvl", "--mode=0"});
        // The whole line, not the first bytes of it the pipe has given so far.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string out = run.out();
                const size_t notice = out.find("Waiting for another session");
                return notice != std::string::npos && out.find('\n', notice) != std::string::npos;
            },
            std::chrono::seconds(60)))
            << run.out() << run.err();
        EXPECT_NE(run.out().find("Waiting for another session to finish with the table '" + db.name() + "." + table +
                                 "'."),
                  std::string::npos)
            << run.out();
        if (killed) {
            test_connection other;
            for (const auto& id : other.rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" +
                                             db.name() + "' AND ID <> CONNECTION_ID() AND ID <> " +
                                             holder.rows("SELECT CONNECTION_ID()")[0][0]))
                other.execute("KILL CONNECTION " + id[0]);
        }
        holder.execute("COMMIT");
        const std::optional<int> code = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value());
        if (!killed) {
            EXPECT_EQ(*code, 0) << run.out() << run.err();
            continue;
        }
        EXPECT_NE(*code, 0) << run.out() << run.err();
        const std::string said = run.out() + run.err();
        EXPECT_NE(said.find("Error:\nThe connection to the MySQL server was lost"), std::string::npos) << said;
        EXPECT_EQ(said.find("gamma:"), std::string::npos) << said;
        EXPECT_EQ(said.find("gamma, record"), std::string::npos) << said;
    }
}

// A table named like a stand-in, whatever its case, is made under a name
// that is not one: later runs neither take it for a run's leftover nor keep
// it where mode 0 drops what it does not write.
TEST(ConsoleKeep, ASourceNamedLikeAStandInMakesNoStandIn)
{
    RVL_NEED_TEST_SERVER();
    kept_database db("sn", {});
    test_dir dir;
    test_dir::write(dir.file("rvl_standin_x.csv"), "id\n1\n");
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n");
    std::vector<std::string> first = csv_run(db.name(), "0");
    first[1] = "--src=rvl_standin_x.csv";
    std::replace(first.begin(), first.end(), std::string("--tab_name=people"), std::string("--tab_name=RVL_standin_x"));
    const program_result made = run_morvante(dir, first);
    EXPECT_EQ(made.code, 0) << made.out << made.err;
    EXPECT_EQ(tables_of(db.name()), (table_rows{{"_rvl_standin_x"}}));
    const program_result next = run_morvante(dir, csv_run(db.name(), "0"));
    EXPECT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_EQ((next.out + next.err).find("was left by a run"), std::string::npos) << next.out << next.err;
    EXPECT_NE(next.out.find("Dropped: table '" + db.name() + "._rvl_standin_x'."), std::string::npos) << next.out;
    EXPECT_EQ(tables_of(db.name()), (table_rows{{"people"}}));
}
