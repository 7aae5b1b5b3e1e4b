// What a run does to the tables that stand where its own go: a server table
// is replaced only once its replacement, filled under a stand-in name, holds
// the run's rows, and a run holds a named lock on each table it writes or
// drops, so that two runs into one table take turns. Mode 0 replaces the
// whole database in one step: every table of the run is filled first, then
// all take their places in one statement, and only then does the rest go.
#include "rvl_conv/rvl_conv.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_lock.hpp"
#include "SQL/sql_tab.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "rvl_conv/rvl_errh.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

ravelin_converter::standin_fill::~standin_fill()
{
    if (database == nullptr)
        return;
    if (converter.filling == this)
        converter.filling = nullptr;
    if (refilling) {
        // A connection that is gone took the transaction with it.
        database->rollback_refill();
        try {
            converter.note_given_up(name, true, std::wstring());
        } catch (const std::exception& e) {
            tk_logger::log(3, "Cannot tell of the table kept: %s", e.what());
        }
        return;
    }
    if (standin.empty())
        return;
    const std::wstring left = database->drop_quietly(standin) ? std::wstring() : standin;
    try {
        converter.note_given_up(name, database->is_table_exist(name), left);
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot tell of the table kept: %s", e.what());
    }
}

void ravelin_converter::note_given_up(const std::wstring& name, bool present, const std::wstring& standin_left)
{
    const std::wstring table = table_text(name);
    // The rows its stand-in took went with it, or stay under its name.
    const auto outcome = std::find_if(outcomes.begin(), outcomes.end(),
                                      [&](const table_outcome& held) { return held.name == table; });
    if (!standin_left.empty())
        standins_left.push_back(outcome != outcomes.end()
                                    ? left_standin{standin_left, outcome->rows, outcome->at_least}
                                    : left_standin{standin_left});
    if (outcome != outcomes.end())
        outcomes.erase(outcome);
    if (!present)
        return;
    outcomes.push_back(table_outcome{table, 0, false, false, true, true});
    kept.push_back(table);
    hooks.notice(L"The " + table + L" was left as it was: its replacement did not go to its end.");
}

std::wstring ravelin_converter::table_text(const std::wstring& name) const
{
    return L"table '" + dest + L"." + name + L"'";
}

std::wstring ravelin_converter::database_text() const { return L"database '" + dest + L"'"; }

void ravelin_converter::bound_waits(sql_database& database)
{
    database.set_table_wait(
        table_lock_seconds,
        [this](const std::wstring& name, const std::wstring& cause) {
            // The cause only where the server shows it.
            hooks.notice(cause.empty()
                             ? L"Waiting for another session to finish with the " + table_text(name) + L"."
                             : L"Waiting for the " + table_text(name) + L": " + cause + L".");
        },
        [this] { heed_stop(); });
}

void ravelin_converter::bound_database_waits(std::function<void()> between)
{
    engine.set_database_wait(
        table_lock_seconds,
        [this](const std::wstring&, const std::wstring& cause) {
            hooks.notice(L"Waiting for the " + database_text() + L": " + cause + L".");
        },
        std::move(between));
}

void ravelin_converter::heed_stop() const
{
    if (!watchdog.shielded())
        throw_if_stop_requested();
}

void ravelin_converter::meet_server_database(sql_database& database)
{
    bound_waits(database);
    // Never dropped unannounced: it may hold the only copy of a table's rows.
    for (const sql_database::leftover& left : database.leftover_standins())
        hooks.notice(L"The " + table_text(left.name) + L" (" +
                     (left.rows < 0 ? std::wstring(L"rows unknown")
                                    : tk_count_text(static_cast<uint64_t>(left.rows), L"row", L"rows")) +
                     L") was left by a run that did not end: it may hold the rows of a table that run was "
                     L"replacing. It is kept; drop it once it is not needed.");
}

