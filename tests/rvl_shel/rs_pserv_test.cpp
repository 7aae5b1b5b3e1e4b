// The wizard's pages on the live server: the login page, and an existing
// database or table only recorded on the pages and prepared by the run as
// its dialogs say.
#include "rs_wizard.hpp"

#include <gtest/gtest.h>

TEST(ravelin_pages_server, the_login_page_stores_and_connects_or_stays)
{
    // Every test in this file calls this first, before it makes any fixture or connection.
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    // Across this file the argument follows the source: true before a workbook, false before a CSV
    // file or, as here, before no file at all.
    f.login(false);
    EXPECT_EQ(f.current(), file_page_id);
    // After a login that gets through, the converter holds the server's port as text, the same
    // port the settings page was given.
    EXPECT_EQ(f.converter.port, std::to_string(f.s.port));
    // Back returns to the settings page with Remote still checked, so the cases below start from
    // the remote form that has just connected.
    f.back();
    ASSERT_EQ(f.current(), settings_page_id);
    EXPECT_TRUE(f.pages.settings.remote->isChecked());

    struct login_case {
        const char* name;
        const char* password;
        const char* port;
        const char* text;
    };
    // Each case changes one field, either the password or the port; a null pointer leaves that
    // field alone, and the last member is the text the error box is expected to show.
    const login_case cases[] = {
        {"wrong password", "not the password", nullptr, "Access denied"},
        {"port not a number", nullptr, "abc", "Invalid port number"},
        {"nothing listens on the port", nullptr, "1", "(port 1). Is the server running there, and is that its port?"},
    };
    for (const login_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.password != nullptr)
            f.pages.settings.password->setText(QString::fromUtf8(c.password));
        if (c.port != nullptr)
            f.pages.settings.port->setText(QString::fromUtf8(c.port));
        // The box is queued before Next so that the fake UI can answer the box that Next raises.
        f.port.expect_box(box_kind::error, c.text);
        f.next();
        // A failed login keeps the settings page; it does not go on to the file page.
        EXPECT_EQ(f.current(), settings_page_id);
        // Both fields are put back after each case so the next case fails only for its own reason;
        // otherwise the "abc" port case would still carry the wrong password.
        f.pages.settings.password->setText(QString::fromStdString(f.s.password));
        f.pages.settings.port->setText(QString::number(f.s.port));
    }
    // An empty user name is asked for, not left to the system's login.
    for (const char* empty : {"", "  "}) {
        // A user name of blanks counts as empty: both strings get the same message.
        f.pages.settings.user->setText(QString::fromUtf8(empty));
        f.port.expect_box(box_kind::message, "You should enter the MySQL user name");
        f.next();
        EXPECT_EQ(f.current(), settings_page_id);
    }
    // The real user name is restored so that only the local switch below decides what happens on
    // Next.
    f.pages.settings.user->setText(QString::fromStdString(f.s.user));
    // Local ignores the host and port fields.
    f.pages.settings.local->click();
    f.pages.settings.host->setText(QStringLiteral("elsewhere"));
    f.port.expect_box(box_kind::error, "");  // no local server in the test's folder
    f.next();
    // Even though Next fails because no local server is found, the converter keeps an empty host
    // and the MySQL default port, 3306, not "elsewhere" or the test server's port.
    EXPECT_EQ(f.converter.host, "");
    EXPECT_EQ(f.converter.port, "3306");
}

