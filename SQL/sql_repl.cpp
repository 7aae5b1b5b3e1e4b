// Replacing what a database holds without losing it on the way: new tables
// are made under stand-in names and filled there, and the old ones go only
// once the new ones hold their rows.
#include "SQL/sql_db.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_lock.hpp"
#include "SQL/sql_util.hpp"
#include "SQL/sql_vali.hpp"
#include "SQL/sql_wait.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/text/pl_case.hpp"

#include <algorithm>

#include <mysqld_error.h>

namespace {

std::wstring quoted(const std::wstring& name) { return sql_engine::get_safe_name(name); }

constexpr const char row_waits_off[] = "SET SESSION lock_wait_timeout = 0, innodb_lock_wait_timeout = 1";
constexpr const char row_waits_back[] =
    "SET SESSION lock_wait_timeout = DEFAULT, innodb_lock_wait_timeout = DEFAULT";

// What the server's TABLE_TYPE calls the object, as the run's reports name it.
std::wstring kind_of_type(const std::wstring& type)
{
    if (type == L"VIEW")
        return L"view";
    if (type == L"SEQUENCE")
        return L"sequence";
    if (type == L"SYSTEM VERSIONED")
        return L"system-versioned table";
    return L"table";
}

} // namespace

std::vector<std::vector<std::wstring>> sql_database::rows_of(const std::string& statement)
{
    std::vector<std::vector<std::wstring>> rows;
    sql_tmp_recordset result(use_result(statement).release());
    for (; !result.is_eof(); result.next()) {
        std::vector<std::wstring> row;
        for (const auto& field : *result.get_item())
            row.push_back(field ? field->to_wstring() : std::wstring());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::wstring sql_database::object_kind(const std::wstring& object)
{
    // Where the server folds names, the object of exactly the name is the
    // one meant when there are two.
    std::wstring kind;
    for (const auto& row : rows_of("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE " +
                                   names("TABLE_SCHEMA", name) + " AND " + names("TABLE_NAME", object))) {
        if (row.size() < 2)
            continue;
        if (kind.empty() || row[0] == object)
            kind = kind_of_type(row[1]);
    }
    return kind;
}

std::wstring sql_database::new_standin_name()
{
    // The connection's id keeps two runs on one server apart; the count, the
    // tables of this one. A name anything of the database holds is passed
    // over: a leftover of an earlier run, or an object of the user's.
    const std::wstring base = sql_standin_prefix + std::to_wstring(mysql_thread_id(connection)) + L"_";
    std::wstring standin;
    do
        standin = base + std::to_wstring(++standins);
    while (is_table_exist(standin) || !object_kind(standin).empty());
    return standin;
}

sql_database::~sql_database() = default;

std::wstring sql_database::claim_standin_name()
{
    // A name another run has claimed and not yet made is passed over too.
    for (;;) {
        std::wstring standin = new_standin_name();
        if (std::unique_ptr<sql_table_lock> mark = sql_table_lock::claim(*this, standin)) {
            claims.push_back(std::move(mark));
            return standin;
        }
    }
}

bool sql_database::is_standin(const std::wstring& name) { return sql_is_standin_name(name); }

std::vector<sql_database::leftover> sql_database::leftover_standins()
{
    std::vector<leftover> found;
    const std::string pattern = "rvl\\\\_standin\\\\_%";
    for (const auto& row : rows_of("SELECT TABLE_NAME FROM information_schema.TABLES WHERE " +
                                   names("TABLE_SCHEMA", name) + " AND TABLE_NAME LIKE '" + pattern +
                                   "' ORDER BY TABLE_NAME")) {
        const std::wstring& table = row.at(0);
        // A live run marks its stand-ins while its connection lives; a
        // connection's id tells nothing (a server restarted gives the ids
        // again, and a user sees only its own sessions).
        if (sql_table_lock::held(*this, table))
            continue;
        found.push_back({table, count_rows(table)});
    }
    return found;
}

int64_t sql_database::count_rows(const std::wstring& table)
{
    // Another session may hold it (LOCK TABLES): waited for, told and
    // bounded like any table; a stop ends the wait.
    try {
        int64_t rows = -1;
        wait_for_table(table, L"its rows are not counted.", [&] {
            rows = std::stoll(rows_of("SELECT COUNT(*) FROM " + tk_to_utf8(quoted(table))).at(0).at(0));
        });
        return rows;
    } catch (const tk_final_exception&) {
        throw;
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot count the rows of a table: %s", e.what());
        return -1;
    }
}

void sql_database::create_standin(const std::wstring& standin, const std::wstring& name, const udb_schema& schema,
                                  const udb_indexes& indexes)
{
    tk_logger::wlog(2, L"sql_database::create_standin(%s as %s)", name.c_str(), standin.c_str());
    send_create(standin, name, schema, indexes);
}

void sql_database::set_table_wait(unsigned seconds,
                                  std::function<void(const std::wstring&, const std::wstring&)> waiting,
                                  std::function<void()> between)
{
    wait_seconds = seconds;
    on_wait = std::move(waiting);
    between_waits = std::move(between);
}

void sql_database::wait_for_table(const std::wstring& table, const std::wstring& not_done,
                                  const std::function<void()>& attempt)
{
    wait_for_tables({table}, not_done, attempt);
}

void sql_database::wait_for_tables(const std::vector<std::wstring>& tables, const std::wstring& not_done,
                                   const std::function<void()>& attempt, const std::wstring& cause)
{
    // The server would wait for another session's hold on the table (an
    // open transaction that read it, LOCK TABLES) up to its
    // lock_wait_timeout, a day by default, and for a row another
    // transaction holds up to its innodb_lock_wait_timeout, 50 seconds,
    // without a word. The run has it give up at once (a server whose least
    // wait is a second takes 0 as that; a row lock gives up after a second)
    // and tries again: it tells the user, hears a stop between two tries,
    // gives up in time, and leaves no statement waiting there.
    const quick_waits quick(*this);
    if (!quick.on()) {
        attempt();
        return;
    }
    const auto told = [&] {
        if (on_wait)
            on_wait(held_of(tables), wait_cause(cause));
    };
    if (!sql_try_while_held(attempt, wait_seconds, told, between_waits))
        throw tk_exception(wait_ran_out(held_of(tables), not_done, cause), 0);
}

std::wstring sql_database::held_of(const std::vector<std::wstring>& tables)
{
    // The server does not say which table of a statement another session
    // holds. LOCK TABLES ... WRITE waits for the same holds as a DROP or a
    // RENAME and, unlike them, never goes to a replica or a cluster's other
    // nodes: the one it is refused for is the one held.
    if (tables.size() > 1)
        for (const std::wstring& table : tables) {
            const bool locked = test_query(L"LOCK TABLES " + quoted(table) + L" WRITE");
            const unsigned error = mysql_errno(connection);
            if (locked)
                test_query(L"UNLOCK TABLES");
            else if (error == ER_LOCK_WAIT_TIMEOUT)
                return table;
        }
    return tables.front();
}

std::wstring sql_database::wait_ran_out(const std::wstring& table, const std::wstring& not_done,
                                        const std::wstring& known)
{
    const std::wstring held = L"table '" + name + L"." + table + L"'";
    const std::wstring seconds = std::to_wstring(wait_seconds) + L" seconds";
    if (const std::wstring cause = wait_cause(known); !cause.empty())
        return L"The server held the statements on the " + held + L" back for " + seconds + L" (" + cause + L"): " +
               not_done;
    return L"The " + held + L" is held by another session, which still held it after " + seconds + L": " + not_done;
}

std::wstring sql_database::wait_cause(const std::wstring& known)
{
    try {
        if (std::wstring hold = sql_cluster_hold(rows_of(sql_cluster_status_query)); !hold.empty())
            return hold;
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot read the server's cluster status: %s", e.what());
    }
    return known;
}

sql_database::quick_waits::quick_waits(sql_database& database_)
    : database(database_), turned(!database_.waits_quick && lock_wait_settable())
{
    if (!turned)
        return;
    database.query_append(database.waits_off());
    database.waits_quick = true;
}

sql_database::quick_waits::~quick_waits()
{
    if (!turned)
        return;
    database.waits_quick = false;
    try {
        database.query_append(database.waits_back());
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot set lock_wait_timeout back: %s", e.what());
    }
}

const char* sql_database::waits_off()
{
    // A server without InnoDB has no such variable, and no row locks.
    if (!row_locks)
        row_locks = test_query(L"SELECT @@innodb_lock_wait_timeout");
    return *row_locks ? row_waits_off : sql_table_waits_off;
}

const char* sql_database::waits_back() { return row_locks.value_or(false) ? row_waits_back : sql_table_waits_back; }

bool sql_database::lock_wait_settable()
{
    return sql_engine::instance().get_version() >= sql_version_5_5_3;
}

void sql_database::send_waiting(const std::wstring& statement, const std::wstring& table,
                                const std::wstring& not_done)
{
    send_waiting(statement, std::vector<std::wstring>{table}, not_done);
}

void sql_database::send_waiting(const std::wstring& statement, const std::vector<std::wstring>& tables,
                                const std::wstring& not_done)
{
    const std::string text = tk_to_utf8(statement);
    wait_for_tables(tables, not_done, [&] { query_append(text); });
}

void sql_database::drop_waiting(const std::wstring& table)
{
    if (!is_table_exist(table))
        return;
    const std::wstring listed = listed_name(table);
    send_waiting(L"DROP TABLE " + quoted(listed), listed);
    udb_database::delete_tab(listed);
}

bool sql_database::copy_in_place(const std::wstring& standin, const std::wstring& name)
{
    tk_logger::wlog(2, L"sql_database::copy_in_place(%s, %s)", standin.c_str(), name.c_str());
    // Another session that holds the stand-in holds its rows up: waited
    // for like any table.
    const std::wstring not_done = L"the rows stay in it.";
    send_waiting(L"CREATE TABLE " + quoted(name) + L" LIKE " + quoted(standin), standin, not_done);
    tables.push_back(name);
    send_waiting(L"INSERT INTO " + quoted(name) + L" SELECT * FROM " + quoted(standin), standin, not_done);
    return drop_quietly(standin);
}

void sql_database::reread_tables()
{
    tables.clear();
    init_tables();
}

bool sql_database::access_denied(const std::wstring& statement)
{
    // The probe on a name no table has is meant to fail when the user may
    // do it ("no such table"), so its answer is no failure of the run and
    // stays out of the log, whose failed statements the user reads.
    if (test_query(statement))
        return false;
    const unsigned error = mysql_errno(connection);
    return error == ER_TABLEACCESS_DENIED_ERROR || error == ER_DBACCESS_DENIED_ERROR ||
           error == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

bool sql_database::granted(const std::vector<const char*>& privileges, const std::wstring& table)
{
    // The catalogue lists the grants of the user and of its role in force,
    // at each level; a grant it does not show (a role within a role, say)
    // leaves the question to the statement itself. Its schema names may be
    // patterns ("db\_%"), as GRANT takes them.
    std::string wanted;
    for (const char* privilege : privileges)
        wanted += (wanted.empty() ? "'" : ", '") + std::string(privilege) + "'";
    const std::string database = to_mysql_str(tk_to_utf8(name), VT_BSTR);
    std::string statement = "SELECT COUNT(DISTINCT PRIVILEGE_TYPE) FROM ("
                            "SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES UNION ALL "
                            "SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES WHERE " +
                            database + (case_sensitive ? " LIKE BINARY " : " LIKE ") + "TABLE_SCHEMA";
    if (!table.empty())
        statement += " UNION ALL SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.TABLE_PRIVILEGES WHERE " +
                     names("TABLE_SCHEMA", name) + " AND " + names("TABLE_NAME", table);
    // GRANTEE reads 'user'@'host'; CURRENT_USER() user@host, whose user
    // part may hold an @ too.
    statement += ") AS held WHERE PRIVILEGE_TYPE IN (" + wanted +
                 ") AND GRANTEE IN (CONCAT('''', SUBSTRING(CURRENT_USER(), 1, CHAR_LENGTH(CURRENT_USER()) - "
                 "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
                 "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), ''''), CONCAT('''', CURRENT_ROLE(), ''''))";
    try {
        return std::stoul(rows_of(statement).at(0).at(0)) == privileges.size();
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot read the user's privileges: %s", e.what());
        return false;
    }
}

bool sql_database::may_drop()
{
    return granted({"DROP"}) || !access_denied(L"DROP TABLE IF EXISTS " + quoted(new_standin_name()));
}

bool sql_database::may_rename()
{
    if (granted({"ALTER", "DROP", "CREATE", "INSERT"}))
        return true;
    const std::wstring nowhere = quoted(new_standin_name());
    return !access_denied(L"RENAME TABLE " + nowhere + L" TO " + nowhere);
}

bool sql_database::may_replace_itself(const std::wstring& table)
{
    // A RENAME onto itself asks for ALTER, DROP, CREATE and INSERT on the
    // table and then changes nothing, and an INSERT of no row asks for
    // INSERT: the server's own rule, however the user holds them.
    const std::wstring listed = listed_name(table);
    const std::wstring named = quoted(listed);
    return (granted({"ALTER", "DROP", "CREATE", "INSERT"}, listed) ||
            !access_denied(L"RENAME TABLE " + named + L" TO " + named)) &&
           !access_denied(L"INSERT INTO " + named + L" SELECT * FROM " + named + L" LIMIT 0");
}

bool sql_database::may_insert()
{
    // The server checks the privilege before it looks for the table.
    return !access_denied(L"INSERT INTO " + quoted(new_standin_name()) + L" () VALUES ()");
}

bool sql_database::through_stop(const std::function<void()>& step, const char* failure_format) noexcept
{
    // After a stop the statement in hand is ended every second: a step that
    // meets that is sent again.
    for (int tries = 1;; ++tries) {
        try {
            step();
            return true;
        } catch (const tk_exception& e) {
            tk_logger::log(3, failure_format, e.what());
            if ((e.get_code() & 0xFFFF) != ER_QUERY_INTERRUPTED || tries == 3)
                return false;
        } catch (const std::exception& e) {
            tk_logger::log(3, failure_format, e.what());
            return false;
        }
    }
}

bool sql_database::drop_quietly(const std::wstring& name) noexcept
{
    return through_stop(
        [&] {
            tk_logger::wlog(2, L"sql_database::drop_quietly(%s)", name.c_str());
            const fk_checks_off unchecked(*this);
            // Another session's hold on it is waited for, told and bounded.
            send_waiting(L"DROP TABLE IF EXISTS " + quoted(name), name, L"it stays.");
            udb_database::delete_tab(name);
        },
        "Cannot drop the table the run made: %s");
}

std::vector<std::wstring> sql_database::triggers_of(const std::wstring& table)
{
    std::vector<std::wstring> found;
    for (const auto& row : rows_of("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE " +
                                   names("EVENT_OBJECT_SCHEMA", name) + " AND " + names("EVENT_OBJECT_TABLE", table) +
                                   " ORDER BY TRIGGER_NAME"))
        found.push_back(L"trigger '" + name + L"." + row.at(0) + L"'");
    return found;
}

std::vector<std::wstring> sql_database::references_to(const std::wstring& table)
{
    // A table's keys on itself go with it.
    std::string condition = names("UNIQUE_CONSTRAINT_SCHEMA", name);
    if (!table.empty())
        condition += " AND " + names("REFERENCED_TABLE_NAME", table) + " AND NOT (" +
                     names("CONSTRAINT_SCHEMA", name) + " AND " + names("TABLE_NAME", table) + ")";
    else
        // The stand-ins stay too: a key of one on a table that goes would
        // point at nothing.
        condition += " AND (NOT " + names("CONSTRAINT_SCHEMA", name) +
                     " OR (TABLE_NAME LIKE 'rvl\\\\_standin\\\\_%' AND "
                     "REFERENCED_TABLE_NAME NOT LIKE 'rvl\\\\_standin\\\\_%'))";
    std::vector<std::wstring> found;
    for (const auto& row : rows_of("SELECT CONSTRAINT_NAME, CONSTRAINT_SCHEMA, TABLE_NAME, REFERENCED_TABLE_NAME "
                                   "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE " + condition +
                                   " ORDER BY CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME"))
        found.push_back(L"the foreign key '" + row.at(0) + L"' of the table '" + row.at(1) + L"." + row.at(2) +
                        L"' references the table '" + name + L"." + row.at(3) + L"'");
    return found;
}

std::vector<sql_database::held_object> sql_database::objects_but(const std::vector<std::wstring>& kept)
{
    // Read anew: views and tables made since the database was opened count.
    std::vector<held_object> held;
    for (const auto& row : rows_of("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE " +
                                   names("TABLE_SCHEMA", name) + " ORDER BY TABLE_NAME")) {
        const std::wstring& table = row.at(0);
        const auto is_kept = [&](const std::wstring& k) {
            return case_sensitive ? k == table : platform::equal_table_names(k, table);
        };
        // A stand-in is a run's: a live one's rows, or the only copy of a
        // table a run that ended was replacing.
        if (std::find_if(kept.begin(), kept.end(), is_kept) == kept.end() && !is_standin(table))
            held.push_back({table, kind_of_type(row.at(1))});
    }
    return held;
}

std::vector<std::wstring> sql_database::what_goes_with(const held_object& object)
{
    std::vector<std::wstring> gone{object.kind + L" '" + name + L"." + object.name + L"'"};
    if (object.kind != L"view") {
        const std::vector<std::wstring> triggers = triggers_of(object.name);
        gone.insert(gone.end(), triggers.begin(), triggers.end());
    }
    return gone;
}

std::vector<sql_database::moved_aside> sql_database::put_all_in_place(const std::vector<placement>& places)
{
    std::vector<moved_aside> aside;
    std::wstring pairs;
    // A wait is told by the name the user knows, that of the table held.
    std::vector<std::wstring> held;
    for (const placement& place : places) {
        tk_logger::wlog(2, L"sql_database::put_all_in_place(%s, %s)", place.standin.c_str(), place.name.c_str());
        // RENAME TABLE moves views and sequences as it moves tables.
        if (const std::wstring kind = object_kind(place.name); !kind.empty()) {
            const held_object object{listed_name(place.name), kind};
            aside.push_back({object, claim_standin_name(), what_goes_with(object)});
            pairs += quoted(object.name) + L" TO " + quoted(aside.back().aside) + L", ";
            held.push_back(object.name);
        }
        pairs += quoted(place.standin) + L" TO " + quoted(place.name) + L", ";
    }
    if (places.empty())
        return aside;
    pairs.resize(pairs.size() - 2);
    for (const placement& place : places)
        held.push_back(place.standin);
    send_waiting(L"RENAME TABLE " + pairs, held);
    for (const moved_aside& moved : aside)
        if (udb_database::delete_tab(moved.object.name))
            tables.push_back(moved.aside);
    for (const placement& place : places) {
        udb_database::delete_tab(place.standin);
        tables.push_back(place.name);
    }
    return aside;
}

void sql_database::drop_together(const std::vector<held_object>& objects)
{
    if (objects.empty())
        return;
    const bool views = objects.front().kind == L"view";
    std::wstring names;
    // A wait is told by the name of the object held, the user's before the
    // stand-ins.
    std::vector<std::wstring> held;
    for (const held_object& object : objects) {
        names += (names.empty() ? L"" : L", ") + quoted(object.name);
        if (!is_standin(object.name))
            held.push_back(object.name);
    }
    for (const held_object& object : objects)
        if (is_standin(object.name))
            held.push_back(object.name);
    {
        const fk_checks_off unchecked(*this);
        send_waiting((views ? L"DROP VIEW IF EXISTS " : L"DROP TABLE IF EXISTS ") + names, held);
    }
    for (const held_object& object : objects)
        udb_database::delete_tab(object.name);
}