std::unique_ptr<sql_table_lock> ravelin_converter::lock_table(udb_database& database, const std::wstring& name)
{
    auto* server = dynamic_cast<sql_database*>(&database);
    if (server == nullptr)
        return nullptr;
    auto lock = std::make_unique<sql_table_lock>(
        *server, name, table_lock_seconds,
        [&] { hooks.notice(L"Waiting for another run to finish with the " + table_text(name) + L"."); },
        [&] { heed_stop(); });
    // Another run may have made or dropped the table since the list was
    // read, whether this one waited for it or came just after it.
    server->reread_tables();
    return lock;
}

bool ravelin_converter::replaces(udb_database& database, const std::wstring& name)
{
    if (dynamic_cast<sql_database*>(&database) == nullptr)
        return false;
    return mode == 0 || (mode == 1 && database.is_table_exist(name));
}

std::unique_ptr<udb_recordset> ravelin_converter::make_table(udb_database& database, const std::wstring& name,
                                                             const udb_schema& columns, const udb_indexes& indexes,
                                                             standin_fill& fill)
{
    auto* server = dynamic_cast<sql_database*>(&database);
    const bool present = database.is_table_exist(name);
    if (replaces(database, name))
        return replace_table(*server, name, columns, indexes, fill);
    if (server != nullptr && !present) {
        refuse_other_object(*server, name);
        // A table nobody may fill would be left empty as if it were the
        // source's.
        if (!tab_def && !server->may_insert())
            throw tk_exception(L"The user may not insert rows into tables of the database '" + dest + L"': the " +
                                   table_text(name) + L" is not created.",
                               0);
    }
    // A dump is a script: its mode 1 drops the table before it creates it.
    if (server == nullptr && mode == 1 && present)
        database.delete_tab(name);
    std::unique_ptr<udb_recordset> table = database.create_table(name, columns, indexes);
    // A table opened to append to keeps what it held.
    if (server != nullptr && !present)
        written.push_back(table_text(name));
    return table;
}

void ravelin_converter::refuse_unless_permitted(sql_database& database, const std::wstring& replaced,
                                                const std::wstring& table)
{
    const bool drop = database.may_drop();
    if (drop && database.may_insert())
        return;
    // Privileges on the table alone: no stand-in can be made, and replacing
    // the table itself would drop its rows before the new ones hold.
    if (!table.empty() && database.may_replace_itself(table))
        throw tk_exception(L"The user may make no table in the " + database_text() + L" but the " + replaced +
                               L" itself, whose rows would go before the new ones were in: it is not replaced and "
                               L"was left as it was. With CREATE, DROP, ALTER and INSERT on the " + database_text() +
                               L" the run fills a new table before the old one goes; a table that holds what the run "
                               L"would make it with (its columns, keys, NOT NULL and defaults, no CHECK and no "
                               L"foreign key), an engine with transactions and no triggers has its rows replaced in "
                               L"one transaction.",
                           0);
    if (!drop)
        throw tk_exception(L"The user may not drop tables in the database '" + dest + L"': the " + replaced +
                               L" is not replaced and was left as it was.",
                           0);
    if (!database.may_insert())
        throw tk_exception(L"The user may not insert rows into tables of the database '" + dest + L"': the " +
                               replaced + L" is not replaced and was left as it was.",
                           0);
}

void ravelin_converter::refuse_referenced(sql_database& database, const std::vector<std::wstring>& tables)
{
    std::vector<std::wstring> references;
    for (const std::wstring& table : tables.empty() ? std::vector<std::wstring>{std::wstring()} : tables) {
        const std::vector<std::wstring> found = database.references_to(table);
        references.insert(references.end(), found.begin(), found.end());
    }
    if (references.empty())
        return;
    std::wstring text;
    for (const std::wstring& reference : references)
        text += (text.empty() ? L"" : L"; ") + reference;
    // Their keys would follow the old table under its stand-in name, and
    // point at nothing once it is dropped.
    throw tk_exception(L"Replacing would leave foreign keys of other tables pointing at no table: " + text +
                           L". Nothing was replaced; drop or change those keys first, or append to the tables.",
                       1);
}

