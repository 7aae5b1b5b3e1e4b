// The wizard's pages driven as a user drives them: a CSV file walks every
// page into a dump that is MORVANTE's; Next, Back, Enter, Esc and F1 lead
// where they should; the progress and finish pages tell what the run did.
#include "rs_wizard.hpp"

#include <gtest/gtest.h>

TEST(ravelin_pages, a_csv_file_walks_every_page_into_the_dump_morvante_writes)
{
    in_folder job;
    job.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    fake_ui port;
    install_window_services();
    std::string finish_list = "not shown";
    // The user, page by page, as each one shows.
    const page_by_page_user user([&](wizard_shell& shell, uint32_t id, const page_by_page_user::finder& find) {
        switch (id) {
        case welcome_page_id:
            static_cast<QComboBox*>(find("source"))->setCurrentIndex(1);
            static_cast<QComboBox*>(find("destination"))->setCurrentIndex(1);
            break;
        case dump_page_id:
            static_cast<QRadioButton*>(find("lf"))->setChecked(true);
            click(static_cast<QCheckBox*>(find("ins_comments")));
            break;
        case file_page_id:
            static_cast<QLineEdit*>(find("src"))->setText(QStringLiteral("items.csv"));
            static_cast<QLineEdit*>(find("dest"))->setText(QStringLiteral("out.sql"));
            break;
        case conversion_page_id:
            static_cast<QLineEdit*>(find("table"))->setText(QStringLiteral("items"));
            break;
        case delim_page_id:
            static_cast<QRadioButton*>(find("comma"))->setChecked(true);
            break;
        case progress_page_id:
            return false;
        case finish_page_id:
            finish_list = shell.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
            click(shell.button(wizard_button::finish));
            return false;
        }
        return true;
    });
    ASSERT_EQ(ravelin_run(""), 0);
    EXPECT_EQ(user.seen, (std::vector<uint32_t>{welcome_page_id, dump_page_id, file_page_id, conversion_page_id,
                                           delim_page_id, progress_page_id, finish_page_id}));
    EXPECT_EQ(finish_list, "");
    const std::string ours = test_dir::read(job.dir.file("out.sql"));
    EXPECT_NE(ours.find("CREATE TABLE `items`"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("\r\n"), std::string::npos);

    // MORVANTE with the settings ravelin stored (character set, engine, dump
    // options) and the same source, table and delimiter.
    test_dir console;
    std::filesystem::copy(job.home.path(), console.file("config"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", console.file("items.csv"));
    test_dir::write(console.file("job.rvl"), "[Generic settings]\nsrc=items.csv\ndest=out.sql\n"
                                             "[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                             "[MySQL settings]\ndirect mode=0\n");
    const program_result r = run_morvante(console, {"--profile=job.rvl", "--csv_delim=2", "--tab_name=items"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(dmp_without_date(ours), dmp_without_date(test_dir::read(console.file("out.sql"))));
}

// Cancel before any run converted nothing: the console's code for a run
// that was interrupted, never the 0 of a conversion that went to its end.
TEST(ravelin_pages, cancel_before_any_run_ends_with_255)
{
    in_folder job;
    EXPECT_EQ(cancel_on_the_first_page(), 255);
}

TEST(ravelin_pages, next_and_back_lead_where_the_pages_say)
{
    struct route_case {
        const char* name;
        bool workbook;
        bool server;
        const char* clicks;  // after the welcome page's Next: N next, B back
        std::vector<uint32_t> pages_after;
    };
    // Without a server the login page stays; the routes through it are
    // taken by the server cases below.
    const route_case cases[] = {
        {"CSV to a dump", false, false, "NNNBBBB",
         {file_page_id, conversion_page_id, delim_page_id, file_page_id, dump_page_id, welcome_page_id,
          welcome_page_id}},
        {"CSV to a dump, back from the settings", false, false, "NNB", {file_page_id, conversion_page_id,
                                                                       file_page_id}},
        {"workbook to a dump", true, false, "NNBNB", {file_page_id, conversion_page_id, file_page_id,
                                                      conversion_page_id, file_page_id}},
        {"workbook to its worksheets", true, false, "NNNB", {file_page_id, conversion_page_id, sheets_page_id,
                                                            conversion_page_id}},
        {"server: back from the login", false, true, "B", {welcome_page_id}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        wizard_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
        f.start();
        f.choose(c.workbook, c.server);
        EXPECT_EQ(f.current(), c.server ? settings_page_id : dump_page_id);
        f.files(c.workbook ? "book.xlsx" : "items.csv", "out.sql");
        f.pages.conversion.table->setText(QStringLiteral("items"));
        for (size_t i = 0; c.clicks[i] != '\0'; ++i) {
            c.clicks[i] == 'N' ? f.next() : f.back();
            EXPECT_EQ(f.current(), c.pages_after.at(i)) << "after click " << i;
        }
    }
}

// Enter is Next from a field of each page (never Load settings of the
// welcome page), and Finish on the last page, where the focus rests on Finish.
TEST(ravelin_pages, enter_is_next_on_every_page_and_finish_on_the_last)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.start();
    f.pages.welcome.source->setCurrentIndex(1);
    f.pages.welcome.destination->setCurrentIndex(1);
    struct enter_case {
        const char* name;
        std::function<QWidget*()> field;
        uint32_t page_after;
    };
    const enter_case cases[] = {
        {"welcome, in the Destination box", [&f] { return f.pages.welcome.destination; }, dump_page_id},
        {"dump options", [&f] { return f.pages.dump.form->lf; }, file_page_id},
        {"file page, in the source field",
         [&f] {
             f.files("items.csv", "out.sql");
             return f.pages.file.src;
         },
         conversion_page_id},
        {"conversion settings, in the table field",
         [&f] {
             f.pages.conversion.table->setText(QStringLiteral("items"));
             return f.pages.conversion.table;
         },
         delim_page_id},
        {"CSV delimiter", [&f] { return f.pages.delim.delimiters[2]; }, finish_page_id},
    };
    for (const enter_case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* field = c.field();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        if (c.page_after == finish_page_id) {
            ASSERT_TRUE(f.wait_for_finish());
        }
        EXPECT_EQ(f.current(), c.page_after);
    }
    // A CSV run is no Excel data; the dump is named by its full path.
    const std::string result = f.shell.findChild<QLabel*>(QStringLiteral("result"))->text().toStdString();
    EXPECT_NE(result.find("Wizard has converted your CSV file"), std::string::npos) << result;
    EXPECT_NE(result.find("The dump was written to " + f.dir.file("out.sql") + "."), std::string::npos) << result;
    // What it holds, in the console's words.
    EXPECT_NE(result.find("\nWritten: dump file 'out.sql': table 'items' (4 rows)."), std::string::npos) << result;
    EXPECT_EQ(f.shell.focusWidget(), f.shell.button(wizard_button::finish));
    QTest::keyClick(f.shell.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(f.shell.result(), QDialog::Accepted);
    EXPECT_NE(test_dir::read(f.dir.file("out.sql")).find("CREATE TABLE `items`"), std::string::npos);
}

TEST(ravelin_pages, the_progress_status_shows_a_long_path_elided_and_whole_in_its_tooltip)
{
    wizard_fixture f;
    f.converter.from_xls = false;
    const std::wstring path = L"/data/" + std::wstring(300, L'x') + L"/items.csv";
    f.converter.set_src(path);
    auto* status = f.progress.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    status->resize(600, status->height());
    f.converter.rows_done = 12;
    f.progress.on_timer();
    EXPECT_EQ(status->toolTip().toStdWString(), L"Processing file '" + path + L"', 12 rows done");
    EXPECT_TRUE(status->text().contains(QChar(0x2026))) << status->text().toStdString();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Processing file '/data/")));
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("items.csv', 12 rows done")));

    // The file read to its end (a first reading for the columns' types),
    // no row written yet: the line says so beside the full bar.
    f.converter.rows_done = 0;
    ASSERT_GT(f.converter.get_progress(), 0);
    f.progress.on_timer();
    EXPECT_EQ(f.progress.findChild<QProgressBar*>()->value(), f.converter.get_progress());
    EXPECT_EQ(status->toolTip().toStdWString(),
              L"Processing file '" + path + L"': " + std::to_wstring(f.converter.get_progress()) +
                  L"% read, no row written yet");
}

TEST(ravelin_pages, a_worker_that_cannot_start_is_reported_then_the_finish_page_follows)
{
    in_folder folder;
    tk_logger logger{nullptr, false, 3, false};
    fake_ui port;
    wizard_error_handler errors;
    wizard_hooks hooks;
    ravelin_converter converter{converter_form::wizard, hooks};
    unstartable_progress progress;
    gui_finish_page_t<ravelin_converter, finish_page_id> finish{L"errors", L"success", L"rvl"};
    wizard_shell shell{ravelin_converter::get_title()};
    shell.add_page(progress);
    shell.add_page(finish);
    port.expect_box(box_kind::error, "Cannot create the worker thread: ");
    ASSERT_TRUE(shell.start());
    shell.show();
    EXPECT_TRUE(QTest::qWaitFor([&shell] { return shell.current_page()->get_id() == finish_page_id; }, 5000));
    const std::vector<std::string> listed = shell.get_errors();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rfind("Cannot create the worker thread: ", 0), 0u) << listed[0];
    EXPECT_FALSE(progress.is_running());
    EXPECT_FALSE(shell.timer_running());  // a later run may start it again
}

// Tab stops on the file page: each Browse button right after its field, each
// with a key of its own; the delimiter page starts on the checked delimiter
// and Tab back into the group lands on it.
TEST(ravelin_pages, browse_buttons_follow_their_fields_and_the_delimiter_group_is_entered_at_its_choice)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    ASSERT_TRUE(f.start_active());
    f.shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.shell));
    f.choose(false, false);
    f.next();
    ASSERT_EQ(f.current(), file_page_id);
    sel_file_page& page = f.pages.file;
    page.src->setFocus();
    std::vector<std::string> stops;
    for (int i = 0; i < 6; ++i) {
        stops.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"src", "browse_src", "dest", "browse_dest", "log", "browse_log"}));
    std::set<QChar> keys;
    for (QPushButton* browse : {page.browse_src, page.browse_dest, page.browse_log}) {
        const QString text = browse->text();
        ASSERT_TRUE(text.contains(QLatin1Char('&'))) << text.toStdString();
        keys.insert(text.at(text.indexOf(QLatin1Char('&')) + 1).toLower());
    }
    EXPECT_EQ(keys.size(), 3u);
    f.port.expect_file(QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    // A mnemonic clicks as the button is seen pressed: a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.port.requests.empty(); }, 5000));
    EXPECT_FALSE(f.port.requests[0].save);  // the source's dialog

    f.files("items.csv", "out.sql");
    f.next();
    f.pages.conversion.table->setText(QStringLiteral("items"));
    f.next();
    ASSERT_EQ(f.current(), delim_page_id);
    QRadioButton* checked = f.pages.delim.delimiters[2];  // the file's commas
    ASSERT_TRUE(checked->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), checked);
    f.pages.delim.field_names->setFocus();
    QTest::keyClick(f.pages.delim.field_names, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), checked);
    QTest::keyClick(checked, Qt::Key_Left);
    EXPECT_TRUE(f.pages.delim.delimiters[1]->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), f.pages.delim.delimiters[1]);
    QTest::keyClick(f.pages.delim.delimiters[1], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.pages.delim.field_names);
    QTest::keyClick(f.pages.delim.field_names, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), f.pages.delim.delimiters[1]);
}

