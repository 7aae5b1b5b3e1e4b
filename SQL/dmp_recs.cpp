/*
 * Writes a table's rows into a dump as INSERT statements. In fast-insert mode, append_record
 * gathers rows into one multi-row INSERT held in append_buffer and writes it through flush_pending
 * once it passes row_limit. A row larger than row_limit turns fast mode off, and from then on each
 * row goes alone through slow_append, which streams text or binary values above max_field_size in
 * pieces. The constructor prepares per-column rules (strictly checked declared types, value checks
 * and limited character sets) that are applied to each row; changed values are counted until flush
 * reports them by throwing. The destructor writes any rows still buffered.
 */
#include "SQL/dmp_recs.hpp"

#include "SQL/sql_dump.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_hold.hpp"
#include "SQL/sql_init.hpp"
#include "SQL/sql_tab.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_vali.hpp"
#include "platform/ole/pl_ole.hpp"
#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <algorithm>

namespace {

// A report of values the dump writes changed names at most this many.
constexpr size_t values_listed = 5;

// Thrown by match_batch when a later row lacks a field that the batch's first row had.
const char generic_error[] =
    "Generic error occurred while migrating the data.\n"
    "Please send the log file of the run to the product's support team.";
// Thrown by the slow path when a record and the table's columns cannot be matched by name.
const char structure_error[] =
    "The structure of data source does not conform to the destination table. "
    "See 'Troubleshooting' in the product documentation.";

// A streamed value goes to the file in pieces of this many bytes or
// characters, so memory stays bounded whatever its size.
constexpr uint32_t piece_size = 0x20000;

// The type the value is stored as, which the pieces are read from (a back
// end may report another type for its fields).
VARTYPE stored_type(const udb_field& field)
{
    // The qualified call uses ole_variant's own type rather than any get_type that udb_field
    // itself declares.
    return field.ole_variant::get_type();
}

bool is_binary_value(const udb_field& field)
{
    const VARTYPE vt = stored_type(field);
    return vt == ole_vt_bytes || vt == VT_BLOB;
}

// Only text and binary values grow beyond 1 MiB; a null value keeps its
// column's declared size and goes as NULL like any other.
bool is_streamed(const udb_field& field)
{
    const VARTYPE vt = stored_type(field);
    // A text value of size above max_field_size is streamed; a number of the same reported size is
    // not, because only text and binary types qualify.
    return (vt == VT_BSTR || is_binary_value(field)) && field.get_size() > dmp_recordset::max_field_size;
}

bool has_streamed(const std::vector<const udb_field*>& fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const udb_field* f) { return is_streamed(*f); });
}

// Binary values as a hexadecimal literal, text as an escaped string, so a
// large value reloads byte for byte like a small one.
void stream_value(dmp_out& out, const udb_field& field)
{
    const bool binary = is_binary_value(field);
    tk_logger::log(1, "is_binary=%d", binary ? 1 : 0);
    if (binary) {
        // get_at fills two hexadecimal characters per byte read, so a full piece needs at least
        // twice piece_size characters.
        std::string hex(2 * piece_size + 1, '\0');
        out.write("0x");
        // The position advances by piece_size each time, and the loop ends at the first read that
        // yields no bytes.
        for (uint32_t position = 0;; position += piece_size) {
            const int count = field.get_at(hex.data(), position, piece_size);
            if (count <= 0)
                break;
            out.write(std::string_view(hex.data(), 2 * static_cast<size_t>(count)));
        }
        return;
    }
    // The characters are read straight from the value: a piece never stops
    // at a NUL character, which the escaping writes as \0.
    const BSTR text = field.get_variant().bstrVal;
    // SysStringLen counts characters including embedded NULs, so the loop covers the whole value
    // rather than stopping at the first NUL.
    const uint32_t length = SysStringLen(text);
    out.write("'");
    for (uint32_t position = 0; position < length; position += piece_size) {
        // Each piece holds piece_size characters or whatever remains; a value of 200000
        // characters, for example, goes as 131072 and then 68928.
        const std::wstring piece(text + position, std::min(piece_size, length - position));
        out.write(platform::to_utf8(sql_escape(piece)));
    }
    out.write("'");
}

