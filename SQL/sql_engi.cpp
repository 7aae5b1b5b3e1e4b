/*
 * Keeps the one connection to a MySQL server through the client library. initialize prepares the
 * handle from the option group (option file, TLS, timeouts), connect opens it, and set_up_session
 * reads the version, modes, InnoDB page size, name rule and cluster settings. execute and select
 * send statements, and send_async sends one without reading its answer. At most one statement is
 * in flight: execute, select, open_db, is_db_exist and connect first call wait_async, which reads
 * the pending answer, keeps its failure or warnings for the take_ calls and sends the statement
 * queued after it. The live connection's host, user, password, port and thread id are kept under
 * line_lock, so interrupt_statement can run from another thread.
 */
#include "SQL/sql_engi.hpp"

#include "SQL/sql_db.hpp"
#include "SQL/sql_exc.hpp"
#include "SQL/sql_optf.hpp"
#include "SQL/sql_recs.hpp"
#include "SQL/sql_vali.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/text/pl_case.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <string_view>
#include <utility>

namespace {

// Names the section read from the option files, and is quoted in the messages that tell the user
// where a setting came from.
const char option_group[] = "BV MySQL Lib";
// Passed by address to MYSQL_OPT_CONNECT_TIMEOUT, so it must be an unsigned object, not a literal.
const unsigned connect_timeout = 10;  // seconds

// Used while no server is connected, in the same "name - description" form that fill_once builds
// from the two columns of SHOW CHARACTER SET.
const wchar_t* const builtin_charsets[] = {
    L"big5 - Big5 Traditional Chinese", L"dec8 - DEC West European", L"cp850 - DOS West European",
    L"hp8 - HP West European", L"koi8r - KOI8-R Relcom Russian", L"latin1 - cp1252 West European",
    L"latin2 - ISO 8859-2 Central European", L"swe7 - 7bit Swedish", L"ascii - US ASCII",
    L"ujis - EUC-JP Japanese", L"sjis - Shift-JIS Japanese", L"hebrew - ISO 8859-8 Hebrew",
    L"tis620 - TIS620 Thai", L"euckr - EUC-KR Korean", L"koi8u - KOI8-U Ukrainian",
    L"gb2312 - GB2312 Simplified Chinese", L"greek - ISO 8859-7 Greek", L"cp1250 - Windows Central European",
    L"gbk - GBK Simplified Chinese", L"latin5 - ISO 8859-9 Turkish", L"armscii8 - ARMSCII-8 Armenian",
    L"utf8 - UTF-8 Unicode", L"utf8mb4 - UTF-8 Unicode", L"ucs2 - UCS-2 Unicode", L"cp866 - DOS Russian",
    L"keybcs2 - DOS Kamenicky Czech-Slovak", L"macce - Mac Central European", L"macroman - Mac West European",
    L"cp852 - DOS Central European", L"latin7 - ISO 8859-13 Baltic", L"cp1251 - Windows Cyrillic",
    L"cp1256 - Windows Arabic", L"cp1257 - Windows Baltic", L"binary - Binary pseudo charset",
    L"geostd8 - GEOSTD8 Georgian", L"cp932 - SJIS for Windows Japanese", L"eucjpms - UJIS for Windows Japanese",
};

// The engine list offered while disconnected; a connected server's SHOW ENGINES replaces it, minus
// the engines it does not support.
const wchar_t* const builtin_engines[] = {
    L"MyISAM", L"MEMORY",  L"InnoDB", L"BerkeleyDB", L"BLACKHOLE",  L"EXAMPLE",
    L"ARCHIVE", L"CSV",    L"ndbcluster", L"FEDERATED", L"MRG_MYISAM", L"ISAM",
};

// Indexed directly by the type code in get_mysql_type_name, so an entry's position is its code:
// moving one changes the name every code maps to.
const wchar_t* const type_names[] = {
    L"BINARY",   L"BIT",      L"TINYINT",   L"TINYINT UNSIGNED", L"SMALLINT", L"SMALLINT UNSIGNED",
    L"INT",      L"INT UNSIGNED", L"BIGINT", L"BIGINT UNSIGNED", L"FLOAT",   L"DECIMAL",
    L"DOUBLE",   L"CHAR",     L"VARBINARY", L"VARCHAR",  L"DATETIME", L"DATE",
    L"TIME",     L"TIMESTAMP", L"LONGBLOB", L"TINYBLOB", L"BLOB",     L"MEDIUMBLOB",
    L"TEXT",     L"LONGTEXT", L"MEDIUMTEXT", L"TINYTEXT",
};

// The catalogue lists are shared by the settings pages (window thread) and the
// run; once filled they never change.
std::mutex catalogue_mutex;

// Already a backquoted identifier: enclosed in backquotes, with every inner
// backquote doubled. A name that merely begins with one is quoted like any other.
bool is_quoted(const std::wstring& name)
{
    // Fewer than two characters cannot hold both enclosing backquotes; a lone "`" is therefore not
    // quoted.
    if (name.size() < 2 || name.front() != L'`' || name.back() != L'`')
        return false;
    // Only the inside is scanned, from index 1 up to the one before the closing backquote.
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] != L'`')
            continue;
        // An inner backquote must be followed by another that is not the closing one. For "`a`b`"
        // the backquote at index 2 is followed by 'b', so the name is not quoted; for "```" the
        // second backquote would be the closing one, so it is refused too.
        if (i + 2 >= name.size() || name[i + 1] != L'`')
            return false;
        // Skips the second backquote of the pair, so "`a``b`" is read as a, one escaped backquote,
        // b, and is quoted.
        ++i;
    }
    return true;
}

