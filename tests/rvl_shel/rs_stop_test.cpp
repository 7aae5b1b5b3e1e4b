// A quick launch that does not go to its end: Cancel stops a long run, a
// wait on the server or on a named pipe, and asks while the run holds; a
// lost connection or a source changed under the run is a failed
// conversion; what the destination keeps is told.
#include "rs_job.hpp"

#include <gtest/gtest.h>

TEST(ravelin_quick_launch, cancel_stops_a_long_run_and_the_dump_stays_loadable)
{
    ravelin_job job;
    write_big_job(job);
    test_dir::write(job.file("out.sql"), "-- the dump of an earlier run\n");
    // Cancel once rows are flowing; Yes to the question.
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion and exit the wizard?", true);
    // What is left, and where: the full path of the dump's work file.
    job.port.expect_box(box_kind::message, "The conversion was interrupted.\nIt stopped in table 'big' after ");
    QTimer canceller;
    auto pressed = std::chrono::steady_clock::time_point();
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        const ravelin_converter* converter = tk_singleton<ravelin_converter>::try_instance();
        wizard_shell* shell = wizard_shell::try_instance();
        if (converter == nullptr || shell == nullptr || converter->rows_done < 1000 ||
            pressed != std::chrono::steady_clock::time_point())
            return;
        pressed = std::chrono::steady_clock::now();
        QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
    });
    canceller.start(5);
    ASSERT_EQ(job.run("job.rvl"), 255);  // interrupted, as the console says it
    ASSERT_NE(pressed, std::chrono::steady_clock::time_point()) << "the run ended before Cancel";
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
    // What was written stays, under its writing name; the user is told
    // where, and that the earlier dump is there as it was.
    EXPECT_EQ(test_dir::read(job.file("out.sql")), "-- the dump of an earlier run\n");
    EXPECT_NE(job.port.shown.back().text.find("The dump file " + job.file("out.sql") +
                                              " that was there before the run is kept as it was."),
              std::string::npos)
        << job.port.shown.back().text;
    const std::string work_file = kept_work_file(job);
    ASSERT_FALSE(work_file.empty());
    EXPECT_NE(job.port.shown.back().text.find("The dump written so far is kept in " + job.file(work_file)),
              std::string::npos)
        << job.port.shown.back().text;
    const std::string dump = test_dir::read(job.file(work_file));
    EXPECT_NE(dump.find("INSERT INTO"), std::string::npos);
    EXPECT_EQ(dump.find("199999,"), std::string::npos) << "the run went to its end";
    // The count the stop message gives is the rows the dump holds.
    const std::string said = job.port.shown.back().text;
    const size_t after = said.find(" after ");
    ASSERT_NE(after, std::string::npos) << said;
    const uint64_t rows = std::stoull(said.substr(after + 7));
    EXPECT_GE(rows, 1000u) << said;
    EXPECT_NE(dump.find("'name " + std::to_string(rows - 1) + "'"), std::string::npos);
    EXPECT_EQ(dump.find("'name " + std::to_string(rows) + "'"), std::string::npos);
    if (!test_server_settings())
        return;
    test_database loaded;
    std::string output;
    EXPECT_EQ(dmp_load(job.file(work_file), loaded.name(), output), 0) << output;
}

// A connection the server's end cuts mid-run: the finish page says the
// conversion failed and what the database keeps, never that the data was
// written; the exit code is the console's, 255.
TEST(ravelin_quick_launch, a_connection_lost_mid_run_is_a_failed_conversion)
{
    RVL_NEED_TEST_SERVER();
    const std::string name = "rvl_wizard_lost_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    ravelin_job job;
    write_big_job(job);
    test_dir::write(job.file("job.rvl"), server_csv_job("big", name, 1));
    job.port.expect_box(box_kind::error, "The connection to the MySQL server was lost");
    QTimer killer;
    bool killed = false;
    QObject::connect(&killer, &QTimer::timeout, [&] {
        const ravelin_converter* converter = tk_singleton<ravelin_converter>::try_instance();
        if (killed || converter == nullptr || converter->rows_done < 1000)
            return;
        killed = true;
        test_connection admin;
        for (const auto& row : admin.rows("SELECT id FROM information_schema.processlist WHERE db = '" + name + "'"))
            admin.execute("KILL CONNECTION " + row[0]);
    });
    killer.start(5);
    EXPECT_EQ(job.run("job.rvl"), 255);
    ASSERT_TRUE(killed) << "the run ended before the connection was cut";
    EXPECT_EQ(job.finish_heading, "Conversion failed");
    // The answer to the rows in flight was lost with the connection: the
    // page does not claim to know how many the server kept.
    EXPECT_NE(job.finish_text.find("Database '" + name + "' keeps what was written before the end.\nWritten: database '" +
                                   name + "', table '" + name + ".big' ("),
              std::string::npos)
        << job.finish_text;
    EXPECT_NE(job.finish_text.find(" rows written before the failure).\n"), std::string::npos) << job.finish_text;
    EXPECT_EQ(job.finish_text.find("had been read"), std::string::npos) << job.finish_text;
    EXPECT_EQ(job.finish_text.find("The data was written into"), std::string::npos) << job.finish_text;
    EXPECT_NE(job.finish_list.find("The connection to the MySQL server was lost"), std::string::npos);
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
}