TEST(ravelin_pages_server, two_of_three_worksheets_merge_into_an_existing_database)
{
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    // Worksheets DATA (n = 2), Data (n = 1) and "A;b" (n = 3).
    f.copy(std::string(RVL_WORKBOOKS) + "/handmade_cases.xlsx", "book.xlsx");
    // The database and its table Data exist before the wizard runs; the one row, 9, is a value
    // that no worksheet holds, so any write into Data would show.
    test_connection().execute("CREATE DATABASE `" + f.name + "`");
    test_connection(f.name).execute("CREATE TABLE `Data` (n DOUBLE)");
    test_connection(f.name).execute("INSERT INTO `Data` VALUES (9)");
    f.login(true);
    f.files("book.xlsx", f.name.c_str());
    // Mode 3 is Merge, as the cases of the next test name it.
    f.port.expect_dialog(choose_mode(3));
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    // The second Next moves from the conversion settings to the worksheets page.
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    ASSERT_EQ(page.available->count(), 3);
    page.available->clearSelection();
    // The comparison is exact and case-sensitive, so "Data" and "A;b" are selected while "DATA"
    // stays behind.
    for (int i = 0; i < page.available->count(); ++i)
        page.available->item(i)->setSelected(page.available->item(i)->text() != QStringLiteral("DATA"));
    click(page.add_button);
    // Two of the three worksheets have moved, as the name of the test says.
    ASSERT_EQ(page.selected->count(), 2);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    using rows = std::vector<std::vector<std::string>>;
    // "A;b" writes the server's name for it; "Data" the name it has beside
    // "DATA" in the workbook, selected or not: the existing Data is kept.
    EXPECT_EQ(f.rows("SHOW TABLES"), (rows{{"Data"}, {"a_b"}, {"data00000"}}));
    // After the merge, Data still holds only its own row: 9, with no value from a worksheet added
    // to it.
    EXPECT_EQ(f.rows("SELECT n FROM `Data` ORDER BY n"), (rows{{"9"}}));
    // The worksheet Data, with n = 1, went into data00000 rather than into the existing table.
    EXPECT_EQ(f.rows("SELECT n FROM data00000"), (rows{{"1"}}));
    // The worksheet "A;b", with n = 3, is found under the server's name a_b.
    EXPECT_EQ(f.rows("SELECT n FROM a_b"), (rows{{"3"}}));
}

