// MORVANTE's connection to the server: TLS wherever the server offers it,
// the option group's settings (port, TLS keys), and refusals in the client
// library's words. The tests of ConsoleTls run against a server of their own
// that offers TLS (tools/mariadb.sh, RVL_MYSQL_TLS); the others against the
// shared test server, which offers none.
#include "con_help.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// An account of the test's own, dropped when the test ends.
class account {
public:
    explicit account(const std::string& require) : user_name("rvl_tls_" + std::to_string(::getpid()))
    {
        drop();
        for (const char* host : {"127.0.0.1", "localhost"}) {
            test_connection::as_root().execute("CREATE USER '" + user_name + "'@'" + host + "' IDENTIFIED BY 'pw' " +
                                               require);
            test_connection::as_root().execute("GRANT ALL ON *.* TO '" + user_name + "'@'" + host + "'");
        }
    }
    ~account()
    {
        drop();
        test_connection().execute("DROP DATABASE IF EXISTS " + database());
    }
    account(const account&) = delete;
    account& operator=(const account&) = delete;
    const std::string& user() const { return user_name; }
    std::string database() const { return user_name + "_db"; }

private:
    void drop()
    {
        for (const char* host : {"127.0.0.1", "localhost"})
            test_connection::as_root().execute("DROP USER IF EXISTS '" + user_name + "'@'" + host + "'");
    }
    std::string user_name;
};

struct csv_dir : test_dir {
    csv_dir() { write(file("p.csv"), "a,b\n1,2\n3,4\n"); }
    // The client library's option files: this folder's .my.cnf only.
    void option_group(const std::string& lines) const { write(file(".my.cnf"), "[BV MySQL Lib]\n" + lines); }
};

std::vector<std::string> run_args(const std::string& user, const std::string& database,
                                  const std::vector<std::string>& server)
{
    std::vector<std::string> args{"--from_csv", "--src=p.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t",
                                  "--user=" + user, "--pswd=pw", "--dest=" + database, "--mode=1"};
    args.insert(args.end(), server.begin(), server.end());
    return args;
}

program_result run_in(const csv_dir& dir, const std::vector<std::string>& args)
{
    return run_program(MORVANTE_PATH, dir, args, {{"HOME", dir.path().string()}}, {"MARIADB_HOME", "MYSQL_HOME"});
}

std::string port_arg() { return "--port=" + std::to_string(test_server_settings()->port); }

const char* tls_ca() { return std::getenv("RVL_MYSQL_TLS_CA"); }

#define RVL_NEED_TLS_SERVER()                                                          \
    do {                                                                               \
        RVL_NEED_TEST_SERVER();                                                        \
        if (tls_ca() == nullptr)                                                       \
            GTEST_SKIP() << "runs against a server of its own that offers TLS";       \
    } while (0)

TEST(ConsoleTls, AnAccountThatRequiresTlsConnectsWhereTheServerOffersIt)
{
    RVL_NEED_TLS_SERVER();
    csv_dir dir;
    account secure("REQUIRE SSL");
    const program_result r = run_in(dir, run_args(secure.user(), secure.database(), {"--host=127.0.0.1", port_arg()}));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Converting CSV file p.csv\nWritten: database '" + secure.database() + "', table '" +
                         secure.database() + ".t' (2 rows).\n");
    // So does any account on a server that refuses connections in clear text.
    test_connection::as_root().execute("SET GLOBAL require_secure_transport = ON");
    account plain("");
    const program_result second =
        run_in(dir, run_args(plain.user(), plain.database(), {"--host=127.0.0.1", port_arg()}));
    test_connection::as_root().execute("SET GLOBAL require_secure_transport = OFF");
    EXPECT_EQ(second.code, 0) << second.out << second.err;
}

TEST(ConsoleTls, TheOptionGroupsTlsKeysAreTaken)
{
    RVL_NEED_TLS_SERVER();
    csv_dir dir;
    account secure("REQUIRE SSL");
    struct tls_case {
        const char* name;
        std::string lines;
        const char* refusal;  // nullptr: converted
    } cases[] = {
        {"the server's certificate checked against its CA", "ssl-ca=" + std::string(tls_ca()) + "\nssl-verify-server-cert\n",
         nullptr},
        {"a check without the CA that signed it", "ssl-verify-server-cert\n", "self-signed certificate"},
        {"TLS turned off", "ssl=0\n", "The connection was not encrypted (ssl=0 under [BV MySQL Lib])"},
        // Each line as the client tools read it: a comment after a value,
        // its quotes, a flag's words in any case.
        {"the CA quoted, with a comment", "ssl-ca = \"" + std::string(tls_ca()) + "\"   # the test CA\n"
                                          "ssl-verify-server-cert=on # check the name\n",
         nullptr},
        // The client library alone would take "On" for 0 and check nothing.
        {"a check asked for with a word", "ssl-verify-server-cert=On\n", "self-signed certificate"},
        {"a check turned off by a word", "ssl-verify-server-cert=False\n", nullptr},
        {"a flag's word no tool reads", "ssl-verify-server-cert=yes\n",
         "The option group [BV MySQL Lib] gives a yes-or-no setting a value the client tools do not read as yes or "
         "no (1 or 0, on or off, true or false): ssl-verify-server-cert=yes. Nothing was sent."},
    };
    for (const tls_case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.option_group(c.lines);
        const program_result r =
            run_in(dir, run_args(secure.user(), secure.database(), {"--host=127.0.0.1", port_arg()}));
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 255);
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out << r.err;
    }
}

