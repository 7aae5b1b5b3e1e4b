// Rows into a server table: gathered statements and their boundaries, the
// explicit flush, refused rows, IGNORE against REPLACE, the one-row path
// after a large row and the prepared statement for long values.
#include "SQL/sql_exc.hpp"
#include "SQL/sql_tab.hpp"
#include "TK/tk_log.hpp"
#include "sql_server.hpp"
#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

class SqlTableRows : public server_fixture {
protected:
    std::unique_ptr<sql_table> open_table(const std::string& create, const wchar_t* name = L"t")
    {
        look().execute(create);
        open(database ? database->mode : 2);
        auto table = database->get_table(name, 2);
        return std::unique_ptr<sql_table>(static_cast<sql_table*>(table.release()));
    }
    std::string count(const char* table = "t") const { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }
};

std::wstring text_of(int row, size_t width)
{
    std::wstring text = L"row " + std::to_wstring(row) + L" \u00e9\u20ac'\\\"";
    text.resize(width, L'x');
    return text;
}

TEST_F(SqlTableRows, EveryRowArrivesAcrossBatchesAndFieldCountChanges)
{
    auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, txt VARCHAR(300), n INT)");
    const int rows = 12000;  // about 3.6 MB of values: several gathered statements
    for (int i = 1; i <= rows; ++i) {
        // A run of records without the last field in the middle: they name
        // their own columns and start a statement of their own.
        if (i > 5000 && i <= 5050)
            table->append_record(make_record({{L"id", i}, {L"txt", text_of(i, 300)}}));
        else
            table->append_record(make_record({{L"id", i}, {L"txt", text_of(i, 300)}, {L"n", i * 2}}));
    }
    EXPECT_EQ(table->row_count, rows);
    table->flush();
    EXPECT_EQ(count(), std::to_string(rows));
    EXPECT_EQ(scalar("SELECT SUM(id) FROM t"), std::to_string(static_cast<long long>(rows) * (rows + 1) / 2));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM t WHERE n IS NULL"), "50");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM t WHERE n = 2 * id"), std::to_string(rows - 50));
    EXPECT_EQ(scalar("SELECT txt FROM t WHERE id = 7777"), utf8(text_of(7777, 300)));
}

TEST_F(SqlTableRows, GatheredRowsWaitForTheFlushOrTheDestructor)
{
    auto table = open_table("CREATE TABLE t (id INT, txt TEXT)");
    for (int i = 0; i < 10; ++i)
        table->append_record(make_record({{L"id", i}, {L"txt", L"a"}}));
    EXPECT_EQ(count(), "0");
    table->flush();
    EXPECT_EQ(count(), "10");
    table->flush();  // nothing pending: nothing sent
    EXPECT_EQ(count(), "10");
    table->append_record(make_record({{L"id", 10}, {L"txt", L"b"}}));
    table.reset();
    EXPECT_EQ(count(), "11");
}

TEST_F(SqlTableRows, TheDestructorOnlyLogsAFailedSend)
{
    test_dir dir;
    const std::string log_file = dir.file("run.log");
    tk_logger logger(log_file.c_str(), false, 3, false);
    logger.set_enabled(true);
    auto table = open_table("CREATE TABLE t (id INT)");
    table->append_record(make_record({{L"id", 1}}));
    look().execute("DROP TABLE t");
    EXPECT_NO_THROW(table.reset());
    EXPECT_NE(test_dir::read(log_file).find("Table 't': ERROR '"), std::string::npos);
}

TEST_F(SqlTableRows, ARefusedGatheredStatementIsSentAgainRowByRow)
{
    auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, txt VARCHAR(10))");
    look().execute("CREATE TRIGGER refuse BEFORE INSERT ON t FOR EACH ROW IF NEW.txt = 'bad' THEN "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused row'; END IF");
    const wchar_t* texts[] = {L"ok", L"bad", L"ok", L"bad", L"ok"};
    for (int i = 0; i < 5; ++i)
        table->append_record(make_record({{L"id", i + 1}, {L"txt", texts[i]}}));
    try {
        table->flush();
        FAIL() << "refused rows not reported";
    } catch (const sql_exception& e) {
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_EQ(e.get_code(), 0x400000u + 1644u);
        EXPECT_EQ(e.get_message(), "2 of 5 rows were refused by the server:\nrecord #2: refused row\n"
                                   "record #4: refused row");
    }
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "1,3,5");
}