void ravelin_converter::refuse_unseen_references(sql_database& database, const std::wstring& name)
{
    // The keys the user sees were asked first (refuse_referenced); one of a
    // table the user cannot see would carry the DELETE into that table's
    // rows (ON DELETE CASCADE, SET NULL) or refuse it.
    if (!database.may_be_referenced_unseen(name))
        return;
    throw tk_exception(L"The user sees only some of the server's tables, so the run cannot tell that no foreign key "
                           L"of another table references the " + table_text(name) + L", which has a key: deleting "
                           L"its rows could delete or change that table's rows too. Nothing was replaced; the " +
                           table_text(name) + L" was left as it was. With a privilege other than SELECT on every "
                           L"table (REFERENCES on *.*, for one) the run sees every such key.",
                       1);
}

void ravelin_converter::refuse_other_object(sql_database& database, const std::wstring& name)
{
    const std::wstring kind = database.object_kind(name);
    if (kind.empty() || kind == L"table" || kind == L"system-versioned table")
        return;
    throw tk_exception(L"The name '" + name + L"' is taken by a " + kind + L" of the database '" + dest +
                           L"', not a table: the table is not created, and the " + kind + L" was left as it was.",
                       0);
}

void ravelin_converter::keeping(const std::wstring& replaced, const std::function<void()>& step)
{
    try {
        step();
    } catch (const sql_exception& e) {
        throw sql_exception(e.what() + ("; nothing was dropped: the " + tk_to_utf8(replaced) + " was left as it was."),
                            e.get_code() & 0xFFFF);
    }
}

std::unique_ptr<udb_recordset> ravelin_converter::replace_table(sql_database& database, const std::wstring& name,
                                                                const udb_schema& columns,
                                                                const udb_indexes& indexes, standin_fill& fill)
{
    const std::wstring replaced = table_text(name);
    refuse_referenced(database, {name});
    // Each probe is a statement: the common case, a user who may make the
    // stand-in, asks them once.
    if (!(database.may_drop() && database.may_insert())) {
        if (mode == 1 && database.may_refill(name, columns, indexes)) {
            // Whatever else the table holds: its DELETE could reach another
            // table.
            refuse_unseen_references(database, name);
            if (database.holds_what_run_makes(name, columns, indexes))
                return refill_table(database, name, fill);
        }
        refuse_unless_permitted(database, replaced, name);
    }
    keeping(replaced, [&] { begin_fill(fill, database, name, columns, indexes); });
    return database.get_table(fill.standin, 2);
}

std::unique_ptr<udb_recordset> ravelin_converter::refill_table(sql_database& database, const std::wstring& name,
                                                               standin_fill& fill)
{
    const std::wstring replaced = table_text(name);
    hooks.notice(L"The user may make no table in the " + database_text() + L" but may empty and fill the " +
                 replaced + L", which holds what the run would make it with: its rows are replaced in one "
                 L"transaction, and the old ones stay until it commits.");
    fill.database = &database;
    fill.name = name;
    fill.refilling = true;
    filling = &fill;
    keeping(replaced, [&] { database.begin_refill(name); });
    // Another session's hold on a row or the table is waited for as an
    // append waits for it.
    std::unique_ptr<udb_recordset> table = database.get_table(name, sql_table::open_to_append);
    static_cast<sql_table&>(*table).hold_in_transaction();
    return table;
}

void ravelin_converter::commit_refill(standin_fill& fill)
{
    // A stop before the COMMIT leaves the old rows.
    heed_stop();
    fill.database->check_refill(fill.name);
    // From here the COMMIT decides: a connection lost in it leaves the
    // table with its old rows or its new ones, and the server alone knows
    // which. A COMMIT the server refuses is rolled back (commit_refill):
    // the table is still being refilled, and is told as left as it was.
    try {
        fill.database->commit_refill();
    } catch (const sql_connection_lost&) {
        fill.refilling = false;
        past_stop.store(true, std::memory_order_release);
        hooks.notice(L"The connection was lost while the " + table_text(fill.name) + L" was being committed: it "
                     L"holds either its old rows or all the new ones, as the server took the COMMIT.");
        throw;
    }
    fill.refilling = false;
    past_stop.store(true, std::memory_order_release);
    written.push_back(table_text(fill.name));
}

