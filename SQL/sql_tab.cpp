#include "SQL/sql_tab.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_vali.hpp"
#include "platform/text/pl_case.hpp"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

const char structure_mismatch[] = "The structure of data source does not conform to the destination table. See "
                                  "'Troubleshooting' in the product documentation.";
// The server's refusal of a statement on a table that is not there.
constexpr unsigned no_such_table = 1146;
// The server's refusal of a packet over max_allowed_packet.
constexpr unsigned packet_too_large = 1153;
const char packet_message[] = "Row size exceeds 'max_allowed_packet'";

// The server's refusals of a statement whose table another session changed
// under the run: a column gone or renamed, a definition changed.
bool columns_changed(unsigned code)
{
    return code == ER_BAD_FIELD_ERROR || code == ER_WRONG_VALUE_COUNT_ON_ROW || code == ER_TABLE_DEF_CHANGED;
}

sql_engine& engine()
{
    return tk_singleton<sql_engine>::instance();
}

bool same_names(const std::vector<std::wstring>& names, const udb_record& record)
{
    if (names.size() != record.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (!platform::same_text(names[i], record[i]->name))
            return false;
    return true;
}

std::string join(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += parts[i];
    }
    return text;
}

} // namespace

sql_field_finder::sql_field_finder(const udb_record& record) : validator(engine().create_fn_validator(record))
{
    names.reserve(record.size());
    for (const auto& field : record) {
        std::wstring name = field->name;
        if (!validator->is_acceptable(name)) {
            const std::wstring safe = validator->get_safe_name(name);
            tk_logger::wlog(1, L"GOT SAFE NAME: %s->%s", name.c_str(), safe.c_str());
            validator->add_existing_name(safe);
            name = safe;
        }
        names.push_back(name);
        validator->restricted_names.push_back(name);
    }
}

sql_field_finder::~sql_field_finder() = default;

sql_table::sql_table(sql_database* database_, const std::wstring& table, udb_relationships* relationships_,
                     uint32_t mode)
    : sql_recordset(database_, table, relationships_, true),
      waits(mode == open_to_append && sql_database::lock_wait_settable())
{
    tk_logger::log(2, "sql_table::ctor");
    initialize(mode);
    note_engine();
}

sql_table::~sql_table()
{
    tk_logger::log(2, "sql_table::dtor");
    if (pending.text.empty() && !awaiting_answer)
        return;
    // The run flushes explicitly; this is the fallback of a run that ended
    // early, and a destructor must not throw.
    tk_logger::log(1, "Run SQL query: [%s]", pending.text.c_str());
    try {
        flush();
    } catch (const std::exception& e) {
        tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), e.what());
    } catch (...) {
        tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), "unknown failure");
    }
}

std::string sql_table::name_text(const std::wstring& identifier, bool always_quoted) const
{
    if (!always_quoted && engine().is_old_version())
        return tk_to_utf8(sql_engine::old_dialect_name(identifier));
    return tk_to_utf8(udb_backquoted(identifier));
}

void sql_take_columns(const udb_schema& columns, const std::vector<std::wstring>& names, std::vector<int>& column_of,
                      std::vector<bool>& taken)
{
    for (const bool exact : {true, false}) {
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t c = 0; column_of[i] < 0 && !names[i].empty() && c < columns.size(); ++c) {
                const std::wstring& column = columns[c]->name;
                const std::wstring& name = names[i];
                const bool same = exact ? platform::same_text(column, name) : platform::equal_names(column, name);
                if (taken[c] || !same)
                    continue;
                column_of[i] = static_cast<int>(c);
                taken[c] = true;
            }
        }
    }
}

std::vector<int> sql_table::columns_of_fields(const udb_record& record) const
{
    std::vector<int> column_of(record.size(), -1);
    std::vector<bool> taken(schema.size(), false);
    std::vector<std::wstring> names;
    for (const auto& field : record)
        names.push_back(field->name);
    sql_take_columns(schema, names, column_of, taken);
    if (std::find(column_of.begin(), column_of.end(), -1) == column_of.end())
        return column_of;
    // A field left without a column may be one whose name the table's
    // creation changed (a repeated or empty header, a name too long): it
    // takes the column of the name creation gives it. A field that names a
    // column took it above and is never renamed.
    const sql_field_finder finder(record);
    for (size_t i = 0; i < record.size(); ++i)
        names[i] = finder.get_name(i);
    sql_take_columns(schema, names, column_of, taken);
    return column_of;
}