// set_up_session raises a session wait_timeout below this to it and leaves a larger one as it is.
const uint32_t wait_timeout_floor = 28800;  // seconds

} // namespace

sql_engine::sql_engine()
{
    initialize();
}

sql_engine::~sql_engine()
{
    // Runs on the single instance's end, so the handle is closed once.
    tk_logger::log(2, "sql_engine::dtor");
    // Nothing is sent that would wait for an answer: the session's settings
    // end with it, and after a stop no watchdog bounds a wait here.
    forget_connection();
    // forget_connection ran first, under line_lock, so interrupt_statement on another thread no
    // longer sees this socket when the handle closes it.
    mysql_close(&handle);
    tk_logger::log(2, "sql_engine::dtor - END");
}

namespace {

// TLS wherever the server offers it, with the files and checks the option
// group gives; clear text only where it offers none (or the group says ssl=0).
void apply_tls(MYSQL* handle, const sql_client_tls& tls)
{
    // The enforce flag is the opposite of ssl=0; with ssl=0 no file or verification option is set
    // at all.
    const my_bool use = tls.off ? 0 : 1;
    mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &use);
    if (tls.off)
        return;
    // Each file is set only when the group names one, so an empty entry leaves the library's own
    // default.
    const std::pair<mysql_option, const std::string*> files[] = {
        {MYSQL_OPT_SSL_CA, &tls.ca}, {MYSQL_OPT_SSL_CAPATH, &tls.capath},
        {MYSQL_OPT_SSL_CERT, &tls.cert}, {MYSQL_OPT_SSL_KEY, &tls.key}};
    for (const auto& [option, file] : files)
        if (!file->empty())
            mysql_options(handle, option, file->c_str());
    const my_bool verify = tls.verify ? 1 : 0;
    // Verification of the server's certificate follows the group's setting whatever files were
    // given.
    mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
}

} // namespace

// Shared by the main handle and the second connection of kill_query, so both read the same files
// and group.
void sql_engine::read_option_group(MYSQL* client) const
{
    // The lines as the client tools read them; without that file, the
    // library's own reading of the files.
    if (library_options && !library_options->path().empty())
        mysql_options(client, MYSQL_READ_DEFAULT_FILE, library_options->path().c_str());
    // Set even when no file path is known, so the library's usual option files still give the
    // group's lines.
    mysql_options(client, MYSQL_READ_DEFAULT_GROUP, option_group);
}