TEST_F(SqlTableRows, RowsRefusedWhileARowIsAppendedAreReportedAndTheRowStays)
{
    auto table = open_table("CREATE TABLE t (id INT, txt VARCHAR(10))");
    look().execute("CREATE TRIGGER refuse BEFORE INSERT ON t FOR EACH ROW IF NEW.txt = 'bad' THEN "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused row'; END IF");
    // The field the table lacks is told of once, with the first row.
    EXPECT_THROW(table->append_record(make_record({{L"id", 1}, {L"txt", L"bad"}, {L"x", 0}})), sql_batch_report);
    table->append_record(make_record({{L"id", 2}, {L"txt", L"ok"}, {L"x", 0}}));
    // Another field count sends what is gathered, without waiting for the
    // answer; the next send takes it, and its append reports the refusal.
    table->append_record(make_record({{L"id", 3}, {L"txt", L"ok"}}));
    try {
        table->append_record(make_record({{L"id", 4}, {L"txt", L"ok"}, {L"x", 0}}));
        FAIL() << "refusal not reported";
    } catch (const sql_exception& e) {
        EXPECT_EQ(e.get_message(), "1 of 2 rows were refused by the server:\nrecord #1: refused row");
    }
    EXPECT_EQ(table->row_count, 4);
    table->flush();
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "2,3,4");
}

TEST_F(SqlTableRows, AStatementBetweenBatchesLeavesTheRefusalToTheTable)
{
    auto table = open_table("CREATE TABLE t (id INT, txt VARCHAR(10))");
    look().execute("CREATE TRIGGER refuse BEFORE INSERT ON t FOR EACH ROW IF NEW.txt = 'bad' THEN "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused row'; END IF");
    EXPECT_THROW(table->append_record(make_record({{L"id", 1}, {L"txt", L"bad"}, {L"x", 0}})), sql_batch_report);
    table->append_record(make_record({{L"id", 2}, {L"txt", L"ok"}}));  // sends the first batch
    // Another statement on the connection (the widening of a column, say)
    // takes the batch's answer first and runs normally.
    EXPECT_EQ(database->query(L"ALTER TABLE t MODIFY txt VARCHAR(20)"), nullptr);
    EXPECT_EQ(scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                     "DATABASE() AND TABLE_NAME = 't' AND COLUMN_NAME = 'txt'"),
              "20");
    try {
        table->flush();
        FAIL() << "refusal lost";
    } catch (const sql_exception& e) {
        EXPECT_EQ(e.get_message(), "1 of 1 rows were refused by the server:\nrecord #1: refused row");
    }
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "2");
}

// Warnings of a gathered statement: values the server changed are one report
// naming their records (numbered past a record that failed), duplicate keys
// are only counted.
TEST_F(SqlTableRows, ValuesTheServerChangedAreReportedWithTheirRecords)
{
    auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, n TINYINT)");
    look().execute("INSERT INTO t VALUES (1, 0)");
    table->append_record(make_record({{L"id", 1}, {L"n", 5}}));
    table->append_record(make_record({{L"id", 2}, {L"n", 300}}));
    EXPECT_THROW(table->append_record(make_record({{L"nope", 3}})), tk_exception);
    table->append_record(make_record({{L"id", 4}, {L"n", -999}}));
    try {
        table->flush();
        FAIL() << "changed values not reported";
    } catch (const sql_batch_report& e) {
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_EQ(e.get_message(), "2 values were changed by the server:\n"
                                   "record #2: Out of range value for column 'n'\n"
                                   "record #4: Out of range value for column 'n'");
    }
    const sql_table::skipped_rows skipped = table->take_duplicates();
    EXPECT_EQ(skipped.count, 1u);
    EXPECT_NE(skipped.first.find("Duplicate entry '1'"), std::string::npos) << skipped.first;
    EXPECT_EQ(table->take_duplicates().count, 0u);
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(n ORDER BY id) FROM t"), "0,127,-128");
}

