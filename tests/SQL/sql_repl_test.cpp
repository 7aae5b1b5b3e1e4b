// Replacing a table through a stand-in: the stand-in's name is one nothing
// of the database holds (a sequence of that name is neither taken nor
// dropped), and a replacement that another session's hold on the table
// keeps waiting is told, bounded and ended by a stop, changing nothing; a
// table is refilled in place only where nothing but its rows would change.
#include "SQL/sql_db.hpp"
#include "TK/tk_excep.hpp"
#include "UDB/udb_idx.hpp"
#include "UDB/udb_sch.hpp"
#include "sql_server.hpp"

#include <gtest/gtest.h>

#include <mysql.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using table_rows = std::vector<std::vector<std::string>>;

class SqlReplace : public server_fixture {
protected:
    // The objects of the database with their kinds, as the server lists them.
    table_rows objects() const
    {
        return look().rows("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                           "DATABASE() ORDER BY TABLE_NAME");
    }
    std::string own_id() const { return std::to_string(mysql_thread_id(database->get_connection())); }
};

struct stopped {};

} // namespace

// A replica or a cluster's other nodes apply every DDL statement a session
// sends, even one that changes nothing, and a failed one is an error there:
// asking what a user who holds the grants may do sends none.
TEST_F(SqlReplace, AskingWhatAPrivilegedUserMayDoSendsNoTableStatement)
{
    open();
    look().execute("CREATE TABLE t (x INT)");
    database->reread_tables();
    const auto sent = [&] {
        std::string counts;
        MYSQL* connection = database->get_connection();
        for (const char* command : {"Com_drop_table", "Com_rename_table", "Com_alter_table", "Com_create_table"}) {
            const std::string statement = std::string("SHOW SESSION STATUS LIKE '") + command + "'";
            EXPECT_EQ(mysql_query(connection, statement.c_str()), 0) << mysql_error(connection);
            MYSQL_RES* result = mysql_store_result(connection);
            MYSQL_ROW row = result != nullptr ? mysql_fetch_row(result) : nullptr;
            counts += std::string(command) + "=" + (row != nullptr ? row[1] : "?") + " ";
            mysql_free_result(result);
        }
        return counts;
    };
    const std::string before = sent();
    EXPECT_TRUE(database->may_drop());
    EXPECT_TRUE(database->may_rename());
    EXPECT_TRUE(database->may_replace_itself(L"t"));
    EXPECT_EQ(sent(), before);
}

TEST_F(SqlReplace, AnObjectNamedLikeTheNextStandInIsNeitherTakenNorDropped)
{
    // What the database may hold under a stand-in's name: the user's own
    // objects are no leftovers.
    for (const std::string& create : {std::string("CREATE SEQUENCE "), std::string("CREATE VIEW "),
                                      std::string("CREATE TABLE ")}) {
        SCOPED_TRACE(create);
        // The first name a database object opened anew would take.
        open();
        const std::string taken = "rvl_standin_" + own_id() + "_1";
        look().execute(create + "`" + taken + "`" + (create == "CREATE VIEW " ? " AS SELECT 1 AS x" : "") +
                       (create == "CREATE TABLE " ? " (x INT)" : ""));
        const table_rows before = objects();
        const std::wstring standin = database->new_standin_name();
        EXPECT_NE(utf8(standin), taken);
        // The probes of what the user may do go to free names.
        EXPECT_TRUE(database->may_drop());
        EXPECT_TRUE(database->may_rename());
        EXPECT_TRUE(database->may_insert());
        EXPECT_EQ(objects(), before);
        look().execute((create == "CREATE VIEW " ? "DROP VIEW `" : "DROP TABLE `") + taken + "`");
    }
}

