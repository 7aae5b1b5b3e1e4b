// The engine against the real server: connection and session, databases,
// the catalogue and max_allowed_packet.
#include "SQL/sql_exc.hpp"
#include "TK/tk_log.hpp"
#include "sql_server.hpp"
#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

std::string session_value(sql_engine& engine, const char* sql)
{
    MYSQL* handle = engine.get_handle();
    // A failed query is only recorded here, not stopped, so one bad statement in a test still lets
    // the rest of its checks run.
    EXPECT_EQ(mysql_query(handle, sql), 0) << mysql_error(handle);
    sql_result_ptr result(mysql_store_result(handle));
    MYSQL_ROW row = mysql_fetch_row(result.get());
    // Both checks are needed: row is null when the query returns no rows, and row[0] is null for
    // an SQL NULL. Both come back as the text "NULL", so callers can compare with a plain string.
    return row && row[0] ? row[0] : "NULL";
}

TEST(SqlConnect, SetsUpTheSessionAndReadsTheVersion)
{
    RVL_NEED_TEST_SERVER();
    connected_engine server;
    server.connect();
    sql_engine& engine = server.engine;
    EXPECT_TRUE(engine.is_connected());
    // The engine's cached version must equal parse_version applied to the live server's own
    // version string, so it is read from this connection and not assumed.
    EXPECT_EQ(engine.get_version(), sql_engine::parse_version(mysql_get_server_info(engine.get_handle())));
    // MariaDB 10.x is past 5.5.3: the session speaks utf8mb4, so four-byte
    // characters survive.
    EXPECT_EQ(session_value(engine, "SELECT @@character_set_client"), "utf8mb4");
    EXPECT_EQ(session_value(engine, "SELECT @@character_set_results"), "utf8mb4");
    // Connecting raises the session's wait_timeout to at least 28800 seconds. The next test shows
    // that a larger global value is kept as it is.
    EXPECT_GE(std::stoul(session_value(engine, "SELECT @@session.wait_timeout")), 28800u);
    // Rows go in with the server's foreign-key checks.
    EXPECT_EQ(session_value(engine, "SELECT @@session.foreign_key_checks"), "1");
}

TEST(SqlConnect, AHigherWaitTimeoutIsNeverLowered)
{
    RVL_NEED_TEST_SERVER();
    test_connection admin;
    // The global value is saved so it can be put back. Every other session on the test server
    // inherits it.
    const std::string saved = admin.rows("SELECT @@global.wait_timeout").at(0).at(0);
    admin.execute("SET GLOBAL wait_timeout = 40000");
    connected_engine server;
    server.connect();
    // A new session takes the raised global as its default, so this reads what connect left in
    // place.
    const std::string value = session_value(server.engine, "SELECT @@session.wait_timeout");
    // The global is restored before the comparison, so a failing check does not leave the server
    // at 40000.
    admin.execute("SET GLOBAL wait_timeout = " + saved);
    EXPECT_EQ(value, "40000");
}

TEST(SqlConnect, ConnectingTwiceReplacesTheConnection)
{
    RVL_NEED_TEST_SERVER();
    connected_engine server;
    server.connect();
    const std::string first = session_value(server.engine, "SELECT CONNECTION_ID()");
    // This caches the packet size on the first connection, so the second connect runs with a
    // cached value already present.
    server.engine.get_max_allowed_packet();
    server.connect();
    EXPECT_TRUE(server.engine.is_connected());
    EXPECT_NE(session_value(server.engine, "SELECT CONNECTION_ID()"), first);
    // The first connection is gone from the server, which may take a moment
    // to finish closing the thread after the client said goodbye.
    test_connection admin;
    const std::string query = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + first;
    std::string count = admin.rows(query).at(0).at(0);
    // This polls up to 100 times at 50 ms, about five seconds, before the final check decides.
    for (int wait = 0; count != "0" && wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count = admin.rows(query).at(0).at(0);
    }
    EXPECT_EQ(count, "0");
    // The replacement session gets the same setup as the first one.
    EXPECT_EQ(session_value(server.engine, "SELECT @@session.foreign_key_checks"), "1");
}

