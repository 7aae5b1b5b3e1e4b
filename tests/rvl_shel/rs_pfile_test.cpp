// The wizard's file page and its dialogs: each field keeps a file of its own
// kind, no file is replaced unasked nor asked about twice, a log is appended
// to, and a source that is gone, a named pipe or a name in any locale is
// met as the console meets it.
#include "rs_wizard.hpp"

#include <gtest/gtest.h>

TEST(ravelin_pages, the_dump_page_stores_what_it_shows)
{
    wizard_fixture f;
    f.converter.dump_opts.b_ins_tables = true;
    f.converter.dump_opts.b_ins_db = true;
    f.start();
    f.choose(false, false);
    dump_form& form = *f.pages.dump.form;
    EXPECT_TRUE(form.ins_db->isEnabled());
    // On its box: the row is wider than what a click toggles.
    QTest::mouseClick(form.ins_tables, Qt::LeftButton, {}, QPoint(6, form.ins_tables->height() / 2));
    EXPECT_FALSE(form.ins_db->isEnabled());
    EXPECT_TRUE(form.ins_db->isChecked());
    form.old_version->setChecked(true);
    form.crlf->setChecked(true);
    f.back();
    EXPECT_FALSE(f.converter.dump_opts.b_ins_tables);
    EXPECT_TRUE(f.converter.dump_opts.b_ins_db);
    EXPECT_FALSE(f.converter.dump_opts.b_new_ver);
    EXPECT_EQ(f.converter.engine.get_version(), 0x031401u);
    EXPECT_EQ(f.converter.dump_opts.n_line_break, 0u);
    f.next();
    form.new_version->setChecked(true);
    f.next();
    EXPECT_EQ(f.converter.engine.get_version(), 0x040100u);
}

TEST(ravelin_pages, the_file_page_refuses_what_cannot_be_converted)
{
    struct file_case {
        const char* name;
        bool workbook;
        const char* src;
        const char* dest;
        const char* log;
        box_kind box;
        const char* text;
    };
    const file_case cases[] = {
        {"no source", false, "", "out.sql", "", box_kind::message, "You should enter the source file name"},
        {"missing source", false, "gone.csv", "out.sql", "", box_kind::error, "Source file 'gone.csv' does not exist."},
        {"no dump file", false, "items.csv", "", "", box_kind::message, "You should enter dump file name"},
        {"dump into a folder", false, "items.csv", ".", "", box_kind::error, "should specify a file, not folder"},
        {"damaged workbook", true, "broken.xlsx", "out.sql", "", box_kind::error,
         "broken.xlsx' is not a readable MS Excel workbook.\nCause: External table is not in the expected format."},
        {"a workbook as the CSV file", false, "book.csv", "out.sql", "", box_kind::error,
         "is a workbook, not a CSV file: convert it as an MS Excel spreadsheet.\nChoose \"MS Excel spreadsheet\""},
        {"log file in no folder", false, "items.csv", "out.sql", "/no/such/folder/x.log", box_kind::error,
         "Log file '/no/such/folder/x.log': its path does not exist."},
        {"log file a folder", false, "items.csv", "out.sql", ".", box_kind::error, "existing path"},
        {"dump into the source", false, "items.csv", "items.csv", "", box_kind::error,
         "The source 'items.csv' and the destination 'items.csv' are the same file."},
        {"log file the source", false, "items.csv", "out.sql", "items.csv", box_kind::error,
         "The source 'items.csv' and the log file 'items.csv' are the same file."},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        wizard_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        test_dir::write(f.dir.file("broken.xlsx"), "not a workbook");
        f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.csv");
        f.start();
        f.choose(c.workbook, false);
        f.next();
        f.files(c.src, c.dest);
        f.pages.file.log->setText(QString::fromUtf8(c.log));
        f.port.expect_box(c.box, c.text);
        f.next();
        EXPECT_EQ(f.current(), file_page_id);
        EXPECT_EQ(test_dir::read(f.dir.file("items.csv")), test_dir::read(std::string(RVL_PROFILES) + "/items.csv"));
    }
}

