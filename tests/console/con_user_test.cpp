// MORVANTE as a user meets it: file names that are no UTF-8, messages that
// say what happened, the run's progress on a terminal, and a settings store
// that is only read.
#include "con_help.hpp"
#include "con_proc.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#ifndef RVL_WORKBOOKS
#error RVL_WORKBOOKS must name the folder of the workbook fixtures
#endif

namespace {

const std::string latin1_csv = "caf\xE9.csv";
const std::string latin1_dump = "d\xFCmp.sql";
const std::string latin1_log = "l\xF6g.txt";
const std::string latin1_profile = "pr\xF6" "f.rvl";
const std::string latin1_book = "B\xFC" "cher.xlsx";

// A file name is the bytes the user gave, under any locale: the source,
// the dump that replaces an old one, the log, the profile and a workbook.
TEST(ConsoleFileNames, NamesThatAreNoUtf8AreTheBytesGiven)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        test_dir dir;
        test_dir::write(dir.file(latin1_csv), "a,b\n1,2\n");
        test_dir::write(dir.file(latin1_dump), "old dump\n");
        test_dir::write(dir.file(latin1_profile), "[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                                  "[MySQL settings]\ndirect mode=0\n");
        const program_result r = run_program(
            MORVANTE_PATH, dir,
            {"--profile=" + latin1_profile, "--src=" + latin1_csv, "--csv_delim=2", "--tab_name=t", "--dump",
             "--dest=" + latin1_dump, "--logfile=" + latin1_log},
            {{"LC_ALL", locale}});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Shown as text, a byte of no character is \xHH: the name tells which file.
        EXPECT_EQ(r.out, "Converting CSV file caf\\xE9.csv\nWritten: dump file 'd\\xFCmp.sql': table 't' (1 row).\n");
        EXPECT_NE(test_dir::read(dir.file(latin1_dump)).find("INSERT INTO `t`"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("d\xEF\xBF\xBDmp.sql")));
        EXPECT_NE(test_dir::read(dir.file(latin1_log)).find("Converting CSV file"), std::string::npos);

        std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/dates_iso.xlsx", dir.file(latin1_book));
        const program_result book =
            run_program(MORVANTE_PATH, dir, {"--src=" + latin1_book, "--dump", "--dest=book.sql"}, {{"LC_ALL", locale}});
        EXPECT_EQ(book.code, 0) << book.out << book.err;
        EXPECT_NE(test_dir::read(dir.file("book.sql")).find("CREATE TABLE `Iso`"), std::string::npos);
    }
}

// A profile names its files by the bytes the user gave: its source, dump and
// log, and the messages show those names as "\xHH".
TEST(ConsoleFileNames, AProfileHoldsTheBytesOfItsNames)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        test_dir dir;
        test_dir::write(dir.file(latin1_csv), "a,b\n1,2\n");
        const std::string settings = "[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                     "csv table name=t\ncsv delimiter=2\n[MySQL settings]\ndirect mode=0\n";
        test_dir::write(dir.file(latin1_profile), "[Generic settings]\nsrc=" + latin1_csv + "\ndest=" + latin1_dump +
                                                      "\nlogfile=" + latin1_log + "\n" + settings);
        const program_result r = run_program(MORVANTE_PATH, dir, {"--profile=" + latin1_profile}, {{"LC_ALL", locale}});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "Converting CSV file caf\\xE9.csv\nWritten: dump file 'd\\xFCmp.sql': table 't' (1 row).\n");
        EXPECT_NE(test_dir::read(dir.file(latin1_dump)).find("INSERT INTO `t`"), std::string::npos);
        EXPECT_NE(test_dir::read(dir.file(latin1_log)).find("Converting CSV file"), std::string::npos);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos)
                << entry.path().filename().string();

        // A source that is not there is named so that the user can tell it.
        test_dir::write(dir.file(latin1_profile), "[Generic settings]\nsrc=n\xF6ne.csv\ndest=x.sql\n" + settings);
        const program_result missing =
            run_program(MORVANTE_PATH, dir, {"--profile=" + latin1_profile}, {{"LC_ALL", locale}});
        EXPECT_EQ(missing.code, 255);
        EXPECT_NE((missing.out + missing.err).find("n\\xF6ne.csv"), std::string::npos) << missing.out << missing.err;
        EXPECT_EQ((missing.out + missing.err).find("\xEF\xBF\xBD"), std::string::npos) << missing.out << missing.err;
    }
}