void ravelin_converter::begin_fill(standin_fill& fill, sql_database& database, const std::wstring& name,
                                   const udb_schema& columns, const udb_indexes& indexes)
{
    fill.database = &database;
    fill.name = name;
    fill.standin = make_standin(database, name, columns, indexes);
    fill_now(fill);
}

void ravelin_converter::fill_now(const standin_fill& fill)
{
    filling = &fill;
    error_handler::instance().set_shown_table(fill.standin, fill.name);
}

void ravelin_converter::place_standin(standin_fill& fill)
{
    if (fill.refilling) {
        commit_refill(fill);
        return;
    }
    if (fill.standin.empty())
        return;
    sql_database& database = *fill.database;
    const bool present = database.is_table_exist(fill.name);
    const bool renamed = database.may_rename();
    std::vector<std::wstring> triggers;
    std::wstring old;
    keeping(table_text(fill.name), [&] {
        if (present)
            triggers = database.triggers_of(fill.name);
        // Without ALTER nothing can be renamed: the old table goes and a
        // table like the stand-in takes its rows.
        if (renamed)
            old = rename_standin(database, fill.standin, fill.name);
        else
            database.drop_waiting(fill.name);
    });
    // The table has changed: a stop no longer undoes anything.
    past_stop.store(true, std::memory_order_release);
    // The new table is in place: a failure from here leaves the old one
    // under the name it was moved to, and is told so.
    if (!old.empty()) {
        try {
            database.delete_tab(old);
        } catch (...) {
            written.push_back(table_text(fill.name));
            not_dropped.push_back(table_text(fill.name) + L" (now named '" + dest + L"." + old + L"')");
            throw;
        }
    }
    if (present) {
        dropped.push_back(table_text(fill.name));
        dropped.insert(dropped.end(), triggers.begin(), triggers.end());
    }
    if (!renamed)
        copy_from_standin(database, fill.standin, fill.name);
    written.push_back(table_text(fill.name));
}

std::wstring ravelin_converter::make_standin(sql_database& database, const std::wstring& name,
                                             const udb_schema& columns, const udb_indexes& indexes)
{
    // The new table is made first, under a stand-in name: a definition, a
    // privilege or an engine the server refuses leaves the old one as it
    // was. The name is the old table's, so the server takes it.
    const std::wstring standin = database.claim_standin_name();
    try {
        database.create_standin(standin, name, columns, indexes);
    } catch (const sql_exception& e) {
        // The server's words name the stand-in, which the user never chose.
        std::string text = e.what();
        tk_string::replace_all(text, tk_to_utf8(standin), tk_to_utf8(name));
        throw sql_exception(text, e.get_code() & 0xFFFF);
    }
    return standin;
}

std::wstring ravelin_converter::rename_standin(sql_database& database, std::wstring& standin,
                                              const std::wstring& name)
{
    const std::vector<sql_database::moved_aside> aside = database.put_all_in_place({{standin, name}});
    standin.clear();
    return aside.empty() ? std::wstring() : aside.front().aside;
}

void ravelin_converter::copy_from_standin(sql_database& database, std::wstring& standin, const std::wstring& name)
{
    // What stood under the name is gone: from here the stand-in holds the
    // only copy of the rows, so a stop no longer cuts the copy short, and a
    // copy that fails leaves them there, named.
    const run_watchdog::shield shielded(watchdog);
    const std::wstring held = std::exchange(standin, std::wstring());
    bool standin_gone = false;
    try {
        standin_gone = database.copy_in_place(held, name);
    } catch (...) {
        note_rows_aside(database, name, held);
        throw;
    }
    if (!standin_gone)
        note_standin_kept(name, held);
}

void ravelin_converter::note_standin_kept(const std::wstring& name, const std::wstring& standin)
{
    // The table holds its rows; the stand-in, a copy of them, is named and
    // the run is not clean.
    const std::wstring table = table_text(name);
    const auto outcome = std::find_if(outcomes.begin(), outcomes.end(),
                                      [&](const table_outcome& held) { return held.name == table; });
    standins_left.push_back(outcome != outcomes.end() ? left_standin{standin, outcome->rows, outcome->at_least}
                                                      : left_standin{standin});
    hooks.notice(L"The " + table + L" holds its rows, but its stand-in " + table_text(standin) +
                 L", which holds a copy of them, could not be dropped.");
    error_handler::instance().count_failure();
}

