// One existing server table opened for writing. Opening reads its structure
// (columns with their defaults, indexes, foreign keys) without reading its
// rows. Records are appended in one of two ways:
//   fast: rows gathered into one multi-row INSERT (REPLACE with the
//         database's mode bit 0x100), sent before it would pass 1,000,000
//         bytes (or the server's max_allowed_packet, when smaller) and when
//         a record brings another number of fields;
//   slow: one INSERT (or REPLACE) a row, once any row was over 1,000,000
//         bytes: the engine then leaves fast mode for the rest of the run.
//         Values over 1 MiB go as long data of a prepared statement, checked
//         and sent again as a short value would be. Each row is refused,
//         skipped or waited for as a row of a refused batch sent again is.
// A gathered statement goes without waiting for the server's answer, which
// is taken before the next one is sent: the server stores one batch while
// the next is built. A gathered statement that meets a key already in the
// table goes again, and every later one goes, with a change of nothing for
// such a row (ON DUPLICATE KEY UPDATE), so a merge into a table that holds
// some of the keys goes at the pace of a first load; the rows skipped are
// counted from the server's answer. That is done only where nothing tells
// it from skipping: a table with transactions and without triggers, into
// which the user may change rows. A gathered statement that the server
// refuses otherwise is sent again row by row (after the rows a table
// without transactions kept of it), so only the rows the server itself
// refuses are lost; they are reported together, by the append or the
// flush that took the answer. A row
// refused for one value (truncated, out of range, a bad date, NULL in a NOT
// NULL column) is sent again with IGNORE and goes in with the server's
// nearest value: the values the server changed are reported too, once per
// statement with their records. A full table, a privilege missing or the
// table gone or its columns changed by another session ends the copy,
// naming the first record not written, and so does any refusal that is not
// of the row's own values (sql_bearing_of): the server not ready or
// read-only, a lock wait or deadlock. Another session's hold on a table
// opened to append to (LOCK TABLES, an open transaction) is waited for as
// the database's set_table_wait says. A row
// whose statement would pass the server's max_allowed_packet is refused
// before it is sent: the server would close the connection on it. A lost
// connection raises sql_connection_lost at once. The last gathered statement goes with flush(), which the run
// calls; the destructor sends what is still pending and only logs a failure.
#pragma once

#include "SQL/sql_db.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_recs.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class udb_validator;
struct t_ftd;

// The report of rows refused and values changed by the server: a level-0
// failure that names its records itself.
class sql_batch_report : public sql_exception {
public:
    using sql_exception::sql_exception;
};

// The destination names of a record's fields, made as table creation makes
// column names, so a column finds the field it was made from.
class sql_field_finder {
public:
    explicit sql_field_finder(const udb_record& record);
    ~sql_field_finder();
    // The destination name of the record's field at position.
    const std::wstring& get_name(size_t position) const { return names[position]; }

private:
    std::unique_ptr<udb_validator> validator;
    std::vector<std::wstring> names;
};

// Gives each name still without a column (-1 in column_of) a column that no
// name took yet (taken): the column of exactly that name first, then one the
// server holds equal to it. An empty name takes none.
void sql_take_columns(const udb_schema& columns, const std::vector<std::wstring>& names, std::vector<int>& column_of,
                      std::vector<bool>& taken);

class sql_table : public sql_recordset {
public:
    static constexpr uint32_t max_buffer_size = 1000000;
    static constexpr uint32_t long_field_size = 0x100000;
    // The open mode of a table that was there before the run, to append to.
    static constexpr uint32_t open_to_append = 8;

    sql_table(sql_database* database, const std::wstring& name, udb_relationships* relationships, uint32_t mode);
    ~sql_table() override;

    void append_record(const udb_record& record) override;
    const t_ftd* column_for(const udb_record& record, size_t position) override;
    // Makes a text column (CHAR, VARCHAR or a TEXT type) too narrow for the
    // value the next record brings the smallest TEXT type that holds it,
    // keeping everything else of its definition. Returns the characters
    // the column now surely takes; the most there are for a column of
    // another type, which is never widened.
    uint32_t widen_for(const t_ftd& column, const udb_field& value);
    // The table's rows go in within a transaction the caller holds open
    // (sql_database::begin_refill): no statement of the table's commits it,
    // and a column too narrow for a value ends the copy instead of being
    // widened (an ALTER would commit the transaction).
    void hold_in_transaction() { within_transaction = true; }
    // Sends the gathered rows. Rows the server refuses raise one
    // sql_exception (level 0) that names each of them.
    void flush();