// Each message names what happened, in the words a user looks for.
TEST(ConsoleMessages, TheyNameWhatHappened)
{
    test_dir dir;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/dates_iso.xlsx", dir.file("book.xlsx"));
    std::filesystem::create_directory(dir.file("folder.xlsx"));
    test_dir::write(dir.file("tabs.txt"), "Iso\nMissing\n");
    struct message_case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {"a folder given as a workbook", {"--src=folder.xlsx", "--dump", "--dest=x.sql"}, 255,
         "Error:\nThe file 'folder.xlsx' is a folder, not a workbook.\n", ""},
        // One worksheet, named as the workbook names it.
        {"the worksheets by name and count", {"--src=book.xlsx", "--dump", "--dest=x.sql"}, 0,
         "Converting spreadsheet book.xlsx (1 worksheet)\nConverting table Iso\n"
         "Written: dump file 'x.sql': table 'Iso' (5 rows).\n",
         ""},
        // Exit code 1 with no "Error:" report: the last line says why.
        {"a worksheet not found", {"--src=book.xlsx", "--tab_file=tabs.txt", "--dump", "--dest=x.sql"}, 1,
         "Converting spreadsheet book.xlsx (1 worksheet)\nConverting table Iso\n",
         "Worksheet Missing not found\nThe conversion went to its end, but not as asked: 1 problem reported above "
         "(exit code 1).\nWritten: dump file 'x.sql': table 'Iso' (5 rows).\n"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result r = run_morvante(dir, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A read-only file system is no matter of permissions: the refusal says
// which it is. It needs a mount namespace of the test's own (unshare).
TEST(ConsoleMessages, AReadOnlyFileSystemIsNamed)
{
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace of our own (unshare -rm) here";
    test_dir dir;
    test_dir::write(dir.file("p.csv"), "a\n1\n");
    std::filesystem::create_directory(dir.file("ro"));
    const std::string command = "cd '" + dir.path().string() + "' && XDG_CONFIG_HOME='" + dir.file("config") +
                                "' unshare -rm sh -c 'mount -t tmpfs -o ro tmpfs ro && exec " MORVANTE_PATH
                                " --from_csv --src=p.csv --csv_delim=2 --tab_name=t --dump --dest=ro/x.sql' "
                                ">out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(test_dir::read(dir.file("out.txt")),
              "Error:\nCannot create or write into the destination file. The folder '" + dir.file("ro") +
                  "/' is on a read-only file system: choose a folder on one you may write to.\n");
}

// The console reads the settings the wizard stored and never writes them:
// neither --help nor a run makes the store's folder or file.
TEST(ConsoleMessages, TheSettingsStoreIsOnlyRead)
{
    test_dir dir;
    test_dir::write(dir.file("p.csv"), "a\n1\n");
    const std::vector<std::string> run{"--from_csv", "--src=p.csv", "--csv_delim=2", "--tab_name=t", "--dump",
                                       "--dest=x.sql"};
    EXPECT_EQ(run_morvante(dir, {"--help"}).code, 0);
    EXPECT_EQ(run_morvante(dir, run).code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("config")));
    // Without XDG_CONFIG_HOME the store is under $HOME/.config.
    const program_result r = run_program(MORVANTE_PATH, dir, run, {{"HOME", dir.path().string()}}, {"XDG_CONFIG_HOME"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(".config")));
}

// MORVANTE with standard error on a terminal (a pseudo-terminal) and
// standard output into a file.
class on_terminal {
public:
    on_terminal(const test_dir& dir, const std::vector<std::string>& args) : out_file(dir.file("stdout.txt"))
    {
        pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid != 0)
            return;
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        exec_morvante(args);
    }
    ~on_terminal()
    {
        if (!code) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(terminal);
    }
    on_terminal(const on_terminal&) = delete;
    on_terminal& operator=(const on_terminal&) = delete;

    // What the terminal showed so far.
    const std::string& shown()
    {
        char buffer[4096];
        for (pollfd p{terminal, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    bool ended()
    {
        int status = 0;
        if (!code && ::waitpid(pid, &status, WNOHANG) == pid)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code.has_value();
    }
    std::optional<int> code;
    std::string out() const { return test_dir::read(out_file); }

private:
    int terminal = -1;
    pid_t pid = -1;
    std::string out_file;
    std::string text;
};

// On a terminal the run shows its rows and the percent of the file read,
// in place, and clears the line at its end; standard output is as ever.
// The dump goes to a named pipe that is read only once the terminal showed
// rows, so the run waits there, its progress in view.
TEST(ConsoleProgress, ATerminalShowsTheRunsRowsAndPercentInPlace)
{
    test_dir dir;
    std::string csv = "id,name\n";
    for (int i = 0; i < 200000; ++i)
        csv += std::to_string(i) + ",name number " + std::to_string(i) + "\n";
    test_dir::write(dir.file("big.csv"), csv);
    ASSERT_EQ(::mkfifo(dir.file("dump.sql").c_str(), 0600), 0);
    // Open for reading but not read: the run fills the pipe and waits.
    const int reader = ::open(dir.file("dump.sql").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    on_terminal run(dir, {"--from_csv", "--src=big.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t", "--dump",
                          "--dest=dump.sql"});
    const std::regex status("\rbig\\.csv: [1-9][0-9,]* rows, [0-9]+% of the file\x1B\\[K");
    EXPECT_TRUE(eventually([&] { return std::regex_search(run.shown(), status); }, std::chrono::seconds(60)))
        << run.shown();
    char buffer[65536];
    EXPECT_TRUE(eventually(
        [&] {
            while (::read(reader, buffer, sizeof buffer) > 0) {
            }
            return run.ended();
        },
        std::chrono::seconds(60)));
    ::close(reader);
    EXPECT_EQ(run.code, 0);
    const std::string shown = run.shown();
    // Cleared at the end: the last thing the terminal got.
    EXPECT_TRUE(shown.ends_with("\r\x1B[K")) << shown;
    EXPECT_EQ(run.out(), "Converting CSV file big.csv\nWritten: dump file 'dump.sql': table 't' (200,000 rows).\n");
}

// A run into the server that went to its end says what each table holds.
TEST(ConsoleMessages, ASuccessfulRunSaysWhatItWrote)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("p.csv"), "a,b\n1,2\n3,4\n");
    const server_settings s = *test_server_settings();
    const std::string db = "rvl_said_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS " + db);
    const std::vector<std::string> args{"--from_csv", "--src=p.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t",
                                        "--host=127.0.0.1", "--port=" + std::to_string(s.port), "--user=" + s.user,
                                        "--pswd=" + s.password, "--dest=" + db, "--mode=1"};
    program_result r = run_morvante(dir, args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Converting CSV file p.csv\nWritten: database '" + db + "', table '" + db + ".t' (2 rows).\n");
    r = run_morvante(dir, args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Converting CSV file p.csv\nDropped: table '" + db + ".t'.\nWritten: table '" + db +
                         ".t' (2 rows).\n");
    // An append says its rows joined those the table held.
    std::vector<std::string> append = args;
    append.back() = "--mode=3";
    r = run_morvante(dir, append);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Converting CSV file p.csv\nWritten: table '" + db + ".t' (2 rows appended).\n");
    test_connection().execute("DROP DATABASE IF EXISTS " + db);
}

// A dump that went to its end says what the file holds: each table with
// its rows, on one line; --silent says nothing.
TEST(ConsoleMessages, ASuccessfulDumpSaysWhatItWrote)
{
    test_dir dir;
    test_dir::write(dir.file("p.csv"), "a,b\n1,2\n3,4\n");
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/fractions_openpyxl.xlsx", dir.file("two.xlsx"));
    const std::vector<std::string> csv{"--from_csv", "--src=p.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t",
                                       "--dump", "--dest=out.sql"};
    program_result r = run_morvante(dir, csv);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Converting CSV file p.csv\nWritten: dump file 'out.sql': table 't' (2 rows).\n");

    r = run_morvante(dir, {"--src=two.xlsx", "--extr_fn", "--dump", "--dest=book.sql"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Converting spreadsheet two.xlsx (2 worksheets)\nConverting table DayEnd\n"
                     "Converting table Fractions\n"
                     "Written: dump file 'book.sql': table 'DayEnd' (2 rows), table 'Fractions' (3 rows).\n");

    std::vector<std::string> silent = csv;
    silent.push_back("--silent");
    r = run_morvante(dir, silent);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