void ravelin_converter::note_rows_aside(sql_database& database, const std::wstring& name,
                                        const std::wstring& standin)
{
    const std::wstring table = table_text(name);
    const auto outcome = std::find_if(outcomes.begin(), outcomes.end(),
                                      [&](const table_outcome& held) { return held.name == table; });
    rows_aside.push_back({name, outcome != outcomes.end() ? left_standin{standin, outcome->rows, outcome->at_least}
                                                          : left_standin{standin, 0, false}});
    if (outcome != outcomes.end())
        outcomes.erase(outcome);
    // The copy may have made the table and given it part of the rows.
    bool present = true;
    try {
        present = database.is_table_exist(name);
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot tell whether the table is there: %s", e.what());
    }
    if (present)
        outcomes.push_back(table_outcome{table, 0, true, false, true, false});
}

struct ravelin_converter::database_swap {
    explicit database_swap(sql_database& database_) : database(database_) {}
    sql_database& database;
    struct held_table {
        std::unique_ptr<sql_table_lock> lock;
        std::unique_ptr<standin_fill> fill;  // goes first, while the lock holds
    };
    std::vector<held_table> tables;
    // What goes once the tables are in place, each table under its named
    // lock: another run writing it finishes first.
    std::vector<sql_database::held_object> going;
    std::vector<std::unique_ptr<sql_table_lock>> going_locks;
};

std::unique_ptr<udb_recordset> ravelin_converter::fill_under_standin(database_swap& swap, const std::wstring& name,
                                                                    const udb_schema& columns,
                                                                    const udb_indexes& indexes)
{
    database_swap::held_table held{lock_table(swap.database, name), std::make_unique<standin_fill>(*this)};
    keeping(database_text(), [&] { begin_fill(*held.fill, swap.database, name, columns, indexes); });
    std::unique_ptr<udb_recordset> table = swap.database.get_table(held.fill->standin, 2);
    swap.tables.push_back(std::move(held));
    return table;
}

void ravelin_converter::replace_database(sql_database& database,
                                         const std::function<bool(database_swap&)>& fill_tables)
{
    refuse_referenced(database, {});
    database_swap swap(database);
    const auto lock_what_goes = [&] {
        std::vector<std::wstring> names;
        for (const database_swap::held_table& table : swap.tables)
            names.push_back(table.fill->name);
        // Another run may have put tables in and dropped others since the
        // list was read, whether this one waited for its lock or came just
        // after it: what goes is read again until it was read with every
        // lock it needs held.
        std::vector<std::wstring> locked;
        for (bool taken = true; taken;) {
            taken = false;
            swap.going = database.objects_but(names);
            for (const sql_database::held_object& object : swap.going) {
                if (object.kind == L"view" || std::find(locked.begin(), locked.end(), object.name) != locked.end())
                    continue;
                swap.going_locks.push_back(lock_table(database, object.name));
                locked.push_back(object.name);
                taken = true;
            }
        }
    };
    // A failure of any table, or a stop, until the one step leaves the
    // database as it was: the stand-ins go with `swap`.
    if (!sheet_step(std::wstring(), [&] { refuse_unless_permitted(database, database_text()); }))
        return;
    const bool filled = fill_tables(swap);
    // From here the step is the database's, no worksheet's.
    set_cur_table(std::wstring());
    error_handler::instance().set_context(std::wstring());
    if (!filled || !sheet_step(std::wstring(), lock_what_goes)) {
        // One the run made is told once the run has dropped it again, or not.
        if (!made_database())
            hooks.notice(L"The " + database_text() + L" was left as it was: its tables are replaced all together "
                         L"or not at all.");
        return;
    }
    throw_if_stop_requested();
    swap_database(swap);
}

