/*
 * Reads the test server's settings from the environment and builds client connections and per-test
 * databases on top of them. test_server_settings gives nothing unless both host and port are set,
 * and the connection constructor and test_connection::as_root throw in that case. test_connection
 * owns one MYSQL handle that closes itself. test_database opens a short-lived connection to create
 * its database and another to drop it. Root statements go through the configured socket with no
 * password.
 */
#include "server_env.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "", so callers cannot tell them apart.
    return value ? value : "";
}
} // namespace

std::optional<server_settings> test_server_settings()
{
    server_settings s;
    s.host = env("RVL_MYSQL_HOST");
    const std::string port = env("RVL_MYSQL_PORT");
    if (s.host.empty() || port.empty())
        return std::nullopt;
    // std::stoul throws std::invalid_argument when the port does not start with a number.
    s.port = static_cast<unsigned>(std::stoul(port));
    s.user = env("RVL_MYSQL_USER");
    s.password = env("RVL_MYSQL_PASSWORD");
    s.socket = env("RVL_MYSQL_SOCKET");
    return s;
}

bool test_server_required()
{
    return !env("RVL_REQUIRE_SERVER").empty();
}

test_connection::test_connection(const std::string& database) : mysql(mysql_init(nullptr))
{
    const auto s = test_server_settings();
    if (!s)
        throw std::runtime_error("no test server configured");
    // An empty database name passes nullptr, so the connection starts with no default database.
    if (!mysql_real_connect(mysql.get(), s->host.c_str(), s->user.c_str(), s->password.c_str(),
                            database.empty() ? nullptr : database.c_str(), s->port, nullptr, 0))
        throw std::runtime_error(std::string("cannot connect to the test server: ") + mysql_error(mysql.get()));
    execute("SET NAMES utf8mb4");
}

test_connection test_connection::as_root()
{
    const auto s = test_server_settings();
    if (!s)
        throw std::runtime_error("no test server configured");
    // The handle is owned before connecting, so mysql_close still runs when the connect fails and
    // the exception unwinds.
    test_connection root(mysql_init(nullptr));
    // With a null host and a socket path, the client connects through the local socket and ignores
    // the port.
    if (!mysql_real_connect(root.handle(), nullptr, "root", nullptr, nullptr, 0, s->socket.c_str(), 0))
        throw std::runtime_error(std::string("cannot connect to the test server as root: ") +
                                 mysql_error(root.handle()));
    return root;
}

void test_connection::execute(const std::string& sql)
{
    if (mysql_real_query(mysql.get(), sql.data(), sql.size()) != 0)
        throw std::runtime_error(std::string(mysql_error(mysql.get())) + " in: " + sql.substr(0, 200));
    // Any result set is read and freed, because the client refuses the next query while one is
    // left unread.
    if (MYSQL_RES* result = mysql_store_result(mysql.get()))
        mysql_free_result(result);
}

std::vector<std::vector<std::string>> test_connection::rows(const std::string& sql)
{
    if (mysql_real_query(mysql.get(), sql.data(), sql.size()) != 0)
        throw std::runtime_error(std::string(mysql_error(mysql.get())) + " in: " + sql.substr(0, 200));
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(mysql.get()), mysql_free_result);
    std::vector<std::vector<std::string>> out;
    // A statement that returns no result set gives an empty vector.
    if (!result)
        return out;
    const unsigned n = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<std::string> values;
        for (unsigned i = 0; i < n; ++i)
            values.push_back(row[i] ? std::string(row[i], lengths[i]) : "NULL");
        out.push_back(std::move(values));
    }
    return out;
}

test_database::test_database()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "rvl_";
    if (info)
        name += std::string(info->test_suite_name()) + "_" + info->name();
    name += '_';
    // The pid keeps parallel runs of the same test apart. For example, suite Parse, test Works and
    // pid 123 give rvl_Parse_Works_123.
    name += std::to_string(::getpid());
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    // The name is cut to 64 characters, so a long test name can lose its pid suffix.
    db_name = name.substr(0, 64);
    test_connection().execute("CREATE DATABASE `" + db_name + "` CHARACTER SET utf8mb4");
}

test_database::~test_database()
{
    try {
        // Destructors must not throw, so a failed drop is swallowed.
        test_connection().execute("DROP DATABASE IF EXISTS `" + db_name + "`");
    } catch (const std::exception&) {
        // the server is gone; nothing left to clean
    }
}

void as_root(const std::string& sql)
{
    const server_settings s = *test_server_settings();
    MYSQL* root = mysql_init(nullptr);
    const bool done = mysql_real_connect(root, nullptr, "root", nullptr, nullptr, 0, s.socket.c_str(), 0) != nullptr &&
                      mysql_query(root, sql.c_str()) == 0;
    // The message is built before mysql_close, since mysql_error reads from the handle being
    // freed.
    const std::string failure = done ? std::string() : sql + ": " + mysql_error(root);
    mysql_close(root);
    if (!done)
        throw std::runtime_error(failure);
}