const t_ftd* sql_table::column_for(const udb_record& record, size_t position)
{
    for (const auto& [field, column] : match(record).pairs)
        if (field == position)
            return column;
    return nullptr;
}

const sql_table::column_match& sql_table::match(const udb_record& record)
{
    if (last_match && same_names(last_match->field_names, record))
        return *last_match;
    auto made = std::make_unique<column_match>();
    std::vector<std::string> fast_names;
    std::vector<std::string> slow_names;
    const std::vector<int> column_of = columns_of_fields(record);
    for (size_t i = 0; i < record.size(); ++i) {
        if (column_of[i] < 0)
            continue;
        const t_ftd& column = *schema[static_cast<size_t>(column_of[i])];
        made->pairs.emplace_back(i, &column);
        made->checks.push_back(&value_checks[static_cast<size_t>(column_of[i])]);
        fast_names.push_back(name_text(column.name, false));
        slow_names.push_back(name_text(column.name, true));
    }
    // A file of none of the table's columns is another table's.
    if (made->pairs.empty()) {
        tk_logger::wlog(3, L"No field of the record is a column of '%s'", name.c_str());
        throw tk_exception(structure_mismatch, 0);
    }
    note_left_out(record, *made);
    const std::string table = name_text(name, false);
    const bool replace = (database->mode & udb_database::mode_replace) != 0;
    // Without IGNORE: a row the server refuses fails its statement, which
    // is then sent row by row, so no row is skipped unseen and no trigger
    // runs for a row that is not there.
    made->fast_columns = (replace ? "REPLACE INTO " : "INSERT INTO ") + table + "(" + join(fast_names);
    made->slow_columns = (replace ? "REPLACE INTO " : "INSERT INTO ") + table + "(" + join(slow_names) + ")";
    made->merge_tail = " ON DUPLICATE KEY UPDATE " + slow_names.front() + " = " + slow_names.front();
    for (const auto& field : record)
        made->field_names.push_back(field->name);
    last_match = std::move(made);
    return *last_match;
}

tk_exception sql_table::rows_not_written(const std::string& failure, int64_t first) const
{
    return tk_exception(failure + "; the rows from record #" + std::to_string(first) + " on were not written.", 0);
}

sql_exception sql_table::packet_refusal() const
{
    return sql_exception(std::string(packet_message) + ": record #" + std::to_string(record_number) +
                             " of the table '" + tk_to_utf8(name) + "' is not converted.",
                         packet_too_large);
}

void sql_table::note_left_out(const udb_record& record, const column_match& matched)
{
    std::vector<bool> used(record.size(), false);
    for (const auto& pair : matched.pairs)
        used[pair.first] = true;
    std::wstring names;
    size_t count = 0;
    for (size_t i = 0; i < record.size(); ++i) {
        if (used[i] || left_out_told.count(record[i]->name) != 0)
            continue;
        left_out_told.insert(record[i]->name);
        names += (count++ > 0 ? L"', '" : L"'") + record[i]->name;
    }
    if (count == 0)
        return;
    left_out = tk_to_utf8(L"The table '" + name + L"' has no column for " +
                          (count == 1 ? L"the field " : L"the fields ") + names + L"': " +
                          (count == 1 ? L"its" : L"their") + L" values were not converted.");
}

void sql_table::values_of(std::string& values, const udb_record& record, const column_match& matched, bool prepared,
                          std::vector<const udb_field*>* long_fields)
{
    values.clear();
    rounded.clear();
    rounded_count = 0;
    row_nulls.clear();
    const bool nulls_kept = !transactional;
    for (size_t i = 0; i < matched.pairs.size(); ++i) {
        const udb_field* field = record[matched.pairs[i].first].get();
        // Characters, not a C string: appending one is a call that measures
        // it, which on this road cost more than the check of the value.
        if (i > 0) {
            values += ',';
            values += ' ';
        }
        const size_t start = values.size();
        const t_ftd& column = *matched.pairs[i].second;
        append_fld_literal(values, field, &column, prepared);
        const std::string_view literal = std::string_view(values).substr(start);
        const sql_value_check& check = *matched.checks[i];
        if (nulls_kept && literal.size() == 4 && !check.null_taken() && literal == "NULL")
            row_nulls.push_back(&column);
        // No literal is a bare "?": text is quoted, so this is a placeholder.
        if (long_fields != nullptr && literal == "?") {
            long_fields->push_back(field);
            check_long_value(*field, column, check);
        } else if (check.changes(literal)) {
            note_changed(literal, column, check);
        }
    }
}