// Cancel while the rows of a table it replaces go in: the old table stays
// whole, and the stop's message says so instead of claiming its rows so far.
TEST(ravelin_quick_launch, cancel_while_replacing_a_table_leaves_the_old_one)
{
    RVL_NEED_TEST_SERVER();
    const std::string name = "rvl_wizard_keep_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    test_connection().execute("CREATE DATABASE `" + name + "`");
    test_connection(name).execute("CREATE TABLE big (x INT)");
    test_connection(name).execute("INSERT INTO big VALUES (1), (2)");
    ravelin_job job;
    write_big_job(job);
    test_dir::write(job.file("job.rvl"), server_csv_job("big", name, 1));
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion and exit the wizard?", true);
    job.port.expect_box(box_kind::message, "The conversion was interrupted.\nIt stopped in table 'big' after ");
    const cancel_once_rows_flow canceller;
    ASSERT_EQ(job.run("job.rvl"), 255);
    ASSERT_TRUE(canceller.pressed) << "the run ended before Cancel";
    EXPECT_NE(job.port.shown.back().text.find("\nNothing was changed in the database '" + name +
                                              "': it was left as it was.\nLeft as it was: table '" + name + ".big'."),
              std::string::npos)
        << job.port.shown.back().text;
    EXPECT_EQ(test_connection(name).rows("SELECT x FROM big ORDER BY x"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    EXPECT_EQ(test_connection(name).rows("SHOW TABLES").size(), 1u);
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
}

// Cancel in a CSV run into the server: the one table is named, with no
// tables "converted before" it.
TEST(ravelin_quick_launch, cancel_of_a_csv_run_names_the_one_table_the_database_keeps)
{
    RVL_NEED_TEST_SERVER();
    const std::string name = "rvl_wizard_stop_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    ravelin_job job;
    write_big_job(job);
    test_dir::write(job.file("job.rvl"), server_csv_job("big", name, 1));
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion", true);
    job.port.expect_box(box_kind::message, "The conversion was interrupted.");
    const cancel_once_rows_flow canceller;
    EXPECT_EQ(job.run("job.rvl"), 255);
    ASSERT_TRUE(canceller.pressed) << "the run ended before Cancel";
    const std::string told = job.port.shown.back().text;
    EXPECT_NE(told.find("Database '" + name + "' keeps what was written before the stop: table 'big' with its "
                        "rows so far."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("converted before"), std::string::npos) << told;
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
}

// Cancel while mode 0 fills the tables that are to replace the database:
// the question and the stop's message say the database is left as it was,
// and it is.
TEST(ravelin_quick_launch, cancel_while_replacing_the_database_leaves_it_as_it_was)
{
    RVL_NEED_TEST_SERVER();
    test_database db;
    test_connection(db.name()).execute("CREATE TABLE `Old` (n INT)");
    test_connection(db.name()).execute("INSERT INTO `Old` VALUES (7)");
    ravelin_job job;
    write_big_job(job);
    test_dir::write(job.file("job.rvl"), server_csv_job("big", db.name(), 0));
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion and exit the wizard?\nThe database '" +
                                                db.name() + "' is left as it was",
                        true);
    job.port.expect_box(box_kind::message, "The conversion was interrupted.\nIt stopped in table 'big' after ");
    const cancel_once_rows_flow canceller;
    EXPECT_EQ(job.run("job.rvl"), 255);
    ASSERT_TRUE(canceller.pressed) << "the run ended before Cancel";
    const std::string told = job.port.shown.back().text;
    EXPECT_NE(told.find("\nNothing was changed in the database '" + db.name() + "': it was left as it was."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("keeps what was written"), std::string::npos) << told;
    EXPECT_EQ(test_connection(db.name()).rows("SHOW TABLES"), (std::vector<std::vector<std::string>>{{"Old"}}));
    EXPECT_EQ(test_connection(db.name()).rows("SELECT n FROM `Old`"), (std::vector<std::vector<std::string>>{{"7"}}));
}

// A source that changed while it was converted: the notice the console
// counts as a failure is listed, and the outcome and exit code follow it.
// The dump goes into a pipe that the test drains only once it has changed
// the source: the run, which fills the pipe long before its end, cannot end
// before that.
TEST(ravelin_quick_launch, a_source_changed_during_the_run_completes_with_errors)
{
    using namespace std::chrono_literals;
    ravelin_job job;
    write_big_job(job);
    std::string profile = test_dir::read(job.file("job.rvl"));
    profile.replace(profile.find("dest=out.sql"), 12, "dest=out.fifo");
    test_dir::write(job.file("job.rvl"), profile);
    ASSERT_EQ(::mkfifo(job.file("out.fifo").c_str(), 0600), 0);
    bool changed = false;
    std::string dump;
    std::thread reader([&] {
        // Opened once the run opens its dump, after it noted its source.
        const int fd = ::open(job.file("out.fifo").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (eventually([&] { return unread(fd) > 0; }, 60s)) {
            std::ofstream(job.file("big.csv"), std::ios::app) << "200000,late,1\n";
            changed = true;
        }
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            dump.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    });
    const int code = job.run("job.rvl");
    // A run that never opened the pipe leaves the reader waiting to open it.
    if (const int fd = ::open(job.file("out.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
        ::close(fd);
    reader.join();
    ASSERT_TRUE(changed);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(job.finish_heading, "Conversion completed with errors");
    EXPECT_NE(job.finish_list.find("Notice: The source file 'big.csv' changed while it was converted"),
              std::string::npos)
        << job.finish_list;
    EXPECT_NE(dump.find("'name 199999'"), std::string::npos);
    EXPECT_EQ(dump.find("'late'"), std::string::npos);
}

// While Cancel asks, the run holds at its next record; No lets it go on to
// its end, which the finish page reports as a success. The record in hand
// when Cancel was pressed may still go in, however slow the machine: at
// most one row more.
TEST(ravelin_quick_launch, cancel_holds_the_run_while_it_asks_and_no_resumes_it)
{
    ravelin_job job;
    write_big_job(job);
    uint64_t rows_asked = 0, rows_later = 0;
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion and exit the wizard?", false, [&] {
        const ravelin_converter& converter = tk_singleton<ravelin_converter>::instance();
        rows_asked = converter.rows_done.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rows_later = converter.rows_done.load();
    });
    QTimer canceller;
    bool pressed = false;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        const ravelin_converter* converter = tk_singleton<ravelin_converter>::try_instance();
        wizard_shell* shell = wizard_shell::try_instance();
        if (converter == nullptr || shell == nullptr || converter->rows_done < 1000 || pressed)
            return;
        pressed = true;
        QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
    });
    canceller.start(5);
    ASSERT_EQ(job.run("job.rvl"), 0);
    ASSERT_TRUE(pressed) << "the run ended before Cancel";
    EXPECT_LE(rows_later - rows_asked, 1u) << "the run went on while the question was open";
    EXPECT_LT(rows_later, 200000u);
    EXPECT_EQ(job.finish_list, "");
    EXPECT_NE(job.finish_text.find("successfully"), std::string::npos) << job.finish_text;
    EXPECT_NE(test_dir::read(job.file("out.sql")).find("199999,"), std::string::npos);
}

// A run that ended before Yes could stop it is no interrupted run: the user
// is told so and the finish page gives its result.
TEST(ravelin_quick_launch, a_run_that_ended_while_cancel_asked_is_reported_as_ended)
{
    ravelin_job job;
    job.remember_csv_settings();
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", job.file("items.csv"));
    test_dir::write(job.file("job.rvl"), csv_job);
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion and exit the wizard?", true);
    job.port.expect_box(box_kind::message, "The conversion ended before it could be stopped.");
    QTimer canceller;
    bool held = false, pressed = false;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        const ravelin_converter* converter = tk_singleton<ravelin_converter>::try_instance();
        wizard_shell* shell = wizard_shell::try_instance();
        if (converter == nullptr || shell == nullptr || shell->current_page() == nullptr ||
            shell->current_page()->get_id() != progress_page_id || pressed)
            return;
        // The progress page would move on at its next tick: it is held back
        // until Cancel was pressed on a run that has ended.
        if (!held) {
            shell->kill_timer();
            held = true;
        }
        if (!converter->done.load())
            return;
        pressed = true;
        QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
    });
    canceller.start(1);
    ASSERT_EQ(job.run("job.rvl"), 0);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(job.finish_list, "");
    EXPECT_NE(job.finish_text.find("successfully"), std::string::npos) << job.finish_text;
    EXPECT_NE(job.finish_text.find("The dump was written to " + job.file("out.sql")), std::string::npos)
        << job.finish_text;
    EXPECT_NE(test_dir::read(job.file("out.sql")).find("CREATE TABLE `goods`"), std::string::npos);
}

// A profile whose source is a named pipe no writer opened: the run waits
// for its bytes in the window, and Cancel stops it there.
TEST(ravelin_quick_launch, cancel_stops_a_run_waiting_for_a_named_pipe)
{
    ravelin_job job;
    ASSERT_EQ(::mkfifo(job.file("items.csv").c_str(), 0600), 0);
    test_dir::write(job.file("job.rvl"), csv_job);
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion", true);
    job.port.expect_box(box_kind::message, "The conversion was interrupted.");
    QTimer canceller;
    auto pressed = std::chrono::steady_clock::time_point();
    int ticks = 0;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell == nullptr || shell->current_page() == nullptr ||
            shell->current_page()->get_id() != progress_page_id || ++ticks < 30 ||
            pressed != std::chrono::steady_clock::time_point())
            return;
        pressed = std::chrono::steady_clock::now();
        QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
    });
    canceller.start(10);
    EXPECT_EQ(job.run("job.rvl"), 255);
    ASSERT_NE(pressed, std::chrono::steady_clock::time_point());
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(job.file("out.sql")));
}

