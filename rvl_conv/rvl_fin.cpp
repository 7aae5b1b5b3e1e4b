/*
 * Records how each destination table ended and turns those records into the notices and summary
 * lines that close a run. note_outcome runs once per finished table and appends a table_outcome to
 * outcomes. tables_held, written_items and changed_nothing later read outcomes together with the
 * run's written, dropped, not_dropped, not_converted, standins_left and rows_aside lists.
 * flush_rows and close_destination are free helpers. They push the last gathered rows or close a
 * dump, and report what the server skipped or what a loading server must allow.
 */
#include "rvl_conv/rvl_fin.hpp"

#include "SQL/dmp_recs.hpp"
#include "SQL/sql_dump.hpp"
#include "SQL/sql_tab.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_conv/rvl_errh.hpp"

#include <algorithm>

namespace {

// Does nothing when the table skipped no rows. Otherwise it builds one sentence with the count,
// singular or plural wording and the first skipped key. For a table that held rows before the run,
// that sentence is a notice. For a table the run made, it goes to the error handler with the table
// as context and is not rethrown.
void report_duplicates(sql_table& table, converter_hooks& hooks, bool existed_before)
{
    const sql_table::skipped_rows skipped = table.take_duplicates();
    if (skipped.count == 0)
        return;
    // For example, a count of 3 with first key k gives the count text, then " were skipped because
    // their keys were already in the table (first: k)".
    const std::string text = tk_to_utf8(tk_count_text(skipped.count, L"row", L"rows")) +
                             (skipped.count == 1 ? " was skipped because its key was"
                                                 : " were skipped because their keys were") +
                             " already in the table (first: " + skipped.first + ")";
    if (existed_before) {
        hooks.notice(table.name + L": " + tk_to_unicode(text));
        return;
    }
    error_handler::instance().set_context(table.name);
    error_handler::instance().handle(tk_exception(text, 0), false);
}

// What the server noted on the table that is not about a value, as it said
// it, and the run's word on a table a cluster does not replicate: notices,
// never failures.
void tell_notes(sql_table& table, const std::wstring& name, converter_hooks& hooks)
{
    // Each note the table hands over becomes one notice prefixed with the table's display name. A
    // note seen more than once gets its count in grouped digits, and every notice ends with
    // exactly one full stop.
    for (const sql_table::server_note& note : table.take_notes()) {
        std::wstring text = name + L": " + tk_to_unicode(note.text);
        if (note.count > 1)
            text += L" (" + tk_grouped(note.count) + L" times)";
        hooks.notice(text.ends_with(L'.') ? text : text + L".");
    }
}

// One table that holds rows of the run, with how many.
std::wstring held_text(const ravelin_converter::table_outcome& table)
{
    // The suffix depends on two flags. A failed table says whether it was appended to or written
    // before the failure, and a table that did not fail says " appended" or nothing.
    std::wstring how;
    if (table.failed)
        how = table.appended ? L" appended before the failure" : L" written before the failure";
    else if (table.appended)
        how = L" appended";  // the table holds its earlier rows too
    std::wstring rows = tk_count_text(table.rows, L"row", L"rows");
    // Uncertain counts read "at least N rows", or "an unknown number of rows" when nothing was
    // counted for sure.
    if (table.at_least)
        rows = table.rows == 0 ? L"an unknown number of rows" : L"at least " + rows;
    return table.name + L" (" + rows + how + L")";
}

// Joins with ", " between items. An empty list gives an empty string, and one item comes back
// unchanged.
std::wstring joined(const std::vector<std::wstring>& items)
{
    std::wstring text;
    for (const std::wstring& item : items)
        text += (text.empty() ? L"" : L", ") + item;
    return text;
}

} // namespace

// A dump table is recorded by its plain name and the rows it wrote, and nothing more is looked at.
// A server table is the only other kind recorded: any other recordset leaves outcomes unchanged.
void ravelin_converter::note_outcome(udb_recordset& table, bool failed)
{
    if (const auto* dump_table = dynamic_cast<const dmp_recordset*>(&table); dump_table != nullptr) {
        table_outcome outcome;
        outcome.name = L"table '" + table.name + L"'";
        outcome.rows = dump_table->rows_written();
        outcome.failed = failed;
        outcomes.push_back(outcome);
        return;
    }
    auto* server_table = dynamic_cast<sql_table*>(&table);
    if (server_table == nullptr)
        return;
    // A failed copy is ended before its row counts and notes are read, so those counts cover
    // everything the table took.
    if (failed)
        server_table->finish_quietly();
    table_outcome outcome;
    // A table refilled in place counts as its stand-in would.
    const bool standin = filling != nullptr && (filling->refilling ? table.name == filling->name
                                                                    : table.name == filling->standin);
    outcome.name = table_text(standin ? filling->name : table.name);
    tell_notes(*server_table, outcome.name, hooks);
    outcome.rows = server_table->rows_taken();
    outcome.at_least = server_table->rows_taken_unsure();
    outcome.failed = failed;
    // A table the run did not create was there before it: appended to, or
    // (by a replacing mode) not replaced.
    const bool created = standin || std::find(written.begin(), written.end(), outcome.name) != written.end();
    outcome.appended = !created && mode >= 2;
    // A stand-in that failed goes: the table it was to replace is kept.
    outcome.kept = (standin && failed) || (!created && (mode < 2 || (outcome.rows == 0 && !outcome.at_least)));
    // The rows skipped before a failure are told as after a copy that went
    // to its end, where the rows the table took stay.
    if (failed && !outcome.kept)
        report_duplicates(*server_table, hooks, outcome.appended);
    outcomes.push_back(outcome);
}