TEST(SqlConnect, AWrongPasswordIsRefusedWithTheServersError)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    test_dir dir;
    const std::string log_file = dir.file("run.log");
    // The logger writes into the test's own directory, so the checks below see only what these two
    // connects logged.
    tk_logger logger(log_file.c_str(), false, 1, false);
    logger.set_enabled(true);
    sql_engine engine;
    // The wrong password contains the real one. Not finding the real password in the log therefore
    // also rules out the wrong one.
    const std::string wrong = "not-" + s.password + "-at-all";
    try {
        engine.connect(s.host, s.user, wrong, static_cast<int>(s.port));
        FAIL() << "connected with a wrong password";
    } catch (const tk_exception& e) {
        // The test server offers no TLS: the client's words, and that the
        // connection was not encrypted.
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_NE(e.get_message().find("Access denied for user"), std::string::npos) << e.get_message();
        EXPECT_NE(e.get_message().find("not encrypted"), std::string::npos) << e.get_message();
    }
    // A refused connect leaves the engine disconnected, and the handle can still be used for
    // another attempt.
    EXPECT_FALSE(engine.is_connected());
    // The handle is ready for the next attempt, which succeeds.
    engine.connect(s.host, s.user, s.password, static_cast<int>(s.port));
    EXPECT_TRUE(engine.is_connected());
    const std::string log = test_dir::read(log_file);
    // The logged call shows host and user but masks the password as five asterisks.
    EXPECT_NE(log.find("sql_engine::connect(" + s.host + "," + s.user + ",*****,"), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(log.find(s.password), std::string::npos);
}

TEST(SqlConnect, PortsOutsideTheTcpRangeAreRefusedBeforeConnecting)
{
    // No server is needed: the range check comes before any network use, so these ports fail even
    // with nothing listening.
    sql_engine engine;
    // 0 is no port given: the option group's, else 3306.
    for (int port : {-1, 65536, 100000}) {
        try {
            // Each of -1, 65536 and 100000 must throw the same level-1 error. A port that
            // connected would be recorded as a failure and the loop would go on.
            engine.connect("127.0.0.1", "u", "p", port);
            ADD_FAILURE() << port;
        } catch (const tk_exception& e) {
            EXPECT_STREQ(e.what(), "Invalid port number");
            EXPECT_EQ(e.get_level(), 1);
        }
    }
    EXPECT_FALSE(engine.is_connected());
}

TEST(SqlConnect, ReadsItsOwnOptionGroup)
{
    RVL_NEED_TEST_SERVER();
    // The client library reads ~/.my.cnf among its option files; a test
    // home of its own holds the program's group and nothing else.
    test_dir home;
    // The option file holds only the program's group. Its init-command sets a user variable that
    // can only come from this file.
    test_dir::write(home.file(".my.cnf"), "[BV MySQL Lib]\ninit-command=SET @rvl_option_group='read'\n");
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    // HOME is changed only for the connect, since the client library reads its option files while
    // connecting.
    setenv("HOME", home.path().c_str(), 1);
    connected_engine server;
    server.connect();
    if (saved)
        setenv("HOME", saved_home.c_str(), 1);
    // The variable is set in this session, which shows the group's init-command ran at connect.
    EXPECT_EQ(session_value(server.engine, "SELECT @rvl_option_group"), "read");
}

TEST(SqlConnect, MaxAllowedPacketIsAskedOnceAndZeroWithoutAConnection)
{
    {
        // With no connection the packet size is 0 and no query is tried. This runs before the
        // server check, so it also runs without a test server.
        sql_engine idle;
        EXPECT_EQ(idle.get_max_allowed_packet(), 0u);
    }
    RVL_NEED_TEST_SERVER();
    connected_engine server;
    server.connect();
    const std::string expected = test_connection().rows("SELECT @@global.max_allowed_packet").at(0).at(0);
    EXPECT_EQ(std::to_string(server.engine.get_max_allowed_packet()), expected);
    // Cached: a broken connection is not asked again.
    mysql_close(server.engine.get_handle());
    // Closing and reinitialising the raw handle leaves it with no connection. A matching answer
    // can only come from the cached value.
    mysql_init(server.engine.get_handle());
    EXPECT_EQ(std::to_string(server.engine.get_max_allowed_packet()), expected);
}

TEST(SqlConnect, CatalogueComesFromTheServerOnceConnected)
{
    RVL_NEED_TEST_SERVER();
    connected_engine server;
    server.connect();
    const auto& charsets = server.engine.get_charsets();
    const auto rows = test_connection().rows("SHOW CHARACTER SET");
    // There is one catalogue entry per SHOW CHARACTER SET row.
    ASSERT_EQ(charsets.size(), rows.size());
    // Each entry is the set's name and its description, the first two columns, joined by " - ".
    // The byte-by-byte widening assumes ASCII names.
    EXPECT_EQ(charsets.front(), std::wstring(rows[0][0].begin(), rows[0][0].end()) + L" - " +
                                    std::wstring(rows[0][1].begin(), rows[0][1].end()));
    const auto& engines = server.engine.get_storage_engines();
    const auto engine_rows = test_connection().rows("SHOW ENGINES");
    // The storage-engine list has one entry per SHOW ENGINES row, and InnoDB must be among them.
    ASSERT_EQ(engines.size(), engine_rows.size());
    bool has_innodb = false;
    for (const auto& name : engines)
        has_innodb = has_innodb || name == L"InnoDB";
    EXPECT_TRUE(has_innodb);
}