// The field of a record for a column's source name: the field at the
// column's own position when it bears that name, else the first of that name.
inline const udb_field* locate(const udb_record& record, size_t position, const std::wstring& source)
{
    // The field at the given position is tried first and taken only when it is not null and
    // same_text matches its name; otherwise the record is searched by name.
    if (position < record.size() && record[position] && platform::same_text(record[position]->name, source))
        return record[position].get();
    if (!record.find_field(source))
        return nullptr;
    return &record.get_field(source);
}

// Matches only when the lengths are equal and every name matches exactly; a null field never
// matches.
bool same_names(const std::vector<std::wstring>& names, const udb_record& record)
{
    if (names.size() != record.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (record[i] == nullptr || names[i] != record[i]->name)
            return false;
    return true;
}

} // namespace

dmp_recordset::dmp_recordset(dmp_out& out_, dmp_database* db_, const std::wstring& name_, const udb_schema& schema_)
    : udb_recordset(db_, name_, false), out(out_), db(db_), batch_schema(false)
{
    tk_logger::wlog(1, L"dmp_recordset::dmp_recordset(%s)", name_.c_str());
    const std::optional<sql_table_options> chosen = sql_user_table_options(name_, schema_);
    const std::wstring table_set = sql_engine::instance().get_char_set();
    for (const auto& column : schema_) {
        // Each column is copied into this recordset's own schema, and the maps below are keyed by
        // the addresses of these copies.
        schema.push_back(std::make_shared<t_ftd>(*column));
        // The table's character set is the default; a non-empty per-column set from the user's
        // table options replaces it, and only limited sets are kept.
        std::wstring set = table_set;
        if (sql_takes_char_set(*column)) {
            if (chosen) {
                const auto own = chosen->column_char_sets.find(column->name);
                if (own != chosen->column_char_sets.end() && !own->second.empty())
                    set = own->second;
            }
            if (sql_char_set_limited(set))
                limited_sets.emplace(schema.back().get(), set);
        }
        // The type the dump gives the column decides what it holds.
        const std::wstring written =
            column->native_type.empty() ? get_sql_native_type2(column.get(), false, set) : column->native_type;
        if (const std::optional<sql_type_text> type = sql_parse_type(written))
            if (const sql_value_check check(*type); check.checks_values())
                value_checks.emplace(schema.back().get(), check);
        // A type the server cannot take is refused with the table, not here.
        if (column->native_type.empty())
            continue;
        // Only columns with a native type given by the user are checked strictly; a derived type
        // gets at most a value check.
        const std::optional<sql_type_text> parsed = sql_parse_type(column->native_type);
        if (parsed && sql_checks_values(*parsed))
            user_types.emplace(schema.back().get(), *parsed);
    }
}

const sql_type_text* dmp_recordset::user_type(const t_ftd* column) const
{
    // Null when the column has no strict type, which callers read as nothing to check.
    const auto found = user_types.find(column);
    return found == user_types.end() ? nullptr : &found->second;
}

const sql_value_check* dmp_recordset::value_check(const t_ftd* column) const
{
    // Null when the column's type changes no values.
    const auto found = value_checks.find(column);
    return found == value_checks.end() ? nullptr : &found->second;
}

dmp_recordset::~dmp_recordset()
{
    tk_logger::log(2, "dmp_recordset::dtor");
    // Rows still buffered in fast mode are written as the recordset goes away.
    if (!append_buffer.empty()) {
        tk_logger::log(1, "Run SQL query: [%s]", append_buffer.c_str());
        flush_pending();
    }
}

std::string dmp_recordset::identifier(const std::wstring& name_) const
{
    // The name is quoted by the database and then converted to UTF-8 for the dump.
    return tk_to_utf8(db->backquoted_name(name_));
}

