// A run that cannot finish leaves the destination database as it was: every
// database mode, from a CSV file and from a workbook, against each way a
// run can fail before its copy (a user without CREATE, a type the server
// refuses, a value the user's type cannot take, a table too wide, a stop).
// A name too long for the server's files is no such case: it is cut to fit.
// The database's tables, views, definitions and rows are compared before
// and after. Then what the server lets a user do, table by table.
#include "con_keep.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace {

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