// F1 opens the result's help on the finish page and in the dialog of a
// failure the run goes on after; Esc closes the finish page as Finish does.
TEST(ravelin_pages, f1_helps_on_the_finish_page_and_in_the_continue_dialog_and_esc_finishes)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    // The help folder beside the program, as the build makes it beside ravelin.
    const QString folder = QString::fromStdWString(wizard_shell::help_folder());
    ASSERT_FALSE(QDir(folder).exists());
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::unique_ptr<const QString, void (*)(const QString*)> remove_folder(
        &folder, [](const QString* path) { QDir(*path).removeRecursively(); });
    test_dir::write((folder + QStringLiteral("/1014.html")).toStdString(), "");
    test_dir::write((folder + QStringLiteral("/1018.html")).toStdString(), "");
    dlg_error_continue dialog(L"A value could not be converted.");
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_F1);
    ASSERT_TRUE(f.start_active());
    f.csv_to_delimiters();
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    QTest::keyClick(f.shell.focusWidget(), Qt::Key_F1);
    // The run's failures are the progress page's topic; the result has its own.
    ASSERT_EQ(f.port.help_pages.size(), 2u);
    EXPECT_TRUE(f.port.help_pages[0].ends_with("/1014.html")) << f.port.help_pages[0];
    EXPECT_TRUE(f.port.help_pages[1].ends_with("/1018.html")) << f.port.help_pages[1];
    QTest::keyClick(f.shell.focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(f.shell.isVisible());
    EXPECT_EQ(f.shell.result(), QDialog::Accepted);
}