TEST(ravelin_pages_server, an_existing_database_is_prepared_by_the_run_as_dialog_121_says)
{
    RVL_NEED_TEST_SERVER();
    struct choice_case {
        const char* name;
        // The value indexes the dialog's choices: 0 is Overwrite the entire database, 2 is Skip, 3
        // is Merge.
        int mode;  // -1: Cancel
        std::vector<std::vector<std::string>> tables_after;
        bool by_enter = false;  // the first dialog is answered by Enter; a table Data is there before
    };
    // For Overwrite, only Data is left after the run because kept is dropped; the other modes
    // leave kept beside Data.
    const choice_case cases[] = {
        {"Cancel", -1, {{"Data"}, {"kept"}}},
        {"Overwrite the entire database", 0, {{"Data"}}},
        {"Merge", 3, {{"Data"}, {"kept"}}},
        {"Enter skips the existing tables", 2, {{"Data"}, {"kept"}}, true},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.name);
        server_fixture f;
        f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
        test_connection().execute("CREATE DATABASE `" + f.name + "`");
        test_connection(f.name).execute("CREATE TABLE kept (id INT)");
        // Only the Enter case has a table Data before the run, holding 7, so that skipping it can
        // be seen afterwards.
        if (c.by_enter)
            test_connection(f.name).execute("CREATE TABLE `Data` (id INT) AS SELECT 7 AS id");
        // The profile's Selected Tables list holds only Data, so the worksheets page later starts
        // with just that worksheet selected.
        test_dir::write(f.dir.file("job.rvl"), "[Selected Tables]\nData\n");
        f.converter.load_profile(tk_to_unicode(f.dir.file("job.rvl")));
        f.login(true);
        f.files("book.xlsx", f.name.c_str());
        // The callback stands in for the user; the int it returns is taken as the dialog's result.
        f.port.expect_dialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<overwrite_dlg2&>(d);
            EXPECT_TRUE(dialog.choices[2]->isChecked());  // Skip: nothing dropped unless chosen
            // The database Overwrite would drop is named.
            const std::string text = dialog.findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
            EXPECT_NE(text.find("The destination database '" + f.name + "' already exists."), std::string::npos)
                << text;
            // Returning Rejected without touching any choice stands for the Cancel button.
            if (c.mode < 0)
                return static_cast<int>(QDialog::Rejected);
            // Enter on the shown dialog accepts its default choice, Skip at index 2, which is why
            // this case's mode is 2.
            if (c.by_enter) {
                dialog.show();
                QTest::keyClick(&dialog, Qt::Key_Return);
                return dialog.result();
            }
            dialog.choices[c.mode]->setChecked(true);
            dialog.accept();
            return dialog.result();
        });
        f.next();
        if (c.mode < 0) {
            // On Cancel the wizard stays on the file page, and the only table in the database is
            // kept.
            EXPECT_EQ(f.current(), file_page_id);
            EXPECT_EQ(f.rows("SHOW TABLES"), (std::vector<std::vector<std::string>>{{"kept"}}));
            continue;
        }
        EXPECT_EQ(f.current(), conversion_page_id);
        // The mode the dialog returned is the converter's mode as soon as the conversion page
        // opens.
        EXPECT_EQ(f.converter.get_mode(), c.mode);
        f.back();  // the database is still whole
        // Nothing has been dropped yet: two tables, kept and Data, in the Enter case, and only
        // kept in every other case.
        EXPECT_EQ(f.rows("SHOW TABLES").size(), c.by_enter ? 2u : 1u);
        // Going forward again shows the dialog once more, so it is answered with the same mode as
        // before.
        f.port.expect_dialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<overwrite_dlg2&>(d);
            dialog.choices[c.mode]->setChecked(true);
            dialog.accept();
            return dialog.result();
        });
        f.next();
        // This second Next reaches the worksheets page from the conversion page.
        f.next();
        ASSERT_EQ(f.current(), sheets_page_id);
        ASSERT_EQ(f.pages.sheets.selected->count(), 1);  // the profile's choice
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        EXPECT_EQ(f.rows("SHOW TABLES"), c.tables_after);
        // In every mode the run leaves Data with rows: written fresh, merged into, or skipped and
        // left with its 7.
        EXPECT_FALSE(f.rows("SELECT * FROM `Data`").empty());
        // What the run dropped is named on the finish page.
        const std::string text = f.finish_text();
        // The drop notice appears exactly when the mode is 0, Overwrite the entire database.
        EXPECT_EQ(text.find("Dropped by the run: table '" + f.name + ".kept'.") != std::string::npos, c.mode == 0)
            << text;
        if (c.by_enter) {
            // The skipped table keeps its one row, 7, which the workbook did not replace.
            EXPECT_EQ(f.rows("SELECT * FROM `Data`"), (std::vector<std::vector<std::string>>{{"7"}}));
            EXPECT_NE(text.find("Skipped because they existed, left as they were: table '" + f.name + ".Data'."),
                      std::string::npos)
                << text;
        }
    }
}

