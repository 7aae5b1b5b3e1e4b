/*
 * Opens one database of the MySQL server on the engine's shared connection and keeps its table
 * list: read once at construction, with views after unless the mode forbids them, then extended by
 * send_create and trimmed by delete_tab. Creating, opening and dropping tables go through the wait
 * helpers, which retry while another session holds the table. Every statement is sent by
 * use_result, which first waits for the engine's pending asynchronous work on the connection, then
 * raises the server's error as an sql_exception.
 */
#include "SQL/sql_db.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_init.hpp"
#include "SQL/sql_lock.hpp"
#include "SQL/sql_tab.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"

namespace {

const char source_file[] = "sql_db";
constexpr uint32_t version_5_0_1 = 0x050001;  // SHOW FULL TABLES tells tables from views

// The one sql_engine of the process, shared by every database; it owns the connection's
// asynchronous work and the server version.
sql_engine& engine()
{
    return tk_singleton<sql_engine>::instance();
}

} // namespace

// Names are compared with case exactly unless the engine reports that the server folds table
// names. A failure to read views is only logged, so the database still opens with its tables.
sql_database::sql_database(const std::wstring& name_, MYSQL* connection_, uint32_t mode_)
    : udb_database(name_, mode_, !engine().table_names_folded()), connection(connection_)
{
    tk_logger::wlog(2, L"sql_database::sql_database(%s, mode=%d)", name.c_str(), mode);
    init_tables();
    if ((mode & mode_no_views) != 0)
        return;
    try {
        init_views();
    } catch (const sql_exception& e) {
        tk_logger::log(3, "Failed to initialize views:\n%s", e.what());
    }
}

// Falls back to the name as given when the list has no match.
std::wstring sql_database::listed_name(const std::wstring& table) const
{
    const auto found = find_table(table);
    return found != tables.end() ? *found : table;
}

// The return of mysql_real_query is not tested: mysql_errno after mysql_use_result reports a
// failure of either call. A statement with no result set gives a null result without raising.
sql_result_ptr sql_database::use_result(const std::string& statement)
{
    engine().wait_async();
    mysql_real_query(connection, statement.data(), statement.size());
    sql_result_ptr result(mysql_use_result(connection));
    if (mysql_errno(connection) != 0) {
        tk_logger::log(3, "QUERY=%s", statement.c_str());
        sql_raise_last_error();
    }
    return result;
}

// For a case-sensitive server, column TABLE_NAME and object People with literal v, this gives
// "(TABLE_NAME = v AND TABLE_NAME = BINARY v)"; otherwise it gives "(TABLE_NAME = v AND
// LOWER(TABLE_NAME) = BINARY LOWER(v))". The BINARY half undoes the catalogue's case- and
// accent-blind match.
std::string sql_database::names(const char* column, const std::wstring& object) const
{
    const std::string value = to_mysql_str(tk_to_utf8(object), VT_BSTR);
    // The plain comparison first: the server looks a named table up by it
    // instead of reading the whole catalogue.
    const std::string near = std::string(column) + " = " + value;
    if (case_sensitive)
        return "(" + near + " AND " + column + " = BINARY " + value + ")";
    return "(" + near + " AND LOWER(" + column + ") = BINARY LOWER(" + value + "))";
}

// Servers from 5.0.1 list only base tables through SHOW FULL TABLES; older ones use the client
// library's listing. A null result raises the connection's last error.
void sql_database::init_tables()
{
    tk_logger::log(2, "sql_database::init_tables");
    sql_result_ptr result;
    if (engine().get_version() >= version_5_0_1) {
        tk_logger::log(2, "Extracting tables in new way");
        result = use_result("show full tables where Table_type='BASE TABLE'");
    } else {
        tk_logger::log(2, "Extracting tables in old way");
        engine().wait_async();
        result.reset(mysql_list_tables(connection, nullptr));
    }
    if (!result)
        sql_raise_last_error();
    sql_tmp_recordset rows(result.release());
    for (; !rows.is_eof(); rows.next()) {
        const std::wstring table = rows.get_item()->at(0)->to_wstring();
        tk_logger::wlog(2, L"Got table name: '%s'", table.c_str());
        tables.push_back(table);
    }
}

// A read-only database raises an internal assertion before anything is sent.
std::unique_ptr<udb_recordset> sql_database::create_table(const std::wstring& table, const udb_schema& schema,
                                                          const udb_indexes& indexes)
{
    tk_logger::wlog(2, L"sql_database::create_table(%s)", table.c_str());
    if ((mode & mode_read_only) != 0)
        throw tk_mail_assertion(source_file, 336);
    if (is_table_exist(table))
        return get_table(table, sql_table::open_to_append);
    send_create(table, table, schema, indexes);
    return get_table(table, 2);
}