void dmp_recordset::release_other_lock()
{
    db->unlock_unless_locked(name, "dmp_recordset - right before unlock tables");
}

void dmp_recordset::flush_pending()
{
    // Recordsets go before their dump is closed; rows left for later are
    // lost, and the log says so.
    if (!out.is_open())
        tk_logger::wlog(3, L"Rows of table '%s' came after the dump file was closed and are lost", name.c_str());
    release_other_lock();
    // The statement ends with a semicolon and the dump's line end, and the buffer is emptied for
    // the next batch.
    out.note_rows();
    out.write(append_buffer);
    out.write(";");
    out.write(db->get_eol());
    out.mark_whole();
    append_buffer.clear();
}

void dmp_recordset::append_record(const udb_record& record)
{
    tk_logger::log(1, "dmp_recordset::append_record");
    // The counter grows for every row, including one that is later refused, so the record numbers
    // in reports match the source's order.
    ++record_number;
    const int64_t size = record.get_total_size();
    tk_logger::log(1, "record size=%d", static_cast<int>(size));
    sql_engine* engine = sql_engine::instance_ptr();
    // A row above row_limit ends fast mode for the engine, so later rows go slow as well. The
    // buffered rows are written first, so the big row follows them in the file.
    if (size > row_limit) {
        tk_logger::log(3, "Row is too big (%d bytes), swtich to slow_append", static_cast<int>(size));
        engine->clear_fast_insert();
        if (!append_buffer.empty()) {
            tk_logger::log(1, "Run SQL query: [%s]", append_buffer.c_str());
            release_other_lock();
            out.note_rows();
            db->write_statement(append_buffer);
            append_buffer.clear();
        }
    }
    if (engine->is_fast_insert())
        fast_append(record);
    else
        slow_append(record);
}