// A worksheet whose XML is cut off fails the run before anything is
// written: the finish page gives the failure's own words (as the console
// does) and says that no dump was made.
TEST(ravelin_pages, the_finish_page_names_the_cause_and_that_nothing_was_written)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/bad/one_bad_sheet.xlsx", "book.xlsx");
    f.start();
    f.choose(true, false);
    f.next();
    f.files("book.xlsx", "out.sql");
    f.next();
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    click(f.pages.sheets.add_all_button);
    f.port.expect_dialog([](QDialog&) { return dlg_continue; });
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const std::string listed = f.shell.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    EXPECT_NE(listed.find("Failed to recognize table structure"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Cause: External table is not in the expected format."), std::string::npos) << listed;
    EXPECT_NE(listed.find("malformed XML"), std::string::npos) << listed;
    const std::string result = f.shell.findChild<QLabel*>(QStringLiteral("result"))->text().toStdString();
    EXPECT_EQ(f.finish_heading(), "Nothing was converted");
    EXPECT_NE(result.find("ended before anything was written"), std::string::npos) << result;
    EXPECT_NE(result.find("Nothing was written: no dump file was made."), std::string::npos) << result;
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("out.sql")));
}

// "Do not migrate the data" is a choice of the workbook pages: one a
// workbook session left in the settings store takes no rows from a CSV run,
// whose pages never show it.
TEST(ravelin_pages, a_csv_run_copies_its_rows_whatever_the_workbook_pages_left)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.converter.tab_def = true;  // as the settings store gives it after a workbook session
    f.start();
    f.csv_to_delimiters();
    ASSERT_EQ(f.current(), delim_page_id);
    f.pages.delim.delimiters[2]->setChecked(true);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("'Washer'"), std::string::npos) << dump;
    EXPECT_EQ(f.finish_heading(), "Conversion completed") << f.finish_text();
}