// Lists databases from written, matched by their "database '" prefix. It then adds every outcome
// that was not kept and holds rows or an uncertain count.
std::vector<std::wstring> ravelin_converter::written_items() const
{
    std::vector<std::wstring> items;
    for (const std::wstring& item : written)
        if (item.rfind(L"database '", 0) == 0)
            items.push_back(item);
    for (const table_outcome& table : outcomes)
        if (!table.kept && (table.rows != 0 || table.at_least))
            items.push_back(held_text(table));
    return items;
}

// A dump is whole or not there: one line, each table with the rows it
// holds, once the dump has its name.
std::vector<std::wstring> ravelin_converter::dump_held() const
{
    // Lists nothing until the dump is closed. After that, every outcome is listed, kept and empty
    // ones included, in one line.
    if (!dump_closed)
        return {};
    std::vector<std::wstring> items;
    for (const table_outcome& table : outcomes)
        items.push_back(held_text(table));
    return {L"Written: dump file '" + dest + L"'" + (items.empty() ? L"" : L": " + joined(items)) + L"."};
}

std::vector<std::wstring> ravelin_converter::tables_held() const
{
    if (!direct)
        return dump_held();
    std::vector<std::wstring> lines;
    std::vector<std::wstring> empty;
    std::vector<std::wstring> kept;
    // A kept table is only listed as kept, even if it reports rows. An empty table is one with
    // zero sure rows.
    for (const table_outcome& table : outcomes) {
        if (table.kept)
            kept.push_back(table.name);
        else if (table.rows == 0 && !table.at_least)
            empty.push_back(table.name);
    }
    if (const std::vector<std::wstring> items = written_items(); !items.empty())
        lines.push_back(L"Written: " + joined(items) + L".");
    // The server may still be ending the statement whose answer was lost:
    // only the user can count once it has.
    for (const table_outcome& table : outcomes)
        if (table.at_least && !table.kept)
            lines.push_back(L"The answer to the last rows sent to the " + table.name +
                            L" was lost: SELECT COUNT(*) counts what it holds once the server has ended that "
                            L"statement" + (table.appended ? L", its rows from before the run included." : L"."));
    if (!empty.empty())
        lines.push_back(L"Made without rows: " + joined(empty) + L".");
    if (!kept.empty())
        lines.push_back(L"Left as it was: " + joined(kept) + L".");
    if (!not_dropped.empty())
        lines.push_back(L"Not dropped, still in the database: " + joined(not_dropped) + L".");
    if (!not_converted.empty())
        lines.push_back(L"Not converted: " + joined(not_converted) + L".");
    if (!standins_left.empty()) {
        std::vector<std::wstring> left;
        for (const left_standin& standin : standins_left)
            left.push_back(held_text({table_text(standin.name), standin.rows, standin.at_least}));
        lines.push_back(L"Left in the database, stand-ins of this run it could not drop: " + joined(left) +
                        L"; they hold nothing the database needs: drop them.");
    }
    for (const rows_left_aside& aside : rows_aside)
        lines.push_back(L"Kept in the " +
                        held_text({table_text(aside.standin.name), aside.standin.rows, aside.standin.at_least}) +
                        L": the rows meant for the " + table_text(aside.table) +
                        L", which could not take them; copy them there, then drop it.");
    return lines;
}

// True only when every list of changes is empty and every outcome was kept. A single table that
// was not kept, even one made without rows, counts as a change.
bool ravelin_converter::changed_nothing() const
{
    const auto changed = [](const table_outcome& table) { return !table.kept; };
    return dropped.empty() && written_items().empty() && not_dropped.empty() && standins_left.empty() &&
           rows_aside.empty() &&
           std::none_of(outcomes.begin(), outcomes.end(), changed);
}

// Takes ownership, so a non-dump database is released when this returns without being closed here.
// For a dump, the oversized statements are read only after close.
void close_destination(std::unique_ptr<udb_database> database, converter_hooks& hooks)
{
    auto* dump = dynamic_cast<dmp_database*>(database.get());
    if (dump == nullptr)
        return;
    dump->close();
    constexpr uint64_t mib = 1024 * 1024;
    for (const auto& [table, bytes] : dump->get_oversized_statements()) {
        // Rounds up to whole MiB: 17,000,000 bytes gives (17,000,000 + 1,048,575) / 1,048,576 =
        // 17, so the notice asks for 17M.
        const std::wstring needed = std::to_wstring((bytes + mib - 1) / mib);
        hooks.notice(L"The dump holds a statement of " + std::to_wstring(bytes) + L" bytes for table '" + table +
                     L"', more than the 16 MiB a server takes by default: the server and client loading it need "
                     L"max_allowed_packet=" + needed + L"M or more.");
    }
}

// Only server and dump tables are flushed; any other recordset is left alone. A flush failure of
// type sql_exception is reported and does not end the run, while other exceptions propagate.
void flush_rows(udb_recordset* table, converter_hooks& hooks, bool existed_before)
{
    auto* server_table = dynamic_cast<sql_table*>(table);
    auto* dump_table = dynamic_cast<dmp_recordset*>(table);
    if (server_table == nullptr && dump_table == nullptr)
        return;
    try {
        if (server_table != nullptr)
            server_table->flush();
        else
            dump_table->flush();
    } catch (const sql_exception& e) {
        error_handler::instance().set_context(table->name);
        error_handler::instance().handle(e, false);
    }
    // Duplicates are reported even after a failed flush, so rows skipped before the failure are
    // still told.
    if (server_table != nullptr)
        report_duplicates(*server_table, hooks, existed_before);
}