TEST_F(SqlTableRows, ATableDroppedUnderTheCopyEndsIt)
{
    auto table = open_table("CREATE TABLE t (id INT)");
    table->append_record(make_record({{L"id", 1}}));
    look().execute("DROP TABLE t");
    try {
        table->flush();
        FAIL() << "the lost rows were not reported";
    } catch (const sql_exception&) {
        FAIL() << "reported as a refusal of single rows";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_NE(e.get_message().find("the table was dropped while it was written; the rows from record #1 on "
                                       "were not written."),
                  std::string::npos)
            << e.get_message();
    }
}

TEST_F(SqlTableRows, GatheredRowsIgnoreDuplicatesUnlessTheDatabaseReplaces)
{
    auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, txt VARCHAR(10))");
    look().execute("INSERT INTO t VALUES (1, 'old')");
    table->append_record(make_record({{L"id", 1}, {L"txt", L"new"}}));
    table->append_record(make_record({{L"id", 2}, {L"txt", L"two"}}));
    table->flush();
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(txt ORDER BY id) FROM t"), "old,two");

    open(2 | udb_database::mode_replace);
    table.reset(static_cast<sql_table*>(database->get_table(L"t", 8).release()));
    table->append_record(make_record({{L"id", 1}, {L"txt", L"new"}}));
    table->flush();
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(txt ORDER BY id) FROM t"), "new,two");
}

// A statement that fails keeps nothing in a transactional table and the rows
// before the failing one in a table without transactions; either way each
// row is there once, and the count of rows taken is the table's.
TEST_F(SqlTableRows, AFailedStatementIsSentAgainFromTheRowTheTableDidNotKeep)
{
    for (const char* engine : {"InnoDB", "MEMORY", "MyISAM"}) {
        SCOPED_TRACE(engine);
        look().execute("DROP TABLE IF EXISTS t");
        look().execute(std::string("CREATE TABLE t (id INT PRIMARY KEY, txt VARCHAR(10)) ENGINE=") + engine);
        auto table = open_table("INSERT INTO t VALUES (3, 'old')");
        for (int i = 1; i <= 5; ++i)
            table->append_record(make_record({{L"id", i}, {L"txt", L"new"}}));
        table->flush();
        EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id, txt ORDER BY id) FROM t"), "1new,2new,3old,4new,5new");
        EXPECT_EQ(table->rows_taken(), 4u);
        const sql_table::skipped_rows skipped = table->take_duplicates();
        EXPECT_EQ(skipped.count, 1u);
        EXPECT_NE(skipped.first.find("Duplicate entry '3'"), std::string::npos) << skipped.first;
    }
}

TEST_F(SqlTableRows, AfterALargeRowEveryRowGoesAloneThroughTheSlowPath)
{
    auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, txt LONGTEXT)");
    for (int i = 1; i <= 3; ++i)
        table->append_record(make_record({{L"id", i}, {L"txt", L"small"}}));
    const std::wstring large(1200000, L'\u00e9');  // over 1 MiB: long data
    table->append_record(make_record({{L"id", 4}, {L"txt", large}}));
    EXPECT_FALSE(server.engine.is_fast_insert());
    EXPECT_EQ(count(), "4");  // what was gathered went first
    table->append_record(make_record({{L"id", 5}, {L"txt", L"after"}}));
    EXPECT_EQ(count(), "5");  // sent at once
    EXPECT_EQ(scalar("SELECT CHAR_LENGTH(txt) FROM t WHERE id = 4"), "1200000");
    EXPECT_EQ(scalar("SELECT txt FROM t WHERE id = 4"), utf8(large));
    // One row a statement: a key already there is skipped and counted, as
    // it is among gathered rows.
    table->append_record(make_record({{L"id", 5}, {L"txt", L"again"}}));
    const sql_table::skipped_rows skipped = table->take_duplicates();
    EXPECT_EQ(skipped.count, 1u);
    EXPECT_NE(skipped.first.find("Duplicate entry '5'"), std::string::npos) << skipped.first;
    EXPECT_EQ(scalar("SELECT txt FROM t WHERE id = 5"), "after");
    EXPECT_EQ(table->rows_taken(), 5u);
}