// The user's visible choice of definitions only: the finish page says that
// the tables were made without rows, and names them.
TEST(ravelin_pages, a_run_of_definitions_names_the_tables_it_made_without_rows)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.start();
    f.choose(true, false);
    f.next();
    f.files("book.xlsx", "out.sql");
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    f.pages.conversion.structure_only->setChecked(true);
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    click(f.pages.sheets.add_all_button);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `Other sheet`"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("INSERT INTO"), std::string::npos) << dump;
    EXPECT_EQ(f.finish_heading(), "Tables made without rows");
    const std::string text = f.finish_text();
    EXPECT_NE(text.find("without their rows, as \"Do not migrate the data\" asks: table 'Data', table 'Other sheet'."),
              std::string::npos)
        << text;
    EXPECT_EQ(exit_code_of(f.converter.outcome()), 0);
}

// The server page starts with the focus on its selected access mode, and Tab
// stops only where the focus can be seen: the fields in use, then the
// buttons.
TEST(ravelin_pages, the_server_page_focus_starts_on_the_selected_mode_and_tab_stops_where_it_shows)
{
    struct tab_case {
        const char* host;
        std::vector<std::string> stops;
    };
    const tab_case cases[] = {
        {"", {"local", "user", "password", "&Help", "< &Back", "&Next >", "Cancel", "local"}},
        {"db.example", {"remote", "user", "password", "host", "port", "&Help", "< &Back", "&Next >", "Cancel", "remote"}},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.host);
        wizard_fixture f;
        f.converter.store_mysql_settings(c.host, "me", "", "3306");
        f.start();
        f.choose(false, true);
        ASSERT_EQ(f.current(), settings_page_id);
        QApplication::processEvents();
        std::vector<std::string> stops;
        for (size_t i = 0; i < c.stops.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_TRUE(focus->isVisible() && focus->isEnabled()) << focus->objectName().toStdString();
            const auto* button = qobject_cast<QPushButton*>(focus);
            stops.push_back(button != nullptr ? button->text().toStdString() : focus->objectName().toStdString());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(stops, c.stops);
    }
}