void sql_database::send_create(const std::wstring& created, const std::wstring& table, const udb_schema& schema,
                               const udb_indexes& indexes)
{
    // The user's changes and the messages know the table by its own name.
    const std::optional<sql_table_options> options = sql_user_table_options(table, schema);
    const sql_table_options* chosen = options ? &*options : nullptr;
    const sql_table_clauses clauses = sql_make_table_clauses(table, schema, indexes, chosen);
    const std::wstring statement = sql_make_create_table(created, clauses, chosen);
    tk_logger::wlog(2, L"Run SQL-query: %s\n", statement.c_str());
    // A name nothing holds waits only for a hold on the whole server or
    // database; told by the name the user knows.
    const std::string text = tk_to_utf8(statement);
    wait_for_tables({table}, L"the table is not created.", [&] { query_append(text); },
                    L"another session holds the whole server or database (FLUSH TABLES WITH READ LOCK, a backup)");
    tables.push_back(created);
    tk_logger::log(1, "Step #1");
    tk_logger::wlog(2, L"udb_names_map::add_fn_map(%s)", table.c_str());
    if (names_map.field_map.find(table) == names_map.field_map.end())
        names_map.add_fn_map(table, clauses.column_names);
    tk_logger::log(1, "Step #2");
}

// Foreign-key checks stay off until this function returns, so a table that others reference can
// still be dropped. The base class updates the list only after the server has dropped the table.
bool sql_database::delete_tab(const std::wstring& table)
{
    tk_logger::wlog(2, L"sql_database::delete_tab (%s)", table.c_str());
    if ((mode & mode_read_only) != 0)
        throw tk_mail_assertion(source_file, 446);
    if (!is_table_exist(table))
        throw tk_mail_assertion(source_file, 447);
    const fk_checks_off unchecked(*this);
    // Another session's hold on it is waited for, told and bounded.
    const std::wstring listed = listed_name(table);
    send_waiting(L"DROP TABLE IF EXISTS " + sql_engine::get_safe_name(listed) + L" CASCADE", listed,
                 L"it stays.");
    return udb_database::delete_tab(table);
}

void sql_database::empty_table(const std::wstring& table)
{
    udb_database::empty_table(sql_engine::get_safe_name(table));
}

std::unique_ptr<udb_recordset> sql_database::get_query(const std::wstring& query_name, const std::wstring& sql,
                                                       uint32_t)
{
    tk_logger::wlog(2, L"sql_database::get_query(%s,%s)", query_name.c_str(), sql.c_str());
    return std::make_unique<sql_recordset>(this, query_name, sql, &relationships);
}

// The sql_table is built inside the retried attempt, because building it reads the table and may
// be held up by another session.
std::unique_ptr<udb_recordset> sql_database::get_table(const std::wstring& table, uint32_t table_mode)
{
    tk_logger::wlog(2, L"sql_database::get_table(%s)", table.c_str());
    if (!is_table_exist(table)) {
        tk_logger::wlog(2, L"Table '%s' does not exists", table.c_str());
        throw tk_mail_assertion(source_file, 75);
    }
    // Opening reads the table, which another session's LOCK TABLES ... WRITE
    // holds up.
    const std::wstring listed = listed_name(table);
    std::unique_ptr<udb_recordset> opened;
    wait_for_table(listed, L"nothing was written to it.",
                   [&] { opened = std::make_unique<sql_table>(this, listed, &relationships, table_mode); });
    return opened;
}

// Returns null when the statement produces no result set, such as an INSERT.
std::unique_ptr<udb_recordset> sql_database::query(const std::wstring& statement)
{
    tk_logger::wlog(2, L"sql_database::query(%s)", statement.c_str());
    tk_logger::wlog(1, L"sql_database::do_query2(%s)", statement.c_str());
    sql_result_ptr result = use_result(tk_to_utf8(statement));
    if (!result)
        return nullptr;
    return std::make_unique<sql_tmp_recordset>(result.release());
}

void sql_database::query_append(const std::string& statement)
{
    tk_logger::log(2, "sql_database::query_append(q_len=%d)", static_cast<int>(statement.size()));
    tk_logger::log(2, "(%s)", statement.c_str());
    tk_logger::log(1, "sql_database::do_query1(%s)", statement.c_str());
    use_result(statement);
}

// Tells only whether the server accepted the statement. Any result is taken and freed at once so
// the connection is ready for the next statement.
bool sql_database::test_query(const std::wstring& statement)
{
    tk_logger::wlog(2, L"sql_database::query(%s)", statement.c_str());
    const std::string text = tk_to_utf8(statement);
    engine().wait_async();
    const int answer = mysql_real_query(connection, text.data(), text.size());
    sql_result_ptr result(mysql_use_result(connection));
    return answer == 0;
}
