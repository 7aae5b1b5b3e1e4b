// Table names as the server compares them: exactly on a server with
// lower_case_table_names=0 (where `People` and `people` are two tables),
// without regard to case on one that folds them. The test asks the server
// it runs against; CI runs it against one of each.
#include "con_db.hpp"
#include "con_help.hpp"
#include "con_proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

using namespace std::chrono_literals;

texts sorted(texts names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ConsoleCase, AnExistingTableIsMetAsTheServerComparesNames)
{
    RVL_NEED_TEST_SERVER();
    const bool folded = test_connection().rows("SELECT @@lower_case_table_names")[0][0] != "0";
    SCOPED_TRACE(folded ? "names folded" : "names exact");
    const server_settings s = *test_server_settings();
    for (const std::string mode : {"1", "2"}) {
        SCOPED_TRACE("mode " + mode);
        scratch_db db("case" + mode);
        db.create();
        db.execute("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(10))");
        db.execute("INSERT INTO people VALUES (7, 'kept'), (8, 'kept')");
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        // Another run's lock on `people` holds up a run into the same table,
        // never one into another.
        test_connection other;
        const std::string lock = "'ravelin:" + db.name() + ".people'";
        if (!folded) {
            ASSERT_EQ(other.rows("SELECT GET_LOCK(" + lock + ", 0)")[0][0], "1");
        }
        morvante_process run(dir, {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn",
                                   "--tab_name=People", "--host=127.0.0.1", "--port=" + std::to_string(s.port),
                                   "--user=" + s.user, "--pswd=" + s.password, "--dest=" + db.name(),
                                   "--mode=" + mode});
        ASSERT_EQ(run.wait(60s), std::optional<int>(0)) << run.out() << run.err();
        const texts kept = {"7|kept", "8|kept"};
        const texts new_rows = {"1|ab", "2|x"};
        if (!folded) {
            // A table of its own beside the unrelated `people`.
            EXPECT_EQ(sorted(db.tables()), (texts{"People", "people"}));
            EXPECT_EQ(db.rows("SELECT id, name FROM people ORDER BY id"), kept);
            EXPECT_EQ(db.rows("SELECT id, name FROM `People` ORDER BY id"), new_rows);
            continue;
        }
        // That table: replaced, or appended to.
        EXPECT_EQ(db.tables(), (texts{"people"}));
        EXPECT_EQ(db.rows("SELECT id, name FROM people ORDER BY id"),
                  mode == "1" ? new_rows : (texts{"1|ab", "2|x", "7|kept", "8|kept"}));
    }
}

// The catalogue of the server compares names without regard to case: the
// keys that reference `people` are no hindrance to replacing `People`, and
// a database `DB` whose keys reference tables of `db` is another database,
// whose keys keep mode 0 from replacing them.
TEST(ConsoleCase, OnlyTheKeysOfTheTableOfThatExactNameHoldUpItsReplacement)
{
    RVL_NEED_TEST_SERVER();
    if (test_connection().rows("SELECT @@lower_case_table_names")[0][0] != "0")
        GTEST_SKIP() << "the server folds names: People and people are one table";
    const server_settings s = *test_server_settings();
    struct run_case {
        const char* table;  // the run's table
        const char* mode;
        bool replaced;
    };
    for (const run_case& c : {run_case{"People", "1", true}, run_case{"people", "1", false},
                              run_case{"People", "0", false}}) {
        SCOPED_TRACE(std::string(c.table) + ", mode " + c.mode);
        scratch_db db("refs");
        db.create();
        // The database of the same name in capitals.
        std::string upper = db.name();
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
        const struct capitals {
            std::string name;
            explicit capitals(std::string n) : name(std::move(n))
            {
                test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
                test_connection().execute("CREATE DATABASE `" + name + "`");
            }
            ~capitals() { test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`"); }
        } other(upper);
        db.execute("CREATE TABLE `People` (id INT PRIMARY KEY, name VARCHAR(10))");
        db.execute("INSERT INTO `People` VALUES (7, 'kept')");
        db.execute("CREATE TABLE people (id INT PRIMARY KEY)");
        db.execute("INSERT INTO people VALUES (1)");
        db.execute("CREATE TABLE kid (id INT, pid INT, FOREIGN KEY (pid) REFERENCES people (id))");
        db.execute("INSERT INTO kid VALUES (1, 1)");
        test_connection(other.name)
            .execute("CREATE TABLE far (pid INT, FOREIGN KEY (pid) REFERENCES `" + db.name() + "`.people (id))");
        test_dir dir;
        test_dir::write(dir.file("people.csv"), "id,name\n1,ab\n2,x\n");
        morvante_process run(dir, {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn",
                                   std::string("--tab_name=") + c.table, "--host=127.0.0.1",
                                   "--port=" + std::to_string(s.port), "--user=" + s.user, "--pswd=" + s.password,
                                   "--dest=" + db.name(), std::string("--mode=") + c.mode});
        const std::optional<int> code = run.wait(60s);
        if (c.replaced) {
            EXPECT_EQ(code, std::optional<int>(0)) << run.out() << run.err();
            EXPECT_EQ(db.rows("SELECT id, name FROM `People` ORDER BY id"), (texts{"1|ab", "2|x"}));
        } else {
            EXPECT_EQ(code, std::optional<int>(255)) << run.out() << run.err();
            EXPECT_NE(run.out().find("Replacing would leave foreign keys of other tables pointing at no table"),
                      std::string::npos)
                << run.out();
            EXPECT_EQ(db.rows("SELECT id, name FROM `People` ORDER BY id"), (texts{"7|kept"}));
        }
        // The keys still reference the tables they did.
        const auto keys_of = [&](const std::string& schema) {
            return db.rows("SELECT CONCAT(TABLE_NAME, '>', REFERENCED_TABLE_SCHEMA, '.', REFERENCED_TABLE_NAME) "
                           "FROM information_schema.KEY_COLUMN_USAGE WHERE REFERENCED_TABLE_NAME IS NOT NULL AND "
                           "TABLE_SCHEMA = BINARY '" + schema + "'");
        };
        EXPECT_EQ(keys_of(db.name()), (texts{"kid>" + db.name() + ".people"}));
        EXPECT_EQ(keys_of(other.name), (texts{"far>" + db.name() + ".people"}));
        EXPECT_EQ(db.rows("SELECT id FROM people"), (texts{"1"}));
    }
}