TEST_F(SqlReplace, AReplacementWaitsForAnotherSessionsHoldToldAndBounded)
{
    look().execute("CREATE TABLE t (x INT)");
    look().execute("INSERT INTO t VALUES (1), (2)");
    look().execute("CREATE TABLE s (x INT)");
    open();
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "the wait runs out");
        test_connection holder(db_owner->name());
        holder.execute("START TRANSACTION");
        holder.rows("SELECT * FROM t");
        int told = 0, tries = 0;
        database->set_table_wait(
            2, [&](const std::wstring& table, const std::wstring&) { told += table == L"t" ? 1 : 100; },
            [&] {
                ++tries;
                if (stop)
                    throw stopped{};
            });
        try {
            database->put_all_in_place({{L"s", L"t"}});
            ADD_FAILURE() << "the table was replaced";
        } catch (const stopped&) {
            EXPECT_TRUE(stop);
        } catch (const tk_exception& e) {
            EXPECT_FALSE(stop);
            EXPECT_EQ(e.get_level(), 0);
            EXPECT_NE(std::string(e.what()).find("The table '" + db_owner->name() + ".t' is held by another session"),
                      std::string::npos)
                << e.what();
        }
        // A stop ends the wait before a second has passed: nothing is told.
        EXPECT_EQ(told, stop ? 0 : 1);
        if (stop)
            EXPECT_EQ(tries, 1);
        else
            EXPECT_GT(tries, 1);
        // Nothing changed, and nothing of the run still waits on the server.
        EXPECT_EQ(objects(), (table_rows{{"s", "BASE TABLE"}, {"t", "BASE TABLE"}}));
        EXPECT_EQ(look().rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + own_id() +
                              " AND COMMAND = 'Query' AND INFO LIKE 'RENAME%'"),
                  (table_rows{{"0"}}));
        holder.execute("COMMIT");
    }
    // Once the hold ends, the replacement goes through at once.
    int told = 0;
    database->set_table_wait(2, [&](const std::wstring&, const std::wstring&) { ++told; }, [] {});
    // The old table moves aside in the same statement, for the caller to drop.
    for (const sql_database::moved_aside& moved : database->put_all_in_place({{L"s", L"t"}}))
        database->delete_tab(moved.aside);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(objects(), (table_rows{{"t", "BASE TABLE"}}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM t"), "0");
}

// The server's own short locks refuse a statement for a moment as another
// session's hold does: a hold that ends within the first second is waited
// for without a word, and a stop does not cut it short (the clean-up after
// a stop meets these locks too).
TEST_F(SqlReplace, AHoldThatEndsAtOnceIsNotTold)
{
    look().execute("CREATE TABLE t (x INT)");
    look().execute("CREATE TABLE s (x INT)");
    open();
    test_connection holder(db_owner->name());
    holder.execute("LOCK TABLES t READ");
    int told = 0, asked = 0;
    database->set_table_wait(
        2, [&](const std::wstring&, const std::wstring&) { ++told; },
        [&] {
            ++asked;
            throw std::runtime_error("stopped");
        });
    std::thread unlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.execute("UNLOCK TABLES");
    });
    for (const sql_database::moved_aside& moved : database->put_all_in_place({{L"s", L"t"}}))
        database->delete_tab(moved.aside);
    unlock.join();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(objects(), (table_rows{{"t", "BASE TABLE"}}));
}

// A statement on several tables waits for the one another session holds,
// and the notice and the message name that one, not the first: the one step
// that puts tables in place, and the drop of many tables.
TEST_F(SqlReplace, AWaitNamesTheTableHeldAmongSeveral)
{
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "put in place" : "dropped together");
        for (const char* table : {"a", "b", "c", "sa", "sb", "sc"})
            look().execute(std::string("CREATE TABLE IF NOT EXISTS ") + table + " (x INT)");
        open();
        test_connection holder(db_owner->name());
        holder.execute("START TRANSACTION");
        holder.rows("SELECT * FROM b");
        std::vector<std::wstring> told;
        database->set_table_wait(2, [&](const std::wstring& table, const std::wstring&) { told.push_back(table); }, [] {});
        try {
            if (rename)
                database->put_all_in_place({{L"sa", L"a"}, {L"sb", L"b"}, {L"sc", L"c"}});
            else
                database->drop_together({{L"a", L"table"}, {L"b", L"table"}, {L"c", L"table"}});
            ADD_FAILURE() << "the statement went through";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.get_message(), "The table '" + db_owner->name() +
                                           ".b' is held by another session, which still held it after 2 "
                                           "seconds: the table is not replaced.");
        }
        EXPECT_EQ(told, std::vector<std::wstring>{L"b"});
        EXPECT_EQ(objects().size(), 6u);
        holder.execute("COMMIT");
    }
}

