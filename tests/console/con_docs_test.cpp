// What the console's documents tell, tried on the real program: every
// MORVANTE command of README.md and docs/ runs as it is written there, from
// a copy of the tree's root against the test server (each test takes the
// commands from the document, so the two cannot drift apart), and prints
// what the document shows; the example profiles are the files of examples/;
// --help and the option table of docs/console.md name the same options and
// defaults; Troubleshooting quotes what the program prints; no paragraph
// runs long.
#include "SQL/dmp_help.hpp"
#include "con_db.hpp"
#include "con_help.hpp"
#include "console/con_cmd.hpp"
#include "rvl_conv/rvl_errt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RVL_SOURCE
#error RVL_SOURCE must name the source tree
#endif

namespace {

namespace fs = std::filesystem;

std::string source_file(const std::string& name) { return test_dir::read(std::string(RVL_SOURCE) + "/" + name); }

// A command of a document: a line of an indented block (four blanks, as
// Markdown writes code) that begins with "MORVANTE " or "$ MORVANTE ", a
// final " \\" joining the next line. After "$ " the block's next lines, up to
// the next command, are what it prints on standard output.
struct doc_command {
    std::vector<std::string> args;  // the program's name left out
    std::optional<std::string> prints;
    std::string line;  // as written, for the failure messages
};

std::vector<doc_command> commands_of(const std::string& doc)
{
    std::vector<doc_command> found;
    std::istringstream lines(doc);
    bool in_block = false, after_blank = true;
    doc_command* shown = nullptr;
    for (std::string line; std::getline(lines, line);) {
        in_block = line.starts_with("    ") && (in_block || after_blank);
        after_blank = line.empty();
        if (!in_block) {
            shown = line.empty() ? shown : nullptr;
            continue;
        }
        std::string code = line.substr(4);
        const bool dollar = code.starts_with("$ MORVANTE ");
        if (!dollar && !code.starts_with("MORVANTE ")) {
            if (shown != nullptr)
                *shown->prints += code + "\n";
            continue;
        }
        while (code.ends_with(" \\") && std::getline(lines, line))
            code = code.substr(0, code.size() - 1) + line.substr(line.find_first_not_of(' '));
        doc_command command;
        command.line = code;
        std::istringstream words(code.substr(code.find("MORVANTE ") + 9));
        for (std::string word; words >> word;)
            command.args.push_back(word);
        if (dollar)
            command.prints = "";
        found.push_back(command);
        shown = dollar ? &found.back() : nullptr;
    }
    return found;
}

// The indented block after the paragraph that ends with `intro`.
std::string block_after(const std::string& doc, const std::string& intro)
{
    const size_t at = doc.find(intro + "\n\n");
    if (at == std::string::npos)
        return {};
    std::istringstream lines(doc.substr(at + intro.size() + 2));
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && !line.starts_with("    "))
            break;
        block += (line.empty() ? line : line.substr(4)) + "\n";
    }
    while (block.ends_with("\n\n"))
        block.pop_back();
    return block;
}

// A copy of what the examples use of the tree's root, and a home whose
// ~/.my.cnf names the test server: the user and password the documents put
// there, and its port and socket, which they tell to add for such a server.
struct tree_root {
    test_dir dir;
    std::string home = dir.file("home");

    explicit tree_root(const server_settings& server)
    {
        fs::copy(std::string(RVL_SOURCE) + "/examples", dir.file("examples"));
        fs::create_directory(home);
        test_dir::write(home + "/.my.cnf", "[BV MySQL Lib]\nuser=" + server.user + "\npassword=" + server.password +
                                              "\nport=" + std::to_string(server.port) + "\nsocket=" +
                                              server.socket + "\n");
        ::chmod((home + "/.my.cnf").c_str(), 0600);
    }
};

// Runs every command of the document in its order, each as written.
void run_commands_of(const std::string& name, const tree_root& root, size_t at_least)
{
    const std::vector<doc_command> commands = commands_of(source_file(name));
    EXPECT_GE(commands.size(), at_least) << name;
    for (const doc_command& command : commands) {
        const program_result r = run_program(MORVANTE_PATH, root.dir, command.args, {{"HOME", root.home}});
        EXPECT_EQ(r.code, 0) << name << ": " << command.line << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << name << ": " << command.line;
        if (command.prints) {
            EXPECT_EQ(r.out, *command.prints) << name << ": " << command.line;
        }
    }
}

