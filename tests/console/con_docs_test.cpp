// What the console's documents tell, tried on the real program: the
// examples of README.md and docs/console.md run as they are written there
// (each test takes them from the document, so the two cannot drift apart),
// --help and the option table of docs/console.md name the same options, and
// Troubleshooting quotes what the program prints.
#include "SQL/dmp_help.hpp"
#include "con_db.hpp"
#include "con_help.hpp"
#include "console/con_cmd.hpp"
#include "rvl_conv/rvl_errt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>

#ifndef RVL_SOURCE
#error RVL_SOURCE must name the source tree
#endif

namespace {

namespace fs = std::filesystem;

std::string source_file(const std::string& name) { return test_dir::read(std::string(RVL_SOURCE) + "/" + name); }

// An indented block of a document (four blanks, as Markdown writes code),
// the first after the paragraph that `intro` begins: its command lines
// (MORVANTE ...) apart from the rest, the file the block shows.
struct doc_example {
    std::string file;
    std::vector<std::vector<std::string>> commands;  // arguments, the program's name left out
};

doc_example example_after(const std::string& doc, const std::string& intro)
{
    doc_example found;
    size_t at = doc.find("\n" + intro);
    if (at == std::string::npos)
        return found;
    at = doc.find("\n\n", at);
    std::istringstream lines(doc.substr(at + 2));
    std::string file;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && !line.starts_with("    "))
            break;
        line = line.empty() ? line : line.substr(4);
        if (line.starts_with("MORVANTE ")) {
            std::istringstream words(line.substr(9));
            found.commands.emplace_back();
            for (std::string word; words >> word;)
                found.commands.back().push_back(word);
        } else {
            file += line + "\n";
        }
    }
    while (file.ends_with("\n\n"))
        file.pop_back();
    found.file = file;
    return found;
}

// The options named where a line begins with `line_start`, up to `head_end`:
// the first cell of the option table's rows, the usage text's option lines.
std::set<std::string> options_named(const std::string& text, const std::string& line_start,
                                    const std::string& head_end)
{
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(line_start))
            continue;
        const std::string head = line.substr(0, line.find(head_end, line_start.size()));
        for (size_t at = head.find("--"); at != std::string::npos; at = head.find("--", at + 2)) {
            const size_t end = head.find_first_of("=` ,", at);
            names.insert(head.substr(at, end - at));
        }
    }
    return names;
}

// The usage text's line of one option, with the lines that go on with it.
std::string usage_of(const std::string& usage, const std::string& option)
{
    const size_t at = usage.find("\n   " + option);
    if (at == std::string::npos)
        return {};
    size_t end = usage.find("\n   --", at + 1);
    end = std::min(end, usage.find("\n\n", at + 1));
    return usage.substr(at + 1, end - at - 1);
}

// The text with every run of blanks and line ends as one blank, as a
// reader sees wrapped text.
std::string flowing(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// An HTML page's text, its tags left out.
std::string page_text(const std::string& html)
{
    std::string out;
    bool in_tag = false;
    for (char c : html) {
        if (c == '<' || c == '>')
            in_tag = c == '<';
        else if (!in_tag)
            out += c;
    }
    return out;
}

// The first sentence of the friendly message the tables hold for a code,
// without its full stop: the words a user searches for.
std::string message_start(const tk_error_row* table, size_t size, uint32_t code)
{
    const tk_error_row* row =
        std::find_if(table, table + size, [code](const tk_error_row& r) { return r.code == code; });
    if (row == table + size)
        return "(no message for " + std::to_string(code) + ")";
    const std::string text = flowing(row->text);
    return text.substr(0, text.find(". "));
}

} // namespace

// book.rvl of docs/console.md: two worksheets of a workbook into a dump, one
// renamed with one of its columns. The dump is loaded to read it back.
TEST(ConsoleDocs, TheWorkbookProfileRunsAsWritten)
{
    RVL_NEED_TEST_SERVER();
    const doc_example book = example_after(source_file("docs/console.md"), "`book.rvl`:");
    ASSERT_NE(book.file.find("[Type Mappings]"), std::string::npos) << book.file;
    ASSERT_EQ(book.commands.size(), 1u);
    test_dir dir;
    test_dir::write(dir.file("book.rvl"), book.file);
    fs::copy_file(std::string(RVL_SOURCE) + "/tests/fixtures/workbooks/values.xlsx", dir.file("book.xlsx"));
    const program_result r = run_morvante(dir, book.commands[0]);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    scratch_db db("docs_book");
    db.create();
    std::string output;
    ASSERT_EQ(dmp_load(dir.file("book.sql"), db.name(), output), 0) << output;
    EXPECT_EQ(db.tables(), (texts{"Money", "staff"}));
    EXPECT_EQ(db.rows("SELECT name, starts_at FROM staff ORDER BY name"), (texts{"ann|08:30:00", "bob|17:00:00"}));
    EXPECT_EQ(db.rows("SELECT f7, f8, euro FROM Money ORDER BY f7"),
              (texts{"-2.25|-2.25|1234.5678", "1.5|1.5|1.5"}));
}

