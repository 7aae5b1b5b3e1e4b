// A table refilled in place, for a user who may make no table but may delete
// and insert the table's rows: the old rows are deleted and the new ones
// inserted in one transaction, so the old rows stay until it commits. That
// is done only where nothing but the rows would change: the engine has
// transactions and is the run's, no trigger runs for the rows, and the
// columns are those the run would create, as the server reports them.
// Nothing of the road commits by itself: autocommit is off for its time, so
// a transaction the server ends (a deadlock) leaves no later statement
// committed alone, and a savepoint set after the DELETE, gone with such a
// transaction, tells it before the COMMIT.
#include "SQL/sql_db.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_init.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_rule.hpp"
#include "platform/text/pl_case.hpp"

#include <optional>

namespace {

const char refill_savepoint[] = "rvl_refill";

// The type a column's text names, as the server reports it: the names it
// gives for the synonyms, and no display width of an integer type, which
// the server reports or not by its version.
std::optional<sql_type_text> reported_type(const std::wstring& text)
{
    std::optional<sql_type_text> type = sql_parse_type(text);
    if (!type)
        return std::nullopt;
    std::wstring& name = type->name;
    if (name == L"INTEGER")
        name = L"INT";
    else if (name == L"BOOL" || name == L"BOOLEAN")
        name = L"TINYINT";
    else if (name == L"NUMERIC" || name == L"DEC" || name == L"FIXED")
        name = L"DECIMAL";
    else if (name == L"REAL" || text.find(L"PRECISION") != std::wstring::npos)
        name = L"DOUBLE";
    static const wchar_t* const integers[] = {L"TINYINT", L"SMALLINT", L"MEDIUMINT", L"INT", L"BIGINT"};
    for (const wchar_t* integer : integers)
        if (name == integer)
            type->has_size = false;
    if (!type->has_size)
        type->first = type->second = 0;
    return type;
}

bool same_type(const std::wstring& planned, const std::wstring& reported)
{
    const std::optional<sql_type_text> a = reported_type(planned);
    const std::optional<sql_type_text> b = reported_type(reported);
    return a && b && a->name == b->name && a->has_size == b->has_size && a->first == b->first &&
           a->second == b->second && a->is_unsigned == b->is_unsigned;
}

} // namespace

bool sql_database::may_refill(const std::wstring& table, const udb_schema& schema, const udb_indexes& indexes)
{
    const std::wstring listed = sql_engine::get_safe_name(listed_name(table));
    // Statements that touch no row ask for the privileges.
    if (access_denied(L"DELETE FROM " + listed + L" WHERE 0") ||
        access_denied(L"INSERT INTO " + listed + L" SELECT * FROM " + listed + L" LIMIT 0") || !triggers_of(table).empty())
        return false;
    const sql_engine& engine = sql_engine::instance();
    const std::optional<sql_table_options> options = sql_user_table_options(table, schema);
    const std::wstring storage = options && !options->engine.empty() ? options->engine : engine.get_tab_type();
    const auto held = rows_of("SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t JOIN "
                              "information_schema.ENGINES e ON e.ENGINE = t.ENGINE WHERE " +
                              names("t.TABLE_SCHEMA", name) + " AND " + names("t.TABLE_NAME", table));
    if (held.size() != 1 || held[0].size() < 2 || held[0][1] != L"YES" || !platform::equal_names(held[0][0], storage))
        return false;
    std::wstring auto_increment;
    const sql_schema_initializer planned(table, schema, indexes, auto_increment);
    const sql_schema& columns = planned.get_schema();
    const auto reported = rows_of("SELECT COLUMN_NAME, COLUMN_TYPE, IFNULL(CHARACTER_SET_NAME, '') FROM "
                                  "information_schema.COLUMNS WHERE " + names("TABLE_SCHEMA", name) + " AND " +
                                  names("TABLE_NAME", table) + " ORDER BY ORDINAL_POSITION");
    if (reported.size() != columns.size())
        return false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const t_ftd& column = *columns[i];
        const std::wstring type = udb_custom_conversion::is_acceptable1(column) ? udb_custom_conversion::handle1(column)
                                                                               : columns.type_of(column);
        const bool text = sql_takes_char_set(column);
        if (reported[i].size() < 3 || reported[i][0] != column.name || !same_type(type, reported[i][1]) ||
            (text && !platform::equal_names(reported[i][2], columns.char_set_of(column))))
            return false;
    }
    return true;
}

void sql_database::begin_refill(const std::wstring& table)
{
    tk_logger::wlog(2, L"sql_database::begin_refill(%s)", table.c_str());
    query_append("SET SESSION autocommit = 0");
    send_waiting(L"DELETE FROM " + sql_engine::get_safe_name(listed_name(table)), table);
    query_append(std::string("SAVEPOINT ") + refill_savepoint);
}

void sql_database::check_refill(const std::wstring& table)
{
    // The savepoint is gone with a transaction the server ended: the rows
    // sent since went into a new one, over the old rows.
    if (test_query(tk_to_unicode(std::string("RELEASE SAVEPOINT ") + refill_savepoint)))
        return;
    const unsigned error = mysql_errno(connection);
    if (sql_is_connection_lost(error))
        throw sql_connection_lost(mysql_error(connection), error);
    throw tk_exception(L"The server ended the transaction that replaces the rows of the table '" + name + L"." + table +
                           L"' before it was committed (a deadlock, or a lock wait it ended): the rows it took since "
                           L"are not committed.",
                       0);
}

void sql_database::commit_refill()
{
    query_append("COMMIT");
    query_append("SET SESSION autocommit = 1");
}

bool sql_database::rollback_refill() noexcept
{
    // A connection that is gone took the transaction with it.
    return through_stop([&] { query_append("ROLLBACK"); }, "Cannot roll the rows back: %s") &&
           through_stop([&] { query_append("SET SESSION autocommit = 1"); }, "Cannot set autocommit back: %s");
}