// The pages showed no choice (the database did not exist): the profile keeps
// no mode. Run once the database holds a table the profile never saw, the
// quick launch asks as the pages ask, keeping by default, and Cancel runs
// nothing (255). A mode the user chose is kept, and the pages open on it
// when the profile is loaded, as its quick launch does it.
TEST(ravelin_pages_server, a_profile_keeps_only_the_mode_the_user_chose_and_a_quick_launch_asks_about_the_rest)
{
    RVL_NEED_TEST_SERVER();
    // The workbook and the job file live in this folder, outside every server_fixture, so they
    // outlast each fixture's block.
    in_folder keep;
    keep.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    const std::string job = keep.dir.file("job.rvl");
    std::string name;
    {
        server_fixture f;
        // The name is copied so that the same database can be created again after this fixture's
        // block ends.
        name = f.name;
        f.login(true);
        f.files(keep.dir.file("book.xlsx").c_str(), f.name.c_str());
        // True answers Yes: the database is created, and no overwrite dialog is shown, because the
        // database was new.
        f.port.expect_box(box_kind::question, "doesn't exist. Create it?", true);
        f.next();
        ASSERT_EQ(f.current(), conversion_page_id);
        ASSERT_TRUE(f.converter.store_profile(tk_to_unicode(job)));
    }
    const std::string saved = test_dir::read(job);
    // Because no dialog asked, the stored profile has no mode line at all.
    EXPECT_EQ(saved.find("\nmode="), std::string::npos) << saved;

    struct launch_case {
        const char* name;
        bool cancel;
        int code;
        std::vector<std::vector<std::string>> tables_after;
    };
    const launch_case cases[] = {
        {"Cancel runs nothing", true, 255, {{"keepme"}}},
        {"Enter keeps the table it never saw", false, 0, {{"Data"}, {"keepme"}, {"Other sheet"}}},
    };
    for (const launch_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case drops and recreates the database so it starts with only keepme, holding 5, a
        // table the profile never saw.
        test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`");
        test_connection().execute("CREATE DATABASE `" + name + "`");
        test_connection(name).execute("CREATE TABLE keepme (id INT) AS SELECT 5 AS id");
        {
            in_folder run;
            fake_ui port;
            // The fake UI answers the quick launch's dialog just as it answers the pages' dialogs.
            port.expect_dialog([&](QDialog& d) {
                auto& dialog = dynamic_cast<overwrite_dlg2&>(d);
                // Skip is preselected when the quick launch asks, as it is on the pages.
                EXPECT_TRUE(dialog.choices[overwrite_dlg2::skip]->isChecked());
                if (c.cancel)
                    return static_cast<int>(QDialog::Rejected);
                dialog.show();
                QTest::keyClick(&dialog, Qt::Key_Return);
                return dialog.result();
            });
            // Cancel gives 255 and writes nothing; Enter gives 0.
            EXPECT_EQ(quick_launch(job), c.code);
        }
        test_connection db(name);
        // Sorted by name, the Enter case lists Data and "Other sheet", both written by the run,
        // around keepme.
        EXPECT_EQ(db.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() "
                          "ORDER BY table_name"),
                  c.tables_after);
        // In both cases keepme still holds its 5.
        EXPECT_EQ(db.rows("SELECT id FROM keepme"), (std::vector<std::vector<std::string>>{{"5"}}));
    }

    // A mode chosen in the dialog is kept; loaded, the dialog opens on it.
    std::string chosen;
    {
        server_fixture f;
        test_connection().execute("CREATE DATABASE `" + f.name + "`");
        f.login(true);
        f.files(keep.dir.file("book.xlsx").c_str(), f.name.c_str());
        // This time the database exists before the run, so the dialog is shown and mode 1 is
        // chosen in it.
        f.port.expect_dialog(choose_mode(1));
        f.next();
        ASSERT_TRUE(f.converter.store_profile(tk_to_unicode(job)));
        chosen = test_dir::read(job);
        // A mode picked in the dialog is stored as "mode=1".
        EXPECT_NE(chosen.find("\nmode=1"), std::string::npos) << chosen;
    }
    server_fixture f;
    test_connection().execute("CREATE DATABASE `" + f.name + "`");
    // The profile is loaded before the login so that its mode is the one the dialog opens on.
    f.converter.load_profile(tk_to_unicode(job));
    f.login(true);
    f.files(keep.dir.file("book.xlsx").c_str(), f.name.c_str());
    f.port.expect_dialog([](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<overwrite_dlg2&>(d).choices[1]->isChecked());
        return static_cast<int>(QDialog::Rejected);
    });
    f.next();
    // Rejecting the dialog leaves the wizard on the file page.
    EXPECT_EQ(f.current(), file_page_id);
}

TEST(ravelin_pages_server, an_existing_table_is_prepared_by_the_run_as_dialog_120_says)
{
    RVL_NEED_TEST_SERVER();
    struct table_case {
        const char* name;
        bool database;
        bool table;
        // The values are the dialog's own constants; 0 means the case expects no dialog 120 to be
        // shown.
        int answer;  // of dialog 120 (0: not shown)
        int mode;    // after Next, -1: stays
        const char* rows_after;
    };
    const table_case cases[] = {
        {"Cancel", true, true, overwrite_dlg::cancel, -1, nullptr},
        {"Overwrite", true, true, overwrite_dlg::overwrite, 1, "4"},
        {"Merge", true, true, overwrite_dlg::merge, 3, "5"},
        {"no such table", true, false, 0, 1, "4"},
        {"no database", false, false, 0, 1, "4"},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        server_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        // The mode starts at 0 so the Cancel case can show that it is left unchanged.
        f.converter.set_mode(0);
        if (c.database)
            test_connection().execute("CREATE DATABASE `" + f.name + "`");
        if (c.table) {
            test_connection(f.name).execute(
                "CREATE TABLE items (id INT, name VARCHAR(20), price DOUBLE, note VARCHAR(20))");
            test_connection(f.name).execute("INSERT INTO items VALUES (9, 'old', 1, 'kept')");
        }
        f.login(false);
        f.files("items.csv", f.name.c_str());
        f.next();
        ASSERT_EQ(f.current(), conversion_page_id);
        // The table name is set to items, the name of the existing table, so that the cases with a
        // table meet dialog 120.
        f.pages.conversion.table->setText(QStringLiteral("items"));
        // Without a database, the first question is whether to create it; the answer is Yes, and
        // no table dialog follows.
        if (!c.database)
            f.port.expect_box(box_kind::question, "Destination database '" + f.name + "' doesn't exist. Create it?",
                              true);
        // Dialog 120 is expected only when the table exists; any other case reaches the delimiter
        // page without it.
        if (c.answer != 0)
            f.port.expect_dialog([&](QDialog& d) {
                auto& dialog = dynamic_cast<overwrite_dlg&>(d);
                // The table Overwrite would drop is named, with its database.
                const std::string text = dialog.findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
                EXPECT_NE(text.find("Table 'items' already exists in database '" + f.name + "'."), std::string::npos)
                    << text;
                (c.answer == overwrite_dlg::overwrite ? dialog.overwrite_button
                 : c.answer == overwrite_dlg::merge   ? dialog.merge_button
                                                      : dialog.cancel_button)
                    ->click();
                return dialog.result();
            });
        f.next();
        if (c.mode < 0) {
            EXPECT_EQ(f.current(), conversion_page_id);
            // Cancel keeps the conversion page and the mode 0 set above.
            EXPECT_EQ(f.converter.get_mode(), 0);
            continue;
        }
        ASSERT_EQ(f.current(), delim_page_id);
        EXPECT_EQ(f.converter.get_mode(), c.mode);
        // Even Overwrite has not yet dropped anything: the old table still holds its single row.
        if (c.table) {  // nothing dropped before the run
            EXPECT_EQ(f.rows("SELECT COUNT(*) FROM items"), (std::vector<std::vector<std::string>>{{"1"}}));
        }
        // Index 2 is the comma, the delimiter of items.csv.
        f.pages.delim.delimiters[2]->setChecked(true);
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        // Overwrite leaves the file's 4 rows; Merge adds them to the old row, 1 + 4 = 5; with no
        // table, the 4 rows are written into a new one.
        EXPECT_EQ(f.rows("SELECT COUNT(*) FROM items"), (std::vector<std::vector<std::string>>{{c.rows_after}}));
    }
}

// A row the server refuses during the pages' run is asked about; Abort ends
// the run, and the finish page says what the table keeps.
TEST(ravelin_pages_server, an_aborted_merge_says_what_the_table_holds)
{
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    test_connection().execute("CREATE DATABASE `" + f.name + "`");
    // The CHECK makes the server refuse any row whose v is 0 or less.
    test_connection(f.name).execute("CREATE TABLE t (id INT, v INT, CHECK (v > 0))");
    test_connection(f.name).execute("INSERT INTO t VALUES (0, 5)");
    // The second data row has v = -1, which the CHECK refuses during the run.
    test_dir::write(f.dir.file("t.csv"), "id,v\n1,1\n2,-1\n3,3\n");
    f.login(false);
    f.files("t.csv", f.name.c_str());
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    f.pages.conversion.table->setText(QStringLiteral("t"));
    // Merge is chosen for the existing table t, so the old row (0, 5) stays.
    f.port.expect_dialog([](QDialog& d) {
        dynamic_cast<overwrite_dlg&>(d).merge_button->click();
        return d.result();
    });
    f.next();
    ASSERT_EQ(f.current(), delim_page_id);
    f.pages.delim.delimiters[2]->setChecked(true);
    // The refused row raises an error dialog, answered by clicking the button labelled Abort.
    f.port.expect_dialog([](QDialog& d) {
        auto& dialog = dynamic_cast<dlg_error_continue&>(d);
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == "Abort")
                QTest::mouseClick(b, Qt::LeftButton);
        return dialog.result();
    });
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.finish_heading(), "Conversion failed");
    // Three rows are left: the old row plus the 2 that the finish text reports were appended
    // before the failure.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM t"), (std::vector<std::vector<std::string>>{{"3"}}));
    EXPECT_NE(f.finish_text().find("Database '" + f.name + "' keeps what was written before the end.\nWritten: "
                                   "table '" + f.name + ".t' (2 rows appended before the failure)."),
              std::string::npos)
        << f.finish_text();
    // The finish text says nothing of rows that "had been read".
    EXPECT_EQ(f.finish_text().find("had been read"), std::string::npos) << f.finish_text();
}

// A CSV table renamed in "Edit Table" onto an existing table is asked about
// as the settings page asks about its name; Cancel keeps the page and the
// table.
TEST(ravelin_pages_server, a_table_renamed_onto_an_existing_one_is_asked_about)
{
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    // The type files are copied so that Edit Table can open and take the rename.
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    test_connection().execute("CREATE DATABASE `" + f.name + "`");
    test_connection(f.name).execute("CREATE TABLE precious (id INT, name VARCHAR(20), price DOUBLE, note VARCHAR(20))");
    test_connection(f.name).execute("INSERT INTO precious VALUES (9, 'old', 1, 'kept')");
    f.login(false);
    f.files("items.csv", f.name.c_str());
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "items");
    f.next();  // no table items: nothing to ask
    ASSERT_EQ(f.current(), delim_page_id);
    f.pages.delim.delimiters[2]->setChecked(true);
    // The Edit Table answer is queued before the click; it renames the CSV table onto precious,
    // the existing table.
    f.port.expect_dialog(edit_types([](types_editor& d) { d.table_name->setText(QStringLiteral("precious")); }));
    QTest::mouseClick(f.pages.delim.customize, Qt::LeftButton);
    // Cancel is answered first, then Merge, so a single walk shows both the page that stays and
    // the run that follows.
    for (int answer : {overwrite_dlg::cancel, overwrite_dlg::merge}) {
        f.port.expect_dialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<overwrite_dlg&>(d);
            const std::string text = dialog.findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
            EXPECT_NE(text.find("Table 'precious' already exists in database '" + f.name + "'."), std::string::npos)
                << text;
            (answer == overwrite_dlg::merge ? dialog.merge_button : dialog.cancel_button)->click();
            return dialog.result();
        });
        // In the Merge round this Next starts the run, which the wait below ends.
        f.next();
        if (answer == overwrite_dlg::cancel) {
            EXPECT_EQ(f.current(), delim_page_id);
            // After Cancel, precious still has its one row and the page stays.
            EXPECT_EQ(f.rows("SELECT COUNT(*) FROM precious"), (std::vector<std::vector<std::string>>{{"1"}}));
        }
    }
    ASSERT_TRUE(f.wait_for_finish());
    // The answer Merge sets mode 3.
    EXPECT_EQ(f.converter.get_mode(), 3);
    // Precious holds its old row plus the 4 rows of items.csv: 1 + 4 = 5.
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM precious"), (std::vector<std::vector<std::string>>{{"5"}}));
    EXPECT_EQ(f.finish_heading(), "Conversion completed") << f.finish_text();
}

TEST(ravelin_pages_server, a_worksheet_edited_by_double_click_reaches_the_server_changed)
{
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    f.login(true);
    f.files("book.xlsx", f.name.c_str());
    // A missing database is asked about, as for a CSV file: No stays.
    for (const bool create : {false, true}) {
        // False answers No and keeps the file page; true answers Yes and goes on to the conversion
        // page.
        f.port.expect_box(box_kind::question, "Destination database '" + f.name + "' doesn't exist. Create it?",
                          create);
        f.next();
        EXPECT_EQ(f.current(), create ? conversion_page_id : file_page_id);
        // In both rounds the question box defaults to No.
        EXPECT_TRUE(f.port.shown.back().default_no);
    }
    // Answering Yes only lets the wizard go on; the database itself is not created until the run.
    EXPECT_FALSE(f.database_exists());  // the run creates it
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    page.available->clearSelection();
    // Item 0 is the worksheet Data.
    page.available->item(0)->setSelected(true);  // Data
    click(page.add_button);
    ASSERT_EQ(page.selected->count(), 1);
    std::string dropped;
    f.port.expect_dialog(edit_types([&dropped](types_editor& d) {
        d.table_name->setText(QStringLiteral("facts"));
        // Column 1 of row 1 holds the name of the column that is about to be left out; it is saved
        // to check the written table.
        dropped = d.list->topLevelItem(1)->text(1).toStdString();
        d.list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    }));
    page.selected->setCurrentRow(0);
    // The signal is emitted directly, so Edit Table opens just as a double click on the current
    // item would open it.
    emit page.selected->itemDoubleClicked(page.selected->item(0));
    // The list item now names the table the run will write.
    EXPECT_EQ(page.selected->item(0)->text().toStdString(), "Data (table 'facts')");
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const auto columns = f.rows("SELECT column_name FROM information_schema.columns WHERE table_schema = '" + f.name +
                                "' AND table_name = 'facts'");
    EXPECT_FALSE(columns.empty());
    // No column of facts carries the name of the column that was left out.
    for (const auto& column : columns)
        EXPECT_NE(column[0], dropped);
    // The run writes no table Data; the worksheet reaches the server only as facts.
    EXPECT_TRUE(f.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + f.name +
                       "' AND table_name = 'Data'")
                    .empty());
}

// "Overwrite existing tables only" names, before the run, each existing
// table the run will replace, by the name it writes: a loaded profile's
// rename of a worksheet onto an unrelated table is asked about; No keeps the
// page and the table.
TEST(ravelin_pages_server, overwriting_tables_names_each_one_the_run_replaces)
{
    RVL_NEED_TEST_SERVER();
    using rows = std::vector<std::vector<std::string>>;
    // The profile's change names the worksheet as it is, or only by case and
    // blanks at its ends, which the run takes as the same.
    for (const std::string change : {"Data", "data "})
    for (const bool go_on : {false, true}) {
        // Every change is tried with both answers, No and Yes, four walks in all.
        SCOPED_TRACE(change + (go_on ? " Yes" : " No"));
        server_fixture f;
        f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
        test_connection().execute("CREATE DATABASE `" + f.name + "`");
        // The profile renames a worksheet onto keepme, a table that holds 7; unrelated is a table
        // the run has no reason to touch.
        test_connection(f.name).execute("CREATE TABLE keepme (id INT) AS SELECT 7 AS id");
        test_connection(f.name).execute("CREATE TABLE unrelated (id INT)");
        // Whether the profile names the worksheet "Data" or "data ", the change applies to the
        // worksheet Data.
        test_dir::write(f.dir.file("job.rvl"), "[MS Excel settings]\nextract field names=1\n"
                                               "[Selected Tables]\nData\nOther sheet\n"
                                               "[Type Mappings]\ntables:\n  - name: " + change +
                                                   "\n    new_name: keepme\n");
        ASSERT_TRUE(f.converter.load_profile(tk_to_unicode(f.dir.file("job.rvl"))));
        f.login(true);
        f.files("book.xlsx", f.name.c_str());
        // Mode 1 is chosen in the database dialog.
        f.port.expect_dialog(choose_mode(1));
        f.next();
        // Two Next steps lead from the file page past the conversion page to the worksheets page.
        f.next();
        ASSERT_EQ(f.current(), sheets_page_id);
        // Both worksheets come from the profile's Selected Tables.
        ASSERT_EQ(f.pages.sheets.selected->count(), 2);
        // Only keepme is named: unrelated is no target of the run, and no table "Other sheet"
        // exists.
        f.port.expect_box(box_kind::question,
                          "The run replaces these existing tables of the database '" + f.name +
                              "', and what they hold now is lost: 'keepme' (worksheet Data). Continue?",
                          go_on);
        f.next();
        if (!go_on) {
            EXPECT_EQ(f.current(), sheets_page_id);
            // No keeps the worksheets page, and keepme still holds its 7.
            EXPECT_EQ(f.rows("SELECT id FROM keepme"), (rows{{"7"}}));
            continue;
        }
        ASSERT_TRUE(f.wait_for_finish());
        // Yes replaces keepme, so it now holds 2 rows from the worksheet instead of the old row.
        EXPECT_EQ(f.rows("SELECT COUNT(*) FROM keepme"), (rows{{"2"}}));
        // The unrelated table is still there and still empty.
        EXPECT_EQ(f.rows("SELECT COUNT(*) FROM unrelated"), (rows{{"0"}}));
    }
}

// A run that skips every table (each exists, "Skip existing tables") wrote
// nothing: the finish page says so and names the tables it skipped.
TEST(ravelin_pages_server, a_run_that_skips_every_table_says_nothing_was_converted)
{
    RVL_NEED_TEST_SERVER();
    server_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    test_connection().execute("CREATE DATABASE `" + f.name + "`");
    // Both worksheets of the workbook already exist as tables; Data holds 7 so that the skip
    // shows.
    test_connection(f.name).execute("CREATE TABLE `Data` (id INT) AS SELECT 7 AS id");
    test_connection(f.name).execute("CREATE TABLE `Other sheet` (id INT)");
    f.login(true);
    f.files("book.xlsx", f.name.c_str());
    f.port.expect_dialog([](QDialog& d) {
        auto& dialog = dynamic_cast<overwrite_dlg2&>(d);
        // Choice 2 is Skip existing tables.
        dialog.choices[2]->setChecked(true);
        dialog.accept();
        return dialog.result();
    });
    f.next();
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    // Add all selects both worksheets, and each of them is skipped.
    click(f.pages.sheets.add_all_button);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.finish_heading(), "Nothing was converted");
    const std::string text = f.finish_text();
    EXPECT_NE(text.find("was skipped, as \"Skip existing tables\" asks: nothing was written."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Skipped because they existed, left as they were: table '" + f.name + ".Data', table '" +
                        f.name + ".Other sheet'."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("was written into"), std::string::npos) << text;
    // A run that skips everything still ends with exit code 0.
    EXPECT_EQ(exit_code_of(f.converter.outcome()), 0);
    // Data still holds its 7, the run having written nothing.
    EXPECT_EQ(f.rows("SELECT id FROM `Data`"), (std::vector<std::vector<std::string>>{{"7"}}));
}