    static uint32_t get_max_buffer_size() { return max_buffer_size; }

    // Rows not written because their key was already in the table (the
    // server's 1062), counted since the last call.
    struct skipped_rows {
        uint64_t count = 0;
        std::string first;  // the server's text for the first of them
    };
    skipped_rows take_duplicates();
    // What the server noted on the table's statements that is not about a
    // value (a statement unsafe for its binary log, a cluster's word on the
    // table), and the run's word on a table a cluster does not replicate:
    // each text once, with how many times it was said (0 for the run's own
    // word), since the last call.
    struct server_note {
        std::string text;
        uint64_t count = 0;
    };
    std::vector<server_note> take_notes();
    // The rows this table object put into the table, as the server's
    // answers tell: the rows of a statement that failed are counted as the
    // server kept them.
    uint64_t rows_taken() const { return taken; }
    // The server may have taken more: the answer to a statement was lost.
    bool rows_taken_unsure() const { return taken_unsure; }
    // The copy ended early: the gathered rows are sent as the destructor
    // would send them, a failure only logged, so that rows_taken counts
    // what the server kept. Never throws.
    void finish_quietly() noexcept;

    // Changing and deleting existing rows, chosen by the table's key, by a
    // key text (as get_key and get_filter_subquery describe it) or by every
    // field of a record. Each sends one statement. An operation that cannot
    // name its rows safely (no key, a key field missing or NULL) sends
    // nothing and logs why; a statement the server refuses, or a key text
    // that names no column, is logged and raised.
    using udb_recordset::update2;
    void update2(const udb_record& record, const std::wstring& key);
    void update1(const udb_record& record) override;
    void delete_key(const std::wstring& key) override;
    void delete_key(const udb_record& record) override;

private:
    // A report names at most this many refused rows, and of the values
    // changed by one statement at most changed_values_listed.
    static constexpr size_t listed_per_report = 20;
    static constexpr size_t changed_values_listed = 5;
    // The server's refusal (or, under IGNORE, warning) of a row whose key
    // is already in the table.
    static constexpr unsigned duplicate_key = 1062;

    // How the fields of records with these names go to the table's columns.
    struct column_match {
        std::vector<std::wstring> field_names;
        std::vector<std::pair<size_t, const t_ftd*>> pairs;  // record field, column
        std::vector<const sql_value_check*> checks;          // of each pair's column
        std::string fast_columns;                            // head, table, "(", columns
        std::string slow_columns;
        std::string merge_tail;  // a change of nothing for a row whose key is there
    };
    struct pending_row {
        size_t offset;  // of its "(" in its statement
        size_t length;
        int64_t number;
    };
    // A NULL sent for a NOT NULL column, in the rows' and columns' order.
    struct null_value {
        size_t row;  // in its batch
        const t_ftd* column;
    };
    // One gathered statement and where its rows stand in it.
    struct batch {
        std::string text;
        size_t head = 0;  // head and column list with ")"
        std::vector<pending_row> rows;
        // Into a table without transactions, which stores the column's
        // implicit value and names no row in its warning.
        std::vector<null_value> nulls;
        std::string merge_tail;  // of the batch's columns
        bool merged = false;     // sent with its merge tail
    };
    // The rows of a batch from `first` on as one statement, with the merge
    // tail when merged.
    static std::string statement_of(const batch& rows, size_t first, bool merged);
    // What the answers to statements brought that the user must hear of:
    // rows the server refused and values it changed (its warnings), to be
    // reported as one failure.
    struct batch_report {
        size_t refused = 0;
        size_t total = 0;
        uint32_t first_code = 0;
        std::string refused_rows;
        uint64_t changed = 0;
        uint32_t changed_code = 0;
        size_t changed_listed = 0;
        std::string changed_values;
        bool any() const { return refused != 0 || changed != 0; }
        std::string message() const;
        // One sql_batch_report naming the rows and values, then the given
        // failure's text.
        [[noreturn]] void raise(const std::string& then = std::string()) const;
    };

