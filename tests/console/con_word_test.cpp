// What the server says is told for what it is: a refusal every row would
// meet ends the table and leaves the old one, a statement refused comes with
// the server's reasons, a note that is no changed value is a note, and a
// table a cluster does not replicate is told. What only a cluster does is
// scripted by a stand-in for its node (con_node.hpp) in front of the test
// server; a statement-logging server of its own raises the binary log's note.
#include "con_db.hpp"
#include "con_help.hpp"
#include "con_node.hpp"
#include "con_proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

const char not_ready[] = "WSREP has not yet prepared node for application use";

// A CSV run of people.csv into table people through the given port.
std::vector<std::string> csv_run(const std::string& database, const std::string& mode, unsigned port)
{
    const server_settings s = *test_server_settings();
    return {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
            "--host=127.0.0.1", "--port=" + std::to_string(port), "--user=" + s.user, "--pswd=" + s.password,
            "--dest=" + database, "--mode=" + mode};
}

unsigned server_port() { return test_server_settings()->port; }

bool has(const program_result& r, const std::string& text)
{
    return (r.out + r.err).find(text) != std::string::npos;
}

} // namespace

// A cluster node loses its primary component at the run's second batch:
// the batch is refused (1047), and so would every row be. The table ends at
// once, in mode 1 and mode 0: the old table and the database stay as they
// were, whether the node comes back at once (the stand-in is dropped) or
// never (the stand-in is named, as the server took no change).
TEST(ConsoleWord, ARefusalEveryRowWouldMeetEndsTheTableAndLeavesTheOldOne)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    write_long_csv(dir.file("people.csv"), 200000);
    for (const char* mode : {"1", "0"}) {
        for (const bool for_good : {false, true}) {
            SCOPED_TRACE(std::string("mode ") + mode + (for_good ? ", quorum lost for good" : ", for a while"));
            scratch_db db(std::string("quorum") + mode + (for_good ? "g" : "w"));
            db.create();
            db.execute("CREATE TABLE people (x INT PRIMARY KEY, note VARCHAR(10)) ENGINE=InnoDB");
            db.execute("INSERT INTO people VALUES (7, 'seven'), (8, 'eight')");
            db.execute("CREATE TABLE other (y INT) ENGINE=InnoDB");
            int batches = 0;
            int refused_batches = 0;
            bool out = false;
            cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
                const bool insert = statement.starts_with("INSERT INTO");
                if (insert && ++batches == 2)
                    out = true;
                // Back at once: only the statements of rows meet the outage.
                if (!out || (!for_good && (!insert || refused_batches == 5)))
                    return std::nullopt;
                refused_batches += insert ? 1 : 0;
                return cluster_node::answer{1047, "08S01", not_ready, std::nullopt};
            });
            const program_result r = run_morvante(dir, csv_run(db.name(), mode, node.port()));
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_TRUE(has(r, not_ready)) << r.out << r.err;
            EXPECT_TRUE(has(r, "on were not written")) << r.out << r.err;
            EXPECT_FALSE(has(r, "refused by the server")) << r.out << r.err;
            EXPECT_EQ(refused_batches, 1) << r.out << r.err;
            EXPECT_EQ(db.rows("SELECT GROUP_CONCAT(x ORDER BY x) FROM people"), texts{"7,8"});
            const texts tables = db.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                         "DATABASE() AND table_name NOT LIKE 'rvl\\_standin\\_%' ORDER BY 1");
            EXPECT_EQ(tables, (texts{"other", "people"}));
            const bool left = db.rows("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                      "DATABASE() AND table_name LIKE 'rvl\\_standin\\_%'") != texts{"0"};
            EXPECT_EQ(left, for_good);
            EXPECT_EQ(has(r, "Left in the database, stand-ins of this run it could not drop"), for_good)
                << r.out << r.err;
            EXPECT_FALSE(has(r, "Written:")) << r.out << r.err;
        }
    }
}

