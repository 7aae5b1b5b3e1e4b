// A failure while a table's rows go in (a stop, the program killed, the
// connection lost, the server made read-only, a full table) leaves the old
// table as it was: the rows go into a stand-in first. What the run cannot
// drop of its stand-ins is named, and a stop once the old table went cuts
// nothing short.
#include "con_keep.hpp"
#include "TK/tk_utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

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