void dmp_recordset::begin_batch(const udb_record& record)
{
    tk_logger::log(1, "Initialize new query...");
    // Each column is looked up among the record's fields by name (a search
    // without regard to case): done once for the fields of the rows, not for
    // every statement, whose count grows with the columns.
    if (!batch_head.empty() && same_names(batch_record_names, record))
        return;
    batch_record_names.clear();
    for (const auto& field : record)
        batch_record_names.push_back(field != nullptr ? field->name : std::wstring());
    batch_schema = schema;
    batch_sources.clear();
    std::string columns;
    // at: the column's position in the table, where its field mostly stands.
    for (size_t i = 0, at = 0; i < batch_schema.size(); ++at) {
        const std::wstring& column = batch_schema[i]->name;
        std::wstring source = db->names_map.get_fn_orig_name(name, column, true);
        tk_logger::wlog(1, L"Name=%s, original name=%s", column.c_str(), source.c_str());
        if (locate(record, at, source) == nullptr) {
            tk_logger::wlog(2, L"Field %s not found", source.c_str());
            tk_logger::log(2, "1st time => reduce schema");
            batch_schema.erase(batch_schema.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        if (!columns.empty())
            columns += ", ";
        columns += identifier(column);
        batch_sources.push_back(std::move(source));
        ++i;
    }
    // The head lists only the columns that the first row has; rows of this batch must supply every
    // one of them.
    batch_head = "INSERT INTO " + identifier(name) + "(" + columns + ")";
    // The columns and their types are the batch's: each row only finds its
    // fields.
    batch_row.columns.clear();
    batch_row.types.clear();
    batch_row.checks.clear();
    for (const auto& column : batch_schema) {
        batch_row.columns.push_back(column.get());
        batch_row.types.push_back(user_type(column.get()));
        batch_row.checks.push_back(value_check(column.get()));
    }
    tk_logger::log(1, "sql_query=%s", batch_head.c_str());
}

const dmp_recordset::row_values& dmp_recordset::match_batch(const udb_record& record)
{
    // One list for every row of the recordset: no allocation per row.
    row_values& row = batch_row;
    // Positions follow the batch's columns, and locate falls back to a search by name when a field
    // stands elsewhere.
    row.fields.clear();
    for (size_t i = 0; i < batch_schema.size(); ++i) {
        const udb_field* field = locate(record, i, batch_sources[i]);
        if (field == nullptr) {
            tk_logger::wlog(2, L"Field %s not found", batch_sources[i].c_str());
            // A later row missing a column that the batch already lists cannot join the statement.
            throw tk_exception(generic_error, 0);
        }
        row.fields.push_back(field);
    }
    return row;
}

void dmp_recordset::append_literals(std::string& text, const row_values& row)
{
    for (size_t i = 0; i < row.fields.size(); ++i) {
        if (i > 0)
            text += ", ";
        // The start of each literal is recorded so that just that literal can be tested for a
        // change and listed.
        const size_t start = text.size();
        append_fld_literal(text, row.fields[i], row.columns[i], false);
        const sql_value_check* check = row.checks[i];
        if (check != nullptr && check->changes(std::string_view(text.data() + start, text.size() - start)))
            note_changed(std::string_view(text.data() + start, text.size() - start), *row.columns[i], *check);
    }
}

void dmp_recordset::note_changed(std::string_view literal, const t_ftd& column, const sql_value_check& check)
{
    // Every changed value is counted, but only the first values_listed of them are described.
    if (changed_by_type++ < values_listed)
        changed_by_type_values += "\nrecord #" + std::to_string(record_number) + ": " + sql_shown_literal(literal) +
                                  " for '" + tk_to_utf8(column.name) + "' (" + check.type_name() + ")";
}

std::string dmp_recordset::write_streamed(const std::string& head, const row_values& row)
{
    // Every literal is made before anything is written, so a value that fails
    // leaves no broken statement in the file.
    std::vector<std::string> literals(row.fields.size());
    // Streamed fields are left out here, because their values go straight to the file.
    for (size_t i = 0; i < row.fields.size(); ++i) {
        if (is_streamed(*row.fields[i]))
            continue;
        literals[i] = get_fld_append_str(row.fields[i], row.columns[i], false);
        if (row.checks[i] != nullptr && row.checks[i]->changes(literals[i]))
            note_changed(literals[i], *row.columns[i], *row.checks[i]);
    }

    // Returns the part not yet written. For example, with fields a, b (streamed) and c, the head
    // and a are written, then b is streamed, and ", c" is returned for the caller to finish.
    std::string text = head;
    for (size_t i = 0; i < row.fields.size(); ++i) {
        if (i > 0)
            text += ", ";
        if (!is_streamed(*row.fields[i])) {
            text += literals[i];
            continue;
        }
        tk_logger::log(1, "that[eye]->get_size() > sql_engine::max_field_size");
        tk_logger::log(1, "sql_query=%s", text.c_str());
        out.write(text);
        text.clear();
        stream_value(out, *row.fields[i]);
    }
    return text;
}

void dmp_recordset::check_user_types(const row_values& row) const
{
    if (user_types.empty())
        return;
    // An empty or null value is never checked. The first value that fails throws before any part
    // of the row is written or buffered.
    for (size_t i = 0; i < row.fields.size(); ++i) {
        if (row.types[i] == nullptr)
            continue;
        const t_ftd& column = *row.columns[i];
        const VARTYPE vt = row.fields[i]->get_type();
        if (vt == VT_EMPTY || vt == VT_NULL)
            continue;
        const std::wstring failure = sql_value_failure(*row.types[i], row.fields[i]->to_wstring());
        if (!failure.empty())
            throw sql_batch_report("record #" + std::to_string(record_number) + ": " + tk_to_utf8(failure) + " '" +
                                       tk_to_utf8(column.name) + "' (" + tk_to_utf8(column.native_type) +
                                       "), which a server in strict mode refuses: the row is not in the dump.",
                                   0);
    }
}

void dmp_recordset::fit_char_sets(row_values& row)
{
    if (limited_sets.empty())
        return;
    fitted.clear();
    for (size_t i = 0; i < row.fields.size(); ++i) {
        const auto limited = limited_sets.find(row.columns[i]);
        // Only text values of columns with a limited character set are looked at; a value that
        // sql_fit_char_set leaves as it is keeps its own field.
        if (limited == limited_sets.end() || row.fields[i]->get_type() != VT_BSTR)
            continue;
        const std::wstring text = row.fields[i]->to_wstring();
        std::wstring stored;
        if (!sql_fit_char_set(limited->second, text, stored))
            continue;
        // A copy holds the stored text and the row points at the copy, so the record is not
        // altered. fitted is cleared at each row, so the copies last until the next call.
        fitted.push_back(std::make_unique<udb_field>(*row.fields[i]));
        static_cast<ole_variant&>(*fitted.back()) = ole_variant(stored);
        row.fields[i] = fitted.back().get();
        // changed counts every altered value, while changed_listed counts those described, at most
        // values_listed.
        if (changed++ < values_listed) {
            ++changed_listed;
            changed_values += "\nrecord #" + std::to_string(record_number) + ": '" + tk_to_utf8(text) +
                              "' for the column '" + tk_to_utf8(row.columns[i]->name) + "' (character set " +
                              tk_to_utf8(limited->second) + ") is written '" + tk_to_utf8(stored) + "'";
        }
    }
}

void dmp_recordset::flush()
{
    // Nothing is reported when no value changed.
    if (changed == 0 && changed_by_type == 0)
        return;
    std::string text;
    if (changed != 0) {
        text = std::to_string(changed) + (changed == 1 ? " value holds" : " values hold") +
               " characters its column's character set lacks, written as a server stores " +
               (changed == 1 ? "it:" : "them:") + changed_values;
        // With 7 values changed, for example, 5 are listed and the text ends with "(and 2 more)".
        if (changed > changed_listed)
            text += "\n(and " + std::to_string(changed - changed_listed) + " more)";
    }
    if (changed_by_type != 0) {
        if (!text.empty())
            text += "\n";
        text += std::to_string(changed_by_type) +
                (changed_by_type == 1 ? " value is held only changed by its column, as a server loading the dump "
                                        "stores it:"
                                      : " values are held only changed by their columns, as a server loading the "
                                        "dump stores them:") +
                changed_by_type_values;
        if (changed_by_type > values_listed)
            text += "\n(and " + std::to_string(changed_by_type - values_listed) + " more)";
    }
    // The server's own error for such a value: Incorrect string value, else
    // Data truncated.
    const unsigned code = changed != 0 ? 1366 : 1265;
    // The counters are reset before the throw, so the next report starts from zero.
    changed = 0;
    changed_listed = 0;
    changed_values.clear();
    changed_by_type = 0;
    changed_by_type_values.clear();
    throw sql_batch_report(text, code);
}

void dmp_recordset::fast_append(const udb_record& record)
{
    tk_logger::log(1, "dmp_recordset::fast_append");
    const bool first = append_buffer.empty();
    // The buffer is empty only at the first row of a batch, which is when the column list is
    // fixed.
    if (first)
        begin_batch(record);
    // A value over 1 MiB makes its row longer than the row limit, and such a
    // row never comes here: fast rows stream nothing.
    const row_values& row = match_batch(record);
    // Types are checked and character sets fitted before the buffer grows, so a refused row leaves
    // it untouched.
    check_user_types(row);
    fit_char_sets(batch_row);
    const size_t start = append_buffer.size();
    if (first)
        append_buffer += batch_head + " VALUES(";
    else
        append_buffer += ", (";
    try {
        append_literals(append_buffer, row);
    } catch (...) {
        append_buffer.resize(start);  // the row's head goes with it
        throw;
    }
    append_buffer += ')';
    ++rows;
    tk_logger::log(1, "*** FAST INSERT MODE ***");
    // The buffer is flushed only after a row has been added, so a statement passes row_limit by at
    // most its last row.
    if (static_cast<int64_t>(append_buffer.size()) > row_limit) {
        tk_logger::log(1, "Run SQL query: [%s]", append_buffer.c_str());
        flush_pending();
        tk_logger::log(1, "Cleaning append_buffer...");
    }
}

dmp_recordset::row_values dmp_recordset::match_by_schema(const udb_record& record, std::string& column_list) const
{
    tk_logger::log(1, "Size of schema is less or equal to the size of record");
    row_values row;
    // Every schema column must be found in the record by its original name; a missing one throws
    // structure_error.
    for (const auto& column : schema) {
        const std::wstring source = db->names_map.get_fn_orig_name(name, column->name, true);
        tk_logger::wlog(1, L"Name=%s, original name=%s", column->name.c_str(), source.c_str());
        if (!record.find_field(source)) {
            tk_logger::wlog(1, L"Field %s not found", source.c_str());
            throw tk_exception(structure_error, 0);
        }
        if (!column_list.empty())
            column_list += ", ";
        column_list += identifier(column->name);
        row.fields.push_back(&record.get_field(source));
        row.columns.push_back(column.get());
        row.types.push_back(user_type(column.get()));
        row.checks.push_back(value_check(column.get()));
    }
    return row;
}

dmp_recordset::row_values dmp_recordset::match_by_record(const udb_record& record, std::string& column_list) const
{
    tk_logger::log(1, "Size of record is less than size of schema");
    std::unique_ptr<udb_validator> validator = sql_engine::instance().create_fn_validator(record);
    row_values row;
    for (const auto& field : record) {
        std::wstring mapped = field->name;
        // Each field name is made acceptable and then registered, so a later field with a clashing
        // name gets a distinct safe name before it is matched against the schema.
        if (!validator->is_acceptable(mapped))
            mapped = validator->get_safe_name(mapped);
        tk_logger::wlog(1, L"udb_validator::add_existing_name(%s)", mapped.c_str());
        validator->add_existing_name(mapped);
        tk_logger::wlog(1, L"Name=%s, mapped name=%s", field->name.c_str(), mapped.c_str());
        if (!schema.find_field(mapped)) {
            tk_logger::wlog(2, L"Field %s not found", mapped.c_str());
            throw tk_exception(structure_error, 0);
        }
        const t_ftd& column = schema.get_field1(mapped);
        if (!column_list.empty())
            column_list += ", ";
        column_list += identifier(column.name);
        row.fields.push_back(field.get());
        row.columns.push_back(&column);
        row.types.push_back(user_type(&column));
        row.checks.push_back(value_check(&column));
    }
    return row;
}

void dmp_recordset::slow_append(const udb_record& record)
{
    tk_logger::log(1, "dmp_recordset::slow_append");
    std::string column_list;
    // With 5 columns, for example, a 3-field record is matched field by field, and a record of 5
    // or more fields is matched column by column.
    row_values row = record.size() < schema.size() ? match_by_record(record, column_list)
                                                   : match_by_schema(record, column_list);
    check_user_types(row);
    fit_char_sets(row);
    // The bare LF after the column list is the statement's own, whatever
    // the dump's line ends.
    const std::string head = "INSERT INTO " + identifier(name) + "(" + column_list + ") \nVALUES (";
    release_other_lock();
    out.note_rows();
    // The offset before the statement lets note_statement_size receive exactly the bytes this
    // statement took.
    const uint64_t start = out.written();
    // Without a streamed value the whole statement goes through write_statement; otherwise it is
    // written piece by piece and ended here.
    if (!has_streamed(row.fields)) {
        std::string statement = head;
        append_literals(statement, row);
        statement += ')';
        tk_logger::log(1, "Run SQL query: %s", statement.c_str());
        db->write_statement(statement);
    } else {
        const std::string tail = write_streamed(head, row);
        out.write(tail);
        out.write(");");
        out.write(db->get_eol());
        out.mark_whole();
    }
    db->note_statement_size(name, out.written() - start);
    // rows counts each row written, whether it went fast or slow.
    ++rows;
}