// Cancel while the run waits for a table another session holds (the table
// it appends to): the run cleans up through its connection, nothing of it
// is left waiting on the server, and the window is free again within about
// a second.
TEST(ravelin_quick_launch, cancel_ends_a_wait_on_the_server)
{
    RVL_NEED_TEST_SERVER();
    const std::string name = "rvl_wizard_held_" + std::to_string(::getpid());
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
    test_connection().execute("CREATE DATABASE `" + name + "`");
    test_connection(name).execute("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(10))");
    test_connection(name).execute("INSERT INTO items VALUES (1, 'old')");
    test_connection holder(name);
    holder.execute("LOCK TABLES items WRITE");
    ravelin_job job;
    test_dir::write(job.file("items.csv"), "id,name\n2,ab\n3,x\n");
    test_dir::write(job.file("job.rvl"), server_csv_job("items", name, 3));
    job.port.expect_box(box_kind::question, "Do you want to stop the conversion", true);
    job.port.expect_box(box_kind::message, "The conversion was interrupted.");
    const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + name +
                                "' AND STATE LIKE 'Waiting for%'";
    QTimer canceller;
    auto pressed = std::chrono::steady_clock::time_point();
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell == nullptr || shell->current_page() == nullptr ||
            shell->current_page()->get_id() != progress_page_id ||
            pressed != std::chrono::steady_clock::time_point())
            return;
        const std::vector<std::string> notices = shell->get_errors();
        if (std::none_of(notices.begin(), notices.end(), [](const std::string& notice) {
                return notice.find("Notice: Waiting for another session to finish with the table") == 0;
            }))
            return;
        pressed = std::chrono::steady_clock::now();
        QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
    });
    canceller.start(50);
    EXPECT_EQ(job.run("job.rvl"), 255);
    ASSERT_NE(pressed, std::chrono::steady_clock::time_point());
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
    // Nothing of the run waits on the server any more, and nothing was left.
    EXPECT_EQ(test_connection().rows(waiting)[0][0], "0");
    holder.execute("UNLOCK TABLES");
    EXPECT_EQ(test_connection(name).rows("SHOW TABLES"), (std::vector<std::vector<std::string>>{{"items"}}));
    EXPECT_EQ(test_connection(name).rows("SELECT id, name FROM items"),
              (std::vector<std::vector<std::string>>{{"1", "old"}}));
    test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
}