TEST_F(SqlTableRows, LongValuesGoAsTheirOwnBytesThroughThePreparedStatement)
{
    auto table = open_table("CREATE TABLE t (id INT, txt LONGTEXT, bin LONGBLOB)");
    std::wstring text;
    for (size_t i = 0; text.size() < 1500000; ++i)
        text += i % 3 == 0 ? L"\u20ac" : (i % 3 == 1 ? L"\U0001F600" : L"a\u00e9'\\");
    std::vector<unsigned char> bytes(1300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 % 256);
    table->append_record(make_record({{L"id", 1}, {L"txt", text}, {L"bin", bytes}}));
    // A row over 1,000,000 whose fields are each under 1 MiB: the same
    // statement with no placeholder.
    const std::wstring half(600000, L'z');
    table->append_record(make_record({{L"id", 2}, {L"txt", half}, {L"bin", half}}));
    const auto rows = look().rows("SELECT id, txt, bin FROM t ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], utf8(text));
    EXPECT_EQ(rows[0][2], std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(rows[1][1], utf8(half));
    EXPECT_EQ(rows[1][2], utf8(half));
}

TEST_F(SqlTableRows, ValuesArriveWholeWhateverTheirCharacters)
{
    auto table = open_table("CREATE TABLE t (id INT, txt TEXT, bin BLOB)");
    // (A cell's text ends at its first NUL; binary values keep theirs.)
    const std::wstring nasty = L"a'b\\c\"d\r\n\x1a\t\U0001F600 end";
    const std::vector<unsigned char> bytes = {0, 1, 0x27, 0x5c, 0xff, 0};
    table->append_record(make_record({{L"id", 1}, {L"txt", nasty}, {L"bin", bytes}}));
    table->flush();
    const auto rows = look().rows("SELECT txt, bin FROM t");
    EXPECT_EQ(rows.at(0).at(0), utf8(nasty));
    EXPECT_EQ(rows.at(0).at(1), std::string(bytes.begin(), bytes.end()));
}

TEST_F(SqlTableRows, ARowLargerThanTheServerTakesIsRefusedBeforeSending)
{
    auto table = open_table("CREATE TABLE t (id INT, txt LONGTEXT)");
    const uint32_t packet = server.engine.get_max_allowed_packet();
    ASSERT_GT(packet, 0u);
    table->append_record(make_record({{L"id", 1}, {L"txt", L"small"}}));
    try {
        table->append_record(make_record({{L"id", 2}, {L"txt", std::wstring(packet + 10, L'q')}}));
        FAIL() << "row over max_allowed_packet accepted";
    } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Row size exceeds 'max_allowed_packet': record #2 of the table 't' is not converted.");
        EXPECT_EQ(e.get_level(), 0);
    }
    EXPECT_EQ(count(), "1");
    EXPECT_EQ(table->row_count, 1);
}

// A record of none of the table's columns is refused; of a record with some
// of them, those are written, the others told of once, and the columns the
// record lacks take their defaults.
TEST_F(SqlTableRows, ARecordThatDoesNotFitTheTableIsRefused)
{
    auto table = open_table("CREATE TABLE t (id INT, txt TEXT)");
    try {
        table->append_record(make_record({{L"nope", 1}}));
        ADD_FAILURE() << "record written";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_NE(std::string(e.what()).find("does not conform to the destination table"), std::string::npos);
    }
    for (const auto& record : {make_record({{L"id", 1}, {L"other", L"x"}}),
                               make_record({{L"extra", 9}, {L"TXT", L"kept"}, {L"id", 3}})}) {
        try {
            table->append_record(record);
            ADD_FAILURE() << "field left out in silence";
        } catch (const sql_batch_report& e) {
            EXPECT_EQ(e.get_message().substr(0, 41), "The table 't' has no column for the field");
        }
    }
    table->append_record(make_record({{L"extra", 8}, {L"TXT", L"again"}, {L"id", 4}}));
    table->flush();
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(CONCAT(id, ':', IFNULL(txt, '-')) ORDER BY id) FROM t"),
              "1:-,3:kept,4:again");
}

