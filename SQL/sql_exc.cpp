#include "SQL/sql_exc.hpp"

#include "SQL/sql_engi.hpp"
#include "TK/tk_log.hpp"

#include <errmsg.h>
#include <mysqld_error.h>


namespace {

// Read before the exception's base is built: reaching a missing engine is
// an internal error of its own.
MYSQL* engine_handle()
{
    return tk_singleton<sql_engine>::instance_ptr()->get_handle();
}

} // namespace

sql_exception::sql_exception() : sql_exception(mysql_error(engine_handle()), mysql_errno(engine_handle())) {}

sql_exception::sql_exception(const std::string& message_, unsigned error_number) : tk_exception(message_, 0)
{
    code = sql_error_base | (error_number & 0xFFFF);
    tk_logger::log(2, "sql_exception::sql_exception( msg=%s)", message.c_str());
    tk_logger::log(2, "Got MySQL error code=%d", code);
}

namespace {

std::string lost_text(const std::string& client_text, unsigned error_number)
{
    const std::string error = "(error " + std::to_string(error_number) + ": " + client_text + ")";
    if (error_number == ER_QUERY_INTERRUPTED)
        return "The MySQL server ended the statement the conversion was waiting on " + error +
               "; the conversion ended here.";
    return "The connection to the MySQL server was lost " + error +
           ". The server stopped, closed the connection or did not answer within the client's read or write "
           "timeout; the conversion ended here.";
}

} // namespace

sql_connection_lost::sql_connection_lost(const std::string& client_text, unsigned error_number)
    : tk_exception(lost_text(client_text, error_number), 1), ended(error_number == ER_QUERY_INTERRUPTED)
{
    tk_logger::log(3, "Connection lost: %d %s", static_cast<int>(error_number), client_text.c_str());
}