// A cluster that requires keys refuses a new table ("Galera replication not
// supported") and says why in a warning: the error is told with it.
TEST(ConsoleWord, AStatementRefusedIsToldWithTheServersReason)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,cd\n");
    scratch_db db("keys");
    bool refused = false;
    cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
        if (statement.starts_with("CREATE TABLE")) {
            refused = true;
            return cluster_node::answer{4165, "42000", "Galera replication not supported", std::nullopt};
        }
        if (statement != "SHOW WARNINGS" || !std::exchange(refused, false))
            return std::nullopt;
        cluster_node::answer listing;
        listing.instead = "SELECT 'Warning', 1290, 'WSREP: wsrep_mode = REQUIRED_PRIMARY_KEY enabled. Table ''" +
                          db.name() + "''.''people'' should have PRIMARY KEY defined.' UNION ALL SELECT 'Error', "
                                      "4165, 'Galera replication not supported'";
        return listing;
    });
    const program_result r = run_morvante(dir, csv_run(db.name(), "1", node.port()));
    EXPECT_NE(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "Galera replication not supported")) << r.out << r.err;
    EXPECT_TRUE(has(r, "Warning 1290: WSREP: wsrep_mode = REQUIRED_PRIMARY_KEY enabled. Table '" + db.name() +
                           "'.'people' should have PRIMARY KEY defined."))
        << r.out << r.err;
    EXPECT_FALSE(has(r, "Error 4165")) << r.out << r.err;
}

namespace {

struct engine_case {
    const char* engine;
    std::optional<std::string> wsrep_mode;  // none: the server is no cluster node
    bool told;
};

} // namespace

// A cluster replicates the rows of InnoDB tables, and of MyISAM and Aria
// ones only where wsrep_mode says so: the rows of any other table stay on
// the node the run writes to, which a notice tells. The run is no failure.
TEST(ConsoleWord, ATableWhoseRowsTheClusterDoesNotReplicateIsTold)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,cd\n");
    const engine_case cases[] = {
        {"MyISAM", "", true},
        {"Aria", "REQUIRED_PRIMARY_KEY", true},
        {"MEMORY", "REPLICATE_MYISAM,REPLICATE_ARIA", true},
        {"InnoDB", "", false},
        {"MyISAM", "REPLICATE_MYISAM", false},
        {"Aria", "REPLICATE_ARIA", false},
        {"MyISAM", std::nullopt, false},
    };
    for (const engine_case& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + (c.wsrep_mode ? " on a node, wsrep_mode=" + *c.wsrep_mode : " alone"));
        scratch_db db("engine");
        cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
            if (!c.wsrep_mode || statement.find("'wsrep_on'") == std::string::npos)
                return std::nullopt;
            cluster_node::answer settings;
            settings.instead = "SELECT 'wsrep_on', 'ON' UNION ALL SELECT 'wsrep_provider', "
                               "'/usr/lib/galera/libgalera_smm.so' UNION ALL SELECT 'wsrep_mode', '" +
                               *c.wsrep_mode + "'";
            return settings;
        });
        std::vector<std::string> args = csv_run(db.name(), "1", node.port());
        args.push_back(std::string("--engine=") + c.engine);
        const program_result r = run_morvante(dir, args);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(db.rows("SELECT COUNT(*) FROM people"), texts{"2"});
        const std::string notice = "Notice: table '" + db.name() + ".people': its engine " + c.engine +
                                   " is one the cluster of this server does not replicate: its rows are on this "
                                   "node only, the other nodes hold the table without them.";
        EXPECT_EQ(has(r, notice), c.told) << r.out << r.err;
        EXPECT_EQ(has(r, "does not replicate"), c.told) << r.out << r.err;
    }
}