// Each test gets a database whose name carries the process id, so concurrent runs on one server do
// not share it. It is dropped both before and after the test.
class SqlDatabases : public ::testing::Test {
protected:
    void SetUp() override
    {
        RVL_NEED_TEST_SERVER();
        server.connect();
        name = "rvl_dbs_" + std::to_string(::getpid());
        wide = std::wstring(name.begin(), name.end());
        test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    }
    void TearDown() override
    {
        // When there is no test server the pointer is null and SetUp was skipped, so there is
        // nothing to drop.
        if (test_server_settings())
            test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    }

    connected_engine server;
    std::string name;
    std::wstring wide;
};

TEST_F(SqlDatabases, CreateOpenTestAndDrop)
{
    sql_engine& engine = server.engine;
    EXPECT_FALSE(engine.is_db_exist(wide));
    std::unique_ptr<udb_database> created = engine.create_db(wide);
    ASSERT_TRUE(created);
    // A database made by create_db comes back in mode 2. One opened with open_db carries the mode
    // it was given, here 8.
    EXPECT_EQ(created->mode, 2u);
    EXPECT_TRUE(created->get_tables().empty());
    // The new database's default character set on the server is utf8mb4.
    EXPECT_EQ(test_connection().rows("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE "
                                     "SCHEMA_NAME = '" + name + "'").at(0).at(0),
              "utf8mb4");
    EXPECT_TRUE(engine.is_db_exist(wide));
    test_connection(name).execute("CREATE TABLE t1 (a INT)");
    std::unique_ptr<udb_database> opened = engine.open_db(wide, 8, std::wstring());
    EXPECT_EQ(opened->mode, 8u);
    // Another case finds the table where the server folds names.
    EXPECT_TRUE(opened->is_table_exist(L"t1"));
    // The other-case name finds the table exactly when the server folds names, that is, when
    // case_sensitive is false.
    EXPECT_EQ(opened->is_table_exist(L"T1"), !opened->case_sensitive);
    engine.db_delete(wide);
    EXPECT_FALSE(engine.is_db_exist(wide));
    // The drop turns foreign-key checks on again when it is done.
    EXPECT_EQ(session_value(engine, "SELECT @@session.foreign_key_checks"), "1");
    try {
        engine.open_db(wide, 8, std::wstring());
        FAIL() << "opened a dropped database";
    } catch (const sql_exception& e) {
        // The code is 0x400000 plus the server's own error number for the refusal.
        EXPECT_EQ(e.get_code(), 0x400000u + 1049u);
    }
    try {
        engine.db_delete(wide);
        FAIL() << "dropped a missing database";
    } catch (const sql_exception& e) {
        EXPECT_EQ(e.get_code(), 0x400000u + 1008u);
    }
}

TEST_F(SqlDatabases, TheServersOwnSchemasAreNeverDropped)
{
    // "MySQL" is in the list to show that the system-schema check ignores case.
    for (const wchar_t* schema : {L"mysql", L"information_schema", L"performance_schema", L"sys", L"MySQL"}) {
        try {
            server.engine.db_delete(schema);
            ADD_FAILURE() << "dropped a system schema";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.get_level(), 1);
            EXPECT_NE(e.get_message().find("belongs to the MySQL server itself"), std::string::npos);
        }
    }
    // The refused drops left the real system schema in place.
    EXPECT_TRUE(server.engine.is_db_exist(L"mysql"));
}