// The table of docs/console.md under `heading`, each row's first cell
// with the row's cells.
std::map<std::string, std::vector<std::string>> table_under(const std::string& doc, const std::string& heading)
{
    std::map<std::string, std::vector<std::string>> rows;
    const size_t at = doc.find("\n" + heading + "\n");
    std::istringstream lines(doc.substr(at == std::string::npos ? doc.size() : at + 1));
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("|")) {
            if (started)
                break;
            continue;
        }
        started = true;
        std::vector<std::string> cells;
        for (size_t from = 1, to; (to = line.find(" |", from)) != std::string::npos; from = to + 2)
            cells.push_back(line.substr(from + 1, to - from - 1));
        if (!cells.empty())
            rows[cells[0]] = cells;
    }
    return rows;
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

// Every MORVANTE command of README.md and docs/, from a copy of the tree's
// root against the test server, in each document's order: each finishes
// cleanly and prints what the document shows. What the example profiles
// wrote is read back: book.rvl's dump loaded, shop.rvl's table.
TEST(ConsoleDocs, EveryExampleRunsAsWritten)
{
    RVL_NEED_TEST_SERVER();
    const server_settings server = *test_server_settings();
    if (server.socket.empty())
        GTEST_SKIP() << "the test server's socket is not known (RVL_MYSQL_SOCKET)";
    const tree_root root(server);
    const auto drop_examples = [] {
        for (const char* database : {"shop", "book"})
            test_connection().execute(std::string("DROP DATABASE IF EXISTS ") + database);
    };
    drop_examples();
    run_commands_of("docs/console.md", root, 8);

    test_connection shop("shop");
    EXPECT_EQ(shop.rows("SELECT column_name, column_type FROM information_schema.columns WHERE table_schema = "
                        "'shop' AND table_name = 'people' AND column_name IN ('code', 'local time')"),
              (std::vector<std::vector<std::string>>{{"code", "char(3)"}}));
    EXPECT_EQ(shop.rows("SELECT id, code FROM people ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"1", "007"}, {"2", "010"}, {"3", "099"}, {"4", "123"}}));
    scratch_db book("docs_book");
    book.create();
    std::string output;
    ASSERT_EQ(dmp_load(root.dir.file("book.sql"), book.name(), output), 0) << output;
    EXPECT_EQ(book.tables(), (texts{"Money", "staff"}));
    EXPECT_EQ(book.rows("SELECT name, starts_at FROM staff ORDER BY name"), (texts{"ann|08:30:00", "bob|17:00:00"}));
    EXPECT_EQ(book.rows("SELECT item, price FROM Money ORDER BY item"), (texts{"cake|2.25", "tea|1.5"}));

    drop_examples();
    run_commands_of("README.md", root, 5);
    run_commands_of("docs/wizard.md", root, 0);
    drop_examples();
}

// The profiles docs/console.md shows are the files of examples/ the
// commands run, and the option groups it shows name what those runs need.
TEST(ConsoleDocs, TheProfilesShownAreTheExamples)
{
    const std::string docs = source_file("docs/console.md");
    EXPECT_EQ(block_after(docs, "table `staff` and its column `start` as `starts_at`:"),
              source_file("examples/book.rvl"));
    EXPECT_EQ(block_after(docs, "The profile:"), source_file("examples/shop.rvl"));
    EXPECT_EQ(block_after(docs, "`/run/mysqld/mysqld.sock`:"),
              "[BV MySQL Lib]\nuser=u\npassword=p\nsocket=/run/mysqld/mysqld.sock\n");
    EXPECT_EQ(block_after(docs, "for a local server's other socket):"), "[BV MySQL Lib]\nuser=u\npassword=p\n");
    EXPECT_EQ(block_after(source_file("README.md"), "`docs/console.md`, A live server):"),
              "[BV MySQL Lib]\nuser=u\npassword=p\n");
}

// The option table's defaults are the program's: the options it marks as
// needed are the ones a run refuses to go without, and the defaults it
// names are those --help names and a dump is written with.
TEST(ConsoleDocs, TheOptionTableDefaultsAreTheProgramsOwn)
{
    const auto options = table_under(source_file("docs/console.md"), "## Options");
    const auto default_of = [&](const std::string& option) {
        const auto row = options.find("`" + option + "`");
        return row == options.end() || row->second.size() < 2 ? std::string("(no row)") : row->second[1];
    };
    std::set<std::string> needed;
    for (const auto& [option, cells] : options)
        if (cells.size() > 1 && cells[1].starts_with("**needed"))
            needed.insert(option);
    EXPECT_EQ(needed, (std::set<std::string>{"`--src=`", "`--dest=`", "`--tab_name=`", "`--csv_delim=`"}));

    test_dir dir;
    fs::copy(std::string(RVL_SOURCE) + "/examples", dir.file("examples"));
    const std::vector<std::string> csv{"--from_csv", "--src=examples/people.csv", "--csv_delim=2",
                                       "--tab_name=people", "--dump", "--dest=people.sql"};
    const auto without = [&](const std::string& option) {
        std::vector<std::string> args;
        std::copy_if(csv.begin(), csv.end(), std::back_inserter(args),
                     [&](const std::string& a) { return !a.starts_with(option); });
        return run_morvante(dir, args);
    };
    const std::pair<std::string, std::string> refusals[] = {
        {"--src=", "You should enter data source name\n"},
        {"--dest=", "You should enter destination MySQL database name\n"},
        {"--tab_name=", "You should specify MySQL table name (use '--tab_name' option)\n"},
        {"--csv_delim=", "You should specify CSV delimiter (use '--csv_delim' option)\n"},
    };
    for (const auto& [option, said] : refusals) {
        const program_result r = without(option);
        EXPECT_EQ(r.code, 255) << option;
        EXPECT_EQ(r.err, said) << option;
        EXPECT_NE(default_of(option).find("**needed"), std::string::npos) << option;
    }
    // A workbook needs neither of a CSV file's own.
    EXPECT_EQ(run_morvante(dir, {"--src=examples/book.xlsx", "--dump", "--dest=book.sql"}).code, 0);
    EXPECT_NE(default_of("--tab_name=").find("for a CSV file"), std::string::npos);

    // The defaults a dump shows, with no settings store of the wizard's.
    ASSERT_EQ(run_morvante(dir, csv).code, 0);
    const std::string dump = test_dir::read(dir.file("people.sql"));
    const std::string usage = usage_text("MORVANTE");
    EXPECT_NE(default_of("--engine=").find("InnoDB"), std::string::npos);
    EXPECT_NE(usage_of(usage, "--engine=").find("InnoDB by"), std::string::npos);
    EXPECT_NE(dump.find(") ENGINE=InnoDB;"), std::string::npos);
    EXPECT_NE(default_of("--charset=").find("else utf8mb4"), std::string::npos);
    EXPECT_NE(dump.find("`F2` VARCHAR(255) CHARACTER SET utf8mb4,"), std::string::npos);
    EXPECT_NE(default_of("--extr_fn").find("F1, F2"), std::string::npos);
    EXPECT_NE(dump.find("`F1` VARCHAR"), std::string::npos);
    EXPECT_NE(default_of("--mode=").find("1 for a CSV file"), std::string::npos);
    EXPECT_NE(dump.find("DROP TABLE IF EXISTS `people`"), std::string::npos);  // mode 1, not 2 or 3
    EXPECT_NE(default_of("--mode=").find("0 for a workbook"), std::string::npos);
    EXPECT_NE(flowing(usage).find("'overwrite the entire database' when converting xls file or 'overwrite existing "
                                  "tables only' when converting csv file"),
              std::string::npos);
    EXPECT_NE(default_of("--port=").find("else 3306"), std::string::npos);
    EXPECT_NE(flowing(usage).find("the default MySQL port 3306"), std::string::npos);
}

// The refusal of a closed port is quoted as a pattern: the client library's
// number in brackets varies (111, 115); the rest is what the program prints.
TEST(ConsoleDocs, TheRefusedPortIsQuotedAsPrinted)
{
    const std::string docs = flowing(source_file("docs/console.md"));
    const std::string quote_start = "(\"Can't connect to server on '127.0.0.1' (N) (port ";
    const size_t at = docs.find(quote_start);
    ASSERT_NE(at, std::string::npos);
    const size_t end = docs.find("?\")", at);
    // A port nobody listens on: one the system gave and took back.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    const std::string port = std::to_string(ntohs(address.sin_port));
    std::string quoted = docs.substr(at + 2, end + 1 - at - 2);
    quoted = std::regex_replace(quoted, std::regex(R"([.?()\[\]])"), R"(\$&)");
    quoted = std::regex_replace(quoted, std::regex(R"(\\\(N\\\))"), R"(\([0-9]+\))");
    quoted = std::regex_replace(quoted, std::regex("3307"), port);
    test_dir dir;
    fs::create_directory(dir.file("home"));
    test_dir::write(dir.file("a.csv"), "a\n1\n");
    const program_result r = run_program(
        MORVANTE_PATH, dir,
        {"--from_csv", "--src=a.csv", "--csv_delim=2", "--tab_name=t", "--host=127.0.0.1", "--port=" + port,
         "--user=u", "--dest=db"},
        {{"HOME", dir.file("home")}});
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Error:\n" + quoted + "\n"))) << r.out << "\n" << quoted;
}

// No paragraph of the user's documents runs over 12 lines: a reader finds
// one topic in each. Code blocks, tables and list items are not
// paragraphs; a list item is measured alone.
TEST(ConsoleDocs, NoParagraphRunsLong)
{
    for (const char* name : {"README.md", "docs/console.md", "docs/wizard.md"}) {
        std::istringstream lines(source_file(name));
        size_t number = 0, start = 0, length = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            const bool apart = line.empty() || line.starts_with("    ") || line.starts_with("|") ||
                               line.starts_with("#") || line.starts_with("- ");
            if (apart) {
                EXPECT_LE(length, 12u) << name << ":" << start;
                length = line.starts_with("- ") ? 1 : 0;
                start = number;
                continue;
            }
            start = length == 0 ? number : start;
            ++length;
        }
        EXPECT_LE(length, 12u) << name << ":" << start;
    }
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
        // The console tells repeated keys of a merge by its own notice.
        if (code != 0x400426u) {
            EXPECT_NE(console.find(said), std::string::npos) << said;
        }
    }
    // What the wizard says of a worksheet its reader refuses (error 3274).
    const std::string worksheet = message_start(xls_err_map, xls_err_map_size, 0x10CCA);
    EXPECT_NE(help.find(worksheet), std::string::npos) << worksheet;
}

