// The row-by-row road of a table: the rows of a statement the server
// refused, sent again one by one so that only the rows it refuses are lost,
// and what the server says of the rows it takes (values it changed, notes).
#include "SQL/sql_tab.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A warning's text with its " at row N" taken off; row receives N, 0 when
// the text names no row.
std::string without_row(const std::string& message, size_t& row)
{
    row = 0;
    const std::string tail = " at row ";
    const size_t at = message.rfind(tail);
    if (at == std::string::npos || at + tail.size() == message.size() ||
        message.find_first_not_of("0123456789", at + tail.size()) != std::string::npos)
        return message;
    row = static_cast<size_t>(std::strtoull(message.c_str() + at + tail.size(), nullptr, 10));
    return message.substr(0, at);
}

sql_engine& engine()
{
    return tk_singleton<sql_engine>::instance();
}

} // namespace

size_t sql_table::rows_kept(const batch& failed, size_t first)
{
    // A transactional table takes back the whole statement that failed.
    if (transactional)
        return 0;
    // Any other keeps the rows before the one that failed it.
    const uint64_t held = count_rows();
    const uint64_t before = rows_at_open + taken;
    const uint64_t kept = held > before ? held - before : 0;
    return static_cast<size_t>(std::min<uint64_t>(kept, failed.rows.size() - first - 1));
}

void sql_table::retry_rows(const batch& rows, size_t first, const std::string& failure, batch_report& report)
{
    tk_logger::wlog(3, L"Table '%s': ERROR '%S', sending its %d rows one by one", name.c_str(), failure.c_str(),
                    static_cast<int>(rows.rows.size() - first));
    const std::string head = rows.text.substr(0, rows.head) + " VALUES";
    report.total += rows.rows.size() - first;
    // A row another transaction holds is waited for as a batch is.
    std::optional<sql_database::quick_waits> quick;
    if (waits)
        quick.emplace(*get_database());
    const statement_sender send = plain_statement();
    for (size_t i = first; i < rows.rows.size(); ++i) {
        const pending_row& row = rows.rows[i];
        send_row(head, rows.text.substr(row.offset, row.length), row, report, send);
    }
}

bool sql_table::send_row(const std::string& head, const std::string& values, const pending_row& row,
                         batch_report& report, const statement_sender& send)
{
    try {
        waiting_for_rows(row.number, [&] { send(head + values); });
    } catch (const sql_exception& e) {
        const unsigned code = e.get_code() & 0xFFFF;
        if (ends_copy(code))
            throw rows_after_not_written(copy_end_text(e.get_message(), code), row.number);
        if (code == duplicate_key) {
            note_duplicates(1, e.get_message());
            return false;
        }
        if (sql_is_value_refusal(code) && insert_changed(head, values, row, report, send))
            return true;
        refuse_row(row, e, report);
        return false;
    }
    ++taken;
    note_warnings(engine().read_warnings(), &row, 1, report);
    return true;
}

sql_table::statement_sender sql_table::plain_statement()
{
    return [this](const std::string& statement) {
        get_database()->query_append(statement);
        return static_cast<uint64_t>(mysql_affected_rows(get_database()->get_connection()));
    };
}