namespace {

struct bearing_entry {
    unsigned code;
    sql_bearing bearing;
};

// The server's conditions by what they mean to the run (mysqld_error.h and
// errmsg.h; MySQL's own numbers where MariaDB has none). Looked up by code:
// a code not listed is the table's as an error and a note as a warning.
constexpr bearing_entry bearings[] = {
    // A value the column refuses; under INSERT IGNORE, or as a warning, the
    // column's nearest or implicit value put in its place.
    {ER_BAD_NULL_ERROR, sql_bearing::row_value},              // 1048: NULL for a NOT NULL column
    {1101, sql_bearing::row_value},                           // MySQL: a default for BLOB/TEXT
    {ER_WARN_TOO_FEW_RECORDS, sql_bearing::row_value},        // 1261: a row with too few values
    {ER_WARN_TOO_MANY_RECORDS, sql_bearing::row_value},       // 1262: a row with too many values
    {ER_WARN_NULL_TO_NOTNULL, sql_bearing::row_value},        // 1263: NULL made the column's default
    {ER_WARN_DATA_OUT_OF_RANGE, sql_bearing::row_value},      // 1264: out of range
    {WARN_DATA_TRUNCATED, sql_bearing::row_value},            // 1265: data truncated
    {ER_TRUNCATED_WRONG_VALUE, sql_bearing::row_value},       // 1292: a bad date or number
    {ER_WARN_INVALID_TIMESTAMP, sql_bearing::row_value},      // 1299: a time the zone skips, moved
    {ER_INVALID_CHARACTER_STRING, sql_bearing::row_value},    // 1300: bytes not of the character set
    {ER_NO_DEFAULT_FOR_FIELD, sql_bearing::row_value},        // 1364: no value and no default
    {ER_TRUNCATED_WRONG_VALUE_FOR_FIELD, sql_bearing::row_value},  // 1366: an incorrect value
    {ER_ILLEGAL_VALUE_FOR_TYPE, sql_bearing::row_value},      // 1367
    {ER_DATA_TOO_LONG, sql_bearing::row_value},               // 1406: too long for the column
    {ER_WRONG_VALUE_FOR_TYPE, sql_bearing::row_value},        // 1411
    {ER_CANT_CREATE_GEOMETRY_OBJECT, sql_bearing::row_value}, // 1416
    {ER_DATA_OUT_OF_RANGE, sql_bearing::row_value},           // 1690
    {ER_BAD_DATA, sql_bearing::row_value},                    // 1918
    {ER_CANNOT_CONVERT_CHARACTER, sql_bearing::row_value},    // 1977: a character the column's set lacks
    {3140, sql_bearing::row_value},                           // MySQL: invalid JSON text
    {ER_ILLEGAL_PARAMETER_DATA_TYPES2_FOR_OPERATION, sql_bearing::row_value},  // 4078
    // The row's key.
    {ER_DUP_KEY, sql_bearing::row_key},                          // 1022
    {ER_DUP_ENTRY, sql_bearing::row_key},                        // 1062
    {ER_DUP_UNIQUE, sql_bearing::row_key},                       // 1169
    {ER_DUP_ENTRY_WITH_KEY_NAME, sql_bearing::row_key},          // 1586
    {ER_FOREIGN_DUPLICATE_KEY_WITH_CHILD_INFO, sql_bearing::row_key},     // 1761
    {ER_FOREIGN_DUPLICATE_KEY_WITHOUT_CHILD_INFO, sql_bearing::row_key},  // 1762
    {ER_DUP_UNKNOWN_IN_INDEX, sql_bearing::row_key},             // 1859
    // Other refusals of the row's own; a column widened for the row's value
    // past what its type, key or engine takes among them.
    {ER_TOO_LONG_KEY, sql_bearing::row},             // 1071
    {ER_BLOB_USED_AS_KEY, sql_bearing::row},         // 1073
    {ER_TOO_BIG_FIELDLENGTH, sql_bearing::row},      // 1074
    {ER_TOO_BIG_ROWSIZE, sql_bearing::row},          // 1118: the row's values too large for a page
    {ER_INVALID_USE_OF_NULL, sql_bearing::row},      // 1138
    {ER_NET_PACKET_TOO_LARGE, sql_bearing::row},     // 1153: refused before it is sent
    {ER_TABLE_CANT_HANDLE_BLOB, sql_bearing::row},   // 1163
    {ER_BLOB_KEY_WITHOUT_LENGTH, sql_bearing::row},  // 1170
    {ER_NO_REFERENCED_ROW, sql_bearing::row},        // 1216: a foreign key
    {ER_ROW_IS_REFERENCED, sql_bearing::row},        // 1217
    {ER_ROW_IS_REFERENCED_2, sql_bearing::row},      // 1451
    {ER_NO_REFERENCED_ROW_2, sql_bearing::row},      // 1452
    {ER_NO_PARTITION_FOR_GIVEN_VALUE, sql_bearing::row},           // 1526
    {ER_SIGNAL_EXCEPTION, sql_bearing::row},                       // 1644: a trigger refused the row
    {ER_ROW_DOES_NOT_MATCH_GIVEN_PARTITION_SET, sql_bearing::row}, // 1748
    {3819, sql_bearing::row},                        // MySQL: a CHECK constraint
    {ER_CONSTRAINT_FAILED, sql_bearing::row},        // 4025: a CHECK constraint
    // What the user may not do.
    {ER_OPEN_AS_READONLY, sql_bearing::privilege},                // 1036: a table read-only
    {ER_DBACCESS_DENIED_ERROR, sql_bearing::privilege},           // 1044
    {ER_ACCESS_DENIED_ERROR, sql_bearing::privilege},             // 1045
    {ER_TABLEACCESS_DENIED_ERROR, sql_bearing::privilege},        // 1142
    {ER_COLUMNACCESS_DENIED_ERROR, sql_bearing::privilege},       // 1143
    {ER_SPECIFIC_ACCESS_DENIED_ERROR, sql_bearing::privilege},    // 1227
    {ER_OPTION_PREVENTS_STATEMENT, sql_bearing::privilege},       // 1290: the server read-only
    {ER_PROCACCESS_DENIED_ERROR, sql_bearing::privilege},         // 1370
    {ER_ACCESS_DENIED_NO_PASSWORD_ERROR, sql_bearing::privilege}, // 1698
    // The table's or the server's: every further row meets it. Named for
    // the reader; any code not listed is taken so too.
    {ER_DISK_FULL, sql_bearing::table},                 // 1021
    {ER_GET_ERRNO, sql_bearing::table},                 // 1030: the storage engine's failure
    {ER_UNKNOWN_COM_ERROR, sql_bearing::table},         // 1047: a cluster node not ready (WSREP)
    {ER_BAD_FIELD_ERROR, sql_bearing::table},           // 1054: the table's columns changed
    {ER_RECORD_FILE_FULL, sql_bearing::table},          // 1114: the table full
    {ER_WRONG_VALUE_COUNT_ON_ROW, sql_bearing::table},  // 1136: the table's columns changed
    {ER_NO_SUCH_TABLE, sql_bearing::table},             // 1146: the table dropped
    {ER_ERROR_DURING_COMMIT, sql_bearing::table},       // 1180: a cluster's replication failed
    {ER_TRANS_CACHE_FULL, sql_bearing::table},          // 1197
    {ER_LOCK_WAIT_TIMEOUT, sql_bearing::table},         // 1205: a lock held past the wait
    {ER_READ_ONLY_TRANSACTION, sql_bearing::table},     // 1207
    {ER_LOCK_DEADLOCK, sql_bearing::table},             // 1213: a deadlock, or a cluster's conflict
    {ER_USER_LIMIT_REACHED, sql_bearing::table},        // 1226: the user's statements per hour
    {ER_TABLE_DEF_CHANGED, sql_bearing::table},         // 1412: the table's definition changed
    {ER_STATEMENT_TIMEOUT, sql_bearing::table},         // 1969: max_statement_time
    {ER_GALERA_REPLICATION_NOT_SUPPORTED, sql_bearing::table},  // 4165
    // The connection's.
    {ER_SERVER_SHUTDOWN, sql_bearing::connection},       // 1053
    {ER_QUERY_INTERRUPTED, sql_bearing::connection},     // 1317: KILL QUERY, which a stop sends
    {ER_CONNECTION_KILLED, sql_bearing::connection},     // 1927: KILL CONNECTION
    {CR_SERVER_GONE_ERROR, sql_bearing::connection},     // 2006
    {CR_SERVER_LOST, sql_bearing::connection},           // 2013
    {CR_SERVER_LOST_EXTENDED, sql_bearing::connection},  // 2055
};

} // namespace