void sql_table::check_long_value(const udb_field& field, const t_ftd& column, const sql_value_check& check)
{
    // The column stores the long data as it would the value's literal.
    if (!check.checks_values())
        return;
    std::string literal;
    append_fld_literal(literal, &field, &column, false);
    if (check.changes(literal))
        note_changed(literal, column, check);
}

void sql_table::note_changed(std::string_view literal, const t_ftd& column, const sql_value_check& check)
{
    ++rounded_count;
    rounded += (rounded.empty() ? "" : ", ") + sql_shown_literal(literal) + " for '" + tk_to_utf8(column.name) +
               "' (" + check.type_name() + ")";
}

void sql_table::add_rounded(batch_report& rounded, batch_report& report)
{
    if (rounded.changed == 0)
        return;
    if (report.changed == 0)
        report.changed_code = rounded.changed_code;
    report.changed += rounded.changed;
    if (report.changed_listed < changed_values_listed) {
        report.changed_listed += rounded.changed_listed;
        report.changed_values += rounded.changed_values;
    }
    rounded = batch_report();
}

void sql_table::note_rounded(batch_report& report)
{
    if (rounded.empty())
        return;
    // Counted as the server's changes are: one a value, listed a row.
    const uint64_t count = rounded_count;
    if (report.changed == 0)
        report.changed_code = 1265;
    report.changed += count;
    if (report.changed_listed < changed_values_listed) {
        report.changed_listed += count;
        report.changed_values += "\nrecord #" + std::to_string(record_number) +
                                 ": held only changed by its column: " + rounded;
    }
}

std::string sql_table::batch_report::message() const
{
    std::string text;
    if (refused != 0) {
        text = tk_to_utf8(tk_grouped(refused) + L" of " + tk_grouped(total)) + " rows were refused by the server:" +
               refused_rows;
        if (refused > listed_per_report)
            text += "\n(and " + tk_to_utf8(tk_grouped(refused - listed_per_report)) + " more)";
    }
    if (changed != 0) {
        if (!text.empty())
            text += "\n";
        text += tk_to_utf8(tk_count_text(changed, L"value", L"values")) + (changed == 1 ? " was" : " were") +
                " changed by the server:" + changed_values;
        if (changed > changed_listed)
            text += "\n(and " + tk_to_utf8(tk_grouped(changed - changed_listed)) + " more)";
    }
    return text;
}

void sql_table::batch_report::raise(const std::string& then) const
{
    const uint32_t code = refused != 0 ? first_code : changed_code;
    throw sql_batch_report(then.empty() ? message() : message() + "\n" + then, code & 0xFFFF);
}

sql_table::skipped_rows sql_table::take_duplicates()
{
    skipped_rows taken;
    std::swap(taken, duplicates);
    return taken;
}

void sql_table::append_record(const udb_record& record)
{
    const int64_t size = record.get_total_size();
    ++record_number;
    // What the answers to earlier batches brought; reported once this row is
    // written.
    batch_report report;
    if (size > max_buffer_size) {
        tk_logger::log(3, "Row is too big (%d bytes), swtich to slow_append", static_cast<int>(size));
        engine().clear_fast_insert();
        send_gathered(report);
        complete_sent(report);
    }
    try {
        if (engine().is_fast_insert())
            fast_append(record, report);
        else
            slow_append(record, report);
    } catch (const sql_exception& e) {
        if (ends_copy(e.get_code()))
            throw rows_not_written(copy_end_text(e.get_message(), e.get_code()), record_number);
        if (!report.any())
            throw;
        report.raise("record #" + std::to_string(record_number) + ": " + e.get_message());
    } catch (const sql_connection_lost& e) {
        note_lost(e);
        throw;
    } catch (const tk_exception&) {
        // A failure that ends the table's copy outranks the report.
        if (report.any())
            tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), report.message().c_str());
        throw;
    }
    ++row_count;
    if (left_out.empty() && !report.any())
        return;  // most rows: nothing to tell
    // Told once, with the first row written without those fields.
    const std::string not_converted = std::exchange(left_out, std::string());
    if (report.any())
        report.raise(not_converted);
    if (!not_converted.empty())
        throw sql_batch_report(not_converted, 0);
}

