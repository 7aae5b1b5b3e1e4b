// The ravelin program running saved conversions (quick launch): the dump it
// writes is MORVANTE's, a profile that does not load or lacks what a run
// needs ends it before anything is touched, a workbook reaches the live
// server, a failing worksheet or a refused row is listed while the run goes
// on unasked; without a display it ends at once.
#include "rs_job.hpp"

#include <gtest/gtest.h>

TEST(ravelin_quick_launch, a_csv_profile_gives_the_dump_morvante_gives)
{
    ravelin_job job;
    job.remember_csv_settings();
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
    test_dir::write(job.file("job.rvl"), csv_job);
    ASSERT_EQ(job.run("job.rvl"), 0);
    EXPECT_EQ(job.finish_list, "");
    EXPECT_EQ(job.finish_heading, "Conversion completed");
    // The size the interactive wizard opens with, not the smallest.
    EXPECT_GE(job.finish_size.width(), 800);
    EXPECT_GE(job.finish_size.height(), 520);
    const std::string ours = test_dir::read(job.file("out.sql"));

    // MORVANTE with the same settings store (character set, engine, dump options).
    test_dir console;
    std::filesystem::copy(job.file("config"), console.file("config"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", console.file("items.csv"));
    test_dir::write(console.file("job.rvl"), csv_job);
    const program_result r = run_morvante(console, {"--profile=job.rvl", "--csv_delim=2", "--tab_name=items"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(ours.find("CREATE TABLE `goods`"), std::string::npos) << ours;
    EXPECT_EQ(dmp_without_date(ours), dmp_without_date(test_dir::read(console.file("out.sql"))));
}

// The run's answer held back on purpose, as a loaded machine may hold the
// worker: the window's timer that ticks meanwhile does not take the run for
// ended, so the finish page and the exit code both tell the one result the
// run stores.
TEST(ravelin_quick_launch, the_finish_page_tells_the_result_the_run_stores_however_late)
{
    ravelin_job job;
    job.remember_csv_settings();
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
    test_dir::write(job.file("job.rvl"), csv_job);
    int ticks = 0;
    ravelin_converter::before_answer_stored = [&ticks] {
        // On the worker, the run at its end: the progress page's tick runs on
        // the window thread and has returned before the answer is stored.
        wizard_shell& shell = wizard_shell::instance();
        QMetaObject::invokeMethod(
            &shell,
            [&shell, &ticks] {
                if (shell.current_page() != nullptr && shell.current_page()->get_id() == progress_page_id) {
                    shell.current_page()->on_timer();
                    ++ticks;
                }
            },
            Qt::BlockingQueuedConnection);
    };
    const int code = job.run("job.rvl");
    ravelin_converter::before_answer_stored = nullptr;
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(job.finish_heading, "Conversion completed");
    EXPECT_EQ(job.finish_list, "");
}

// A CSV run into table people (renamed persons, price retyped) saved as a
// profile, then another run into table huge with another delimiter: the
// profile still converts into persons, never into huge. A profile written
// before the table name was kept takes its CSV file's name.
// A notice the console prints is listed on the finish page, and the exit
// code is the console's for the same profile; a log that lost its lines is
// not claimed as written.
TEST(ravelin_quick_launch, a_log_that_cannot_be_written_is_listed_and_not_claimed)
{
    if (::access("/dev/full", W_OK) != 0 || ::access("/dev", W_OK) != 0)
        GTEST_SKIP() << "/dev/full cannot be named as a log here";
    std::string profile = csv_job;
    profile.insert(profile.find("mode=0\n"), "logfile=/dev/full\n");
    ravelin_job job;
    job.remember_csv_settings();
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
    test_dir::write(job.file("job.rvl"), profile);
    const int code = job.run("job.rvl");
    EXPECT_NE(job.finish_list.find("Notice: Cannot write the log file '/dev/full'"), std::string::npos)
        << job.finish_list;
    EXPECT_EQ(job.finish_text.find("The log was written"), std::string::npos) << job.finish_text;

    test_dir console;
    std::filesystem::copy(job.file("config"), console.file("config"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", console.file("items.csv"));
    test_dir::write(console.file("job.rvl"), profile);
    const program_result r = run_morvante(console, {"--profile=job.rvl", "--csv_delim=2", "--tab_name=items"});
    EXPECT_EQ(code, r.code) << r.out << r.err;
    EXPECT_EQ(job.finish_heading, r.code == 0 ? "Conversion completed" : "Conversion completed with errors");
}

// A profile that leaves out what MORVANTE asks for by an option (the source,
// the destination, a CSV file's delimiter) is not run with the last
// session's, which were another conversion's: a quick launch refuses it, as
// MORVANTE refuses it, and nothing is written.
TEST(ravelin_quick_launch, a_profile_without_its_source_destination_or_delimiter_is_refused_as_the_console_refuses_it)
{
    struct missing_case {
        const char* line;   // taken out of the profile
        const char* words;  // what the box says the profile lacks
        const char* console;
    };
    const missing_case cases[] = {
        {"csv delimiter=2\n", "no CSV delimiter", "You should specify CSV delimiter"},
        {"src=items.csv\n", "no source file", "You should enter data source name"},
        {"dest=out.sql\n", "no destination", "You should enter destination MySQL database name"},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string profile = csv_job;
        profile.erase(profile.find(c.line), std::string(c.line).size());
        ravelin_job job;
        job.remember_csv_settings();
        std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
        test_dir::write(job.file("job.rvl"), profile);
        job.port.expect_box(box_kind::error, std::string("Profile job.rvl cannot be run: it gives ") + c.words);
        EXPECT_EQ(job.run("job.rvl"), 255);
        EXPECT_FALSE(std::filesystem::exists(job.file("out.sql")));

        test_dir console;
        std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", console.file("items.csv"));
        test_dir::write(console.file("job.rvl"), profile);
        const program_result r = run_morvante(console, {"--profile=job.rvl"});
        EXPECT_EQ(r.code, 255) << r.out << r.err;
        EXPECT_NE(r.err.find(c.console), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(console.file("out.sql")));
    }
}

// A query among a profile's selected tables is not converted: both programs
// name it so, and the run did not do all it was asked (exit 1).
TEST(ravelin_quick_launch, a_selected_query_is_named_as_not_converted_as_the_console_names_it)
{
    const std::string profile = "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\n\n"
                                "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n\n"
                                "[MySQL settings]\ndirect mode=0\n\n"
                                "[Selected Tables]\nData\nq1=SELECT * FROM [Data$]\n";
    const std::string notice = "Notice: The query 'q1' was not converted";
    ravelin_job job;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("book.xlsx"));
    test_dir::write(job.file("job.rvl"), profile);
    EXPECT_EQ(job.run("job.rvl"), 1);
    EXPECT_NE(job.finish_list.find(notice), std::string::npos) << job.finish_list;
    EXPECT_EQ(job.finish_list.find("not found"), std::string::npos) << job.finish_list;
    EXPECT_EQ(job.finish_heading, "Conversion completed with errors");
    EXPECT_NE(test_dir::read(job.file("out.sql")).find("CREATE TABLE `Data`"), std::string::npos);

    test_dir console;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", console.file("book.xlsx"));
    test_dir::write(console.file("job.rvl"), profile);
    const program_result r = run_morvante(console, {"--profile=job.rvl"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(notice), std::string::npos) << r.out;
    // The notice is all the run printed: a line says why the code is 1, and
    // the last what the dump holds, as after a server run.
    EXPECT_EQ(r.err, "The conversion went to its end, but not as asked: 1 problem reported above (exit code 1).\n"
                     "Written: dump file 'out.sql': table 'Data' (2 rows).\n");
}

// A table change that meets no worksheet is told on the finish page, and
// the run ends with errors, as MORVANTE tells it; one that differs from its
// worksheet's name only by case is made to it.
TEST(ravelin_quick_launch, a_table_change_that_meets_no_worksheet_is_told_as_the_console_tells_it)
{
    const auto profile = [](const std::string& table) {
        return "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\n\n"
               "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n\n"
               "[MySQL settings]\ndirect mode=0\n\n[Selected Tables]\nData\n\n"
               "[Type Mappings]\ntables:\n  - name: " + table + "\n    new_name: facts\n";
    };
    const std::string notice = "Notice: The type mapping of the table 'Daten' names a table the source does not have";
    for (const char* table : {"Daten", "DATA"}) {
        SCOPED_TRACE(table);
        const bool applied = std::string(table) == "DATA";
        ravelin_job job;
        std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("book.xlsx"));
        test_dir::write(job.file("job.rvl"), profile(table));
        EXPECT_EQ(job.run("job.rvl"), applied ? 0 : 1);
        EXPECT_EQ(job.finish_list.find(notice) != std::string::npos, !applied) << job.finish_list;
        const std::string dump = test_dir::read(job.file("out.sql"));
        EXPECT_EQ(dump.find(applied ? "CREATE TABLE `facts`" : "CREATE TABLE `Data`"), dump.find("CREATE TABLE `"))
            << dump;
    }
}

TEST(ravelin_quick_launch, a_csv_profile_reproduces_its_own_conversion_after_another_run)
{
    ravelin_job job;
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
    {
        wizard_hooks hooks;
        ravelin_converter saved(converter_form::wizard, hooks);
        saved.from_xls = false;
        saved.direct = false;
        saved.x_fnames = true;
        saved.n_comma = 2;
        saved.tab_name = L"people";
        saved.set_src(L"items.csv");
        saved.set_dest(L"out.sql");
        saved.set_mode(1);
        sql_field_type price;
        price.type = L"DECIMAL";
        price.precision = 8;
        price.scale = 3;
        saved.get_table_mutator2(L"people", L"persons")->update_field(L"price", L"price", price);
        ASSERT_TRUE(saved.store_profile(tk_to_unicode(job.file("saved.rvl"))));
    }
    {
        wizard_hooks hooks;
        ravelin_converter other(converter_form::wizard, hooks);
        other.n_comma = 0;
        other.tab_name = L"huge";
    }
    test_dir::write(job.file("old.rvl"), csv_job);
    struct profile_case {
        const char* profile;
        const char* table;
    };
    for (const profile_case& c : {profile_case{"saved.rvl", "CREATE TABLE `persons`"},
                                  profile_case{"old.rvl", "CREATE TABLE `goods`"}}) {
        SCOPED_TRACE(c.profile);
        std::filesystem::remove(job.file("out.sql"));
        ASSERT_EQ(job.run(c.profile), 0);
        EXPECT_EQ(job.finish_list, "");
        const std::string dump = test_dir::read(job.file("out.sql"));
        EXPECT_NE(dump.find(c.table), std::string::npos) << dump;
        EXPECT_EQ(dump.find("huge"), std::string::npos) << dump;
        if (std::string(c.profile) == "saved.rvl") {
            EXPECT_NE(dump.find("`price` DECIMAL(8,3)"), std::string::npos) << dump;
            EXPECT_NE(dump.find("'Washer'"), std::string::npos) << "read with its own delimiter: " << dump;
        }
    }
}

TEST(ravelin_quick_launch, a_profile_that_does_not_load_ends_the_program_before_the_run)
{
    struct failure_case {
        const char* name;
        const char* command_line;
        const char* profile;  // written as job.rvl when not null
        box_kind box;
        const char* message;
    };
    const failure_case cases[] = {
        {"missing", "missing.rvl", nullptr, box_kind::error, "Profile 'missing.rvl' does not exist."},
        {"quoted path", "\"job.rvl\"", csv_job, box_kind::error, "Profile '\"job.rvl\"' does not exist."},
        {"Type Mappings out of place", "job.rvl",
         "[Generic settings]\nsrc=items.csv\ndest=out.sql\n[MySQL settings]\ndirect mode=0\n"
         "[Type Mappings]\ntables:\n  - name: items\n      - name:id\n",
         box_kind::error, "Profile job.rvl cannot be used: this line of its \"Type Mappings\" is out of place"},
        {"a line before any section", "job.rvl", "src=items.csv\n[Generic settings]\ndest=out.sql\n",
         box_kind::error,
         "The profile job.rvl cannot be read: line 1 comes before any [section] line, so it is not a profile: "
         "src=items.csv."},
        {"a type no server has", "job.rvl",
         "[Generic settings]\nsrc=items.csv\ndest=out.sql\n[MySQL settings]\ndirect mode=0\n"
         "[MS Excel settings]\nconvert from xls=0\nextract field names=1\ncsv table name=items\n"
         "[Type Mappings]\ntables:\n  - name: items\n    fields:\n      - name:price\n        type: DEC IMAL\n",
         box_kind::error, "Profile job.rvl cannot be used"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        ravelin_job job;
        job.remember_csv_settings();
        std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
        test_dir::write(job.file("out.sql"), "the old dump");
        if (c.profile != nullptr)
            test_dir::write(job.file("job.rvl"), c.profile);
        const std::string settings = test_dir::read(job.file("config/Brenvault/Tessaline.reg"));
        job.port.expect_box(c.box, c.message);
        EXPECT_EQ(job.run(c.command_line), 255);
        EXPECT_EQ(job.port.shown.back().caption, "Tessaline 7.1 Error");  // the program's title, once
        EXPECT_EQ(test_dir::read(job.file("out.sql")), "the old dump");
        EXPECT_EQ(test_dir::read(job.file("config/Brenvault/Tessaline.reg")), settings);
    }
}

TEST(ravelin_quick_launch, a_workbook_reaches_the_live_server)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    const std::string name = "rvl_wizard_book_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    ravelin_job job;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("sheetjs.xlsx"));
    test_dir::write(job.file("job.rvl"), "[Generic settings]\nsrc=sheetjs.xlsx\ndest=" + name +
                                             "\nmode=0\n[MS Excel settings]\nconvert from xls=1\n"
                                             "extract field names=1\n[Selected Tables]\nData\n"
                                             "[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" +
                                             std::to_string(s.port) + "\nuser=" + s.user +
                                             "\npassword=" + s.password + "\n");
    ASSERT_EQ(job.run("job.rvl"), 0);
    EXPECT_EQ(job.finish_list, notice_f3.substr(0, notice_f3.size() - 2));  // the console prints it too
    EXPECT_EQ(job.finish_heading, "Conversion completed");
    // What the database holds now, as the console says it.
    EXPECT_NE(job.finish_text.find("The data was written into the database '" + name + "'.\nWritten: database '" +
                                   name + "', table '" + name + ".Data' (2 rows)."),
              std::string::npos)
        << job.finish_text;
    {
        test_connection db(name);
        EXPECT_EQ(db.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()"),
                  (std::vector<std::vector<std::string>>{{"Data"}}));
        EXPECT_FALSE(db.rows("SELECT * FROM `Data`").empty());
    }
    test_connection().execute("DROP DATABASE `" + name + "`");
}

// A quick launch runs to its end as MORVANTE's run does: a failing
// worksheet is listed on the finish page, never asked about in the middle
// of the run, and the other worksheet is converted.
TEST(ravelin_quick_launch, a_failing_worksheet_is_listed_and_the_run_goes_on_unasked)
{
    ravelin_job job;
    write_failing_book(job);
    ASSERT_EQ(job.run("job.rvl"), 1);  // the console's for the same outcome
    EXPECT_EQ(job.finish_heading, "Conversion completed with errors");
    EXPECT_EQ(kept_work_file(job), "");
    EXPECT_EQ(job.finish_list, notice_f3 + failed_data);
    // One worksheet of two failed: not "to its end".
    EXPECT_NE(job.finish_text.find("Wizard has converted part of your MS Excel data: 1 of its tables failed "
                                   "and was not written"),
              std::string::npos)
        << job.finish_text;
    EXPECT_EQ(job.finish_text.find("to its end"), std::string::npos) << job.finish_text;
    EXPECT_NE(test_dir::read(job.file("out.sql")).find("INSERT INTO `Other sheet`"), std::string::npos);
}

// A profile that gives no user or port, as one written for the option
// group's login (docs/console.md), connects as MORVANTE connects: the
// option group's user and port, never the user or port the last session
// typed on the server page, which may be another account or server.
TEST(ravelin_quick_launch, a_profile_without_user_or_port_logs_in_as_the_console_does)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    struct last_session {
        const char* what;
        std::string user;
        std::string port;
    };
    const last_session cases[] = {
        {"another user", "rvl_elsewhere", std::to_string(s.port)},
        {"another port", s.user, "1"},
    };
    for (const last_session& c : cases) {
        SCOPED_TRACE(c.what);
        test_database db;
        const std::string profile = "[Generic settings]\nsrc=items.csv\ndest=" + db.name() +
                                    "\nmode=1\n[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                    "csv table name=items\ncsv delimiter=2\n"
                                    "[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nuser=\npassword=\nport=\n";
        ravelin_job job;
        job.remember_login(c.user, c.port);
        std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
        test_dir::write(job.file("job.rvl"), profile);
        // The client library's option files: the folder's .my.cnf only.
        test_dir::write(job.file(".my.cnf"), "[BV MySQL Lib]\nuser=" + s.user + "\npassword=" + s.password +
                                                 "\nport=" + std::to_string(s.port) + "\n");
        const std::vector<std::pair<std::string, std::string>> option_files = {
            {"HOME", job.path().string()}, {"MARIADB_HOME", job.path().string()}, {"MYSQL_HOME", job.path().string()}};
        {
            const scoped_env home(option_files[0].first, option_files[0].second);
            const scoped_env mariadb_home(option_files[1].first, option_files[1].second);
            const scoped_env mysql_home(option_files[2].first, option_files[2].second);
            EXPECT_EQ(job.run("job.rvl"), 0) << job.finish_list;
        }
        test_connection server(db.name());
        // The rows of the table items, none when there is no such table.
        const auto rows_written = [&server] {
            const std::vector<std::vector<std::string>> none;
            if (server.rows("SELECT 1 FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                            "table_name = 'items'") == none)
                return none;
            return server.rows("SELECT COUNT(*) FROM items");
        };
        const std::vector<std::vector<std::string>> written{{"4"}};
        EXPECT_EQ(rows_written(), written);
        server.execute("DROP TABLE IF EXISTS items");

        // MORVANTE with the same settings store and option files.
        const program_result r = run_program(MORVANTE_PATH, job, {"--profile=job.rvl"}, option_files);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(rows_written(), written);
    }
}

// A merge the user aborts at a refused row: the finish page says what the
// table holds, the rows the server took, not how many were read.
// A row the server refuses in a quick launch is listed once, the failure's
// own words not given twice, and the run goes on to its end, unasked, as
// MORVANTE's does.
TEST(ravelin_quick_launch, a_refused_row_is_listed_once_and_the_run_goes_on)
{
    RVL_NEED_TEST_SERVER();
    test_database db;
    test_connection(db.name()).execute("CREATE TABLE t (id INT, v INT, CHECK (v > 0))");
    test_connection(db.name()).execute("INSERT INTO t VALUES (0, 5)");
    ravelin_job job;
    test_dir::write(job.file("t.csv"), "id,v\n1,1\n2,-1\n3,3\n");
    test_dir::write(job.file("job.rvl"), server_csv_job("t", db.name(), 3));
    EXPECT_EQ(job.run("job.rvl"), 1);
    EXPECT_EQ(job.finish_heading, "Conversion completed with errors");
    EXPECT_EQ(test_connection(db.name()).rows("SELECT id FROM t ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"3"}}));
    const std::string refused = "record #2: ";
    const size_t at = job.finish_list.find(refused);
    ASSERT_NE(at, std::string::npos) << job.finish_list;
    EXPECT_EQ(job.finish_list.find(refused, at + 1), std::string::npos) << job.finish_list;
    EXPECT_EQ(job.finish_list.find("Cause:"), std::string::npos) << job.finish_list;
}

// The same profile run by MORVANTE and by a quick launch: both end with the
// same exit code, the finish page's heading is the one that code means, and
// what the console says of the outcome the wizard lists. Neither asks about
// a failure in the middle of the run; the stop is Ctrl+C for the console and
// Cancel for the wizard, while the run waits for its source.
TEST(ravelin_quick_launch, both_programs_end_one_conversion_the_same_way)
{
    using namespace std::chrono_literals;
    struct outcome_case {
        const char* name;
        // Writes the files into the folder; answers the profile.
        std::function<std::string(const test_dir&, const std::string& database)> job;
        int code;
        const char* heading;  // none for a stop: the wizard tells it in a box
        const char* said;     // by the console on its streams, in the wizard's list or box
        bool server = false;
        bool stop = false;
    };
    const outcome_case cases[] = {
        {"a clean run",
         [](const test_dir& dir, const std::string&) { return dump_csv_job(dir, "id,name\n1,ann\n"); },
         0, "Conversion completed", ""},
        {"an empty source: nothing to make",
         [](const test_dir& dir, const std::string&) { return dump_csv_job(dir, ""); },
         1, "Nothing was converted", "The CSV file 't.csv' is empty: no table was made."},
        {"a worksheet the workbook lacks beside one it has",
         [](const test_dir& dir, const std::string&) { return dump_book_job(dir, "Data\nNoSuch\n", ""); }, 1,
         "Conversion completed with errors", "Worksheet NoSuch not found"},
        {"a record the run refuses",
         [](const test_dir& dir, const std::string&) { return dump_csv_job(dir, "id,name\n1,ann\n2,bob,extra\n"); },
         1, "Conversion completed with errors", "1 record of the CSV file 't.csv' has more fields"},
        {"a worksheet that fails beside one written",
         [](const test_dir& dir, const std::string&) { return dump_book_job(dir, "", data_text_int); }, 1,
         "Conversion completed with errors", "Data: Data conversion is not supported"},
        {"nothing converted: its one worksheet fails",
         [](const test_dir& dir, const std::string&) { return dump_book_job(dir, "Data\n", data_text_int); },
         1, "Nothing was converted", "Data: Data conversion is not supported"},
        {"rows the server refuses",
         [](const test_dir& dir, const std::string& database) {
             test_dir::write(dir.file("t.csv"), "id,v\n1,1\n2,-1\n3,3\n");
             return server_csv_job("t", database, 3);
         },
         1, "Conversion completed with errors", "", true},
        {"a stop while the run waits for its source",
         [](const test_dir& dir, const std::string&) { return dump_csv_job(dir, nullptr); }, 255, "",
         "The conversion was interrupted.", false, true},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server && !test_server_settings())
            continue;
        std::optional<test_database> db;
        if (c.server) {
            db.emplace();
            test_connection(db->name()).execute("CREATE TABLE t (id INT, v INT, CHECK (v > 0))");
        }
        const std::string database = db ? db->name() : "";

        test_dir console;
        test_dir::write(console.file("job.rvl"), c.job(console, database));
        program_result r;
        if (c.stop) {
            const endless_source source(console);
            ASSERT_GE(source.fd, 0);
            morvante_process run(console, {"--profile=job.rvl"});
            // The run has begun to read its source: the stop handlers are in place.
            ASSERT_TRUE(eventually([&] { return unread(source.fd) == 0; }, 30s));
            run.signal(SIGINT);
            r.code = run.wait(30s).value_or(-2);
            r.out = run.out();
            r.err = run.err();
        } else {
            r = run_morvante(console, {"--profile=job.rvl"});
        }
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;

        ravelin_job job;
        test_dir::write(job.file("job.rvl"), c.job(job, database));
        std::optional<endless_source> source;
        QTimer canceller;
        if (c.stop) {
            source.emplace(job);
            ASSERT_GE(source->fd, 0);
            job.port.expect_box(box_kind::question, "Do you want to stop the conversion", true);
            job.port.expect_box(box_kind::message, c.said);
            // The run cannot end before the stop: its source has no end.
            QObject::connect(&canceller, &QTimer::timeout, [&canceller] {
                wizard_shell* shell = wizard_shell::try_instance();
                if (shell == nullptr || shell->current_page() == nullptr ||
                    shell->current_page()->get_id() != progress_page_id)
                    return;
                canceller.stop();
                QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
            });
            canceller.start(10);
        }
        EXPECT_EQ(job.run("job.rvl"), c.code);
        EXPECT_EQ(job.finish_heading, c.heading);
        if (!c.stop) {
            EXPECT_NE(job.finish_list.find(c.said), std::string::npos) << job.finish_list;
        }
    }
}

// The finish page's heading and first sentence follow what the database
// holds: no table written is "Nothing was converted", never a conversion
// "to its end"; some tables written is a part; each failure names its
// table. A user who may not insert gets no empty tables.
TEST(ravelin_quick_launch, the_finish_heading_follows_what_the_database_holds)
{
    RVL_NEED_TEST_SERVER();
    const std::string limited = "rvl_noins_" + std::to_string(::getpid());
    as_root("CREATE USER '" + limited + "'@'%' IDENTIFIED BY 'noins_pw'");
    struct heading_case {
        const char* name;
        std::function<std::string(ravelin_job&, const std::string& database)> job;
        const char* failure;  // begins the first one listed
        const char* heading;
        const char* sentence;
        std::vector<std::vector<std::string>> tables;
        const char* said_too = "";  // further in the text
    };
    const heading_case cases[] = {
        {"a length no value fits",
         [](ravelin_job& job, const std::string& database) {
             test_dir::write(job.file("items.csv"), "name,amount\nanna,1\nbobby,2\n");
             return server_csv_job("items", database, 1) +
                    "[Type Mappings]\ntables:\n  - name: items\n    fields:\n      - name:name\n"
                    "        type: VARCHAR\n        length: 3\n";
         },
         "items: ", "Nothing was converted", "No table of your CSV file was written", {}},
        {"a user who may not insert",
         [&limited](ravelin_job& job, const std::string& database) {
             as_root("GRANT SELECT, CREATE, DROP, ALTER ON `" + database + "`.* TO '" + limited + "'@'%'");
             std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("sheetjs.xlsx"));
             return server_book_job(database, limited, "noins_pw", "");
         },
         "Data: The user may not insert rows into tables of the database", "Nothing was converted",
         "No table of your MS Excel data was written", {}},
        {"one worksheet of two fails",
         [](ravelin_job& job, const std::string& database) {
             const server_settings s = *test_server_settings();
             std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("sheetjs.xlsx"));
             return server_book_job(database, s.user, s.password,
                                    "tables:\n  - name: Data\n    fields:\n      - name:Text\n        type: INT\n");
         },
         "Data: ", "Conversion completed with errors",
         "Wizard has converted part of your MS Excel data: 1 of its tables failed", {{"Other sheet"}}},
        // Mode 0 replaces the database with all its tables or not at all.
        {"one worksheet of two fails while the database is replaced",
         [](ravelin_job& job, const std::string& database) {
             const server_settings s = *test_server_settings();
             test_connection(database).execute("CREATE TABLE `Old` (n INT)");
             std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/handmade_wide.xlsx",
                                        job.file("handmade_wide.xlsx"));
             return "[Generic settings]\nsrc=handmade_wide.xlsx\ndest=" + database +
                    "\nmode=0\n[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
                    "[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) +
                    "\nuser=" + s.user + "\npassword=" + s.password + "\n";
         },
         "Wide: The table 'Wide' has 5000 columns", "Nothing was converted",
         "Nothing of your MS Excel data was written, for the errors listed below.\nNothing was changed in the "
         "database '", {{"Old"}}, "': it was left as it was.\n"},
    };
    for (const heading_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_database db;
        ravelin_job job;
        test_dir::write(job.file("job.rvl"), c.job(job, db.name()));
        EXPECT_EQ(job.run("job.rvl"), 1);
        EXPECT_EQ(job.finish_heading, c.heading);
        EXPECT_TRUE(job.finish_text.starts_with(c.sentence)) << job.finish_text;
        EXPECT_EQ(job.finish_text.find("to its end"), std::string::npos) << job.finish_text;
        EXPECT_NE(job.finish_text.find(c.said_too), std::string::npos) << job.finish_text;
        EXPECT_NE(job.finish_list.find(c.failure), std::string::npos) << job.finish_list;
        EXPECT_EQ(test_connection(db.name()).rows("SHOW TABLES"), c.tables);
    }
    as_root("DROP USER '" + limited + "'@'%'");
}

// A merge into a table of other columns: the failure is listed once,
// names the table, and points to help the finish page has (F1).
TEST(ravelin_quick_launch, a_merge_into_other_columns_is_listed_once_with_its_table)
{
    RVL_NEED_TEST_SERVER();
    test_database db;
    test_connection(db.name()).execute("CREATE TABLE t (x INT, y INT)");
    ravelin_job job;
    test_dir::write(job.file("t.csv"), "a,b\n1,2\n3,4\n");
    test_dir::write(job.file("job.rvl"), server_csv_job("t", db.name(), 3));
    EXPECT_EQ(job.run("job.rvl"), 1);
    const std::string failure = "t: The structure of data source does not conform to the destination table. See "
                                "'Troubleshooting' in the help (F1).";
    EXPECT_EQ(job.finish_list, failure);
    EXPECT_EQ(job.finish_heading, "Nothing was converted");
}

// A CSV profile that chose no mode meets its table existing: asked as the
// settings page asks, Cancel the default; Cancel converts nothing (255) and
// the table stays, Merge appends.
TEST(ravelin_quick_launch, a_csv_profile_without_a_mode_asks_about_an_existing_table)
{
    RVL_NEED_TEST_SERVER();
    for (const int answer : {overwrite_dlg::cancel, overwrite_dlg::merge}) {
        SCOPED_TRACE(answer);
        test_database db;
        test_connection(db.name()).execute("CREATE TABLE t (a INT, b INT) AS SELECT 7 AS a, 8 AS b");
        ravelin_job job;
        test_dir::write(job.file("t.csv"), "a,b\n1,2\n");
        std::string profile = server_csv_job("t", db.name(), 1);
        profile.erase(profile.find("\nmode=1"), 7);
        test_dir::write(job.file("job.rvl"), profile);
        job.port.expect_dialog([answer](QDialog& d) {
            auto& dialog = dynamic_cast<overwrite_dlg&>(d);
            EXPECT_TRUE(dialog.cancel_button->isDefault());
            (answer == overwrite_dlg::merge ? dialog.merge_button : dialog.cancel_button)->click();
            return dialog.result();
        });
        EXPECT_EQ(job.run("job.rvl"), answer == overwrite_dlg::merge ? 0 : 255);
        EXPECT_EQ(test_connection(db.name()).rows("SELECT COUNT(*) FROM t")[0][0],
                  answer == overwrite_dlg::merge ? "2" : "1");
    }
}

// A CSV profile without a mode whose change renames its table by another
// spelling ("T" for t) onto an existing table: the quick launch asks about
// that table, the one the run would replace, and MORVANTE refuses to
// replace it unasked; the table keeps its row.
TEST(ravelin_quick_launch, a_loosely_named_rename_onto_an_existing_table_is_asked_about_on_both_roads)
{
    RVL_NEED_TEST_SERVER();
    test_database db;
    test_connection(db.name()).execute("CREATE TABLE goods (a INT, b INT) AS SELECT 7 AS a, 8 AS b");
    std::string profile = server_csv_job("t", db.name(), 1);
    profile.erase(profile.find("\nmode=1"), 7);
    profile += "[Type Mappings]\ntables:\n  - name: T\n    new_name: goods\n";
    ravelin_job job;
    test_dir::write(job.file("t.csv"), "a,b\n1,2\n");
    test_dir::write(job.file("job.rvl"), profile);
    job.port.expect_dialog([](QDialog& d) {
        auto& dialog = dynamic_cast<overwrite_dlg&>(d);
        std::string texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts += label->text().toStdString() + "\n";
        EXPECT_NE(texts.find("Table 'goods' already exists"), std::string::npos) << texts;
        dialog.cancel_button->click();
        return dialog.result();
    });
    EXPECT_EQ(job.run("job.rvl"), 255);

    test_dir console;
    test_dir::write(console.file("t.csv"), "a,b\n1,2\n");
    test_dir::write(console.file("job.rvl"), profile);
    const program_result r = run_morvante(console, {"--profile=job.rvl"});
    EXPECT_EQ(r.code, 255) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("holds what it never saw: table 'goods'"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(test_connection(db.name()).rows("SELECT a FROM goods"), (std::vector<std::vector<std::string>>{{"7"}}));
}

TEST(ravelin_program, without_a_display_it_says_so_and_ends_with_255)
{
    test_dir dir;
    test_dir::write(dir.file("out.sql"), "the old dump");
    const program_result r = run_ravelin(dir, {"job.rvl"}, {"DISPLAY", "WAYLAND_DISPLAY"}, "xcb");
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.err.find("Failed to initialize GUI library\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("config")));
}