// Troubleshooting quotes the notice a merge prints for rows whose keys the
// table holds already, in its singular and its plural.
TEST(ConsoleDocs, TroubleshootingQuotesWhatAMergeOfRepeatedKeysPrints)
{
    RVL_NEED_TEST_SERVER();
    const std::string docs = source_file("docs/console.md");
    const std::string troubleshooting = flowing(docs.substr(docs.find("\n## Troubleshooting\n")));
    EXPECT_NE(troubleshooting.find("\"N rows were skipped because their keys were already in the table\""),
              std::string::npos);
    EXPECT_NE(troubleshooting.find("\"1 row was skipped because its key was ...\""), std::string::npos);
    scratch_db db("docs_merge");
    db.create();
    db.execute("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20))");
    db.execute("INSERT INTO people VALUES (1, 'kept')");
    test_dir dir;
    test_dir::write(dir.file("people.csv"), "id,name\n1,again\n2,new\n");
    const program_result r =
        run_morvante(dir, {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
                           "--mode=3", "--dest=" + db.name(), "--host=127.0.0.1",
                           "--port=" + std::to_string(test_server_settings()->port),
                           "--user=" + test_server_settings()->user, "--pswd=" + test_server_settings()->password});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Notice: people: 1 row was skipped because its key was already in the table (first: "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(db.rows("SELECT id, name FROM people ORDER BY id"), (texts{"1|kept", "2|new"}));
}