uint32_t sql_table::gather_limit()
{
    if (limit == 0) {
        // A statement is one packet of the protocol: the command byte and
        // the text.
        const uint32_t packet = engine().get_max_allowed_packet();
        limit = packet != 0 && packet - 1 < max_buffer_size ? packet - 1 : max_buffer_size;
        tk_logger::log(2, "gathered statements up to %d bytes", limit);
    }
    return limit;
}

void sql_table::fast_append(const udb_record& record, batch_report& report)
{
    const column_match& matched = match(record);
    std::string& values = row_values;
    values_of(values, record, matched, false, nullptr);
    // Alone in a statement: the server closes the connection on a packet over
    // its limit, so such a row is refused here and the others go on.
    const size_t tail = matched.merge_tail.size();
    if (matched.fast_columns.size() + 1 + 7 + 2 + values.size() + tail > gather_limit())
        throw packet_refusal();
    if (cached_rec_size == 0)
        cached_rec_size = static_cast<uint32_t>(record.size());
    std::string& text = pending.text;
    if (!text.empty()) {
        const bool other_count = cached_rec_size != record.size();
        if (other_count)
            tk_logger::log(3, "cached_rec_size=%d, that.size=%d", cached_rec_size, static_cast<int>(record.size()));
        const size_t grown = text.size() + 2 + matched.fast_columns.size() + 1 + values.size() + tail;
        if (other_count || grown > gather_limit()) {
            send_gathered(report);
            cached_rec_size = static_cast<uint32_t>(record.size());
        }
    }
    if (text.empty()) {
        text.reserve(gather_limit() + 1);
        pending.nulls.clear();
        text += matched.fast_columns;
        text += ')';
        pending.head = text.size();
        text += " VALUES";
        pending.merge_tail = matched.merge_tail;
    } else {
        text += ',';
        text += ' ';
    }
    for (const t_ftd* column : row_nulls)
        pending.nulls.push_back({pending.rows.size(), column});
    pending.rows.push_back({text.size(), values.size() + 2, record_number});
    text += '(';
    text += values;
    text += ')';
    note_rounded(pending_rounded);
}

void sql_table::send_gathered(batch_report& report)
{
    complete_sent(report);
    if (pending.text.empty())
        return;
    // The two buffers trade places and keep their capacity: a batch is
    // about 1 MB, and a fresh buffer each time costs more than building it.
    std::swap(sent, pending);
    pending.text.clear();
    pending.rows.clear();
    sent.merged = merging;
    if (sent.merged)
        sent.text += sent.merge_tail;
    sent_rounded = std::exchange(pending_rounded, batch_report());
    tk_logger::log(2, "sql_database::query_append(q_len=%d)", static_cast<int>(sent.text.size()));
    // Another session's hold on the table refuses the batch at once instead
    // of keeping it waiting unseen; complete_sent waits as the user is told.
    if (waits)
        get_database()->query_append(get_database()->waits_off());
    engine().send_async(sent.text, waits ? get_database()->waits_back() : nullptr);
    awaiting_answer = true;
}

std::string sql_table::statement_of(const batch& rows, size_t first, bool merged)
{
    const pending_row& last = rows.rows.back();
    const size_t from = rows.rows[first].offset;
    std::string statement = rows.text.substr(0, rows.head) + " VALUES" +
                            rows.text.substr(from, last.offset + last.length - from);
    if (merged)
        statement += rows.merge_tail;
    return statement;
}

std::optional<sql_engine::async_failure> sql_table::send_now(const std::string& statement, int64_t first,
                                                              uint64_t& affected, sql_engine::warnings& warnings)
{
    sql_database& database = *get_database();
    const auto attempt = [&] {
        database.query_append(statement);
        // Asked before the warnings, whose listing is a statement of its own.
        affected = mysql_affected_rows(database.get_connection());
        warnings = engine().read_warnings();
    };
    try {
        waiting_for_rows(first, attempt);
    } catch (const sql_exception& e) {
        return sql_engine::async_failure{e.get_message(), e.get_code() & 0xFFFF};
    }
    return std::nullopt;
}

void sql_table::waiting_for_rows(int64_t first, const std::function<void()>& attempt)
{
    if (!waits) {
        attempt();
        return;
    }
    try {
        get_database()->wait_for_table(
            name, L"the rows from record #" + std::to_wstring(first) + L" on were not written.", attempt);
    } catch (const sql_exception&) {
        throw;
    } catch (const tk_exception&) {
        // The wait ran out, or the connection went: the rows gathered after
        // these are not sent either.
        pending.text.clear();
        pending.rows.clear();
        throw;
    }
}