    void initialize(uint32_t mode);
    void read_columns();
    // The check of what the column holds, from its definition where the
    // result's description lacks what it needs.
    void check_as_defined(const t_ftd& column, const std::wstring& type, bool not_null,
                          const std::wstring& collation);
    bool explicit_timestamp_defaults();
    void read_indexes();
    void read_foreign_keys();
    // The table's CREATE TABLE as the server shows it.
    std::string create_statement() const;

    // The column each field of the record goes to (its position in the
    // schema), -1 for a field no column takes. A field takes the column of
    // its own name (exactly, else as the server compares names) before any
    // field is renamed as table creation renames it.
    std::vector<int> columns_of_fields(const udb_record& record) const;
    const column_match& match(const udb_record& record);
    // Fields of the record that no column of the table takes, not told of
    // yet: left_out receives the report that names them.
    void note_left_out(const udb_record& record, const column_match& matched);
    // The end of the table's copy at a refusal every further row would meet
    // (the table gone, a privilege missing): not a server error of one row,
    // so the copy does not go on.
    tk_exception rows_not_written(const std::string& failure, int64_t first) const;
    // The same for a refusal met by a sent statement: the rows gathered
    // after it are not sent either.
    tk_exception rows_after_not_written(const std::string& failure, int64_t first);
    // A refusal every further row would meet.
    static bool ends_copy(unsigned error_number);
    // The server's text for such a refusal, with what it means for the copy.
    static std::string copy_end_text(const std::string& message, unsigned error_number);
    uint64_t count_rows() const;
    // Whether the table's engine takes back a statement that failed; for
    // one that does not, its rows when opened.
    void note_engine();
    // The leading rows of a failed statement (the batch's rows from first
    // on) that the table kept.
    size_t rows_kept(const batch& failed, size_t first = 0);
    // The refusal of the record in hand, longer than max_allowed_packet.
    sql_exception packet_refusal() const;
    // The literals of a record's values, joined by ", ", into values (whose
    // storage is kept from row to row).
    // The values the columns hold only changed without the server's word
    // (a fraction for an integer column, a fraction of a second beyond a
    // TIME's digits) are reported as the server's changes are.
    void values_of(std::string& values, const udb_record& record, const column_match& match, bool prepared,
                   std::vector<const udb_field*>* long_fields);
    // A value that goes as long data is checked as its literal would be.
    void check_long_value(const udb_field& field, const t_ftd& column, const sql_value_check& check);
    void note_changed(std::string_view literal, const t_ftd& column, const sql_value_check& check);
    void note_rounded(batch_report& report);
    // The values of a batch its columns rounded, into the report of its
    // answer.
    static void add_rounded(batch_report& rounded, batch_report& report);
    void fast_append(const udb_record& record, batch_report& report);
    void slow_append(const udb_record& record, batch_report& report);
    // Takes the answer to the batch sent before, then sends the gathered one.
    void send_gathered(batch_report& report);
    void complete_sent(batch_report& report);
    // Sends a statement of the batch's rows at once, waiting for another
    // session's hold on a table opened to append to; the refusal, if any,
    // else what the answer told.
    // Runs `attempt` (statements of the rows from record #first), waiting
    // for another session's hold on the table or a row as the database
    // says, on a table opened to append to.
    void waiting_for_rows(int64_t first, const std::function<void()>& attempt);
    std::optional<sql_engine::async_failure> send_now(const std::string& statement, int64_t first,
                                                      uint64_t& affected, sql_engine::warnings& warnings);
    // Counts the rows of a statement the server took (the batch's rows from
    // first on): under its merge tail the rows it did not insert are
    // duplicates.
    void note_taken(const batch& rows, size_t first, bool merged, uint64_t affected,
                    const sql_engine::warnings& warnings, batch_report& report,
                    const std::string& duplicate = std::string());
    // After a duplicate key refused a batch: its rows from first on go as one
    // statement with the merge tail, and so do the later batches. False
    // when that cannot be done or the server refused it too (failure then
    // holds the refusal, first the first row not kept).
    bool merge_rest(const batch& rows, size_t& first, sql_engine::async_failure& failure, batch_report& report);
    // Whether rows with a key already there may go with the merge tail.
    bool may_merge();
    void note_duplicates(uint64_t count, const std::string& text);
    void note_server(const sql_engine::warning& w);
    // A lost connection: the server may have stored the statement it was
    // answering.
    void note_lost(const sql_connection_lost& e);
    void retry_rows(const batch& rows, size_t first, const std::string& failure, batch_report& report);
    // How a row's statement goes (as text, or prepared with its long data),
    // giving the rows it affected.
    using statement_sender = std::function<uint64_t(const std::string&)>;
    statement_sender plain_statement();
    // The row a value refused sent again with IGNORE, so it goes in with the
    // server's nearest value, reported as changed; false when the server
    // skipped it even so.
    bool insert_changed(const std::string& head, const std::string& values, const pending_row& row,
                        batch_report& report, const statement_sender& send);
    static void refuse_row(const pending_row& row, const sql_exception& e, batch_report& report);
    // Sends one row (head, then its values) alone, waiting for another
    // session's hold on the table: a key already there is counted as
    // skipped, a value refused goes in changed, any other refusal of the row
    // is reported with its record, one every further row would meet ends the
    // copy. True when the row is in the table.
    bool send_row(const std::string& head, const std::string& values, const pending_row& row, batch_report& report,
                  const statement_sender& send);
    // The warnings of a statement holding these rows: duplicate keys are
    // counted, a warning about a value is a value the server changed, any
    // other is a note.
    // A NULL the server made a NOT NULL column's implicit value in a
    // statement of several rows is named by the nulls the batch sent (from
    // its row first on).
    void note_warnings(const sql_engine::warnings& warnings, const pending_row* rows, size_t count,
                       batch_report& report, const std::vector<null_value>* nulls = nullptr, size_t first = 0);
    // The row (counted from 1 from the batch's row first) of the next NULL
    // the batch sent for the column the warning names ("Column 'v' cannot
    // be null"), from the one at next on; 0 when none is.
    static size_t null_row(const std::string& warning, const std::vector<null_value>& nulls, size_t first,
                           size_t& next);
    uint32_t gather_limit();
    std::string name_text(const std::wstring& identifier, bool always_quoted) const;