// Under statement-based binary logging the merge's own ON DUPLICATE KEY
// UPDATE on a table with two unique keys draws the note "Unsafe statement
// written to the binary log": no value changed, so the run tells the note as
// the server said it and exits 0. Runs against a server of its own
// (--log-bin --binlog-format=STATEMENT).
TEST(ConsoleWord, AServersNoteIsToldAsANoteNotAsAChangedValue)
{
    RVL_NEED_TEST_SERVER();
    ASSERT_EQ(test_connection().rows("SELECT CONCAT(@@log_bin, ' ', @@binlog_format)")[0][0], "ON STATEMENT")
        << "runs against a server of its own, started with --log-bin --binlog-format=STATEMENT";
    test_dir dir;
    std::string csv = "id,code,n\n";
    for (int i = 1; i <= 200; ++i)
        csv += std::to_string(i) + ",c" + std::to_string(i) + ",1\n";
    test_dir::write(dir.file("people.csv"), csv);
    scratch_db db("binlog");
    db.create();
    db.execute("CREATE TABLE people (id INT PRIMARY KEY, code VARCHAR(10) UNIQUE, n TINYINT) ENGINE=InnoDB");
    db.execute("INSERT INTO people VALUES (100, 'c100', 0)");
    const program_result r = run_morvante(dir, csv_run(db.name(), "3", server_port()));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(has(r, "changed by the server")) << r.out << r.err;
    EXPECT_TRUE(has(r, "Notice: table '" + db.name() + ".people': the server's note 1592: Unsafe statement written "
                       "to the binary log"))
        << r.out << r.err;
    EXPECT_EQ(db.rows("SELECT CONCAT(COUNT(*), ' ', SUM(n)) FROM people"), texts{"200 199"});
}

// Every node of a cluster applies the DDL statements a run sends, and one
// that fails there (a RENAME of a table no node has, 1146) is an error on
// each, which may vote the run's node out. Replacing tables, in mode 1 and
// mode 0, sends none that fails: no RENAME of a table onto itself, no DROP
// of a stand-in the run did not make.
TEST(ConsoleWord, TheOtherNodesOfAClusterApplyNoStatementThatFails)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,cd\n");
    for (const char* mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        scratch_db db(std::string("ddl") + mode);
        db.create();
        db.execute("CREATE TABLE people (x INT) ENGINE=InnoDB");
        db.execute("CREATE TABLE other (y INT) ENGINE=InnoDB");
        std::mutex seen_lock;
        std::vector<std::string> ddl;
        cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
            for (const char* kind : {"RENAME TABLE", "DROP TABLE", "CREATE TABLE", "ALTER TABLE"})
                if (statement.starts_with(kind)) {
                    const std::lock_guard<std::mutex> held(seen_lock);
                    ddl.push_back(statement);
                }
            return std::nullopt;
        });
        const program_result r = run_morvante(dir, csv_run(db.name(), mode, node.port()));
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(db.rows("SELECT GROUP_CONCAT(id ORDER BY id) FROM people"), texts{"1,2"});
        std::vector<std::string> made;
        const std::lock_guard<std::mutex> held(seen_lock);
        for (const std::string& statement : ddl) {
            const std::regex onto_itself(R"(RENAME TABLE (`[^`]+`) TO \1$)");
            EXPECT_FALSE(std::regex_search(statement, onto_itself)) << statement;
            std::smatch created;
            if (std::regex_search(statement, created, std::regex(R"(^CREATE TABLE (`rvl_standin_[^`]+`))")))
                made.push_back(created[1]);
            std::smatch dropped;
            if (std::regex_search(statement, dropped, std::regex(R"(^DROP TABLE (IF EXISTS )?(`rvl_standin_[^`]+`)$)"))) {
                EXPECT_NE(std::find(made.begin(), made.end(), dropped[2].str()), made.end()) << statement;
            }
        }
    }
}