bool sql_table::insert_changed(const std::string& head, const std::string& values, const pending_row& row,
                               batch_report& report, const statement_sender& send)
{
    const std::string plain = "INSERT INTO ";
    if (head.compare(0, plain.size(), plain) != 0)
        return false;
    // In a transaction: IGNORE may still skip the row (a constraint its
    // changed value breaks), and what its triggers did then goes with it.
    // Within the table's own transaction, a savepoint: a transaction begun
    // or ended here would commit the rows before it.
    sql_database& database = *get_database();
    // Each try of a wait without it would set the session's waits again,
    // a statement that takes the row's warnings away.
    std::optional<sql_database::quick_waits> quick;
    if (waits)
        quick.emplace(database);
    database.query_append(within_transaction ? "SAVEPOINT rvl_row" : "START TRANSACTION");
    const char* const undo = within_transaction ? "ROLLBACK TO SAVEPOINT rvl_row" : "ROLLBACK";
    bool kept = false;
    sql_engine::warnings warnings;
    try {
        // The rows affected are asked before the warnings, whose listing is
        // a statement of its own.
        waiting_for_rows(row.number,
                         [&] { kept = send("INSERT IGNORE INTO " + head.substr(plain.size()) + values) == 1; });
        warnings = engine().read_warnings();
    } catch (const sql_exception& e) {
        // Refused even so: the first refusal is the one reported.
        tk_logger::wlog(3, L"Table '%s': ERROR '%S' with IGNORE", name.c_str(), e.what());
    } catch (const tk_exception&) {
        // The wait ran out: the transaction ends with the table.
        try {
            database.query_append(undo);
        } catch (const std::exception& e) {
            tk_logger::wlog(3, L"Table '%s': ERROR '%S'", name.c_str(), e.what());
        }
        throw;
    }
    database.query_append(!kept ? undo : within_transaction ? "RELEASE SAVEPOINT rvl_row" : "COMMIT");
    if (!kept)
        return false;
    ++taken;
    note_warnings(warnings, &row, 1, report);
    return true;
}

void sql_table::refuse_row(const pending_row& row, const sql_exception& e, batch_report& report)
{
    if (report.refused == 0)
        report.first_code = e.get_code();
    if (report.refused < listed_per_report)
        report.refused_rows += "\nrecord #" + std::to_string(row.number) + ": " + e.get_message();
    ++report.refused;
}

void sql_table::note_warnings(const sql_engine::warnings& warnings, const pending_row* rows, size_t count,
                              batch_report& report, const std::vector<null_value>* nulls, size_t first)
{
    size_t next_null = 0;
    for (const sql_engine::warning& w : warnings.listed) {
        if (w.code == duplicate_key) {
            note_duplicates(1, w.message);
            continue;
        }
        // A listing that failed tells nothing: counted as a change.
        if (w.code != 0 && !sql_is_value_refusal(w.code)) {
            note_server(w);
            continue;
        }
        if (report.changed++ == 0)
            report.changed_code = w.code;
        if (report.changed_listed == changed_values_listed)
            continue;
        ++report.changed_listed;
        size_t row = 0;
        const std::string text = without_row(w.message, row);
        // A warning of a statement of one row is that row's, named or not.
        if (count == 1)
            row = 1;
        else if (row == 0 && w.code == ER_BAD_NULL_ERROR && nulls != nullptr)
            row = null_row(text, *nulls, first, next_null);
        report.changed_values += row >= 1 && row <= count
                                     ? "\nrecord #" + std::to_string(rows[row - 1].number) + ": " + text
                                     : "\n" + w.message;
    }
    // Warnings the server counted but did not list: nothing tells they are
    // harmless, so they count as changed values.
    if (warnings.total > warnings.listed.size())
        report.changed += warnings.total - warnings.listed.size();
}

size_t sql_table::null_row(const std::string& warning, const std::vector<null_value>& nulls, size_t first,
                           size_t& next)
{
    const size_t open = warning.find('\'');
    const size_t close = warning.rfind('\'');
    if (open == std::string::npos || close <= open)
        return 0;
    const std::wstring column = tk_to_unicode(warning.substr(open + 1, close - open - 1));
    for (; next < nulls.size(); ++next) {
        if (nulls[next].row < first || nulls[next].column->name != column)
            continue;
        return nulls[next++].row - first + 1;
    }
    return 0;
}

void sql_table::note_server(const sql_engine::warning& w)
{
    size_t row = 0;
    const std::string text = "the server's note " + std::to_string(w.code) + ": " + without_row(w.message, row);
    for (server_note& note : notes)
        if (note.text == text) {
            ++note.count;
            return;
        }
    notes.push_back({text, 1});
}

std::vector<sql_table::server_note> sql_table::take_notes()
{
    std::vector<server_note> taken;
    std::swap(taken, notes);
    return taken;
}