sql_bearing sql_bearing_of(unsigned error_number)
{
    const unsigned code = error_number & 0xFFFF;
    for (const bearing_entry& entry : bearings)
        if (entry.code == code)
            return entry.bearing;
    return sql_bearing::table;
}

bool sql_is_row_refusal(unsigned error_number)
{
    const sql_bearing bearing = sql_bearing_of(error_number);
    return bearing == sql_bearing::row_value || bearing == sql_bearing::row_key || bearing == sql_bearing::row;
}

bool sql_is_value_refusal(unsigned error_number)
{
    return sql_bearing_of(error_number) == sql_bearing::row_value;
}

bool sql_is_connection_lost(unsigned error_number)
{
    return sql_bearing_of(error_number) == sql_bearing::connection;
}

bool sql_is_privilege_error(unsigned error_number)
{
    return sql_bearing_of(error_number) == sql_bearing::privilege;
}

void sql_raise(const std::string& message, unsigned error_number)
{
    if (sql_is_connection_lost(error_number))
        throw sql_connection_lost(message, error_number);
    throw sql_exception(message, error_number);
}

void sql_raise_last_error()
{
    sql_engine& engine = *tk_singleton<sql_engine>::instance_ptr();
    const unsigned number = mysql_errno(engine.get_handle());
    const std::string message = mysql_error(engine.get_handle());
    // The server's warnings tell why, where its error alone does not (a
    // table a cluster refuses, a foreign key badly formed).
    sql_raise(message + engine.failure_warnings(number), number);
}

sql_auth_not_supported_exception::sql_auth_not_supported_exception()
    : tk_exception("The program does not support authentication protocol requested by server. See "
                   "'Troubleshooting' in the product documentation.",
                   1)
{
}

sql_prep_stmt_failed_exception::sql_prep_stmt_failed_exception()
    : tk_exception("Failed to execute prepared statement", 1)
{
    code = 0x400BB9;
}
