/*
 * Takes, tests and releases a server-side named lock for each destination table through GET_LOCK,
 * IS_USED_LOCK and RELEASE_LOCK queries on the database's connection. lock_name builds the one
 * name that the constructors and held all use, so they agree on which lock belongs to which table.
 * The waiting constructor tries without waiting, then polls one second at a time. claim asks once,
 * and the destructor releases whatever name the object still carries.
 */
#include "SQL/sql_lock.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/text/pl_case.hpp"

#include <cstdio>

// When folded (the database is not case-sensitive), both parts go through platform::table_name_key
// first. Unfolded, they are joined exactly as written.
std::string sql_table_lock::lock_name(const std::wstring& database, const std::wstring& table, bool folded)
{
    const std::string full = tk_to_utf8(folded ? platform::table_name_key(database) + L"." +
                                                     platform::table_name_key(table)
                                               : database + L"." + table);
    const std::string prefix = "ravelin:";
    // The limit counts UTF-8 bytes: the 8-byte prefix plus "db.t" makes 12 and is kept as is,
    // while anything past 64 is replaced by its hash.
    if (prefix.size() + full.size() <= 64)
        return prefix + full;
    // A long name is known by its hash (FNV-1a), which fits.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : full)
        hash = (hash ^ c) * 1099511628211ull;
    // 16 hex digits plus the terminator, so a hashed name is always 8 + 16 = 24 characters.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return prefix + hex;
}

sql_table_lock::sql_table_lock(sql_database& database_, const std::wstring& table, not_taken)
    : database(database_), name(lock_name(database_.name, table, !database_.case_sensitive))
{
}

std::unique_ptr<sql_table_lock> sql_table_lock::claim(sql_database& database, const std::wstring& table)
{
    // The object only computes the name here. With a zero-second wait, GET_LOCK answers at once.
    auto lock = std::make_unique<sql_table_lock>(database, table, not_taken{});
    if (!lock->try_take(0)) {
        // Clearing the name makes the destructor skip RELEASE_LOCK for a lock this session never
        // took.
        lock->name.clear();  // not ours to release
        return nullptr;
    }
    return lock;
}

// IS_USED_LOCK gives the holder's connection id, or NULL when the lock is free. A missing result
// or row counts as not held.
bool sql_table_lock::held(sql_database& database, const std::wstring& table)
{
    const std::string lock = lock_name(database.name, table, !database.case_sensitive);
    const sql_result_ptr result = database.use_result("SELECT IS_USED_LOCK(" + to_mysql_str(lock, VT_BSTR) + ")");
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    return row != nullptr && row[0] != nullptr;
}

sql_table_lock::sql_table_lock(sql_database& database_, const std::wstring& table, unsigned seconds,
                               const std::function<void()>& waiting, const std::function<void()>& between)
    : sql_table_lock(database_, table, not_taken{})
{
    // The first try does not wait, so had_to_wait is set only when another session held the lock.
    if (try_take(0))
        return;
    had_to_wait = true;
    waiting();
    // Each try waits up to one second on the server. With seconds=3 that is four GET_LOCK calls in
    // all, with between() after each of the last three, before the exception.
    for (unsigned waited = 0; waited < seconds; ++waited) {
        if (try_take(1))
            return;
        between();
    }
    throw tk_exception(L"The table '" + database.name + L"." + table +
                           L"' is being written by another run, which still held it after " +
                           std::to_wstring(seconds) + L" seconds: the table is not converted.",
                       0);
}

bool sql_table_lock::try_take(unsigned seconds)
{
    const sql_result_ptr result =
        database.use_result("SELECT GET_LOCK(" + to_mysql_str(name, VT_BSTR) + ", " + std::to_string(seconds) + ")");
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    // GET_LOCK returns 1 when taken, 0 when the wait runs out and NULL on an error; only a leading
    // '1' counts as taken.
    const bool taken = row != nullptr && row[0] != nullptr && row[0][0] == '1';
    tk_logger::log(2, "GET_LOCK(%s): %s", name.c_str(), taken ? "taken" : "held by another session");
    return taken;
}

sql_table_lock::~sql_table_lock()
{
    if (name.empty())
        return;
    // A failed release is logged instead of thrown, because this runs in a destructor.
    try {
        database.use_result("SELECT RELEASE_LOCK(" + to_mysql_str(name, VT_BSTR) + ")");
    } catch (const std::exception& e) {
        tk_logger::log(3, "Cannot release the lock %s: %s", name.c_str(), e.what());
    }
}