// The shared server offers no TLS: a line that asks for it is refused before
// anything is sent, one that turns it off connects, whatever comment, quotes
// or case the line has.
TEST(ConsoleConnection, TheGroupsTlsLinesReadAsTheClientToolsReadThem)
{
    RVL_NEED_TEST_SERVER();
    if (tls_ca() != nullptr)
        GTEST_SKIP() << "runs against a server that offers no TLS";
    csv_dir dir;
    account plain("");
    const std::string asked =
        "Error:\nThe server offers no TLS, while the option group [BV MySQL Lib] asks for a secure connection.\n";
    // A check of the server's name: the client library itself requires TLS.
    const std::string checked =
        "Error:\nNo secure connection could be made: TLS/SSL error: SSL is required, but the server does not "
        "support it.\n";
    struct line_case {
        const char* line;
        const std::string* refusal;  // nullptr: converted
    } cases[] = {
        {"ssl # always", &asked},
        {"ssl-verify-server-cert # check the name", &checked},
        {"ssl=0 # no TLS here", nullptr},
        {"ssl=\"0\"", nullptr},
        {"ssl=Off", nullptr},
        {"skip-ssl", nullptr},
        {"ssl-verify-server-cert=False", nullptr},
        {"loose_ssl_verify_server_cert=TRUE", &checked},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        dir.option_group(std::string(c.line) + "\n");
        const program_result r =
            run_in(dir, run_args(plain.user(), plain.database(), {"--host=127.0.0.1", port_arg()}));
        EXPECT_EQ(r.code, c.refusal != nullptr ? 255 : 0) << r.out << r.err;
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.out, *c.refusal);
        }
    }
}

// The shared server offers no TLS: an account that requires it is refused,
// and the refusal says why it may be so, not that the password is wrong.
TEST(ConsoleConnection, ARefusalWithoutTlsSaysTheConnectionWasNotEncrypted)
{
    RVL_NEED_TEST_SERVER();
    if (tls_ca() != nullptr)
        GTEST_SKIP() << "runs against a server that offers no TLS";
    csv_dir dir;
    account secure("REQUIRE SSL");
    const program_result r = run_in(dir, run_args(secure.user(), secure.database(), {"--host=127.0.0.1", port_arg()}));
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.out.find("Access denied for user '" + secure.user() + "'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The connection was not encrypted (the server offers no TLS): an account created "
                         "REQUIRE SSL, or a server with require_secure_transport=ON, refuses such connections."),
              std::string::npos)
        << r.out;
    // Asked for in the option group, TLS the server does not offer ends the
    // run before anything is sent.
    account plain("");
    dir.option_group("ssl\n");
    const program_result asked = run_in(dir, run_args(plain.user(), plain.database(), {"--host=127.0.0.1", port_arg()}));
    EXPECT_EQ(asked.code, 255);
    EXPECT_EQ(asked.out, "Error:\nThe server offers no TLS, while the option group [BV MySQL Lib] asks for a secure "
                         "connection.\n");
}

TEST(ConsoleConnection, TheOptionGroupsPortAndSocketAreTaken)
{
    RVL_NEED_TEST_SERVER();
    csv_dir dir;
    account plain("");
    const server_settings s = *test_server_settings();
    dir.option_group("port=" + std::to_string(s.port) + "\n");
    program_result r = run_in(dir, run_args(plain.user(), plain.database(), {"--host=127.0.0.1"}));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The port given on the command line stands over the group's.
    dir.option_group("port=1\n");
    r = run_in(dir, run_args(plain.user(), plain.database(), {"--host=127.0.0.1", port_arg()}));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    dir.option_group("socket=" + s.socket + "\n");
    r = run_in(dir, run_args(plain.user(), plain.database(), {"--host=localhost"}));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// What the client library says of a connection it could not make is passed
// on, with what to look at; a socket names no port.
TEST(ConsoleConnection, RefusedConnectionsPassOnTheLibrarysReason)
{
    RVL_NEED_TEST_SERVER();
    csv_dir dir;
    struct refusal_case {
        std::vector<std::string> server;
        std::string group;
        std::string message;
    } cases[] = {
        {{"--host=nonexistent.invalid"}, "", "Unknown server host 'nonexistent.invalid'"},
        {{"--host=[::1]"}, "", "Unknown server host '[::1]'"},
        {{"--host=localhost"}, "socket=" + dir.file("none.sock") + "\n",
         "Can't connect to local server through socket '" + dir.file("none.sock") +
             "' (2). Is the server running, and is that its socket?"},
        {{"--host=127.0.0.1"}, "port=1\n", "(port 1). Is the server running there, and is that its port?"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.server[0] + " " + c.group);
        dir.option_group(c.group);
        const program_result r = run_in(dir, run_args("nobody", "nodb", c.server));
        EXPECT_EQ(r.code, 255);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Cannot connect to the MySQL server"), std::string::npos) << r.out;
        if (c.group.starts_with("socket")) {
            EXPECT_EQ(r.out.find("(port"), std::string::npos) << r.out;
        }
    }
}

} // namespace
