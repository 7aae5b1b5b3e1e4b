// The client's read and write timeouts and its TLS settings. The client
// library reads its option files itself under the engine's group (host,
// port, socket, connect-timeout among the keys) but knows no key for the
// timeouts and takes of the TLS keys only ssl-ca, so they are read here from
// the same files in the same order: /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (else
// $MYSQL_HOME/my.cnf), ~/.my.cnf, following "!include" and "!includedir".
// Keys "read-timeout" and "write-timeout" (or with "_"), in seconds; a later
// value stands over an earlier one, a value that is no positive number is
// ignored. TLS: "ssl" (bare, or =1/on) asks for a secure connection, "ssl=0"
// or "skip-ssl" turns TLS off; "ssl-ca", "ssl-capath", "ssl-cert", "ssl-key"
// name its files and "ssl-verify-server-cert" has the server's name checked
// against its certificate.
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
};

sql_client_options sql_read_options(const std::string& group);
// The same from the given files only.
sql_client_options sql_read_options(const std::string& group, const std::vector<std::string>& files);