// Enter in a dialog about an existing destination keeps what exists: the
// database dialog takes "Skip existing tables", the table dialog Cancel.
TEST(ravelin_pages, enter_in_a_conflict_dialog_keeps_what_exists)
{
    overwrite_dlg2 database(nullptr, L"Tessaline", L"The destination database 'shop' already exists.", 1019,
                            [](uint32_t) {});
    database.show();
    QTest::keyClick(&database, Qt::Key_Return);
    EXPECT_EQ(database.result(), QDialog::Accepted);
    EXPECT_EQ(database.get_mode(), 2u);

    overwrite_dlg table(nullptr, L"Tessaline", 1019, L"Table 'shop.t1' already exists.", [](uint32_t) {});
    table.show();
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(table.result(), overwrite_dlg::cancel);
    EXPECT_EQ(table.get_choice(), 0u);
}

// The wizard opens big enough for every page: the server page's Host and
// Port keep a field's height.
TEST(ravelin_pages, the_wizard_opens_with_every_field_of_the_server_page_whole)
{
    wizard_fixture f;
    f.converter.store_mysql_settings("db.example", "me", "", "3306");
    f.start();
    EXPECT_GE(f.shell.width(), 800);
    EXPECT_GE(f.shell.height(), 520);
    f.choose(false, true);
    ASSERT_EQ(f.current(), settings_page_id);
    QApplication::processEvents();
    for (QLineEdit* field : {f.pages.settings.host, f.pages.settings.port})
        EXPECT_GE(field->height(), field->sizeHint().height()) << field->objectName().toStdString();
    // At the smallest size the wizard takes, the hints under Host and Port
    // keep their lines too, below their fields.
    f.shell.resize(f.shell.minimumSize());
    QApplication::processEvents();
    const QList<QLabel*> labels = f.pages.settings.findChildren<QLabel*>();
    for (QLineEdit* field : {f.pages.settings.host, f.pages.settings.port}) {
        EXPECT_GE(field->height(), field->sizeHint().height()) << field->objectName().toStdString();
        for (const QLabel* hint : labels)
            if (hint->text().startsWith(QLatin1Char('(')) && hint->y() > field->y()) {
                EXPECT_GE(hint->height(), hint->sizeHint().height()) << hint->text().toStdString();
                EXPECT_GE(hint->y(), field->y() + field->height()) << hint->text().toStdString();
            }
    }
}