void sql_engine::initialize()
{
    tk_logger::log(1, "sql_engine::initialize");
    // The handle must be initialized before any mysql_options call on it; connect and the failure
    // paths call initialize again after mysql_close for that reason.
    mysql_init(&handle);
    tk_logger::log(1, "sql_engine::initialize - 1");
    const sql_client_options options = sql_read_options(option_group);
    // Replacing library_options on each initialize gives the handle the option text read this
    // time.
    library_options = std::make_unique<sql_option_file>(options.library_text);
    // Kept rather than thrown here, so that construction succeeds and connect refuses before
    // anything is sent.
    refused_option = options.refused_line;
    read_option_group(&handle);
    tk_logger::log(1, "sql_engine::initialize - 2");
    // The fixed 10-second bound for connecting; the read and write bounds come from the options
    // read above.
    mysql_options(&handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    // Kept for connect's checks and for kill_query, which applies the same TLS settings to its own
    // connection.
    tls = options.tls;
    apply_tls(&handle, tls);
    mysql_options(&handle, MYSQL_OPT_READ_TIMEOUT, &options.timeouts.read);
    mysql_options(&handle, MYSQL_OPT_WRITE_TIMEOUT, &options.timeouts.write);
    tk_logger::log(2, "read timeout %d s, write timeout %d s", static_cast<int>(options.timeouts.read),
                   static_cast<int>(options.timeouts.write));
    tk_logger::log(1, "sql_engine::initialize - END");
}

namespace {

// The host the client library connects to: the given one, else its option
// group's.
std::string effective_host(MYSQL* handle, const std::string& host)
{
    // A host given by the caller wins over the option group's.
    if (!host.empty())
        return host;
    return handle->options.host != nullptr ? handle->options.host : std::string();
}

// A connection through the local socket: no port is involved.
bool through_socket(MYSQL* handle, const std::string& host)
{
    const std::string name = effective_host(handle, host);
    return (name.empty() || name == "localhost") && handle->options.protocol != MYSQL_PROTOCOL_TCP;
}

// The user refused on a connection in clear text: the server may require
// a secure one, which the client's words do not say.
tk_exception unencrypted_refusal(const std::string& text, const sql_client_tls& tls)
{
    // Says which of the two reasons left the connection in clear text.
    const std::string why =
        tls.off ? std::string("ssl=0 under [") + option_group + "]" : std::string("the server offers no TLS");
    return tk_exception(text + ". The connection was not encrypted (" + why +
                            "): an account created REQUIRE SSL, or a server with require_secure_transport=ON, "
                            "refuses such connections. Else verify the user name and password.",
                        0);
}

// The refusal of a connection, in the client library's words (they name the
// host or the socket), with what to look at. The other refusals of the
// server keep their code, for the friendly text of the error handler.
tk_exception connect_failure(MYSQL* handle, const std::string& host, unsigned port, const sql_client_tls& tls)
{
    // Read before connect closes and reinitializes the handle, which would lose them.
    const unsigned number = mysql_errno(handle);
    const std::string text = mysql_error(handle);
    if (number == CR_CONNECTION_ERROR || number == CR_CONN_HOST_ERROR) {
        if (through_socket(handle, host))
            return tk_exception(text + ". Is the server running, and is that its socket?", 0);
        // The port named in the message: the given one, else the option group's, else MYSQL_PORT.
        // For port 0 and a group with port=3307 it shows 3307.
        const unsigned tried = port != 0 ? port : handle->options.port != 0 ? handle->options.port : MYSQL_PORT;
        return tk_exception(text + " (port " + std::to_string(tried) + "). Is the server running there, and is that "
                                   "its port?",
                            0);
    }
    if (number == CR_UNKNOWN_HOST)
        return tk_exception(text + ". Check the host name.", 0);
    if (number == CR_SSL_CONNECTION_ERROR)
        return tk_exception("No secure connection could be made: " + text + ".", 0);
    // Access denied is explained as a possible TLS requirement only when no TLS was possible:
    // ssl=0, or a server whose capabilities lack CLIENT_SSL.
    if (number == ER_ACCESS_DENIED_ERROR && (tls.off || (handle->server_capabilities & CLIENT_SSL) == 0))
        return unencrypted_refusal(text, tls);
    // Any other code is kept, so the error handler can give its own text for it.
    return sql_exception(text, number);
}

} // namespace

void sql_engine::connect(const std::string& host, const std::string& user, const std::string& password, int port)
{
    tk_logger::log(2, "sql_engine::connect(%s,%s,%s,%d)", host.c_str(), user.c_str(),
                   password.empty() ? "" : "*****", port);
    // A port of 0 lets the option group or the library's default decide, as connect_failure shows
    // when naming it.
    if (port < 0 || port > 65535)
        throw tk_exception("Invalid port number", 1);
    if (!refused_option.empty())
        throw tk_exception(std::string("The option group [") + option_group +
                               "] gives a yes-or-no setting a value the client tools do not read as yes or no (1 "
                               "or 0, on or off, true or false): " + refused_option + ". Nothing was sent.",
                           1);
    // A statement still in flight must have its answer read before the handle is closed or reused.
    wait_async();
    if (connected) {
        tk_logger::log(2, "Connection was established already - disconnecting first...");
        // The old connection's line and socket are dropped before the handle closes, so a stop
        // cannot reach a closed socket.
        forget_connection();
        mysql_close(&handle);
        // A fresh handle reads the option group again, so changed files apply to the new
        // connection.
        initialize();
        connected = false;
    }
    tk_logger::log(3, "Connecting to MySQL server...");
    // No password given: the client library takes the one of its option
    // files ([BV MySQL Lib]), so that it need not be on the command line.
    if (mysql_real_connect(&handle, host.c_str(), user.c_str(), password.empty() ? nullptr : password.c_str(), nullptr,
                           static_cast<unsigned>(port), nullptr, CLIENT_REMEMBER_OPTIONS) == nullptr) {
        // Built before mysql_close, as connect_failure reads the error number, text and server
        // capabilities from the handle.
        const tk_exception refusal = connect_failure(&handle, host, static_cast<unsigned>(port), tls);
        // A handle whose connection failed is prepared anew for the next try.
        mysql_close(&handle);
        initialize();
        throw refusal;
    }
    // A group that requires TLS is held to it even when the library connected without a cipher;
    // the handle is closed and prepared anew as after a failure.
    if (tls.required() && mysql_get_ssl_cipher(&handle) == nullptr) {
        mysql_close(&handle);
        initialize();
        throw tk_exception(std::string("The server offers no TLS, while the option group [") + option_group +
                               "] asks for a secure connection.",
                           1);
    }
    tk_logger::log(3, "Connection: %s", mysql_get_ssl_cipher(&handle) != nullptr ? "TLS" : "not encrypted");
    connected = true;
    {
        std::lock_guard<std::mutex> held(line_lock);
        // The thread id lets kill_query name this connection's statement from a second connection.
        line = connection_line{host, user, password, static_cast<unsigned>(port), mysql_thread_id(&handle)};
    }
    live_socket = static_cast<int>(mysql_get_socket(&handle));
    // Runs after connected is true and the line is kept, so its statements can be interrupted like
    // any other.
    set_up_session(password);
}

void sql_engine::forget_connection()
{
    // Held so that kill_query and interrupt_statement never read a half-cleared line.
    std::lock_guard<std::mutex> held(line_lock);
    line.reset();
    live_socket = -1;
}

void sql_engine::interrupt_statement()
{
    // Nothing to stop without a live socket; when KILL QUERY ends the statement the connection is
    // kept.
    if (live_socket.load() < 0 || kill_query())
        return;
    tk_logger::log(3, "The server did not end the statement: the connection is shut down");
    std::lock_guard<std::mutex> held(line_lock);
    // Read again under the lock: forget_connection may have cleared the socket while KILL QUERY
    // was tried.
    if (const int socket = live_socket.load(); socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

bool sql_engine::kill_query()
{
    // Copied under the lock and used after it is released, so the slow connect below never holds
    // line_lock.
    connection_line to;
    {
        std::lock_guard<std::mutex> held(line_lock);
        if (!line)
            return false;
        to = *line;
    }
    MYSQL other;
    mysql_init(&other);
    read_option_group(&other);
    apply_tls(&other, tls);
    // A server that stopped answering must not hold the stop up.
    const unsigned bound = 1;
    // One second for each of connect, read and write bounds how long a stop waits on this second
    // connection.
    mysql_options(&other, MYSQL_OPT_CONNECT_TIMEOUT, &bound);
    mysql_options(&other, MYSQL_OPT_READ_TIMEOUT, &bound);
    mysql_options(&other, MYSQL_OPT_WRITE_TIMEOUT, &bound);
    const std::string statement = "KILL QUERY " + std::to_string(to.id);
    // Connects with the same host, user, password and port as the main connection, and sends the
    // statement only when that succeeded.
    const bool done = mysql_real_connect(&other, to.host.c_str(), to.user.c_str(),
                                         to.password.empty() ? nullptr : to.password.c_str(), nullptr, to.port,
                                         nullptr, 0) != nullptr &&
                      mysql_real_query(&other, statement.data(), statement.size()) == 0;
    if (!done)
        tk_logger::log(2, "%s: %s", statement.c_str(), mysql_error(&other));
    // The second connection lives only for this one statement.
    mysql_close(&other);
    return done;
}

void sql_engine::set_up_session(const std::string& password)
{
    // The version decides the character set of the session, so it comes first.
    const char* version_text = mysql_get_server_info(&handle);
    // An empty or missing version text skips the version and every step after the two SET
    // statements.
    const bool has_version = version_text != nullptr && *version_text != '\0';
    if (has_version)
        set_server_version(parse_version(version_text));
    tk_logger::log(2, "Setting UTF-8 collation...");
    try {
        // utf8mb4_available was just set from the version, so servers from 5.5.3 get utf8mb4 and
        // older ones utf8.
        execute(utf8mb4_available ? "SET NAMES utf8mb4" : "SET NAMES UTF8");
    } catch (const tk_exception& e) {
        tk_logger::log(3, "Failed to set UTF-8 collation");
        tk_logger::log(2, "Cannot set UTF-8 collation: %s", e.what());
    }
    tk_logger::log(2, "Setting wait_timeout...");
    try {
        // For a session value of 600 the statement sets 28800; for 50000 it keeps 50000.
        execute("set session wait_timeout=cast(if(@@session.wait_timeout < " + std::to_string(wait_timeout_floor) +
                "," + std::to_string(wait_timeout_floor) + ",@@session.wait_timeout) as unsigned);");
    } catch (const tk_exception& e) {
        tk_logger::log(3, "Failed to set wait_timeout");
        tk_logger::log(2, "Cannot set wait_timeout: %s", e.what());
    }
    if (!has_version)
        return;
    // A 4.1.0 server with a password given is refused after the session was set up.
    if (server_version == sql_version_4_1_0 && !password.empty())
        throw sql_auth_not_supported_exception();
    // Every value the server changes is reported, so each warning of a
    // gathered statement must be listed, not only the first 64.
    execute_logged("SET SESSION max_error_count = 65535", "Cannot list every warning: %s");
    // Values are escaped with backslashes (a server that took them as plain
    // characters would end a literal at an escaped quote), and the checks of
    // the values count on the modes the run names.
    const std::string modes = std::string("SET SESSION sql_mode = '") + sql_run_modes + "'";
    // A failure here is logged only; the run goes on in the server's own modes.
    execute_logged(modes.c_str(), "Cannot set the session's modes: %s");
    read_innodb_page_size();
    read_name_rule();
    read_cluster();
}

void sql_engine::read_cluster()
{
    // Reset first, so a reconnect to another server keeps no flags of the last.
    cluster = cluster_settings();
    bool on = false;
    bool provider = false;
    const auto is_on = [](const std::string& value) { return platform::compare_no_case(value, "ON") == 0; };
    try {
        // Listed by name, so a server without them lists none.
        std::unique_ptr<sql_tmp_recordset> rows =
            select("SHOW GLOBAL VARIABLES WHERE Variable_name IN ('wsrep_on', 'wsrep_provider', 'wsrep_mode', "
                   "'wsrep_replicate_myisam')");
        // Only rows of the four named variables come back; a server without Galera settings gives
        // none and the defaults stand.
        for (; !rows->is_eof(); rows->next()) {
            const std::string name = rows->get_item()->at(0)->to_string();
            const std::string value = rows->get_item()->at(1)->to_string();
            if (name == "wsrep_on")
                on = is_on(value);
            else if (name == "wsrep_provider")
                provider = !value.empty() && platform::compare_no_case(value, "none") != 0;
            else if (name == "wsrep_mode")
                cluster.aria = value.find("REPLICATE_ARIA") != std::string::npos;
            // MyISAM counts as replicated when wsrep_mode lists REPLICATE_MYISAM or
            // wsrep_replicate_myisam is ON; either row alone sets it.
            if ((name == "wsrep_mode" && value.find("REPLICATE_MYISAM") != std::string::npos) ||
                (name == "wsrep_replicate_myisam" && is_on(value)))
                cluster.myisam = true;
        }
    } catch (const tk_exception& e) {
        tk_logger::log(2, "Cannot read the cluster settings: %s", e.what());
    }
    // A node needs both: wsrep_on=ON with wsrep_provider=none is not one. A failure partway keeps
    // what the rows already read gave.
    cluster.node = on && provider;
    tk_logger::log(2, "cluster node=%d", cluster.node ? 1 : 0);
}

bool sql_engine::cluster_replicates(const std::wstring& engine_name) const
{
    const auto is = [&](const wchar_t* name) { return platform::compare_no_case(engine_name, name) == 0; };
    // InnoDB counts in every case; MyISAM and Aria only with the flags read_cluster set, compared
    // without regard to case.
    return is(L"InnoDB") || (is(L"MyISAM") && cluster.myisam) || (is(L"Aria") && cluster.aria);
}

void sql_engine::read_name_rule()
{
    // Unreadable, the rule stays folded, the case in which names differing only by case clash.
    names_folded = true;
    try {
        std::unique_ptr<sql_tmp_recordset> rows = select("SELECT @@lower_case_table_names");
        // Any value but "0" (such as 1 or 2) counts as folded.
        for (; !rows->is_eof(); rows->next())
            names_folded = rows->get_item()->at(0)->to_string() != "0";
    } catch (const tk_exception& e) {
        tk_logger::log(2, "Cannot read lower_case_table_names: %s", e.what());
    }
    tk_logger::log(2, "table names folded=%d", names_folded ? 1 : 0);
}

void sql_engine::read_innodb_page_size()
{
    // The default stays for a missing variable, a failed read or a value of 0 or no number.
    innodb_page_size = default_innodb_page_size;
    try {
        // A server without InnoDB has no such variable: its tables meet no page.
        std::unique_ptr<sql_tmp_recordset> rows = select("SELECT @@innodb_page_size");
        for (; !rows->is_eof(); rows->next())
            if (const unsigned long bytes = std::strtoul(rows->get_item()->at(0)->to_string().c_str(), nullptr, 10);
                bytes != 0)
                innodb_page_size = static_cast<uint32_t>(bytes);
    } catch (const tk_exception& e) {
        tk_logger::log(2, "Cannot read innodb_page_size: %s", e.what());
    }
    tk_logger::log(2, "innodb_page_size=%u", innodb_page_size);
}

void sql_engine::send_async(const std::string& utf8, const char* then)
{
    // Reads the answer of a statement still in flight, so only one is ever outstanding.
    wait_async();
    async_affected = 0;
    after_answer = then;
    // A statement that could not be sent fails at once: its failure is kept, the follow-up
    // statement still runs and in_flight stays false.
    if (mysql_send_query(&handle, utf8.data(), utf8.size()) != 0) {
        async_refusal = async_failure{mysql_error(&handle), mysql_errno(&handle)};
        run_after_answer();
        return;
    }
    in_flight = true;
}

void sql_engine::wait_async()
{
    if (!in_flight)
        return;
    // Cleared before reading, so the select in read_warnings and the statement of
    // run_after_answer, which call wait_async themselves, do not read this answer again.
    in_flight = false;
    if (mysql_read_query_result(&handle) != 0) {
        const unsigned number = mysql_errno(&handle);
        std::string message = mysql_error(&handle);
        // The failure text carries the other warnings of the failed statement; failure_warnings
        // reads them without going through wait_async.
        async_refusal = async_failure{message + failure_warnings(number), number};
        run_after_answer();
        return;
    }
    async_affected = mysql_affected_rows(&handle);
    // A statement that returns rows has them freed, so the connection is ready for SHOW WARNINGS.
    if (MYSQL_RES* result = mysql_use_result(&handle))
        mysql_free_result(result);
    async_warnings = read_warnings();
    run_after_answer();
}

void sql_engine::run_after_answer()
{
    // Taken and cleared before sending, so the execute below, through its own wait_async, cannot
    // send it twice.
    const char* statement = std::exchange(after_answer, nullptr);
    if (statement != nullptr)
        execute_logged(statement, "Cannot send the statement that follows a batch: %s");
}

std::optional<sql_engine::async_failure> sql_engine::take_async_failure()
{
    wait_async();
    std::optional<async_failure> taken;
    // Swapping leaves no failure behind, so each is taken once; waiting first includes the answer
    // of a pending statement.
    taken.swap(async_refusal);
    return taken;
}

sql_engine::warnings sql_engine::take_async_warnings()
{
    wait_async();
    warnings taken;
    std::swap(taken, async_warnings);
    return taken;
}

sql_engine::warnings sql_engine::read_warnings()
{
    warnings found;
    // The total may exceed the rows listed; set_up_session raises max_error_count so a gathered
    // statement's rows are all listed.
    found.total = mysql_warning_count(&handle);
    if (found.total == 0)
        return found;
    try {
        for (std::unique_ptr<sql_tmp_recordset> rows = select("SHOW WARNINGS"); !rows->is_eof(); rows->next()) {
            const udb_record& row = *rows->get_item();
            // SHOW WARNINGS gives level, code and message; the code is read from the second column
            // and the message from the third.
            found.listed.push_back({static_cast<unsigned>(std::strtoul(row.at(1)->to_string().c_str(), nullptr, 10)),
                                    row.at(2)->to_string()});
        }
    } catch (const tk_exception& e) {
        // Code 0 marks an entry that is no warning of the server but the failure to read them.
        found.listed.push_back({0, std::string("the server's warnings could not be read: ") + e.what()});
    }
    return found;
}

std::string sql_engine::failure_warnings(unsigned error_number)
{
    // No warnings can be read over a lost connection.
    if (sql_is_connection_lost(error_number))
        return {};
    // Through the client library itself: a failure of this listing must not
    // be explained in turn.
    const std::string statement = "SHOW WARNINGS";
    if (mysql_real_query(&handle, statement.data(), statement.size()) != 0) {
        tk_logger::log(2, "Cannot read the warnings of a failure: %s", mysql_error(&handle));
        return {};
    }
    MYSQL_RES* result = mysql_store_result(&handle);
    if (result == nullptr)
        return {};
    std::string text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // Rows without all three columns or with a null among them are skipped.
        if (mysql_num_fields(result) < 3 || row[0] == nullptr || row[1] == nullptr || row[2] == nullptr)
            continue;
        // A note says where, not why (the line of a trigger that refused).
        if (std::strtoul(row[1], nullptr, 10) == error_number || std::string_view(row[0]) == "Note")
            continue;
        // A row "Warning", "1366", "text" is appended as "\nWarning 1366: text", one line per row
        // after the failure's own message.
        text += std::string("\n") + row[0] + " " + row[1] + ": " + row[2];
    }
    mysql_free_result(result);
    return text;
}

void sql_engine::execute(const std::string& utf8)
{
    wait_async();
    // Any answer still in flight was read first, so this result is the statement's own.
    if (mysql_real_query(&handle, utf8.data(), utf8.size()) != 0)
        sql_raise_last_error();
    // Freeing a result drops rows not read, so a statement that returns rows does not block the
    // next.
    if (MYSQL_RES* result = mysql_use_result(&handle))
        mysql_free_result(result);
}

void sql_engine::execute_logged(const char* statement, const char* failure_format)
{
    try {
        // Failures of these statements are logged with the given format, whose single %s takes the
        // error text.
        execute(statement);
    } catch (const tk_exception& e) {
        tk_logger::log(2, failure_format, e.what());
    }
}

std::unique_ptr<sql_tmp_recordset> sql_engine::select(const std::string& utf8)
{
    wait_async();
    if (mysql_real_query(&handle, utf8.data(), utf8.size()) != 0)
        sql_raise_last_error();
    // The rows stream from the server: the returned recordset must be read to the end or freed
    // before the next statement on this connection.
    MYSQL_RES* result = mysql_use_result(&handle);
    if (result == nullptr)
        sql_raise_last_error();
    return std::make_unique<sql_tmp_recordset>(result);
}

std::wstring sql_engine::dialect_name(const std::wstring& name) const
{
    // Before 4.1.0 a name is quoted only when it needs to be; later servers always get backquotes.
    return is_old_version() ? old_dialect_name(name) : udb_backquoted(name);
}

std::wstring sql_engine::old_dialect_name(const std::wstring& name)
{
    // A bare identifier stays as it is; any other name is backquoted.
    return sql_is_bare_identifier(name) ? name : udb_backquoted(name);
}

std::unique_ptr<udb_database> sql_engine::open_db(const std::wstring& name, uint32_t mode, const std::wstring&)
{
    tk_logger::wlog(2, L"sql_engine::open_db (%s)", name.c_str());
    tk_logger::wlog(3, L"Opening MySQL database '%s'", name.c_str());
    wait_async();
    // The name is passed as identifier text, not quoted, as mysql_select_db expects a plain name.
    // The returned database shares this handle.
    if (mysql_select_db(&handle, tk_to_utf8(udb_identifier_text(name)).c_str()) != 0)
        sql_raise_last_error();
    return std::make_unique<sql_database>(name, &handle, mode);
}

bool sql_engine::is_system_schema(const std::wstring& name)
{
    // The four schemas are matched without regard to case, so "MySQL" is refused as "mysql" is.
    for (const wchar_t* schema : {L"mysql", L"information_schema", L"performance_schema", L"sys"})
        if (platform::equal_no_case(name, schema))
            return true;
    return false;
}

void sql_engine::refuse_system_schema(const std::wstring& name)
{
    if (is_system_schema(name))
        throw tk_exception(L"The database '" + name +
                               L"' belongs to the MySQL server itself and is never written, dropped or created."
                               L"\nChoose another destination database.",
                           1);
}

void sql_engine::db_delete(const std::wstring& name)
{
    tk_logger::wlog(2, L"sql_engine::db_delete(%s)", name.c_str());
    // Refused before anything is sent, so a system schema is never dropped.
    refuse_system_schema(name);
    tk_logger::wlog(3, L"Deleting MySQL database '%s'", name.c_str());
    // Foreign key checks are off around the drop and turned on again after it; failures of either
    // are logged only.
    execute_logged("SET FOREIGN_KEY_CHECKS = 0", "Cannot turn off foreign key check: %s");
    send_database_waiting(L"DROP DATABASE " + dialect_name(name), name, L"the database stays.");
    execute_logged("SET FOREIGN_KEY_CHECKS = 1", "Cannot turn on foreign key check: %s");
}

bool sql_engine::is_db_exist(const std::wstring& name)
{
    tk_logger::wlog(1, L"sql_engine::is_db_exist(%s)", name.c_str());
    wait_async();
    // A successful check also makes the database the connection's current one.
    const int result = mysql_select_db(&handle, tk_to_utf8(udb_identifier_text(name)).c_str());
    tk_logger::log(1, "n_result=%d", result);
    return result == 0;
}

uint32_t sql_engine::get_max_allowed_packet()
{
    tk_logger::log(1, "sql_engine::get_max_allowed_packet");
    // The first size read is kept; while disconnected, 0 means unknown.
    if (max_packet_size != 0 || !connected)
        return max_packet_size;
    std::unique_ptr<sql_tmp_recordset> rows = select("SHOW VARIABLES LIKE 'max_allowed_packet'");
    // A reply without a row leaves the size unknown.
    if (!rows->is_eof()) {
        const udb_record& row = *rows->get_item();
        // The value is in the second column of the single row.
        max_packet_size = static_cast<uint32_t>(std::strtol(row.at(1)->to_string().c_str(), nullptr, 10));
        // The remaining rows are read so the streamed result is finished before the next
        // statement.
        while (!rows->is_eof())
            rows->next();
    }
    tk_logger::log(1, "max_packet_size=%d", max_packet_size);
    return max_packet_size;
}

uint32_t sql_engine::parse_version(const char* given)
{
    const char* text = given != nullptr ? given : "";
    tk_logger::log(2, "Got MySQL server version: %s", text);
    int major = 0;
    int minor = 0;
    int patch = 0;
    // Three numbers are required; a suffix after them is ignored, so "8.0.36-log" reads as 8, 0
    // and 36.
    if (std::sscanf(text, "%d.%d.%d", &major, &minor, &patch) < 3) {
        tk_logger::log(3, "Invalid MySQL version: %s", text);
        throw tk_mail_assertion("sql_engi", 375);
    }
    // Each part takes one byte of the result: "5.7.44" gives 0x05 << 16 | 0x07 << 8 | 0x2C =
    // 0x05072C.
    const uint32_t version = static_cast<uint32_t>(major) << 16 | static_cast<uint32_t>(minor) << 8 |
                             static_cast<uint32_t>(patch);
    tk_logger::log(1, "Hex version: %08X", version);
    return version;
}

void sql_engine::set_server_version(uint32_t version)
{
    server_version = version;
    // utf8mb4 is taken for servers from 5.5.3 on, the same bound the dump's versioned SET NAMES
    // uses.
    utf8mb4_available = version >= sql_version_5_5_3;
}

void sql_engine::set_dump_version(bool new_version)
{
    // A new-version dump is loaded into today's servers, which all have utf8mb4.
    server_version = new_version ? sql_dump_new_version : sql_dump_old_version;
    // A new-version dump has utf8mb4; an old-version one uses utf8 in get_char_set.
    utf8mb4_available = new_version;
    // The server that loads a dump is not known: InnoDB's default page, and
    // names that one run makes unique without regard to case.
    innodb_page_size = default_innodb_page_size;
    // Folded names keep a run's names unique without regard to case wherever the dump is loaded.
    names_folded = true;
}

bool sql_engine::is_old_version() const
{
    tk_logger::log(1, "is_old_version(%08X)", server_version);
    // Anything below 4.1.0 counts as old, which selects the old dialect and the old validators.
    return server_version < sql_version_4_1_0;
}

std::wstring sql_engine::get_char_set() const
{
    // A character set chosen explicitly wins over the default that follows utf8mb4_available.
    if (!char_set.empty())
        return char_set;
    return utf8mb4_available ? L"utf8mb4" : L"utf8";
}

void sql_engine::set_blob_to_text(bool on)
{
    tk_logger::log(2, "sql_engine::set_blob_to_text(%d)", on ? 1 : 0);
    blob_to_text = on;
}

const std::vector<std::wstring>& sql_engine::get_charsets()
{
    tk_logger::log(2, "sql_engine::get_charsets");
    // Shared by every caller and filled at most once while non-empty, under catalogue_mutex in
    // fill_once.
    static std::vector<std::wstring> list;
    return fill_once(list, builtin_charsets, "SHOW CHARACTER SET", true);
}

const std::vector<std::wstring>& sql_engine::get_storage_engines()
{
    tk_logger::log(2, "sql_engine::get_storage_engines");
    static std::vector<std::wstring> list;
    // Filled from SHOW ENGINES without the descriptions, as its second column is the support
    // level.
    return fill_once(list, builtin_engines, "SHOW ENGINES", false);
}

// The server's catalogue when connected (an entry per row: the first column,
// with " - " and the second when two_columns), else the built-in list. A
// server that gives no reply leaves the list empty, so the next call asks
// again.
template <size_t N>
const std::vector<std::wstring>& sql_engine::fill_once(std::vector<std::wstring>& list,
                                                       const wchar_t* const (&builtin)[N], const char* statement,
                                                       bool two_columns)
{
    // Held across the query, so a second caller waits for the list instead of filling it too.
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    if (!list.empty())
        return list;
    if (!connected) {
        tk_logger::log(1, "MySQL is NOT connected");
        // A list filled while disconnected stays the built-in one after a later connection, as a
        // non-empty list is never refilled.
        list.assign(std::begin(builtin), std::end(builtin));
        return list;
    }
    tk_logger::log(1, "MySQL is connected");
    std::unique_ptr<sql_tmp_recordset> rows;
    try {
        rows = select(statement);
    } catch (const tk_exception& e) {
        tk_logger::log(2, "%s: %s", statement, e.what());
        // The list stays empty after a failed query, so a later call tries the server again.
        return list;
    }
    for (; !rows->is_eof(); rows->next()) {
        const udb_record& row = *rows->get_item();
        std::wstring entry = row.at(0)->to_wstring();
        if (two_columns)
            entry += L" - " + row.at(1)->to_wstring();
        // SHOW ENGINES: Support is NO or DISABLED for an engine the server
        // cannot create a table with.
        else if (row.size() > 1 && (platform::equal_no_case(row.at(1)->to_wstring(), L"NO") ||
                                    platform::equal_no_case(row.at(1)->to_wstring(), L"DISABLED")))
            continue;
        // Each kept row adds one entry: "utf8mb4" and its description give "utf8mb4 -
        // description".
        tk_logger::wlog(2, L"name=%s", entry.c_str());
        list.push_back(entry);
    }
    return list;
}

std::wstring sql_engine::get_safe_name(const std::wstring& name)
{
    tk_logger::wlog(1, L"sql_engine::get_safe_name(%s)", name.c_str());
    // An empty name is returned as it is, without backquotes.
    if (name.empty()) {
        tk_logger::log(1, "Preserve the original name");
        return name;
    }
    if (is_quoted(name)) {
        tk_logger::log(1, "Preserve the original name");
        // Quoted again from its inside, so that what it holds is made safe too.
        std::wstring inside = name.substr(1, name.size() - 2);
        // Inner doubled backquotes are undone before quoting again: "`a``b`" becomes a`b, which
        // udb_backquoted encloses anew.
        tk_wstring::replace_all(inside, L"``", L"`");
        return udb_backquoted(inside);
    }
    // A name of 65 characters or more is cut to its first 63; one of exactly 64 is kept whole.
    const std::wstring result = udb_backquoted(name.size() > 64 ? name.substr(0, 63) : name);
    tk_logger::wlog(1, L"Returns [%s]", result.c_str());
    return result;
}

namespace {

// One family of validators or the other by the version; the seed is passed on.
template <class New, class Old, class... Seed>
std::unique_ptr<udb_validator> make_validator(bool old_version, const Seed&... seed)
{
    // The same seed goes to either family, so both need constructors that take it.
    if (old_version)
        return std::make_unique<Old>(seed...);
    return std::make_unique<New>(seed...);
}

} // namespace

std::unique_ptr<udb_validator> sql_engine::create_tn_validator(const std::vector<std::wstring>& names1,
                                                               const std::vector<std::wstring>& names2) const
{
    tk_logger::log(1, "sql_engine::create_tn_validator");
    // Both name lists are passed on to the chosen table-name validator.
    return make_validator<sql_new_tn_validator, sql_old_tn_validator>(is_old_version(), names1, names2);
}

std::unique_ptr<udb_validator> sql_engine::create_fn_validator(const udb_record& record) const
{
    tk_logger::log(1, "sql_engine::create_fn_validator( const udb_record& )");
    // The fields come from a record here and from a schema below; both choose by the same version
    // test.
    return make_validator<sql_new_fn_validator, sql_old_fn_validator>(is_old_version(), record);
}

std::unique_ptr<udb_validator> sql_engine::create_fn_validator(const udb_schema& schema) const
{
    tk_logger::log(1, "sql_engine::create_fn_validator( const udb_schema& )");
    return make_validator<sql_new_fn_validator, sql_old_fn_validator>(is_old_version(), schema);
}

std::unique_ptr<udb_validator> sql_engine::create_in_validator(const udb_indexes& indexes) const
{
    tk_logger::log(1, "sql_engine::create_in_validator");
    // The index validator follows is_old_version like the others, so it uses the dump version
    // after set_dump_version.
    return make_validator<sql_new_in_validator, sql_old_in_validator>(is_old_version(), indexes);
}

std::wstring sql_engine::get_mysql_type_name(int code)
{
    // A code in range maps to its entry: 2 gives TINYINT; a negative code or one past the list's
    // end gives "<Unknown type>".
    if (code >= 0 && code < static_cast<int>(std::size(type_names)))
        return type_names[code];
    tk_logger::log(1, "Type %d wasn't found", code);
    return L"<Unknown type>";
}
