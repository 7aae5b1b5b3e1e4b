// A table refilled in place, for a user who may make no table but may delete
// and insert the table's rows: the old rows are deleted and the new ones
// inserted in one transaction, so the old rows stay until it commits. That
// is done only where nothing but the rows would change and the table takes
// the rows a table the run made would: the engine has transactions and is
// the run's, no trigger runs for the rows, and the table holds what the run
// would make it with, as the server reports it: the columns with their
// NOT NULL, defaults and AUTO_INCREMENT, the keys, no CHECK and no foreign
// key. A key, a CHECK or a NOT NULL of its own would refuse rows that table
// takes; a foreign key of another table would carry the DELETE into that
// table's rows, so the run refills only where it sees every table's keys.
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

#include <algorithm>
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

using reported_rows = std::vector<std::vector<std::wstring>>;

// A default as the server reports it: MariaDB gives an expression (a string
// quoted, CURRENT_TIMESTAMP as current_timestamp()) and NULL as the text
// NULL for a column that may be NULL; no default is no value. Another
// spelling of the same default counts as another: the table is refused.
bool same_default(const std::wstring& planned, bool reported_none, const std::wstring& reported, bool nullable)
{
    if (planned.empty())
        return reported_none || (nullable && reported == L"NULL");
    return !reported_none &&
           (platform::equal_no_case(planned, reported) || platform::equal_no_case(planned + L"()", reported));
}

// The columns of the server's rows (name, type, character set, ...) are
// those the run would make: names, order, types and character sets.
bool same_columns(const sql_schema_initializer& planned, const reported_rows& reported)
{
    const sql_schema& columns = planned.get_schema();
    if (reported.size() != columns.size())
        return false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const t_ftd& column = *columns[i];
        const std::vector<std::wstring>& row = reported[i];
        if (row.size() < 3)
            return false;
        const std::wstring type = udb_custom_conversion::is_acceptable1(column) ? udb_custom_conversion::handle1(column)
                                                                               : columns.type_of(column);
        if (row[0] != column.name || !same_type(type, row[1]) ||
            (sql_takes_char_set(column) && !platform::equal_names(row[2], columns.char_set_of(column))))
            return false;
    }
    return true;
}

// The same columns, each row: IS_NULLABLE, whether no default, the default,
// EXTRA: NOT NULL, defaults and AUTO_INCREMENT as the run would make them.
bool same_column_rules(const sql_schema_initializer& planned, const reported_rows& reported)
{
    const sql_schema& columns = planned.get_schema();
    if (reported.size() != columns.size())
        return false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::vector<std::wstring>& row = reported[i];
        if (row.size() < 4)
            return false;
        const bool nullable = row[0] == L"YES";
        const std::wstring extra = planned.is_auto_increment(i) ? L"auto_increment" : L"";
        if (nullable == planned.is_not_null(i) ||
            !same_default(planned.default_of(i, columns.char_set_of(*columns[i])), row[1] == L"1", row[2], nullable) ||
            !platform::equal_no_case(row[3], extra))
            return false;
    }
    return true;
}

// The keys as the run's CREATE TABLE gives them, from the server's rows of
// each key's columns in order: name, NON_UNIQUE, column, SUB_PART (empty
// for the whole column), INDEX_TYPE. A key on part of a column, or of
// another kind (FULLTEXT, SPATIAL), is no key the run makes.
std::vector<std::wstring> key_clauses(const reported_rows& reported)
{
    std::vector<std::wstring> clauses;
    for (size_t i = 0; i < reported.size(); ++i) {
        const std::vector<std::wstring>& row = reported[i];
        if (row.size() < 5)
            return {L"?"};
        if (i > 0 && reported[i - 1].at(0) == row[0]) {
            clauses.back() += L", ";
        } else {
            if (!clauses.empty())
                clauses.back() += L")";
            const std::wstring kind = row[4] == L"FULLTEXT" || row[4] == L"SPATIAL" ? row[4] + L" "
                                      : row[1] == L"0"                            ? L"UNIQUE "
                                                                                   : L"INDEX ";
            clauses.push_back((row[0] == L"PRIMARY" ? L"PRIMARY KEY" : kind + sql_engine::get_safe_name(row[0])) +
                              L" (");
        }
        clauses.back() += sql_engine::get_safe_name(row[2]) + (row[3].empty() ? L"" : L"(" + row[3] + L")");
    }
    if (!clauses.empty())
        clauses.back() += L")";
    std::sort(clauses.begin(), clauses.end());
    return clauses;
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
    // A system-versioned table would keep the old rows as its history.
    const auto held = rows_of("SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t JOIN "
                              "information_schema.ENGINES e ON e.ENGINE = t.ENGINE WHERE t.TABLE_TYPE = 'BASE TABLE' "
                              "AND " + names("t.TABLE_SCHEMA", name) + " AND " + names("t.TABLE_NAME", table));
    if (held.size() != 1 || held[0].size() < 2 || held[0][1] != L"YES" || !platform::equal_names(held[0][0], storage))
        return false;
    std::wstring auto_increment;
    const sql_schema_initializer planned(table, schema, indexes, auto_increment);
    return same_columns(planned, rows_of("SELECT COLUMN_NAME, COLUMN_TYPE, IFNULL(CHARACTER_SET_NAME, '') FROM "
                                         "information_schema.COLUMNS WHERE " + names("TABLE_SCHEMA", name) + " AND " +
                                         names("TABLE_NAME", table) + " ORDER BY ORDINAL_POSITION"));
}

