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

#include <optional>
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