// Switching the kind of source or destination shows that kind's own value:
// never a CSV path under the workbook's label, nor a dump path as a database.
TEST(ravelin_pages, each_file_field_keeps_the_value_of_its_own_kind)
{
    wizard_fixture f;
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "out.sql");
    f.back();
    f.back();
    f.choose(true, false);
    f.next();
    ASSERT_EQ(f.current(), file_page_id);
    EXPECT_EQ(f.pages.file.src->text().toStdString(), "");
    EXPECT_EQ(f.pages.file.dest->text().toStdString(), "out.sql");
    f.files("book.xlsx", "book.sql");
    f.back();
    f.back();
    f.choose(false, false);
    f.next();
    EXPECT_EQ(f.pages.file.src->text().toStdString(), "items.csv");
    EXPECT_EQ(f.pages.file.dest->text().toStdString(), "book.sql");
    f.back();
    f.back();
    // The server's database name is its own (the login page stands between).
    f.choose(false, true);
    ASSERT_EQ(f.current(), settings_page_id);
    EXPECT_EQ(f.converter.get_dest(), L"");
    f.back();
    f.choose(false, false);
    EXPECT_EQ(f.converter.get_dest(), L"book.sql");
    EXPECT_EQ(f.converter.get_src(), L"items.csv");
}

TEST(ravelin_pages, an_existing_dump_is_kept_until_the_run_replaces_it)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    test_dir::write(f.dir.file("out.sql"), "the old dump");
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "out.sql");
    f.port.expect_box(box_kind::question, "Destination file 'out.sql' already exists. Overwrite?", false);
    f.next();
    EXPECT_EQ(f.current(), file_page_id);
    EXPECT_TRUE(f.port.shown.back().default_no);
    f.port.expect_box(box_kind::question, "Destination file 'out.sql' already exists. Overwrite?", true);
    f.next();
    EXPECT_EQ(f.current(), conversion_page_id);
    f.pages.conversion.table->setText(QStringLiteral("items"));
    f.next();
    f.back();  // to the file page, the dump still there
    EXPECT_EQ(f.current(), file_page_id);
    EXPECT_EQ(test_dir::read(f.dir.file("out.sql")), "the old dump");
    f.port.expect_box(box_kind::question, "Overwrite?", true);
    f.next();
    f.next();
    f.pages.delim.delimiters[2]->setChecked(true);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_NE(test_dir::read(f.dir.file("out.sql")).find("CREATE TABLE `items`"), std::string::npos);
}

// The log is appended to, never replaced, by either program: Browse takes
// an existing log as it is, with no question about replacing it, and the
// run keeps what the log held.
TEST(ravelin_pages, browse_takes_an_existing_log_without_asking_to_replace_it)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    test_dir::write(f.dir.file("run.log"), "an earlier run\n");
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "out.sql");
    browsing_ui browsing;
    browsing.user = [](file_browser& dialog) { take_typed_name(dialog, "run"); };
    click(f.pages.file.browse_log);
    ASSERT_EQ(browsing.requests.size(), 1u);
    EXPECT_TRUE(browsing.shown.empty()) << browsing.shown.front().text;
    EXPECT_EQ(f.pages.file.log->text().toStdString(), f.dir.file("run.log"));
    // A new name makes a new log, with the extension.
    browsing.user = [](file_browser& dialog) { take_typed_name(dialog, "fresh"); };
    click(f.pages.file.browse_log);
    EXPECT_EQ(f.pages.file.log->text().toStdString(), f.dir.file("fresh.log"));
    f.pages.file.log->setText(QString::fromStdString(f.dir.file("run.log")));
    f.next();
    f.pages.conversion.table->setText(QStringLiteral("items"));
    f.next();
    f.pages.delim.delimiters[2]->setChecked(true);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.finish_heading(), "Conversion completed") << f.finish_text();
    EXPECT_TRUE(test_dir::read(f.dir.file("run.log")).starts_with("an earlier run\n"));
}

// A dump chosen through Browse is asked about once: Yes in the file dialog
// stands for that path on Next. Typed in the field afterwards, it is asked
// about again.
TEST(ravelin_pages, a_dump_replaced_in_the_file_dialog_is_not_asked_about_again)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    test_dir::write(f.dir.file("old.sql"), "the old dump");
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "");
    browsing_ui browsing;
    browsing.user = [](file_browser& dialog) { take_typed_name(dialog, "old"); };
    browsing.expect_box(box_kind::question, f.dir.file("old.sql") + " already exists.\nDo you want to replace it?",
                        true);
    click(f.pages.file.browse_dest);
    EXPECT_EQ(f.pages.file.dest->text().toStdString(), f.dir.file("old.sql"));
    f.next();
    EXPECT_EQ(f.current(), conversion_page_id);
    EXPECT_EQ(browsing.shown.size(), 1u);
    f.back();
    ASSERT_EQ(f.current(), file_page_id);
    // Still the path answered for: not asked again.
    f.next();
    EXPECT_EQ(f.current(), conversion_page_id);
    f.back();
    // Typed, even to the same path, it is the user's new word: asked.
    f.pages.file.dest->setFocus();
    f.pages.file.dest->selectAll();
    QTest::keyClicks(f.pages.file.dest, QString::fromStdString(f.dir.file("old.sql")));
    browsing.expect_box(box_kind::question, "Destination file '" + f.dir.file("old.sql") + "' already exists. Overwrite?",
                        false);
    f.next();
    EXPECT_EQ(f.current(), file_page_id);
    EXPECT_EQ(test_dir::read(f.dir.file("old.sql")), "the old dump");
}

