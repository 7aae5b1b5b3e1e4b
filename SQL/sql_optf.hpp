// The client's option files, read as the client library's own tools read
// them (the mariadb client, my_print_defaults): /etc/my.cnf,
// /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (else $MYSQL_HOME/my.cnf),
// ~/.my.cnf, following "!include" and "!includedir" (its .cnf files in name
// order). A line is "key", "key=value" or a comment: "#" or ";" first, or a
// "#" outside quotes anywhere after the key; blanks round the key and the
// value go, one pair of matching quotes round the value goes, and \n, \t,
// \r, \b, \s, \", \', \\ stand for their characters. Keys spell "-" or "_"
// alike; "loose-" before a key changes nothing, "skip-" and "disable-" turn
// a flag off, "enable-" on. A flag is on bare or with 1, on, true, off with
// 0, off, false, in any case.
//
// The engine's group gives what the client library knows no key for, the
// read and write timeouts, and its TLS settings. Keys "read-timeout" and
// "write-timeout", in seconds; a later value stands over an earlier one, a
// value that is no positive number is ignored. TLS: "ssl" asks for a secure
// connection, "ssl=0" or "skip-ssl" turns TLS off; "ssl-ca", "ssl-capath",
// "ssl-cert", "ssl-key" name its files and "ssl-verify-server-cert" has the
// server's name checked against its certificate.
//
// The client library reads the same files itself, but by rules of its own
// (a "#" after a value, quotes and the words of a flag mean other things to
// it): it is handed the lines of its groups ([client], [client-server],
// [client-mariadb] and the engine's) as read here, in a form its reader
// takes as they were meant (library_text).
#pragma once

#include <string>
#include <vector>

struct sql_client_timeouts {
    // A statement may run this long before its answer (refinement ALTERs of
    // large tables take minutes); a server that stops answering ends the run
    // after it instead of hanging it.
    unsigned read = 600;
    unsigned write = 120;
};

struct sql_client_tls {
    bool off = false;       // ssl=0, skip-ssl: clear text even where the server offers TLS
    bool asked = false;     // ssl: a server that offers no TLS is refused
    bool verify = false;    // ssl-verify-server-cert
    std::string ca, capath, cert, key;
    // A connection in clear text will not do: TLS was asked for, or files
    // were given to check or prove who is who.
    bool required() const
    {
        return !off && (asked || verify || !ca.empty() || !capath.empty() || !cert.empty() || !key.empty());
    }
};

struct sql_client_options {
    sql_client_timeouts timeouts;
    sql_client_tls tls;
    // The option file the client library reads in place of its own: one
    // group of the engine's name.
    std::string library_text;
    // A TLS flag given a value that is no yes or no ("ssl=yes"): the line,
    // as "key=value". Connecting would guess at what it asks.
    std::string refused_line;
};

// The library's option file: the text in a file of the process's memory,
// named by path() for the library's reader while the object lives. An
// empty path when no such file could be made.
class sql_option_file {
public:
    explicit sql_option_file(const std::string& text);
    ~sql_option_file();
    sql_option_file(const sql_option_file&) = delete;
    sql_option_file& operator=(const sql_option_file&) = delete;
    const std::string& path() const { return name; }

private:
    int fd = -1;
    std::string name;
};

sql_client_options sql_read_options(const std::string& group);
// The same from the given files only.
sql_client_options sql_read_options(const std::string& group, const std::vector<std::string>& files);