    // A field of a record as "column=value", for a column the table holds.
    struct field_term {
        const udb_field* field;
        const t_ftd* column;
        std::string text;
        bool is_null;
    };
    std::vector<field_term> field_terms(const udb_record& record) const;
    std::string update_head() const;
    std::string key_condition(const std::wstring& key) const;
    // Sends a changing statement; a failure is logged with what, then raised.
    void send_change(const std::string& statement, const char* what, int level);

    uint32_t cached_rec_size = 0;
    int64_t record_number = 0;  // of the record in hand, counting those that failed
    skipped_rows duplicates;
    std::vector<server_note> notes;
    bool transactional = true;
    // Opened to append to a table that was there: its statements give up at
    // once on another session's hold and wait as the database says.
    bool waits = false;
    // The waits of rows sent one a statement, set at the first of them.
    std::optional<sql_database::quick_waits> row_waits;
    bool within_transaction = false;  // hold_in_transaction
    bool merging = false;            // batches go with their merge tail
    std::optional<bool> mergeable;   // asked at the first duplicate
    std::optional<bool> explicit_defaults;  // the server's explicit_defaults_for_timestamp, once asked
    uint64_t rows_at_open = 0;  // known only where not transactional
    uint64_t taken = 0;
    bool taken_unsure = false;
    bool lost_counted = false;  // the rows of a statement the server ended are counted
    batch pending;  // being gathered
    batch sent;     // sent, its answer not taken yet
    std::string row_values;  // the literals of the row being gathered
    std::vector<const t_ftd*> row_nulls;  // its NOT NULL columns given NULL (a table without transactions)
    std::string rounded;     // the row's values its columns change: "1.5 for 'n' (INT)", joined by ", "
    uint64_t rounded_count = 0;
    batch_report pending_rounded;  // the values the gathered rows' columns round
    batch_report sent_rounded;     // the same for the batch sent
    bool awaiting_answer = false;
    uint32_t limit = 0;
    std::unique_ptr<column_match> last_match;
    std::set<std::wstring> left_out_told;
    std::string left_out;
};