// A node cut off from its cluster's primary component holds a DROP back
// (here: it refuses it as a wait that ran out, while it shows a status that
// is not Primary): the notice names the cause the server shows, not another
// session's transaction.
TEST(ConsoleWord, AWaitNamesTheCauseTheServerShows)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,cd\n");
    scratch_db db("quorum");
    db.create();
    db.execute("CREATE TABLE people (x INT) ENGINE=InnoDB");
    db.execute("CREATE TABLE other (y INT) ENGINE=InnoDB");
    std::atomic<bool> cut_off{true};
    cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
        if (statement.starts_with("SHOW STATUS LIKE 'wsrep\\_cluster\\_status'")) {
            cluster_node::answer status;
            status.instead = std::string("SELECT 'wsrep_cluster_status', '") +
                             (cut_off ? "non-Primary" : "Primary") + "'";
            return status;
        }
        if (statement.starts_with("DROP TABLE") && statement.find("`other`") != std::string::npos && cut_off)
            return cluster_node::answer{1205, "HY000", "Lock wait timeout exceeded; try restarting transaction",
                                        std::nullopt};
        return std::nullopt;
    });
    morvante_process run(dir, csv_run(db.name(), "0", node.port()));
    const std::string told = "Waiting for the table '" + db.name() + ".other': the server is a cluster node outside "
                             "the cluster's primary component (wsrep_cluster_status is non-Primary).";
    ASSERT_TRUE(eventually([&] { return run.out().find(told) != std::string::npos; }, std::chrono::seconds(60)))
        << run.out() << run.err();
    cut_off = false;
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), std::optional<int>(0)) << run.out() << run.err();
    EXPECT_EQ(run.out().find("an open transaction"), std::string::npos) << run.out();
    EXPECT_EQ(db.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()"),
              texts{"people"});
}

// Rows skipped for keys the table held, before a failure ended the table:
// told as after a copy that went to its end, beside the rows appended. The
// node refuses every batch of rows after the first.
TEST(ConsoleWord, RowsSkippedBeforeAFailureAreTold)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    write_long_csv(dir.file("people.csv"), 200000);
    scratch_db db("skipped");
    db.create();
    db.execute("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20), amount DOUBLE) ENGINE=InnoDB");
    db.execute("INSERT INTO people VALUES (3, 'kept 3', 0), (5, 'kept 5', 0)");
    std::atomic<int> refused{0};
    cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
        // The batches of the first rows (sent again without the keys the
        // table holds) go through; those of later rows are refused.
        if (!statement.starts_with("INSERT") || statement.size() < 100000 ||
            statement.find("VALUES(1, 'name 1'") != std::string::npos)
            return std::nullopt;
        ++refused;
        return cluster_node::answer{1047, "08S01", not_ready, std::nullopt};
    });
    const program_result r = run_morvante(dir, csv_run(db.name(), "3", node.port()));
    EXPECT_NE(r.code, 0) << r.out << r.err;
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(has(r, "rows appended before the failure")) << r.out << r.err;
    EXPECT_TRUE(has(r, "2 rows were skipped because their keys were already in the table (first: ")) << r.out << r.err;
    EXPECT_EQ(db.rows("SELECT name FROM people WHERE id IN (3, 5) ORDER BY id"), (texts{"kept 3", "kept 5"}));
}

// A connection lost before the server's answer to a batch of rows came:
// the server may still be ending that statement, so the run says how to
// count the rows once it has, for a table it made and for one it appended
// to, which keeps its earlier rows. The node passes the second batch on and
// cuts the connection.
TEST(ConsoleWord, RowsWhoseAnswerWasLostAreToldHowToCount)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    write_long_csv(dir.file("people.csv"), 200000);
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "appended" : "made");
        scratch_db db(append ? "lost_a" : "lost_m");
        db.create();
        if (append)
            db.execute("CREATE TABLE people (id INT, name VARCHAR(20), amount DOUBLE) ENGINE=InnoDB");
        std::atomic<int> batches{0};
        cluster_node node([&](const std::string& statement) -> std::optional<cluster_node::answer> {
            if (!statement.starts_with("INSERT") || statement.size() < 100000 || ++batches != 2)
                return std::nullopt;
            cluster_node::answer cut;
            cut.cut = true;
            return cut;
        });
        const program_result r = run_morvante(dir, csv_run(db.name(), append ? "3" : "1", node.port()));
        EXPECT_EQ(r.code, 255) << r.out << r.err;
        EXPECT_TRUE(has(r, "The answer to the last rows sent to the table '" + db.name() +
                               ".people' was lost: SELECT COUNT(*) counts what it holds once the server has ended "
                               "that statement" +
                               (append ? ", its rows from before the run included.\n" : ".\n")))
            << r.out << r.err;
    }
}