void sql_table::note_taken(const batch& rows, size_t first, bool merged, uint64_t affected,
                           const sql_engine::warnings& warnings, batch_report& report, const std::string& duplicate)
{
    const size_t count = rows.rows.size() - first;
    // A row inserted counts one; a row whose key was there, changed in
    // nothing, counts none.
    const uint64_t inserted = merged ? std::min<uint64_t>(affected, count) : count;
    taken += inserted;
    note_duplicates(count - inserted, duplicate);
    note_warnings(warnings, rows.rows.data() + first, count, report, &rows.nulls, first);
}

void sql_table::note_duplicates(uint64_t count, const std::string& text)
{
    if (count == 0)
        return;
    if (duplicates.count == 0)
        duplicates.first = text.empty() ? "Duplicate entry" : text;
    duplicates.count += count;
}

void sql_table::note_lost(const sql_connection_lost& e)
{
    // A table without transactions keeps part of a statement the server
    // ended; complete_sent counts it for a gathered statement.
    if (!lost_counted && (!e.statement_ended() || !transactional))
        taken_unsure = true;
}

void sql_table::complete_sent(batch_report& report)
{
    if (!awaiting_answer)
        return;
    awaiting_answer = false;
    add_rounded(sent_rounded, report);
    std::optional<sql_engine::async_failure> failure = engine().take_async_failure();
    uint64_t affected = engine().async_rows_affected();
    sql_engine::warnings warnings = engine().take_async_warnings();
    if (failure && waits && failure->error_number == ER_LOCK_WAIT_TIMEOUT)
        failure = send_now(sent.text, sent.rows.front().number, affected, warnings);
    if (!failure) {
        note_taken(sent, 0, sent.merged, affected, warnings, report);
        return;
    }
    if (sql_is_connection_lost(failure->error_number)) {
        const sql_connection_lost lost(failure->message, failure->error_number);
        // A statement the server ended did what a refused one does.
        try {
            if (lost.statement_ended())
                taken += rows_kept(sent);
            lost_counted = lost.statement_ended();
        } catch (const std::exception& e) {
            tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), e.what());
        }
        note_lost(lost);
        throw lost;
    }
    // Sending the rows one by one would only fail each of them again; a
    // table that is gone has no rows to count.
    if (failure->error_number == no_such_table)
        throw rows_after_not_written(copy_end_text(failure->message, no_such_table), sent.rows.front().number);
    size_t first = rows_kept(sent);
    taken += first;
    if (ends_copy(failure->error_number))
        throw rows_after_not_written(copy_end_text(failure->message, failure->error_number), sent.rows[first].number);
    if (failure->error_number == duplicate_key && merge_rest(sent, first, *failure, report))
        return;
    retry_rows(sent, first, failure->message, report);
}

bool sql_table::may_merge()
{
    if (!mergeable) {
        sql_database& database = *get_database();
        // A row changed in nothing still runs the table's update triggers,
        // and a table without transactions keeps part of a statement that
        // failed, so rows would be counted twice.
        mergeable = transactional && (database.mode & udb_database::mode_replace) == 0 &&
                    database.triggers_of(name).empty() && database.object_kind(name) == L"table";
        tk_logger::wlog(2, L"Table '%s': duplicate keys %s", name.c_str(),
                        *mergeable ? L"merged in batches" : L"sent row by row");
    }
    return *mergeable;
}

bool sql_table::merge_rest(const batch& rows, size_t& first, sql_engine::async_failure& failure,
                           batch_report& report)
{
    if (!may_merge())
        return false;
    uint64_t affected = 0;
    sql_engine::warnings warnings;
    std::optional<sql_engine::async_failure> again =
        send_now(statement_of(rows, first, true), rows.rows[first].number, affected, warnings);
    if (!again) {
        merging = true;
        // The refusal named the first of the duplicates.
        note_taken(rows, first, true, affected, warnings, report, failure.message);
        return true;
    }
    failure = *again;
    // A user who may insert rows but not change them: the duplicates go one
    // by one.
    const bool may_not_change = sql_is_privilege_error(failure.error_number);
    if (may_not_change)
        mergeable = false;
    if (ends_copy(failure.error_number) && !may_not_change)
        throw rows_after_not_written(copy_end_text(failure.message, failure.error_number), rows.rows[first].number);
    return false;
}

