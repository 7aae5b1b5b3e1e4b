#include "SQL/sql_wait.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_recs.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_nmap.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <mysqld_error.h>

std::wstring sql_cluster_hold(const std::vector<std::vector<std::wstring>>& status)
{
    // A cluster node cut off from the others holds every change back
    // itself; the server says so, and nothing else is to blame.
    for (const auto& row : status)
        if (row.size() > 1 && !row[1].empty() && row[1] != L"Primary" && row[1] != L"Disconnected")
            return L"the server is a cluster node outside the cluster's primary component (wsrep_cluster_status is " +
                   row[1] + L")";
    return std::wstring();
}

bool sql_try_while_held(const std::function<void()>& attempt, unsigned seconds, const std::function<void()>& told,
                        const std::function<void()>& between)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    std::chrono::milliseconds pause(10);
    for (bool said = false;;) {
        try {
            attempt();
            return true;
        } catch (const sql_exception& e) {
            if ((e.get_code() & 0xFFFF) != ER_LOCK_WAIT_TIMEOUT)
                throw;
        }
        // The server's own short locks (a table's statistics, say) refuse
        // a statement for a moment too: a hold of a second is another
        // session's, so none is given up on sooner, nor told, nor left for
        // a stop; the clean-up that follows a stop meets them as well.
        const clock::duration waited = clock::now() - start;
        if (waited >= std::chrono::seconds(std::max(seconds, 1u)))
            return false;
        if (waited >= std::chrono::seconds(1)) {
            if (between)
                between();
            if (!said && told)
                told();
            said = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

void sql_engine::set_database_wait(unsigned seconds,
                                   std::function<void(const std::wstring&, const std::wstring&)> waiting,
                                   std::function<void()> between)
{
    database_wait_seconds = seconds;
    on_database_wait = std::move(waiting);
    between_database_waits = std::move(between);
}

std::wstring sql_engine::database_wait_cause()
{
    // A statement on a whole database waits for no table: only a hold on
    // the whole server, or a cluster node's own, holds it back.
    if (cluster.node) {
        try {
            std::vector<std::vector<std::wstring>> status;
            for (std::unique_ptr<sql_tmp_recordset> rows = select(sql_cluster_status_query); !rows->is_eof();
                 rows->next()) {
                std::vector<std::wstring> row;
                for (const auto& field : *rows->get_item())
                    row.push_back(field ? field->to_wstring() : std::wstring());
                status.push_back(std::move(row));
            }
            if (std::wstring hold = sql_cluster_hold(status); !hold.empty())
                return hold;
        } catch (const std::exception& e) {
            tk_logger::log(3, "Cannot read the server's cluster status: %s", e.what());
        }
    }
    return L"another session holds the whole server (FLUSH TABLES WITH READ LOCK, a backup)";
}

void sql_engine::send_database_waiting(const std::wstring& statement, const std::wstring& name,
                                       const std::wstring& not_done)
{
    tk_logger::wlog(2, L"Run SQL-query: %s", statement.c_str());
    const std::string text = tk_to_utf8(statement);
    // As a table's statements wait (sql_database::wait_for_tables): the
    // server, which would wait a day without a word, gives up at once, and
    // the statement is tried again, told, bounded and open to a stop.
    if (!on_database_wait || !sql_database::lock_wait_settable()) {
        execute(text);
        return;
    }
    execute(sql_table_waits_off);
    struct waits_back {
        sql_engine& engine;
        ~waits_back() { engine.execute_logged(sql_table_waits_back, "Cannot set lock_wait_timeout back: %s"); }
    } const restored{*this};
    const auto told = [&] { on_database_wait(name, database_wait_cause()); };
    if (!sql_try_while_held([&] { execute(text); }, database_wait_seconds, told, between_database_waits))
        throw tk_exception(L"The server held the statements on the database '" + name + L"' back for " +
                               std::to_wstring(database_wait_seconds) + L" seconds (" + database_wait_cause() +
                               L"): " + not_done,
                           1);
}

std::unique_ptr<udb_database> sql_engine::create_db(const std::wstring& name)
{
    tk_logger::wlog(2, L"sql_engine::create_db (%s)", name.c_str());
    refuse_system_schema(name);
    tk_logger::wlog(3, L"Creating MySQL database '%s'", name.c_str());
    send_database_waiting(L"CREATE DATABASE " + dialect_name(name) + L" character set " + get_char_set(), name,
                          L"the database is not created.");
    return open_db(name, 2, std::wstring());
}

bool sql_engine::drop_db_if_empty(const std::wstring& name)
{
    tk_logger::wlog(2, L"sql_engine::drop_db_if_empty(%s)", name.c_str());
    refuse_system_schema(name);
    // Compared case aside: where the server tells names apart by case, what
    // a database of the name in another case holds counts too, and keeps
    // this one rather than risk the other's.
    const std::string schema = to_mysql_str(tk_to_utf8(udb_identifier_text(name)), VT_BSTR);
    const std::string count = "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                              schema + ") + (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                              schema + ") + (SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " +
                              schema + ")";
    std::string held;
    for (std::unique_ptr<sql_tmp_recordset> rows = select(count); !rows->is_eof(); rows->next())
        held = rows->get_item()->at(0)->to_string();
    if (held != "0")
        return false;
    // No statement drops a database only while it is empty: what another
    // session puts there between the count and the drop goes with it. The
    // caller asks only of a database its own run made a moment before.
    send_database_waiting(L"DROP DATABASE " + dialect_name(name), name, L"the database stays.");
    return true;
}