// A table is refilled in place only where nothing but its rows would change
// and it takes what a table the run made would: columns, order, types,
// character sets, NOT NULL, defaults and keys as the server reports them
// against those the run would make of (INT id, 10-character text name),
// with or without its primary key on id; an engine with transactions, no
// trigger, no CHECK, no foreign key of its own and no history of old rows.
// An integer's display width is no part of its type.
TEST_F(SqlReplace, ATableIsRefilledOnlyWhereItHoldsWhatTheRunWouldMake)
{
    udb_schema planned;
    planned.push_back(std::make_shared<t_ftd>(4, L"id", VT_I4, false, false, ole_variant(), 0, std::wstring()));
    planned.push_back(std::make_shared<t_ftd>(10, L"name", VT_BSTR, false, false, ole_variant(), 0, std::wstring()));
    udb_indexes keyed;
    udb_index primary;
    primary.name = L"PRIMARY";
    primary.primary = primary.unique = true;
    primary.fields = {L"id"};
    keyed.push_back(primary);
    look().execute("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    look().execute("INSERT INTO parent VALUES (1)");
    const struct {
        const char* definition;
        bool with_key;
        bool refilled;
    } cases[] = {
        {"(id INT, name VARCHAR(10)) ENGINE=InnoDB", false, true},
        {"(id INT(4), name VARCHAR(10)) ENGINE=InnoDB", false, true},
        {"(id INT, name VARCHAR(20)) ENGINE=InnoDB", false, false},
        {"(id BIGINT, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT UNSIGNED, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(name VARCHAR(10), id INT) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10), extra INT) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10) CHARACTER SET latin1) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10)) ENGINE=MyISAM", false, false},
        {"(id INT, name VARCHAR(10)) ENGINE=InnoDB; trigger", false, false},
        {"(id INT, name VARCHAR(10), UNIQUE (name)) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10), KEY (name)) ENGINE=InnoDB", false, false},
        {"(id INT PRIMARY KEY, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10), CHECK (id > 0)) ENGINE=InnoDB", false, false},
        {"(id INT CHECK (id > 0), name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT NOT NULL, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10) DEFAULT 'x') ENGINE=InnoDB", false, false},
        {"(id INT DEFAULT 0, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT AUTO_INCREMENT KEY, name VARCHAR(10)) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10), FOREIGN KEY (id) REFERENCES parent (id)) ENGINE=InnoDB", false, false},
        {"(id INT, name VARCHAR(10)) ENGINE=InnoDB WITH SYSTEM VERSIONING", false, false},
        {"(id INT PRIMARY KEY, name VARCHAR(10)) ENGINE=InnoDB", true, true},
        {"(id INT, name VARCHAR(10)) ENGINE=InnoDB", true, false},
        {"(id INT PRIMARY KEY, name VARCHAR(10), UNIQUE (name)) ENGINE=InnoDB", true, false},
        {"(id INT, name VARCHAR(10), PRIMARY KEY (id, name)) ENGINE=InnoDB", true, false},
        {"(id INT, name VARCHAR(10), PRIMARY KEY (name(5))) ENGINE=InnoDB", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + (c.with_key ? ", planned with its primary key" : ""));
        std::string definition = c.definition;
        const bool trigger = definition.ends_with("; trigger");
        if (trigger)
            definition.resize(definition.size() - std::string("; trigger").size());
        look().execute("DROP TABLE IF EXISTS t");
        look().execute("CREATE TABLE t " + definition);
        look().execute("INSERT INTO t (id, name) VALUES (1, 'old')");
        if (trigger)
            look().execute("CREATE TRIGGER t_in BEFORE INSERT ON t FOR EACH ROW SET NEW.name = NEW.name");
        open();
        const udb_indexes& indexes = c.with_key ? keyed : udb_indexes();
        EXPECT_EQ(database->may_refill(L"t", planned, indexes) && database->holds_what_run_makes(L"t", planned, indexes),
                  c.refilled);
        EXPECT_EQ(look().rows("SELECT id, name FROM t"), (table_rows{{"1", "old"}}));
    }
}

// A COMMIT the server refuses (here one that may not wait for a backup's
// global read lock) is rolled back: the old rows stay, and the session's
// statements commit by themselves again.
TEST_F(SqlReplace, ARefusedCommitOfARefillIsRolledBack)
{
    look().execute("CREATE TABLE t (id INT) ENGINE=InnoDB");
    look().execute("INSERT INTO t VALUES (1), (2)");
    open();
    database->begin_refill(L"t");
    database->query_append("INSERT INTO t VALUES (3)");
    database->check_refill(L"t");
    // The COMMIT gives up at once where it would wait for a lock.
    database->query_append("SET SESSION lock_wait_timeout = 0");
    {
        test_connection backup = test_connection::as_root();
        backup.execute("FLUSH TABLES WITH READ LOCK");
        EXPECT_THROW(database->commit_refill(), tk_exception);
        backup.execute("UNLOCK TABLES");
    }
    EXPECT_EQ(look().rows("SELECT id FROM t ORDER BY id"), (table_rows{{"1"}, {"2"}}));
    database->query_append("INSERT INTO t VALUES (4)");
    EXPECT_EQ(look().rows("SELECT id FROM t ORDER BY id"), (table_rows{{"1"}, {"2"}, {"4"}}));
}