// Another session's LOCK TABLES ... WRITE on the table an append opens.
// A fallback lets it go after a while, so that an append which waits
// unseen fails its test instead of hanging it.
class held_table {
public:
    // With a key, the row of that key is held (an insert not committed)
    // instead of the table.
    held_table(const std::string& database, const char* table, int key = 0) : holder(database), row(key != 0)
    {
        if (row) {
            holder.execute("START TRANSACTION");
            holder.execute(std::string("INSERT INTO ") + table + " (id) VALUES (" + std::to_string(key) + ")");
        } else {
            holder.execute(std::string("LOCK TABLES ") + table + " WRITE");
        }
        const std::string id = holder.rows("SELECT CONNECTION_ID()").at(0).at(0);
        fallback = std::thread([this, database, id] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(20), [this] { return ending; }))
                test_connection(database).execute("KILL " + id);
        });
    }
    ~held_table()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        done.notify_one();
        fallback.join();
    }
    held_table(const held_table&) = delete;
    held_table& operator=(const held_table&) = delete;
    void release()
    {
        if (!released)
            holder.execute(row ? "ROLLBACK" : "UNLOCK TABLES");
        released = true;
    }

private:
    test_connection holder;
    bool row;
    bool released = false;
    std::mutex mutex;
    std::condition_variable done;
    bool ending = false;
    std::thread fallback;
};

struct stopped {};

// An append waits for the hold, whether it meets the table's opening or a
// batch: told once it has waited a second, bounded, and ended by a stop.
TEST_F(SqlTableRows, AnAppendWaitsForAnotherSessionsHoldToldAndBounded)
{
    look().execute("CREATE TABLE t (id INT PRIMARY KEY)");
    look().execute("INSERT INTO t VALUES (1)");
    open();
    enum class ending { released, bound, stop };
    for (const bool at_open : {true, false}) {
        for (const ending how : {ending::released, ending::bound, ending::stop}) {
            SCOPED_TRACE(std::string(at_open ? "at the opening" : "at a batch") + ", " +
                         (how == ending::released ? "released" : how == ending::bound ? "past the bound" : "stopped"));
            look().execute("DELETE FROM t WHERE id > 1");
            std::unique_ptr<udb_recordset> opened;
            if (!at_open)
                opened = database->get_table(L"t", sql_table::open_to_append);
            held_table hold(db_owner->name(), "t");
            int told = 0;
            database->set_table_wait(
                2, [&](const std::wstring& table, const std::wstring&) { told += table == L"t" ? 1 : 100; },
                [&] {
                    if (how == ending::stop)
                        throw stopped{};
                    if (how == ending::released && told > 0)
                        hold.release();
                });
            try {
                if (at_open)
                    opened = database->get_table(L"t", sql_table::open_to_append);
                auto& table = static_cast<sql_table&>(*opened);
                table.append_record(make_record({{L"id", 2}}));
                table.append_record(make_record({{L"id", 3}}));
                table.flush();
                EXPECT_EQ(how, ending::released);
            } catch (const stopped&) {
                EXPECT_EQ(how, ending::stop);
            } catch (const tk_exception& e) {
                EXPECT_EQ(how, ending::bound) << e.what();
                EXPECT_EQ(e.get_level(), 0);
                EXPECT_EQ(e.get_message(), "The table '" + db_owner->name() +
                                               ".t' is held by another session, which still held it after 2 "
                                               "seconds: " +
                                               (at_open ? "nothing was written to it."
                                                        : "the rows from record #1 on were not written."));
            }
            // A stop ends the wait before it is told.
            EXPECT_EQ(told, how == ending::stop ? 0 : 1);
            opened.reset();
            hold.release();
            EXPECT_EQ(count(), how == ending::released ? "3" : "1");
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                             std::to_string(mysql_thread_id(database->get_connection())) +
                             " AND COMMAND = 'Query' AND INFO NOT LIKE 'SET%'"),
                      "0");
        }
    }
}