TEST(ravelin_pages, the_destination_is_suggested_only_while_the_user_typed_none)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.converter.set_src(tk_to_unicode(f.dir.file("book.xlsx")));
    f.start();
    f.choose(true, false);
    f.next();
    sel_file_page& page = f.pages.file;
    // Nothing stored: named after the workbook, beside it.
    EXPECT_EQ(page.dest->text().toStdString(), f.dir.file("book.sql"));
    page.dest->setText(QStringLiteral("mine.sql"));
    page.log->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(page.dest->text().toStdString(), "mine.sql");
    page.dest->clear();
    page.dest->setFocus();
    QApplication::processEvents();
    // Emptied, it is named after the workbook again, beside the workbook,
    // never beside the program.
    EXPECT_EQ(page.dest->text().toStdString(), f.dir.file("book.sql"));
    // A stored destination is shown as it stands.
    f.back();
    f.converter.set_dest(L"dump.v2");
    f.next();
    EXPECT_EQ(page.dest->text().toStdString(), "dump.v2");
}

// A source removed after the pages checked it: the run writes nothing, and
// the finish page says so in its heading, never "successfully".
TEST(ravelin_pages, a_source_gone_before_the_run_is_nothing_converted)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    csv_to_delim_page(f, "items.csv");
    std::filesystem::remove(f.dir.file("items.csv"));
    f.port.expect_box(box_kind::error, "");
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.finish_heading(), "Nothing was converted");
    const std::string text = f.finish_text();
    EXPECT_NE(text.find("ended before anything was written"), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing was written: no dump file was made."), std::string::npos) << text;
    EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("out.sql")));
}

// A named pipe that no writer opened keeps the run waiting for its bytes:
// Cancel still stops it at once.
TEST(ravelin_pages, cancel_stops_a_run_waiting_for_a_named_pipe)
{
    wizard_fixture f;
    const std::string pipe = f.dir.file("items.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    csv_to_delim_page(f, "items.csv");
    f.next();
    ASSERT_EQ(f.current(), progress_page_id);
    QTest::qWait(300);
    ASSERT_FALSE(f.converter.done.load());
    f.port.expect_box(box_kind::question, "Do you want to stop the conversion", true);
    f.port.expect_box(box_kind::message, "The conversion was interrupted.");
    const auto pressed = std::chrono::steady_clock::now();
    click(f.shell.button(wizard_button::cancel));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
    EXPECT_TRUE(f.converter.done.load());
    EXPECT_TRUE(f.converter.was_interrupted());
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("out.sql")));
}

// A dump that drops and creates its database says which one loading it
// destroys: the label says the database is dropped, the finish page names it.
TEST(ravelin_pages, a_dump_with_its_database_statements_names_the_database_it_drops)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.start();
    f.choose(false, false);
    auto* ins_db = f.pages.dump.findChild<QCheckBox*>(QStringLiteral("ins_db"));
    ASSERT_NE(ins_db, nullptr);
    EXPECT_NE(ins_db->text().toStdString().find("drops and recreates the database named after the file"),
              std::string::npos);
    ins_db->setChecked(true);
    f.next();
    f.files("items.csv", "shop.sql");
    f.next();
    f.next();
    f.pages.delim.delimiters[2]->setChecked(true);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_NE(test_dir::read(f.dir.file("shop.sql")).find("DROP DATABASE IF EXISTS `shop`;"), std::string::npos);
    EXPECT_NE(f.finish_text().find("Loading it drops the database 'shop' and creates it again."), std::string::npos)
        << f.finish_text();
}