// Dropped again only while it holds nothing the server shows: a table, a
// view or a routine another session put there keeps it.
TEST_F(SqlDatabases, OnlyAnEmptyDatabaseIsDroppedAgain)
{
    sql_engine& engine = server.engine;
    // Each object is created from another session in a fresh database. After each pass the
    // database is dropped directly, so the next pass starts empty.
    for (const char* object : {"CREATE TABLE t (x INT)", "CREATE VIEW v AS SELECT 1 AS x",
                               "CREATE PROCEDURE p() SELECT 1"}) {
        SCOPED_TRACE(object);
        engine.create_db(wide);
        test_connection(name).execute(object);
        EXPECT_FALSE(engine.drop_db_if_empty(wide));
        EXPECT_TRUE(engine.is_db_exist(wide));
        test_connection().execute("DROP DATABASE `" + name + "`");
    }
    engine.create_db(wide);
    // With nothing in it, the database is dropped and true is returned.
    EXPECT_TRUE(engine.drop_db_if_empty(wide));
    EXPECT_FALSE(engine.is_db_exist(wide));
}

// This is thrown by the wait callback to stand for a user's stop. It is caught apart from
// tk_exception, so the test can tell a stop from the bound running out.
struct stopped {};

// A global read lock in another session holds CREATE DATABASE and the drop
// of an empty one back: told once, after about a second, with the cause;
// ended at once by a stop; given up once the bound runs out, naming the
// database, with the session's own wait as it was. Once the lock is let go
// both go untold. A server of its own: the lock holds every session.
TEST_F(SqlDatabases, AGlobalReadLockHoldsDatabaseStatementsBackToldAndBounded)
{
    sql_engine& engine = server.engine;
    test_connection().execute("CREATE DATABASE `" + name + "`");
    const std::string fresh = name + "_new";
    const std::wstring wide_fresh(fresh.begin(), fresh.end());
    test_connection().execute("DROP DATABASE IF EXISTS `" + fresh + "`");
    // The session's lock_wait_timeout is saved so the test can check that every run leaves it as
    // it was.
    const std::string wait_before = session_value(engine, "SELECT @@session.lock_wait_timeout");
    std::vector<std::wstring> told;
    int tries = 0;
    test_connection holder;
    // The holder session keeps the global read lock through all four runs: create and drop, each
    // once bounded and once stopped.
    holder.execute("FLUSH TABLES WITH READ LOCK");
    for (const bool create : {true, false}) {
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string(create ? "CREATE" : "DROP") + (stop ? ", stopped" : ", bound"));
            told.clear();
            tries = 0;
            // The bound is 2 seconds, as the expected message states. The first callback receives
            // the database and the cause when the wait is told. The second is called while
            // waiting, and throwing from it ends the wait.
            engine.set_database_wait(
                2,
                [&](const std::wstring& database, const std::wstring& cause) {
                    told.push_back(database + L": " + cause);
                },
                [&] {
                    ++tries;
                    if (stop)
                        throw stopped{};
                });
            try {
                if (create)
                    engine.create_db(wide_fresh);
                else
                    engine.drop_db_if_empty(wide);
                ADD_FAILURE() << "the statement went through the lock";
            } catch (const stopped&) {
                EXPECT_TRUE(stop);
            } catch (const tk_exception& e) {
                EXPECT_FALSE(stop);
                EXPECT_EQ(e.get_level(), 1);
                EXPECT_EQ(std::string(e.what()),
                          "The server held the statements on the database '" + (create ? fresh : name) +
                              "' back for 2 seconds (another session holds the whole server (FLUSH TABLES WITH READ "
                              "LOCK, a backup)): " + (create ? "the database is not created." : "the database stays."));
            }
            const std::wstring database(create ? wide_fresh : wide);
            // A bounded run is told exactly once. A stopped run ends before the telling, which
            // comes after about a second, so it is told nothing.
            EXPECT_EQ(told, stop ? std::vector<std::wstring>{}
                                 : std::vector<std::wstring>{database + L": another session holds the whole server "
                                                                        L"(FLUSH TABLES WITH READ LOCK, a backup)"});
            // Bounded runs tick more than once. A stopped run ends on its first tick.
            EXPECT_EQ(tries > 1, !stop);
            EXPECT_EQ(session_value(engine, "SELECT @@session.lock_wait_timeout"), wait_before);
            // Neither statement had any effect while the lock was held: the fresh database is
            // absent and the old one remains.
            EXPECT_EQ(engine.is_db_exist(wide_fresh), false);
            EXPECT_EQ(engine.is_db_exist(wide), true);
        }
    }
    holder.execute("UNLOCK TABLES");
    told.clear();
    // Once the lock is released, both statements go through at once and nothing is told.
    engine.create_db(wide_fresh);
    EXPECT_TRUE(engine.drop_db_if_empty(wide));
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(engine.is_db_exist(wide_fresh));
    EXPECT_FALSE(engine.is_db_exist(wide));
    test_connection().execute("DROP DATABASE IF EXISTS `" + fresh + "`");
}

} // namespace
