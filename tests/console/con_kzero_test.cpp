// Runs that replace more than one table, or meet another: mode 0 changes
// the database in one step or not at all, two runs into one table or one
// database take turns, and a run waits for what another session holds and
// names it.
#include "con_keep.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool has_new_people(const kept_database& db)
{
    return test_connection(db.name()).rows("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                            "DATABASE() AND TABLE_NAME = 'people' AND COLUMN_NAME = 'id'")[0][0] ==
           "1";
}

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