// A named pipe gives its bytes once: the file page does not read them, so
// the run finds the whole file.
TEST(ravelin_pages, the_file_page_leaves_a_named_pipe_to_the_run)
{
    wizard_fixture f;
    const std::string pipe = f.dir.file("items.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A writer that never blocks holds the rows in the pipe.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string rows = "id,name\n1,bolt\n2,nut\n";
    ASSERT_EQ(::write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "out.sql");
    f.next();
    EXPECT_EQ(f.current(), conversion_page_id);
    std::string left(64, '\0');
    const ssize_t got = ::read(writer, left.data(), left.size());
    ::close(writer);
    EXPECT_EQ(left.substr(0, got < 0 ? 0 : static_cast<size_t>(got)), rows);
}

// Any name the file system holds works on the pages, in any locale: a
// profile, a source, a dump and a log file with umlauts, offered and taken
// through Browse, run and shown on the finish page. A name that is no UTF-8
// (Latin-1 bytes) is the file it names too: read from a profile, shown in
// the fields and on the finish page as "\xHH", typed so, and run. The locale
// is the one a user's session gives the program (Qt takes it from LANG as it
// starts).
TEST(ravelin_pages, non_ascii_file_names_work_in_every_locale)
{
    struct name_case {
        const char* what;
        std::vector<const char*> locales;
        std::string source, profile, dest;      // as the file system holds them
        std::string shown_source, shown_dest;   // as the fields show them
        std::string typed_log, log;             // typed in the log field, and the file it names
        std::string chosen, chosen_shown;       // taken through Browse, and shown
    } cases[] = {
        {"UTF-8", {"C.UTF-8", "de_DE.UTF-8"}, "Köln.csv", "Profil_ö.rvl", "Ausgabe_ä.sql", "Köln.csv",
         "Ausgabe_ä.sql", "Протокол.log", "Протокол.log", "Bücher_ß.sql", "Bücher_ß.sql"},
        {"Latin-1", {"C", "C.UTF-8", "de_DE.UTF-8"}, "K\xF6ln.csv", "Profil_\xF6.rvl", "Ausgabe_\xE4.sql",
         "K\\xF6ln.csv", "Ausgabe_\\xE4.sql", "Prot\\xF6koll.log", "Prot\xF6koll.log", "B\xFC" "cher.sql",
         "B\\xFCcher.sql"},
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const name_case& c : cases)
        for (const char* name : c.locales) {
            SCOPED_TRACE(std::string(c.what) + " names, " + name);
            ASSERT_NE(std::setlocale(LC_ALL, name), nullptr)
                << "the locale " << name << " is missing: tools/common.sh generate_locales makes it";
            wizard_fixture f;
            f.copy(std::string(RVL_PROFILES) + "/items.csv", c.source.c_str());
            test_dir::write(f.dir.file(c.profile), "[Generic settings]\nsrc=" + c.source + "\ndest=" + c.dest +
                                                       "\n[MS Excel settings]\nconvert from xls=0\n"
                                                       "extract field names=1\n[MySQL settings]\ndirect mode=0\n");
            f.start();
            f.port.expect_file(ui_text(platform::file_name_to_wide(f.dir.file(c.profile))));
            click(f.pages.welcome.load_button);
            f.choose(false, false);
            f.next();
            EXPECT_EQ(f.pages.file.src->text().toStdString(), c.shown_source);
            EXPECT_EQ(f.pages.file.dest->text().toStdString(), c.shown_dest);
            f.pages.file.log->setText(QString::fromStdString(c.typed_log));
            // Browse starts in the field's folder at its name, and takes the
            // chosen name as the file system holds it.
            f.port.expect_file(ui_text(platform::file_name_to_wide(f.dir.file(c.chosen))));
            click(f.pages.file.browse_dest);
            ASSERT_FALSE(f.port.requests.empty());
            EXPECT_EQ(f.port.requests.back().name.toStdString(), c.shown_dest);
            EXPECT_EQ(f.pages.file.dest->text().toStdString(), f.dir.file(c.chosen_shown));
            f.next();
            ASSERT_EQ(f.current(), conversion_page_id);
            f.pages.conversion.table->setText(QStringLiteral("items"));
            f.next();
            ASSERT_EQ(f.current(), delim_page_id);
            f.pages.delim.delimiters[2]->setChecked(true);
            f.next();
            ASSERT_TRUE(f.wait_for_finish());
            EXPECT_EQ(f.finish_heading(), "Conversion completed") << f.finish_text();
            EXPECT_NE(f.finish_text().find("The dump was written to " + f.dir.file(c.chosen_shown) + "."),
                      std::string::npos)
                << f.finish_text();
            const std::string dump = test_dir::read(f.dir.file(c.chosen));
            EXPECT_NE(dump.find("'Washer'"), std::string::npos) << dump;
            EXPECT_TRUE(std::filesystem::exists(f.dir.file(c.log)));
            for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
                EXPECT_EQ(entry.path().filename().string().find("\xEF\xBF\xBD"), std::string::npos)
                    << entry.path().filename().string();
        }
    std::setlocale(LC_ALL, before.c_str());
}