// shop.rvl of docs/console.md: the CSV file of examples/ into the local
// server through its socket, the user and password from ~/.my.cnf as the
// text says, one column retyped and one left out.
TEST(ConsoleDocs, TheCsvProfileRunsAsWritten)
{
    RVL_NEED_TEST_SERVER();
    const server_settings server = *test_server_settings();
    if (server.socket.empty())
        GTEST_SKIP() << "the test server's socket is not known (RVL_MYSQL_SOCKET)";
    const doc_example shop = example_after(source_file("docs/console.md"), "`shop.rvl`:");
    ASSERT_NE(shop.file.find("dest=shop\n"), std::string::npos) << shop.file;
    ASSERT_EQ(shop.commands.size(), 1u);
    test_dir dir;
    test_dir::write(dir.file("shop.rvl"), shop.file);
    fs::copy_file(std::string(RVL_SOURCE) + "/examples/people.csv", dir.file("people.csv"));
    fs::create_directory(dir.file("home"));
    test_dir::write(dir.file("home/.my.cnf"), "[BV MySQL Lib]\nsocket=" + server.socket + "\nuser=" + server.user +
                                                  "\npassword=" + server.password + "\n");
    ::chmod(dir.file("home/.my.cnf").c_str(), 0600);
    test_connection().execute("DROP DATABASE IF EXISTS shop");
    const program_result r = run_program(MORVANTE_PATH, dir, shop.commands[0], {{"HOME", dir.file("home")}});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    test_connection db("shop");
    EXPECT_EQ(db.rows("SELECT column_name, column_type FROM information_schema.columns WHERE table_schema = "
                      "'shop' AND table_name = 'people' AND column_name IN ('code', 'local time')"),
              (std::vector<std::vector<std::string>>{{"code", "char(3)"}}));
    EXPECT_EQ(db.rows("SELECT id, code FROM people ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"1", "007"}, {"2", "010"}, {"3", "099"}, {"4", "123"}}));
    test_connection().execute("DROP DATABASE shop");
}

// README's first example: the CSV file of examples/ into a dump, run from
// the tree's root as written.
TEST(ConsoleDocs, TheReadmeDumpExampleRunsAsWritten)
{
    const doc_example readme = example_after(source_file("README.md"), "A CSV file into a dump");
    ASSERT_EQ(readme.commands.size(), 1u) << readme.file;
    test_dir dir;
    fs::create_directory(dir.file("examples"));
    fs::copy_file(std::string(RVL_SOURCE) + "/examples/people.csv", dir.file("examples/people.csv"));
    const program_result r = run_morvante(dir, readme.commands[0]);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(test_dir::read(dir.file("people.sql")).find("CREATE TABLE `people`"), std::string::npos);
}

// --help and the option table of docs/console.md name the same options, and
// the usage lines say what the options do: --dest and --dump for a dump of
// either source, --silent's internal errors, engines a server has, a
// profile's server settings over the command line's.
TEST(ConsoleDocs, HelpAndTheOptionTableAgree)
{
    const std::string docs = source_file("docs/console.md");
    const size_t table = docs.find("\n## Options\n");
    ASSERT_NE(table, std::string::npos);
    const std::string option_table = docs.substr(table, docs.find("\n## ", table + 1) - table);
    const std::string usage = usage_text("MORVANTE");
    const std::set<std::string> documented = options_named(option_table, "| `--", " | ");
    EXPECT_EQ(documented.size(), 21u);
    EXPECT_EQ(options_named(usage, "   --", " "), documented);

    EXPECT_NE(usage_of(usage, "--dest=").find("--dump"), std::string::npos) << usage;
    EXPECT_NE(usage_of(usage, "--dump").find("CSV file"), std::string::npos) << usage;
    EXPECT_NE(usage_of(usage, "--silent").find("internal errors"), std::string::npos) << usage;
    EXPECT_NE(flowing(usage_of(usage, "--profile=")).find("--host, --port, --user, --pswd"), std::string::npos)
        << usage_of(usage, "--profile=");
    EXPECT_EQ(usage.find("BerkeleyDB"), std::string::npos);
    EXPECT_EQ(usage.find("FEDERATED"), std::string::npos);
}

// Troubleshooting names the failure as a file that is no workbook prints it.
TEST(ConsoleDocs, TroubleshootingQuotesWhatABadWorkbookPrints)
{
    const std::string docs = source_file("docs/console.md");
    const std::string troubleshooting = docs.substr(docs.find("\n## Troubleshooting\n"));
    test_dir dir;
    test_dir::write(dir.file("book.xlsx"), "not a workbook");
    const program_result r = run_morvante(dir, {"--src=book.xlsx", "--dump", "--dest=out.sql"});
    EXPECT_EQ(r.code, 255);
    const std::string said = "External table is not in the expected format. ('book.xlsx': ";
    EXPECT_EQ(r.out.rfind("Error:\n" + said, 0), 0u) << r.out;
    EXPECT_NE(troubleshooting.find(said), std::string::npos) << troubleshooting;
    EXPECT_EQ(troubleshooting.find("Cannot recognize"), std::string::npos) << troubleshooting;
}

// The troubleshooting texts name the messages as the programs print them:
// the wizard's help page those of its tables, docs/console.md those the
// console prints.
TEST(ConsoleDocs, TroubleshootingNamesTheMessagesAsPrinted)
{
    const std::string help = flowing(page_text(source_file("rvl_shel/help/troubleshooting.html")));
    const std::string docs = source_file("docs/console.md");
    const std::string console = flowing(docs.substr(docs.find("\n## Troubleshooting\n")));
    for (const uint32_t code : {0x400426u, 0x4007D6u, 0x4004E1u}) {
        const std::string said = message_start(mysql_err_map, mysql_err_map_size, code);
        EXPECT_NE(help.find(said), std::string::npos) << said;
        EXPECT_NE(console.find(said), std::string::npos) << said;
    }
    // What the wizard says of a worksheet its reader refuses (error 3274).
    const std::string worksheet = message_start(xls_err_map, xls_err_map_size, 0x10CCA);
    EXPECT_NE(help.find(worksheet), std::string::npos) << worksheet;
}