void ravelin_converter::swap_database(database_swap& swap)
{
    sql_database& database = swap.database;
    // What stood where the run's tables go, then all else, named as the user
    // knew it.
    struct goner {
        sql_database::held_object object;
        std::vector<std::wstring> named;  // what goes with it
        std::wstring left;                // what stays when it does not go
    };
    std::vector<goner> goners;
    const bool renamed = database.may_rename();
    if (renamed) {
        std::vector<sql_database::placement> places;
        for (const database_swap::held_table& table : swap.tables)
            places.push_back({table.fill->standin, table.fill->name});
        std::vector<sql_database::moved_aside> aside;
        keeping(database_text(), [&] { aside = database.put_all_in_place(places); });
        for (database_swap::held_table& table : swap.tables) {
            table.fill->standin.clear();
            written.push_back(table_text(table.fill->name));
        }
        for (const sql_database::moved_aside& moved : aside)
            goners.push_back({{moved.aside, moved.object.kind}, moved.goes,
                              moved.object.kind + L" '" + dest + L"." + moved.object.name + L"' (now named '" +
                                  dest + L"." + moved.aside + L"')"});
    } else {
        // Without ALTER nothing can be renamed: what stands where the tables
        // go goes with the rest, and then each is made like its stand-in.
        for (const database_swap::held_table& table : swap.tables)
            if (const std::wstring kind = database.object_kind(table.fill->name); !kind.empty()) {
                const sql_database::held_object object{table.fill->name, kind};
                std::vector<std::wstring> goes = database.what_goes_with(object);
                goners.push_back({object, goes, goes.front()});
            }
    }
    // The database has changed, or is about to: a stop no longer undoes anything.
    past_stop.store(true, std::memory_order_release);
    for (const sql_database::held_object& object : swap.going) {
        std::vector<std::wstring> goes = database.what_goes_with(object);
        goners.push_back({object, goes, goes.front()});
    }
    // The views go first, so that a failure leaves no view without its
    // tables; the tables in one statement, so none goes while another stays.
    bool views_gone = false;
    bool others_gone = false;
    const auto drop_all = [&](bool views) {
        std::vector<sql_database::held_object> objects;
        for (const goner& one : goners)
            if ((one.object.kind == L"view") == views)
                objects.push_back(one.object);
        database.drop_together(objects);
    };
    const auto tell = [&] {
        for (const goner& one : goners) {
            if (one.object.kind == L"view" ? views_gone : others_gone)
                dropped.insert(dropped.end(), one.named.begin(), one.named.end());
            else
                not_dropped.push_back(one.left);
        }
    };
    try {
        drop_all(true);
        views_gone = true;
        drop_all(false);
        others_gone = true;
    } catch (...) {
        tell();  // told as it stands
        throw;
    }
    tell();
    if (renamed)
        return;
    // The stand-ins now hold the only copies of the rows: a stop no longer
    // cuts the copies short, and one that cannot take its place stays,
    // named, with those after it.
    const run_watchdog::shield shielded(watchdog);
    for (auto table = swap.tables.begin(); table != swap.tables.end(); ++table) {
        try {
            copy_from_standin(database, table->fill->standin, table->fill->name);
        } catch (...) {
            for (auto later = std::next(table); later != swap.tables.end(); ++later)
                note_rows_aside(database, later->fill->name,
                                std::exchange(later->fill->standin, std::wstring()));
            throw;
        }
        written.push_back(table_text(table->fill->name));
    }
}

void ravelin_converter::drop_standins_left()
{
    // The connection the run lost took none of them with it; after a stop
    // the user waits for no server: they are named.
    if (standins_left.empty() || !direct || stop_requested())
        return;
    try {
        connect_mysql_server();
        const std::unique_ptr<udb_database> opened = open_mysql_base(dest, 8);
        auto& database = static_cast<sql_database&>(*opened);
        bound_waits(database);
        std::erase_if(standins_left, [&](const left_standin& left) {
            try {
                database.drop_waiting(left.name);
                return true;
            } catch (const std::exception& e) {
                tk_logger::log(3, "Cannot drop the stand-in left: %s", e.what());
                return false;
            }
        });
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot reach the server again: %s", e.what());
    }
}