// Another transaction's row (an insert of a key the rows hold, not
// committed) is waited for as a table is, in a batch and when the rows go
// one by one after a refusal: told once it has waited a second, bounded.
TEST_F(SqlTableRows, AnAppendWaitsForARowAnotherTransactionHolds)
{
    look().execute("CREATE TABLE t (id INT PRIMARY KEY, txt VARCHAR(10)) ENGINE=InnoDB");
    look().execute("CREATE TRIGGER refuse BEFORE INSERT ON t FOR EACH ROW IF NEW.txt = 'bad' THEN "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused row'; END IF");
    open();
    for (const bool one_by_one : {false, true}) {
        for (const bool released : {true, false}) {
            SCOPED_TRACE(std::string(one_by_one ? "row by row, " : "in a batch, ") +
                         (released ? "released" : "past the bound"));
            look().execute("DELETE FROM t");
            std::unique_ptr<udb_recordset> opened = database->get_table(L"t", sql_table::open_to_append);
            held_table hold(db_owner->name(), "t", 3);
            int told = 0;
            database->set_table_wait(2, [&](const std::wstring& table, const std::wstring&) { told += table == L"t" ? 1 : 100; },
                                     [&] {
                                         if (released)
                                             hold.release();
                                     });
            auto& table = static_cast<sql_table&>(*opened);
            // A refused first row sends the others one by one.
            if (one_by_one)
                table.append_record(make_record({{L"id", 2}, {L"txt", L"bad"}}));
            table.append_record(make_record({{L"id", 3}, {L"txt", L"ok"}}));
            std::string said;
            try {
                table.flush();
            } catch (const tk_exception& e) {
                said = e.get_message();
            }
            const std::string record = one_by_one ? "2" : "1";
            if (released)
                EXPECT_EQ(said, one_by_one ? "1 of 2 rows were refused by the server:\nrecord #1: refused row" : "");
            else
                EXPECT_EQ(said, "The table '" + db_owner->name() +
                                    ".t' is held by another session, which still held it after 2 "
                                    "seconds: the rows from record #" + record +
                                    " on were not written.");
            EXPECT_EQ(told, 1);
            opened.reset();
            hold.release();
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM t WHERE id = 3"), released ? "1" : "0");
        }
    }
}

// The statements this connection sent of one kind (Com_insert...).
std::string statements_sent(sql_database& database, const char* kind)
{
    const std::unique_ptr<udb_recordset> rows =
        database.query(L"SHOW SESSION STATUS LIKE '" + std::wstring(kind, kind + std::strlen(kind)) + L"'");
    return rows->get_item()->at(1)->to_string();
}

// A merge into a table that holds some of the keys: the rows whose key is
// there are counted and change nothing, every other row goes in, and the
// rows go in batches, not a statement each; the later batches of the
// table too.
TEST_F(SqlTableRows, KeysAlreadyThereAreCountedAndTheOtherRowsGoInBatches)
{
    look().execute("CREATE TABLE t (id INT PRIMARY KEY, n INT)");
    look().execute("INSERT INTO t WITH RECURSIVE k(i) AS (SELECT 100 UNION ALL SELECT i + 100 FROM k WHERE i < 3000) "
                   "SELECT i, 0 FROM k");
    open();
    auto table = std::unique_ptr<sql_table>(
        static_cast<sql_table*>(database->get_table(L"t", sql_table::open_to_append).release()));
    const long long before = std::stoll(statements_sent(*database, "Com_insert"));
    for (int i = 1; i <= 3000; ++i)
        table->append_record(make_record({{L"id", i}, {L"n", 1}}));
    table->flush();
    // The gathered statement, refused at its first duplicate, and the same
    // rows again.
    EXPECT_EQ(std::stoll(statements_sent(*database, "Com_insert")) - before, 2);
    EXPECT_EQ(table->rows_taken(), 2970u);
    sql_table::skipped_rows skipped = table->take_duplicates();
    EXPECT_EQ(skipped.count, 30u);
    EXPECT_NE(skipped.first.find("Duplicate entry '100'"), std::string::npos) << skipped.first;
    EXPECT_EQ(scalar("SELECT CONCAT(COUNT(*), ' ', SUM(n)) FROM t"), "3000 2970");
    for (int i = 2995; i <= 3005; ++i)
        table->append_record(make_record({{L"id", i}, {L"n", 2}}));
    table->flush();
    EXPECT_EQ(std::stoll(statements_sent(*database, "Com_insert")) - before, 3);
    EXPECT_EQ(table->rows_taken(), 2975u);
    skipped = table->take_duplicates();
    EXPECT_EQ(skipped.count, 6u);
    EXPECT_EQ(scalar("SELECT CONCAT(COUNT(*), ' ', SUM(n)) FROM t"), "3005 2980");
}

// Another session drops a column under the copy: the table's copy ends with
// one failure, not a refusal of each row.
TEST_F(SqlTableRows, AColumnDroppedUnderTheCopyEndsIt)
{
    auto table = open_table("CREATE TABLE t (id INT, txt VARCHAR(10))");
    table->append_record(make_record({{L"id", 1}, {L"txt", L"a"}}));
    table->flush();
    for (int i = 2; i <= 100; ++i)
        table->append_record(make_record({{L"id", i}, {L"txt", L"a"}}));
    look().execute("ALTER TABLE t DROP COLUMN txt");
    try {
        table->flush();
        FAIL() << "the lost rows were not reported";
    } catch (const sql_exception& e) {
        FAIL() << "reported as a refusal of single rows: " << e.what();
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 0);
        EXPECT_NE(e.get_message().find("another session changed the table's columns while it was written; the rows "
                                       "from record #2 on were not written."),
                  std::string::npos)
            << e.get_message();
    }
    EXPECT_EQ(table->rows_taken(), 1u);
    EXPECT_EQ(count(), "1");
}