tk_exception sql_table::rows_after_not_written(const std::string& failure, int64_t first)
{
    pending.text.clear();
    pending.rows.clear();
    return rows_not_written(failure, first);
}

void sql_table::finish_quietly() noexcept
{
    try {
        flush();
    } catch (const std::exception& e) {
        tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), e.what());
    }
    pending.text.clear();
    pending.rows.clear();
    awaiting_answer = false;
}

bool sql_table::ends_copy(unsigned error_number)
{
    return !sql_is_row_refusal(error_number);
}

std::string sql_table::copy_end_text(const std::string& message, unsigned error_number)
{
    const unsigned code = error_number & 0xFFFF;
    if (code == no_such_table)
        return message + ": the table was dropped while it was written";
    if (columns_changed(code))
        return message + ": another session changed the table's columns while it was written";
    return message;
}

uint64_t sql_table::count_rows() const
{
    const std::unique_ptr<udb_recordset> rows =
        get_database()->query(L"SELECT COUNT(*) FROM " + sql_engine::get_safe_name(name));
    if (!rows || rows->is_eof())
        return 0;
    return std::strtoull(rows->get_item()->at(0)->to_string().c_str(), nullptr, 10);
}

void sql_table::note_engine()
{
    sql_database& database = *get_database();
    const std::unique_ptr<udb_recordset> rows = database.query(tk_to_unicode(
        "SELECT e.TRANSACTIONS, t.ENGINE FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
        "e.ENGINE = t.ENGINE WHERE " + database.names("t.TABLE_SCHEMA", database.name) + " AND " +
        database.names("t.TABLE_NAME", name)));
    const bool found = rows && !rows->is_eof();
    transactional = !found || rows->get_item()->at(0)->to_string() != "NO";
    // The cluster makes the table on every node, and its rows stay on this one.
    if (found && engine().is_cluster_node()) {
        const std::wstring kind = rows->get_item()->at(1)->to_wstring();
        if (!engine().cluster_replicates(kind))
            notes.push_back({tk_to_utf8(L"its engine " + kind + L" is one the cluster of this server does not "
                                        L"replicate: its rows are on this node only, the other nodes hold the "
                                        L"table without them"),
                             0});
    }
    if (!transactional)
        rows_at_open = count_rows();
}

void sql_table::flush()
{
    // Once the table's rows are sent, the session waits as it did before.
    struct waits_back {
        std::optional<sql_database::quick_waits>& scope;
        ~waits_back() { scope.reset(); }
    } const restored{row_waits};
    batch_report report;
    try {
        send_gathered(report);
        complete_sent(report);
    } catch (const sql_connection_lost& e) {
        note_lost(e);
        throw;
    }
    if (report.any())
        report.raise();
}

void sql_table::slow_append(const udb_record& record, batch_report& report)
{
    const column_match& matched = match(record);
    tk_logger::log(1, "mysql_db.get_mode()=%d", database->mode);
    const int64_t size = record.get_total_size();
    const bool big = size > max_buffer_size;
    std::vector<const udb_field*> long_fields;
    std::string values;
    values_of(values, record, matched, big, &long_fields);
    const std::string head = matched.slow_columns + " VALUES ";
    values = "(" + values + ")";
    tk_logger::log(1, "Run SQL query: %s%s", head.c_str(), values.c_str());
    const uint32_t packet = engine().get_max_allowed_packet();
    tk_logger::log(2, "get_max_allowed_packet=%d", packet);
    const uint64_t needed = big ? static_cast<uint64_t>(size) : head.size() + values.size() + 1;
    if (packet != 0 && packet < needed) {
        tk_logger::log(2, "row_tot_size > max_allowed_packet");
        throw packet_refusal();
    }
    statement_sender send = plain_statement();
    if (big)
        send = [&](const std::string& text) { return get_database()->prepared_statement(text, long_fields, size); };
    // The row goes as a row of a refused batch goes again: a refusal named
    // with its record, a key already there counted as skipped, another
    // session's hold waited for. The session's waits stay set until flush:
    // set and set back for each row they would triple its statements, and
    // setting them back would take the row's warnings away.
    if (waits && !row_waits)
        row_waits.emplace(*get_database());
    ++report.total;
    if (send_row(head, values, {0, 0, record_number}, report, send))
        note_rounded(report);
}
