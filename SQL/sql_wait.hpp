// Waiting for another session's hold, told and bounded: a statement the
// server refuses at once because another session holds what it needs (its
// lock_wait_timeout set to 0) is tried again until it goes or the bound
// runs out. Tables wait through sql_database::wait_for_tables, whole
// databases (CREATE DATABASE, DROP DATABASE) through the engine.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The session statements that have the server give up at once where another
// session holds a statement's table or the whole server, and wait as before
// again (a day unless set).
inline constexpr const char sql_table_waits_off[] = "SET SESSION lock_wait_timeout = 0";
inline constexpr const char sql_table_waits_back[] = "SET SESSION lock_wait_timeout = DEFAULT";
// Why a cluster node holds every change back: the status asked, and its
// reading of the rows (empty when the node is in its primary component).
inline constexpr const char sql_cluster_status_query[] = "SHOW STATUS LIKE 'wsrep\\_cluster\\_status'";
std::wstring sql_cluster_hold(const std::vector<std::vector<std::wstring>>& status);

// Runs `attempt` until the server no longer refuses it for another
// session's hold (ER_LOCK_WAIT_TIMEOUT). Once it has been held about a
// second: `between` between two tries (a stop raises there), a fraction of
// a second apart, and `told` once. False when it was still held after
// `seconds`; any other failure passes on.
bool sql_try_while_held(const std::function<void()>& attempt, unsigned seconds, const std::function<void()>& told,
                        const std::function<void()>& between);
