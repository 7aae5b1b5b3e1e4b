// The recordset of one table of a dump: every appended record becomes INSERT
// text. While the engine's fast-insert flag is on, rows gather into one
// multi-row statement that is written once it is longer than 1,000,000 bytes
// (and when the recordset goes, so delete it when the table is done); a row
// over 1,000,000 bytes turns the flag off for the rest of the run, and rows
// then go one statement each. Values over 1 MiB are streamed into the file in
// pieces instead of being copied into a statement.
#pragma once

#include "SQL/sql_hold.hpp"
#include "SQL/sql_util.hpp"
#include "UDB/udb_recs.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class dmp_database;
class dmp_out;

class dmp_recordset : public udb_recordset {
public:
    dmp_recordset(dmp_out& out, dmp_database* db, const std::wstring& name, const udb_schema& schema);
    // Writes the pending statement.
    ~dmp_recordset() override;

    void append_record(const udb_record& record) override;
    // The values written as a loading server stores them, changed, since
    // the last call: one level-0 sql_batch_report naming their records, as
    // a server's changes are reported. Nothing when there were none.
    void flush();
    // The rows the dump holds of this recordset: those not refused.
    uint64_t rows_written() const { return rows; }

    static constexpr int64_t row_limit = 1000000;          // bytes of a row or a pending statement
    static constexpr uint32_t max_field_size = 1048576;    // larger values are streamed

private:
    // The fields of one row in statement order, with the columns they go to.
    struct row_values {
        std::vector<const udb_field*> fields;
        std::vector<const t_ftd*> columns;
        std::vector<const sql_type_text*> types;  // each column's checked type (user_type), or null
        std::vector<const sql_value_check*> checks;  // what each column holds only changed, or null
    };

    // A row the loading server refuses in strict mode (a value too long for
    // or outside a column type the user gave) is a level-0 failure naming
    // the record; it is not written.
    void check_user_types(const row_values& row) const;
    // A text with characters its column's character set lacks goes as a
    // server stores it ('?' in their place, sql_fit_char_set), so the dump
    // loads into a strict server too, and is counted for flush.
    void fit_char_sets(row_values& row);
    void fast_append(const udb_record& record);
    void slow_append(const udb_record& record);
    void begin_batch(const udb_record& record);
    const row_values& match_batch(const udb_record& record);
    row_values match_by_schema(const udb_record& record, std::string& column_list) const;
    row_values match_by_record(const udb_record& record, std::string& column_list) const;
    // Appends the literals of a row that streams nothing to text.
    void append_literals(std::string& text, const row_values& row);
    // A literal its column holds only changed (a fraction in an integer
    // column, more digits of a second than a TIME's; check.changes) is
    // written as it is and counted for flush, as a server's changes are
    // reported.
    void note_changed(std::string_view literal, const t_ftd& column, const sql_value_check& check);
    // Writes head and the values up to the last streamed one into the file,
    // and returns the text of the values after it.
    std::string write_streamed(const std::string& head, const row_values& row);
    void flush_pending();
    // Rows written while another table is locked would fail to load: the
    // lock is closed first. (The table's own lock stays.)
    void release_other_lock();
    std::string identifier(const std::wstring& name) const;
    // The type the user gave the column, read when the recordset was made;
    // null for a type the run chose or one whose values are not checked.
    const sql_type_text* user_type(const t_ftd* column) const;
    const sql_value_check* value_check(const t_ftd* column) const;

    dmp_out& out;
    dmp_database* db;
    std::string append_buffer;  // the pending statement, without its ";"
    udb_schema batch_schema;    // the columns of the pending statement
    std::vector<std::wstring> batch_sources;  // their source names
    std::string batch_head;     // "INSERT INTO t(columns)"
    std::vector<std::wstring> batch_record_names;  // the fields of the record batch_head was made for
    row_values batch_row;       // batch_schema's columns and types, the fields of the row being gathered
    // Each column of a type the user gave whose values a server may refuse,
    // its type read once: a value's check reads no type text, and a value
    // of any other column is not checked.
    std::map<const t_ftd*, sql_type_text> user_types;
    // The text columns whose character set lacks characters (latin1, ascii,
    // utf8mb3), with that set; the values fit to it, for the row in hand.
    std::map<const t_ftd*, std::wstring> limited_sets;
    // The columns of a type that holds some values only changed, with the
    // check of each, read once.
    std::map<const t_ftd*, sql_value_check> value_checks;
    std::vector<std::unique_ptr<udb_field>> fitted;
    uint64_t changed = 0;
    size_t changed_listed = 0;
    std::string changed_values;
    uint64_t changed_by_type = 0;  // values their column's type changes
    std::string changed_by_type_values;
    int64_t record_number = 0;
    uint64_t rows = 0;
};