// The server ends the statement of a batch (KILL QUERY): the table holds
// what a failed statement leaves, none of its rows in a table with
// transactions and the leading ones in another, and that is what is counted.
TEST_F(SqlTableRows, AStatementTheServerEndedCountsWhatTheTableKept)
{
    for (const char* engine : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(engine);
        look().execute("DROP TABLE IF EXISTS t");
        auto table = open_table(std::string("CREATE TABLE t (id INT, n INT) ENGINE=") + engine);
        look().execute("CREATE TRIGGER slow BEFORE INSERT ON t FOR EACH ROW SET NEW.n = SLEEP(0.2)");
        for (int i = 1; i <= 100; ++i)
            table->append_record(make_record({{L"id", i}}));
        const std::string id = std::to_string(mysql_thread_id(database->get_connection()));
        std::thread killer([&] {
            test_connection admin(db_owner->name());
            for (int i = 0; i < 1000; ++i) {
                // Some of its rows are in by then: a row takes 0.2 s.
                if (admin.rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                               " AND INFO LIKE 'INSERT%' AND TIME_MS >= 1000")[0][0] == "1") {
                    admin.execute("KILL QUERY " + id);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        try {
            table->flush();
            ADD_FAILURE() << "the ended statement was not reported";
        } catch (const sql_connection_lost& e) {
            EXPECT_TRUE(e.statement_ended());
        }
        killer.join();
        EXPECT_FALSE(table->rows_taken_unsure());
        EXPECT_EQ(std::to_string(table->rows_taken()), count());
        if (engine[0] == 'I')
            EXPECT_EQ(count(), "0");
        else
            EXPECT_NE(count(), "0");
    }
}

} // namespace

namespace {

// How a refusal comes about: the statements that make the server raise it,
// and whether another session holds the row of id 60 meanwhile.
struct refusal_case {
    const char* what;
    std::vector<std::string> setup;
    bool hold_row;
    bool ends_table;
    const char* text;
};

} // namespace

// A refusal that is not about the row's own values would meet every further
// row: the table's copy ends at once with it, the rows from the refused
// batch on named, instead of each row being tried and refused alone (and
// the rest of the table taken for whole). A refusal of one row's values is
// that row's, and the other rows go in. Refusals only a cluster raises are
// raised here by a trigger, as the node would.
TEST_F(SqlTableRows, ARefusalNotAboutTheRowEndsTheTableAtOnce)
{
    const auto raised = [](const char* state, int number, const char* message) {
        return std::string("CREATE TRIGGER raise BEFORE INSERT ON t FOR EACH ROW IF NEW.id >= 50 THEN SIGNAL "
                           "SQLSTATE '") + state + "' SET MYSQL_ERRNO = " + std::to_string(number) +
               ", MESSAGE_TEXT = '" + message + "'; END IF";
    };
    const refusal_case cases[] = {
        {"a cluster node without its primary component",
         {raised("08S01", 1047, "WSREP has not yet prepared node for application use")}, false, true,
         "WSREP has not yet prepared node for application use"},
        {"a deadlock, or a cluster's conflict",
         {raised("40001", 1213, "Deadlock found when trying to get lock; try restarting transaction")}, false, true,
         "Deadlock found"},
        {"another session's row lock held past the wait", {"SET SESSION innodb_lock_wait_timeout = 1"}, true, true,
         "Lock wait timeout exceeded"},
        {"a trigger's refusal of the row",
         {"CREATE TRIGGER raise BEFORE INSERT ON t FOR EACH ROW IF NEW.id = 60 THEN SIGNAL SQLSTATE '45000' SET "
          "MESSAGE_TEXT = 'not this one'; END IF"},
         false, false, "record #60: not this one"},
        {"a CHECK constraint", {"ALTER TABLE t ADD CONSTRAINT not60 CHECK (n <> 60)"}, false, false,
         "record #60: CONSTRAINT `not60` failed"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        look().execute("DROP TABLE IF EXISTS t");
        auto table = open_table("CREATE TABLE t (id INT PRIMARY KEY, n INT) ENGINE=InnoDB");
        for (const std::string& statement : c.setup) {
            if (statement.starts_with("SET"))
                database->query_append(statement);
            else
                look().execute(statement);
        }
        for (int i = 1; i <= 10; ++i)
            table->append_record(make_record({{L"id", i}, {L"n", i}}));
        table->flush();
        std::optional<test_connection> holder;
        if (c.hold_row) {
            holder.emplace(db_owner->name());
            holder->execute("START TRANSACTION");
            holder->execute("INSERT INTO t VALUES (60, 0)");
        }
        for (int i = 11; i <= 100; ++i)
            table->append_record(make_record({{L"id", i}, {L"n", i}}));
        const long long before = std::stoll(statements_sent(*database, "Com_insert"));
        try {
            table->flush();
            ADD_FAILURE() << "nothing was reported";
        } catch (const sql_batch_report& e) {
            EXPECT_FALSE(c.ends_table) << "refused row by row: " << e.get_message();
            EXPECT_NE(e.get_message().find(std::string("1 of 90 rows were refused by the server:\n") + c.text),
                      std::string::npos)
                << e.get_message();
        } catch (const tk_exception& e) {
            EXPECT_TRUE(c.ends_table) << e.get_message();
            EXPECT_EQ(e.get_level(), 0);
            EXPECT_NE(e.get_message().find(c.text), std::string::npos) << e.get_message();
            EXPECT_NE(e.get_message().find("the rows from record #11 on were not written."), std::string::npos)
                << e.get_message();
        }
        holder.reset();
        // The one statement of the batch, or that and a statement a row.
        EXPECT_EQ(std::stoll(statements_sent(*database, "Com_insert")) - before, c.ends_table ? 1 : 91);
        EXPECT_EQ(count(), c.ends_table ? "10" : "99");
        EXPECT_EQ(std::to_string(table->rows_taken()), count());
        database->query_append("SET SESSION innodb_lock_wait_timeout = DEFAULT");
    }
}

// A statement the server refuses is told with the warnings that say why.
TEST_F(SqlTableRows, ARefusedStatementIsToldWithTheServersReasons)
{
    look().execute("CREATE TABLE p (y INT)");
    try {
        database->query_append("CREATE TABLE c (x INT, FOREIGN KEY (x) REFERENCES p (y))");
        FAIL() << "the server took a key without an index";
    } catch (const sql_exception& e) {
        EXPECT_EQ(e.get_code() & 0xFFFF, 1005u);
        EXPECT_NE(e.get_message().find("Can't create table"), std::string::npos) << e.get_message();
        EXPECT_NE(e.get_message().find("\nWarning 150: Create  table"), std::string::npos) << e.get_message();
        EXPECT_NE(e.get_message().find("There is no index in the referenced table"), std::string::npos)
            << e.get_message();
        EXPECT_EQ(e.get_message().find("Error 1005"), std::string::npos) << e.get_message();
    }
}
