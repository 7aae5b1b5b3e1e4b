// Failures of the MySQL side. A server's refusal carries the client library's
// text and the code 0x400000 | the server's error number, so the error
// handler can put a friendly message in its place; the two others end the
// operation (level 1).
#pragma once

#include "TK/tk_excep.hpp"

#include <cstdint>
#include <string>

inline constexpr uint32_t sql_error_base = 0x400000;

// The error of the engine's connection, read right after the failing call.
// Level 0: one statement, record or table failed; the run goes on.
class sql_exception : public tk_exception {
public:
    sql_exception();
    // A failure already read (from a statement handle, or gathered from
    // several rows): the given text and server error number.
    sql_exception(const std::string& message, unsigned error_number);
    sql_exception(const sql_exception&) = default;
};

// The connection to the server is gone (the server closed it, died, or did
// not answer within the read or write timeout), or the server ended the
// statement it was running (KILL QUERY, which a stop sends). Level 1: what
// the run was doing cannot go on, so it ends here instead of failing every
// row.
class sql_connection_lost : public tk_exception {
public:
    sql_connection_lost(const std::string& client_text, unsigned error_number);
    sql_connection_lost(const sql_connection_lost&) = default;
    // The server ended the statement and keeps the connection: the
    // statement did what a refused one does, so what it changed is known.
    bool statement_ended() const { return ended; }

private:
    bool ended = false;
};

// What a condition the server raises (an error that refuses a statement, or
// a warning or note of one that went in) means to the run. Only a refusal
// of the row's own values is the row's: the run sends the statement's rows
// one by one and reports those refused. Any other refusal would meet every
// further row (the server not ready or read-only, a lock wait or deadlock, a
// cluster node without its primary component, a table full) and ends the
// table at once, its old table kept; a connection gone ends the run. An
// error the table does not name counts as the table's: refusing it row by
// row would take a failure of the server for failures of the rows. A
// warning is a value changed only where the server says so; any other is a
// note, passed on with the server's text.
enum class sql_bearing {
    row_value,   // the row's value the column refuses; as a warning, the value the server put instead
    row_key,     // the row's key is in the table already
    row,         // another refusal of the row's own: a constraint, a trigger, a row too large
    privilege,   // what the user may not do, the server or table read-only: the table's
    table,       // every further row would meet it: the table's
    connection,  // the connection gone or the statement ended: the run's
};
sql_bearing sql_bearing_of(unsigned error_number);
// The row's: the run refuses that row and goes on with the others.
bool sql_is_row_refusal(unsigned error_number);
// A value the column refuses, or (a warning) the server changed.
bool sql_is_value_refusal(unsigned error_number);
// True for the client library's codes of a connection that is gone, and
// for a statement the server ended.
bool sql_is_connection_lost(unsigned error_number);
// True for the server's refusals of what the user may not do (a privilege
// missing, a server or table read-only): every further row of the
// statement's table is refused the same way.
bool sql_is_privilege_error(unsigned error_number);
// Raises the failure of the given text and number: sql_connection_lost when
// the connection is gone, else sql_exception.
[[noreturn]] void sql_raise(const std::string& message, unsigned error_number);
// The same with the engine connection's last error.
[[noreturn]] void sql_raise_last_error();

class sql_auth_not_supported_exception : public tk_exception {
public:
    sql_auth_not_supported_exception();
    sql_auth_not_supported_exception(const sql_auth_not_supported_exception&) = default;
};

class sql_prep_stmt_failed_exception : public tk_exception {
public:
    sql_prep_stmt_failed_exception();
    sql_prep_stmt_failed_exception(const sql_prep_stmt_failed_exception&) = default;
};