bool sql_database::holds_what_run_makes(const std::wstring& table, const udb_schema& schema,
                                        const udb_indexes& indexes)
{
    const std::string of_table = names("TABLE_SCHEMA", name) + " AND " + names("TABLE_NAME", table);
    std::wstring auto_increment;
    const sql_schema_initializer planned(table, schema, indexes, auto_increment);
    if (!same_column_rules(planned, rows_of("SELECT IS_NULLABLE, COLUMN_DEFAULT IS NULL, IFNULL(COLUMN_DEFAULT, ''), "
                                            "EXTRA FROM information_schema.COLUMNS WHERE " + of_table +
                                            " ORDER BY ORDINAL_POSITION")))
        return false;
    // A CHECK or a foreign key of the table: the run makes none.
    if (!rows_of("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS WHERE " + of_table +
                 " AND CONSTRAINT_TYPE NOT IN ('PRIMARY KEY', 'UNIQUE')")
             .empty())
        return false;
    const std::optional<sql_table_options> options = sql_user_table_options(table, schema);
    std::vector<std::wstring> made =
        sql_make_table_clauses(table, schema, indexes, options ? &*options : nullptr).indexes;
    std::sort(made.begin(), made.end());
    return made == key_clauses(rows_of("SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME, IFNULL(SUB_PART, ''), INDEX_TYPE "
                                       "FROM information_schema.STATISTICS WHERE " + of_table +
                                       " ORDER BY INDEX_NAME, SEQ_IN_INDEX"));
}

bool sql_database::may_be_referenced_unseen(const std::wstring& table)
{
    // A foreign key references columns that begin an index of the table,
    // so a table without one is referenced by none.
    if (rows_of("SELECT 1 FROM information_schema.STATISTICS WHERE " + names("TABLE_SCHEMA", name) + " AND " +
                names("TABLE_NAME", table) + " LIMIT 1")
            .empty())
        return false;
    // The catalogue shows the foreign keys of a table to a user with a
    // privilege on it other than SELECT: one of the table kind on *.*, the
    // user's own (CURRENT_USER() is user@host, and a user's name may hold
    // an @), shows them all.
    return rows_of("SELECT 1 FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = CONCAT('''', "
                   "LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), "
                   "'@', -1)) - 1), '''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''') AND PRIVILEGE_TYPE IN "
                   "('INSERT', 'UPDATE', 'DELETE', 'CREATE', 'DROP', 'REFERENCES', 'INDEX', 'ALTER', "
                   "'CREATE VIEW', 'SHOW VIEW', 'TRIGGER', 'DELETE HISTORY') LIMIT 1")
        .empty();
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
    try {
        query_append("COMMIT");
    } catch (const sql_connection_lost&) {
        throw;
    } catch (...) {
        // A COMMIT the server refused (a lock it waited for too long, such
        // as a backup's) leaves the transaction open: the old rows are
        // kept, and the session's later statements commit by themselves.
        rollback_refill();
        throw;
    }
    query_append("SET SESSION autocommit = 1");
}

bool sql_database::rollback_refill() noexcept
{
    // A connection that is gone took the transaction with it.
    return through_stop([&] { query_append("ROLLBACK"); }, "Cannot roll the rows back: %s") &&
           through_stop([&] { query_append("SET SESSION autocommit = 1"); }, "Cannot set autocommit back: %s");
}
