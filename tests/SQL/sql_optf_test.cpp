// The client's read and write timeouts from option files: the group, both
// spellings of the keys, includes, and what a later file or line changes.
#include "SQL/sql_optf.hpp"
#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(SqlClientTimeouts, TheGroupsKeysInFileOrder)
{
    test_dir dir;
    std::filesystem::create_directory(dir.file("conf.d"));
    test_dir::write(dir.file("conf.d/b.cnf"), "[BV MySQL Lib]\nwrite_timeout = 7\n");
    test_dir::write(dir.file("conf.d/a.cnf"), "[BV MySQL Lib]\nwrite-timeout=5\nread-timeout=9\n");
    test_dir::write(dir.file("conf.d/ignored.txt"), "[BV MySQL Lib]\nread-timeout=1\n");
    test_dir::write(dir.file("inc.cnf"), "[BV MySQL Lib]\nread_timeout=4\n");
    test_dir::write(dir.file("my.cnf"), "# comment\n[client]\nread-timeout=2\n"
                                        "[BV MySQL Lib]\r\nread-timeout=11\r\nwrite-timeout=zero\n"
                                        "!includedir " + dir.file("conf.d") + "\n");
    test_dir::write(dir.file("user.cnf"), "!include " + dir.file("inc.cnf") + "\n[other]\nwrite-timeout=1\n");

    struct row {
        std::vector<std::string> files;
        unsigned read;
        unsigned write;
    } rows[] = {
        {{}, 600, 120},                                   // the defaults
        {{dir.file("missing.cnf")}, 600, 120},            // a missing file changes nothing
        {{dir.file("my.cnf")}, 9, 7},                     // included files in name order, after the own lines
        {{dir.file("my.cnf"), dir.file("user.cnf")}, 4, 7},  // a later file stands over an earlier one
    };
    for (const row& r : rows) {
        const sql_client_timeouts t = sql_read_options("BV MySQL Lib", r.files).timeouts;
        EXPECT_EQ(t.read, r.read) << r.files.size();
        EXPECT_EQ(t.write, r.write) << r.files.size();
    }
}

TEST(SqlClientTimeouts, AFileIncludingItselfEnds)
{
    test_dir dir;
    test_dir::write(dir.file("loop.cnf"), "[BV MySQL Lib]\nread-timeout=3\n!include " + dir.file("loop.cnf") + "\n");
    EXPECT_EQ(sql_read_options("BV MySQL Lib", {dir.file("loop.cnf")}).timeouts.read, 3u);
}

} // namespace

namespace {

sql_client_options read_group(const std::string& text)
{
    test_dir dir;
    test_dir::write(dir.file("my.cnf"), text);
    return sql_read_options("BV MySQL Lib", {dir.file("my.cnf")});
}

// Each line as the client tools read it: comments, quotes, escapes, the
// words of a flag in any case, the prefixes of a flag's key.
TEST(SqlClientTls, LinesReadAsTheClientToolsReadThem)
{
    struct row {
        const char* line;
        bool asked, off, verify;
    } rows[] = {
        {"ssl # always", true, false, false},
        {"ssl-verify-server-cert # check the name", false, false, true},
        {"ssl=0 # no TLS here", false, true, false},
        {"ssl=\"0\"", false, true, false},
        {"ssl='1'", true, false, false},
        {"ssl=Off", false, true, false},
        {"ssl = TRUE", true, false, false},
        {"ssl-verify-server-cert=False", false, false, false},
        {"ssl_verify_server_cert=ON", false, false, true},
        {"skip-ssl", false, true, false},
        {"disable_ssl", false, true, false},
        {"skip-ssl=0", true, false, false},
        {"enable-ssl-verify-server-cert", false, false, true},
        {"loose-ssl", true, false, false},
        {"; ssl", false, false, false},
        {"  # ssl", false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const sql_client_options o = read_group(std::string("[bv mysql lib]\n") + r.line + "\n");
        EXPECT_EQ(o.tls.asked, r.asked);
        EXPECT_EQ(o.tls.off, r.off);
        EXPECT_EQ(o.tls.verify, r.verify);
        EXPECT_EQ(o.refused_line, "");
    }
    // A word the tools do not read as yes or no is no guess.
    for (const char* line : {"ssl=yes", "ssl-verify-server-cert = maybe # x"}) {
        const sql_client_options o = read_group(std::string("[BV MySQL Lib]\n") + line + "\n");
        EXPECT_EQ(o.refused_line, std::string(line).substr(0, std::string(line).find(" #"))) << line;
        EXPECT_FALSE(o.tls.required()) << line;
    }
}

// The files' values are those my_print_defaults gives, where it is there.
TEST(SqlClientTls, FileValuesAreThoseOfMyPrintDefaults)
{
    const std::string lines = "ssl-ca = \"/a b/c#d.pem\"   # the CA\n"
                              "ssl-cert='x\\ty\\\\z\\s' ; not a comment here\n"
                              "ssl_key=\"it's\" \n"
                              "ssl-capath = \\\"q\\\" #\n";
    const sql_client_options o = read_group("[BV MySQL Lib]\n" + lines);
    EXPECT_EQ(o.tls.ca, "/a b/c#d.pem");
    EXPECT_EQ(o.tls.cert, "'x\ty\\z ' ; not a comment here");
    EXPECT_EQ(o.tls.key, "it's");
    EXPECT_EQ(o.tls.capath, "\"q\" #");  // a backslash outside quotes keeps no quote from opening them

    test_dir dir;
    test_dir::write(dir.file("my.cnf"), "[BV MySQL Lib]\n" + lines);
    const std::string command =
        "my_print_defaults --defaults-file=" + dir.file("my.cnf") + " 'BV MySQL Lib' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        printed.append(buffer, got);
    if (::pclose(pipe) != 0 || printed.empty())
        GTEST_SKIP() << "my_print_defaults is not installed";
    EXPECT_EQ(printed, "--ssl-ca=" + o.tls.ca + "\n--ssl-cert=" + o.tls.cert + "\n--ssl_key=" + o.tls.key +
                           "\n--ssl-capath=" + o.tls.capath + "\n");
}

// The client library reads its own groups of the same files by rules of its
// own: it is handed them as the tools read them.
TEST(SqlClientTls, TheLibraryIsHandedItsGroupsAsTheToolsReadThem)
{
    const sql_client_options o = read_group("[client]\nhost = db.example # the server\nuser=\"me\"\n"
                                            "[mysqld]\nport=1\n"
                                            "[BV MySQL Lib]\nssl-verify-server-cert=On\ncompress=false\n"
                                            "password='p\\\"w\\\\' # mine\nsocket\n");
    EXPECT_EQ(o.library_text, "[BV MySQL Lib]\nhost=\"db.example\"\nuser=\"me\"\nssl-verify-server-cert=1\n"
                              "compress=0\npassword=\"p\\\"w\\\\\"\nsocket\n");
}

TEST(SqlClientTls, AnOptionBeforeAnyGroupEndsItsFile)
{
    const sql_client_options o = read_group("ssl\n[BV MySQL Lib]\nssl-verify-server-cert\n");
    EXPECT_FALSE(o.tls.asked);
    EXPECT_FALSE(o.tls.verify);
}

} // namespace
