// The wizard's pages on what a table becomes: the conversion settings, the
// CSV delimiter page, the worksheets page and Edit Table show what the run
// writes, and the run writes what they show.
#include "rs_wizard.hpp"

#include <gtest/gtest.h>

TEST(ravelin_pages, the_conversion_settings_keep_what_the_lists_do_not_hold)
{
    struct charset_case {
        const char* setting;
        int item_first_word;  // -1: none current
    };
    const std::vector<std::wstring> items = {L"latin1 - cp1252 West European", L"utf8mb3 - UTF-8 Unicode",
                                             L"utf8 - UTF-8 Unicode", L"UTF16 - UTF-16 Unicode"};
    const std::map<std::wstring, int> cases = {
        {L"utf8", 2}, {L"UTF8", 2}, {L"utf16", 3}, {L"latin", 0}, {L"koi8r", -1}, {L"", -1}};
    for (const auto& [setting, item] : cases)
        EXPECT_EQ(combo_item_for(items, setting), item) << tk_to_ansi(setting);

    wizard_fixture f;
    f.converter.engine.set_char_set(L"utf8");
    f.converter.engine.set_tab_type(L"NoSuchEngine");
    f.start();
    f.choose(false, false);
    f.next();
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.files("items.csv", "out.sql");
    f.next();
    conversion_settings& page = f.pages.conversion;
    EXPECT_TRUE(page.charset->currentText().startsWith(QStringLiteral("utf8 ")));
    EXPECT_EQ(page.engine->currentIndex(), -1);
    page.table->setText(QStringLiteral("items"));
    f.next();
    EXPECT_EQ(f.converter.engine.get_char_set(), L"utf8");
    EXPECT_EQ(f.converter.engine.get_tab_type(), L"NoSuchEngine");
    f.back();
    f.next();
    page.charset->setCurrentIndex(page.charset->findText(QStringLiteral("latin1 - cp1252 West European")));
    page.table->clear();
    f.port.expect_box(box_kind::message, "You should specify MySQL table name");
    f.next();
    EXPECT_EQ(f.current(), conversion_page_id);
    EXPECT_EQ(f.converter.engine.get_char_set(), L"latin1");
}

// Without a choice of the user the page starts on utf8mb4, as MORVANTE's
// runs do; utf8 and utf8mb4 read differently; a stored set the dump's list
// lacks is shown and kept.
TEST(ravelin_pages, the_character_set_starts_on_utf8mb4_and_shows_a_stored_one_the_list_lacks)
{
    struct charset_case {
        const wchar_t* stored;  // empty: no choice made
        const char* shown_first_word;
    };
    for (const charset_case& c : {charset_case{L"", "utf8mb4"}, charset_case{L"utf8mb3", "utf8mb3"}}) {
        SCOPED_TRACE(c.shown_first_word);
        wizard_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        f.converter.engine.set_char_set(c.stored);
        f.start();
        f.choose(false, false);
        f.next();
        f.files("items.csv", "out.sql");
        f.next();
        QComboBox* charset = f.pages.conversion.charset;
        const QString shown = charset->currentText();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.shown_first_word) + QLatin1Char(' ')))
            << shown.toStdString();
        const int utf8 = charset->findText(QStringLiteral("utf8 "), Qt::MatchStartsWith);
        const int utf8mb4 = charset->findText(QStringLiteral("utf8mb4 "), Qt::MatchStartsWith);
        ASSERT_GE(utf8, 0);
        ASSERT_GE(utf8mb4, 0);
        EXPECT_NE(charset->itemText(utf8).mid(5), charset->itemText(utf8mb4).mid(8));
        f.pages.conversion.table->setText(QStringLiteral("items"));
        f.next();
        EXPECT_EQ(tk_to_ansi(f.converter.engine.get_char_set()), c.shown_first_word);
    }
}

// A delimiter chosen before is shown; none chosen (or one out of range) is
// read off the file's first line, else the default.
TEST(ravelin_pages, the_delimiter_page_shows_the_chosen_delimiter_else_the_files_own)
{
    struct delimiter_case {
        int32_t stored;
        const char* first_lines;
        int expected;
    };
    const delimiter_case cases[] = {
        {-1, "id,name,price\n1,Nut,0.5\n", 2},
        {7, "id,name,price\n", 2},
        {0, "id,name,price\n", 0},
        {3, "id,name,price\n", 3},
        {-1, "id\tname\tprice\n", 0},
        {-1, "id;name;price\n", 1},
        {-1, "\"a,b,c\";d\n", 1},      // inside quotes a comma is no delimiter
        {-1, "name\nNut, Bolt\n", 1},  // one column: the first line shows none
        {-1, "id,name;price\n", 1},    // as many of two: no guess
    };
    for (const delimiter_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + c.first_lines);
        wizard_fixture f;
        test_dir::write(f.dir.file("items.csv"), c.first_lines);
        f.converter.n_comma = c.stored;
        f.converter.tab_name = L"items";
        f.start();
        f.choose(false, false);
        f.next();
        f.files("items.csv", "out.sql");
        f.next();
        f.next();
        ASSERT_EQ(f.current(), delim_page_id);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.pages.delim.delimiters[i]->isChecked(), i == c.expected) << i;
        f.back();
        EXPECT_EQ(f.converter.n_comma, c.expected);
    }
}

// A new session meets its CSV file as it is: the delimiter page starts on
// the file's own delimiter, not on the one the last session chose for
// another file.
TEST(ravelin_pages, a_new_session_starts_the_delimiter_page_on_the_files_own)
{
    in_folder job;
    test_dir::write(job.dir.file("semi.csv"), "id;name\n1;Nut\n");
    {
        wizard_hooks hooks;
        ravelin_converter last(converter_form::wizard, hooks);
        last.n_comma = 2;
    }
    fake_ui port;
    install_window_services();
    port.expect_box(box_kind::question, "Are you sure you want to exit the wizard?", true);
    int shown = -1;
    const page_by_page_user user([&](wizard_shell& shell, uint32_t id, const page_by_page_user::finder& find) {
        switch (id) {
        case welcome_page_id:
            static_cast<QComboBox*>(find("source"))->setCurrentIndex(1);
            static_cast<QComboBox*>(find("destination"))->setCurrentIndex(1);
            break;
        case file_page_id:
            static_cast<QLineEdit*>(find("src"))->setText(QStringLiteral("semi.csv"));
            static_cast<QLineEdit*>(find("dest"))->setText(QStringLiteral("out.sql"));
            break;
        case delim_page_id:
            for (int i = 0; i < 4; ++i)
                if (static_cast<QRadioButton*>(find(std::array{"tab", "semicolon", "comma", "space"}[i]))->isChecked())
                    shown = i;
            click(shell.button(wizard_button::cancel));
            return false;
        }
        return true;
    });
    EXPECT_EQ(ravelin_run(""), 255);
    ASSERT_EQ(user.seen.back(), delim_page_id);
    EXPECT_EQ(shown, 1);
}

// The CSV pages show "Skip empty rows", and the run does as the box says: a
// line of delimiters alone is left out when it is ticked, a row of empty
// values (as MORVANTE writes it by default) when it is not; a saved profile
// keeps it.
TEST(ravelin_pages, the_csv_pages_show_skip_empty_rows_and_the_run_follows_it)
{
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "ticked" : "not ticked");
        wizard_fixture f;
        test_dir::write(f.dir.file("items.csv"), "id,name\n1,Nut\n,\n2,Bolt\n,\n3,Washer\n");
        f.converter.skip_empty_rows = !skip;  // as the last session left it
        f.start();
        f.csv_to_delimiters();
        ASSERT_EQ(f.current(), delim_page_id);
        auto* box = f.pages.delim.findChild<QCheckBox*>(QStringLiteral("skip_empty"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->isChecked(), !skip);
        box->setChecked(skip);
        f.pages.delim.delimiters[2]->setChecked(true);
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        EXPECT_NE(f.finish_text().find(skip ? "table 'items' (3 rows)" : "table 'items' (5 rows)"),
                  std::string::npos)
            << f.finish_text();
        f.port.expect_file(QString::fromStdString(f.dir.file("job.rvl")));
        f.finish.on_store();
        EXPECT_NE(test_dir::read(f.dir.file("job.rvl")).find(skip ? "skip empty rows=1" : "skip empty rows=0"),
                  std::string::npos) << test_dir::read(f.dir.file("job.rvl"));
    }
}

TEST(ravelin_pages, the_worksheet_page_moves_what_is_selected)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    test_dir::write(f.dir.file("out.sql"), "old");
    f.start();
    f.choose(true, false);
    f.next();
    f.files("book.xlsx", "out.sql");
    f.port.expect_box(box_kind::question, "Overwrite?", true);
    f.next();
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    ASSERT_EQ(page.available->count(), 2);
    EXPECT_EQ(page.available->currentRow(), 0);
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == QStringLiteral("Select MS Excel worksheets to convert into MySQL tables. Double click "
                                               "an item in the\n'Selected worksheets' list, or press Space or F2 on "
                                               "it, to customize it.");
    }));

    // Five listed: the second and the fourth move, the third is highlighted.
    page.list_items({L"e", L"B", L"a", L"d", L"C"});
    page.available->clearSelection();
    EXPECT_EQ(page.available->item(1)->text().toStdString(), "B");  // the workbook's order
    page.available->item(1)->setSelected(true);
    page.available->item(3)->setSelected(true);
    click(page.add_button);
    ASSERT_EQ(page.selected->count(), 2);
    EXPECT_EQ(page.selected->item(0)->text().toStdString(), "B");
    EXPECT_EQ(page.selected->item(1)->text().toStdString(), "d");
    EXPECT_EQ(page.available->currentRow(), 2);
    EXPECT_EQ(page.available->currentItem()->text().toStdString(), "C");
    click(page.add_all_button);
    EXPECT_EQ(page.available->count(), 0);
    EXPECT_EQ(page.selected->count(), 5);
    click(page.remove_all_button);
    EXPECT_EQ(page.selected->count(), 0);

    // Back and again: the workbook's worksheets; nothing selected asks.
    f.back();
    f.next();
    ASSERT_EQ(page.available->count(), 2);
    f.port.expect_box(box_kind::question, "There are no worksheets selected. Continue anyway?", false);
    f.next();
    EXPECT_EQ(f.current(), sheets_page_id);
    page.available->clearSelection();
    page.available->item(1)->setSelected(true);
    click(page.add_button);
    EXPECT_EQ(page.available->currentRow(), 0);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.converter.worksheets.size(), 1u);
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `Other sheet`"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("CREATE TABLE `Data`"), std::string::npos);
}

// Space, F2, the Menu key and Shift+F10 on a selected worksheet open Edit
// Table for it, as a double click does, and Enter stays Next. A list that
// takes the focus shows its current item selected, not a faint frame alone.
TEST(ravelin_pages, keys_open_edit_table_for_the_current_worksheet_and_enter_stays_next)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    ASSERT_TRUE(f.start_active());
    f.workbook_to_sheets("out.sql");
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    click(page.add_all_button);
    ASSERT_EQ(page.selected->count(), 2);
    EXPECT_EQ(QApplication::focusWidget(), page.selected);
    ASSERT_EQ(page.selected->selectedItems().size(), 1);
    EXPECT_EQ(page.selected->selectedItems().front(), page.selected->currentItem());

    struct key_case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const key_case keys[] = {{Qt::Key_Space, Qt::NoModifier}, {Qt::Key_F2, Qt::NoModifier},
                             {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
    std::vector<std::string> opened;
    for (const key_case& k : keys) {
        f.port.expect_dialog([&opened](QDialog& d) {
            const auto* table = d.findChild<QLineEdit*>(QStringLiteral("table_name"));
            opened.push_back(d.windowTitle().toStdString() + ": " +
                             (table != nullptr ? table->text().toStdString() : std::string()));
            return static_cast<int>(QDialog::Rejected);
        });
        page.selected->setCurrentRow(1);
        QTest::keyClick(page.selected, k.key, k.modifiers);
    }
    const std::string second = "Edit Table: " + page.selected->item(1)->text().toStdString();
    EXPECT_EQ(opened, std::vector<std::string>(4, second));
    QTest::keyClick(page.selected, Qt::Key_Return);
    ASSERT_TRUE(f.wait_for_finish());
}

TEST(ravelin_pages, queries_are_listed_edited_and_kept_for_the_profile)
{
    const std::pair<const char*, const char*> checks[] = {
        {"  \t\r\n select * from x", "select * from x"}, {"SELECT", "SELECT"}, {"", ""}, {" \n ", ""}};
    for (const auto& [text, kept] : checks) {
        std::wstring t = tk_to_unicode(text);
        EXPECT_TRUE(check_select(t)) << text;
        EXPECT_EQ(tk_to_ansi(t), kept);
    }
    for (const char* refused : {"selec", "  SELEC", "UPDATE x"}) {
        std::wstring t = tk_to_unicode(refused);
        EXPECT_FALSE(check_select(t)) << refused;
    }

    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.converter.sel_queries = {{L"Data", L""}, {L"q1", L"SELECT 1"}};
    f.converter.available_queries = {{L"q2", L"SELECT 2"}};
    f.start();
    f.workbook_to_sheets("new.sql");
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    ASSERT_EQ(page.selected->count(), 2);
    ASSERT_EQ(page.available->count(), 2);  // "Other sheet" and q2

    struct edit_case {
        const char* name;
        const char* query;
        box_kind box;
        const char* text;  // null: accepted
    };
    const edit_case edits[] = {
        {"", "SELECT 1", box_kind::message, "Table name is empty!"},
        {"DATA", "SELECT 1", box_kind::error, "already listed"},
        {"Q2", "SELECT 1", box_kind::error, "already listed"},
        {"q9", " \n\t", box_kind::error, "Query is empty!"},
        {"q9", "selec", box_kind::error, "The query must start with SELECT."},
        {"q9", "  select 9", box_kind::error, nullptr},
    };
    page.selected->setCurrentRow(page.selected->row(page.selected->findItems("q1", Qt::MatchExactly).front()));
    f.port.expect_dialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<set_query_dlg&>(d);
        // Only a profile's queries are listed: the dialog edits one.
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit Query");
        EXPECT_EQ(dialog.query_edit->toPlainText().toStdString(), "SELECT 1");
        // A valid SELECT is no error: nothing runs it.
        const std::pair<const char*, box_kind> tests[] = {{"SELECT 1", box_kind::message},
                                                          {" select a from b", box_kind::message},
                                                          {"selec", box_kind::error}};
        for (const auto& [query, kind] : tests) {
            dialog.query_edit->setPlainText(QString::fromUtf8(query));
            f.port.expect_box(kind, kind == box_kind::error ? "must start with SELECT" : "queries are not converted");
            dialog.test_query();
            EXPECT_EQ(f.port.shown.back().text.find("error"), std::string::npos) << f.port.shown.back().text;
        }
        for (const edit_case& e : edits) {
            dialog.name_edit->setText(QString::fromUtf8(e.name));
            dialog.query_edit->setPlainText(QString::fromUtf8(e.query));
            if (e.text != nullptr)
                f.port.expect_box(e.box, e.text);
            dialog.accept();
        }
        return dialog.result();
    });
    page.on_edit_query();
    EXPECT_EQ(page.selected->findItems("q9", Qt::MatchExactly).size(), 1);
    EXPECT_TRUE(page.selected->findItems("q1", Qt::MatchExactly).empty());
    // q2 moves along with its item.
    page.available->clearSelection();
    page.available->findItems("q2", Qt::MatchExactly).front()->setSelected(true);
    click(page.add_button);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.converter.sel_queries,
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  {L"Data", L""}, {L"q9", L"select 9"}, {L"q2", L"SELECT 2"}}));
    EXPECT_TRUE(f.converter.available_queries.empty());
    EXPECT_EQ(f.converter.worksheets.size(), 1u);
    // The selected queries were asked for and not converted: each is named,
    // and the run did not do all it was asked.
    const std::string listed = f.shell.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    for (const char* query : {"q9", "q2"})
        EXPECT_NE(listed.find(std::string("Notice: The query '") + query + "' was not converted"), std::string::npos)
            << listed;
    EXPECT_EQ(f.finish_heading(), "Conversion completed with errors");
    EXPECT_EQ(exit_code_of(f.converter.outcome()), 1);
}

TEST(ravelin_pages, customized_types_reach_the_dump_and_the_saved_profile_gives_it_again)
{
    test_dir keep;
    std::filesystem::copy_file(std::string(RVL_PROFILES) + "/items.csv", keep.file("items.csv"));
    std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.map", keep.file("sql.map"));
    std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.typ", keep.file("sql.typ"));
    std::string first;
    {
        wizard_fixture f;
        std::filesystem::current_path(keep.path());
        f.start();
        f.choose(false, false);
        f.next();
        f.files(keep.file("items.csv").c_str(), keep.file("out.sql").c_str());
        f.next();
        f.pages.conversion.table->setText(QStringLiteral("items"));
        f.next();
        ASSERT_EQ(f.current(), delim_page_id);
        f.pages.delim.delimiters[2]->setChecked(true);
        f.port.expect_dialog(edit_types([](types_editor& d) {
            d.table_name->setText(QStringLiteral("goods"));
            edit_row(d, 1);
            d.name->setText(QStringLiteral("title"));
            edit_row(d, 2);
            d.type->setCurrentIndex(d.type->findText(QStringLiteral("DECIMAL")));
            d.precision->setText(QStringLiteral("6"));
            d.scale->setText(QStringLiteral("2"));
            d.list->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
        }));
        QTest::mouseClick(f.pages.delim.customize, Qt::LeftButton);
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        first = test_dir::read(keep.file("out.sql"));
        EXPECT_NE(first.find("CREATE TABLE `goods`"), std::string::npos) << first;
        EXPECT_NE(first.find("`title` VARCHAR"), std::string::npos) << first;
        EXPECT_NE(first.find("`price` DECIMAL(6,2)"), std::string::npos) << first;
        EXPECT_EQ(first.find("`note`"), std::string::npos) << first;
        EXPECT_EQ(first.find("second"), std::string::npos) << first;
        EXPECT_NE(first.find("'Washer'"), std::string::npos) << first;
        f.port.expect_file(QString::fromStdString(keep.file("job.rvl")));
        f.finish.on_store();
        std::filesystem::rename(keep.file("out.sql"), keep.file("first.sql"));
    }
    EXPECT_NE(test_dir::read(keep.file("job.rvl")).find("new_name: goods"), std::string::npos);

    // The saved profile, run as quick launch, writes the same dump; the
    // delimiter and table name, which no profile holds, are the user's
    // settings as the wizard left them.
    in_folder again;
    {
        wizard_hooks hooks;
        ravelin_converter settings(converter_form::wizard, hooks);
        settings.n_comma = 2;
        settings.tab_name = L"items";
    }
    fake_ui port;
    ASSERT_EQ(quick_launch(keep.file("job.rvl")), 0);
    EXPECT_EQ(dmp_without_date(first), dmp_without_date(test_dir::read(keep.file("out.sql"))));
}

// "Edit Table" changes made while the first row gave the field names name
// no column once it does not (F1, F2...): Next on the settings page drops
// them and says which, so neither the run nor a profile saved then holds
// them; a change that still names a column stays.
TEST(ravelin_pages, column_changes_that_name_no_column_any_more_are_dropped_with_a_word)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.copy_types();
    f.start();
    f.workbook_to_sheets("out.sql");
    ASSERT_EQ(f.current(), sheets_page_id);
    f.port.expect_dialog(edit_types([](types_editor& d) {
        d.name->setText(QStringLiteral("price"));                   // Num
        d.list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);  // Text
    }));
    f.pages.sheets.on_types_mapping(L"Data");
    ASSERT_EQ(f.converter.get_table_mutator3(L"Data")->get_fields().size(), 2u);
    f.back();
    ASSERT_EQ(f.current(), conversion_page_id);
    f.pages.conversion.field_names->setChecked(false);
    f.port.expect_box(box_kind::message, "were dropped:\nData: Num (renamed price), Text (left out)\n");
    f.next();
    EXPECT_EQ(f.current(), sheets_page_id);
    EXPECT_TRUE(f.converter.get_table_mutator3(L"Data")->get_fields().empty());
    ASSERT_TRUE(f.converter.store_profile(tk_to_unicode(f.dir.file("job.rvl"))));
    const std::string saved = test_dir::read(f.dir.file("job.rvl"));
    EXPECT_EQ(saved.find("name:Num"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("name:Text"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("price"), std::string::npos) << saved;

    // F1 left out while the first row is data: it names a column, and stays.
    f.port.expect_dialog(edit_types([](types_editor& d) { d.list->topLevelItem(0)->setCheckState(0, Qt::Unchecked); }));
    f.pages.sheets.on_types_mapping(L"Data");
    f.back();
    f.next();
    EXPECT_EQ(f.current(), sheets_page_id);
    EXPECT_EQ(f.converter.get_table_mutator3(L"Data")->get_fields().count(L"F1"), 1u);
}

TEST(ravelin_pages, an_editor_that_cannot_be_filled_is_reported_and_not_shown)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    map_list::forget_maps();
    f.start();
    f.csv_to_delimiters();
    ASSERT_EQ(f.current(), delim_page_id);
    f.port.expect_box(box_kind::error, "Cannot find sql.map. Custom type mapping is not available.");
    QTest::mouseClick(f.pages.delim.customize, Qt::LeftButton);
    EXPECT_EQ(f.current(), delim_page_id);

    // A worksheet gone from the workbook since the page listed it.
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    f.back();
    f.back();
    f.back();
    f.choose(true, false);
    f.next();
    f.files("book.xlsx", "out.sql");
    f.next();
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);
    f.pages.sheets.selected->addItem(QStringLiteral("Vanished"));
    f.pages.sheets.selected->setCurrentRow(0);
    f.port.expect_box(box_kind::error, "The worksheet Vanished is no longer in the workbook");
    emit f.pages.sheets.selected->itemDoubleClicked(f.pages.sheets.selected->item(0));
    EXPECT_EQ(f.current(), sheets_page_id);
}

// Two selected worksheets never go into one table: Edit Table refuses the
// table name another selected worksheet's table has or will have (case
// aside, as the run keeps its names apart), naming that worksheet; Next
// refuses two that share one, as a loaded profile may give them.
TEST(ravelin_pages, edit_table_refuses_the_table_of_another_selected_worksheet)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", "book.xlsx");
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    f.converter.get_table_mutator2(L"Data", L"OTHER SHEET");  // a profile's rename
    f.start();
    f.workbook_to_sheets("out.sql");
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    click(page.add_all_button);
    ASSERT_EQ(page.selected->count(), 2);
    f.port.expect_box(box_kind::error, "The worksheets Data and Other sheet would both be written into the table "
                                       "'OTHER SHEET'.");
    f.next();
    ASSERT_EQ(f.current(), sheets_page_id);

    struct name_case {
        const char* sheet;
        const char* name;
        const char* taken_by;  // null: accepted
    };
    const name_case cases[] = {
        {"Data", "OTHER SHEET", "Other sheet"},  // another worksheet's own name
        {"Other sheet", "facts", nullptr},
        {"Data", "Facts", "Other sheet"},  // the name it will have
        {"Data", "Other sheet", nullptr},  // free once that worksheet is renamed
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " as " + c.name);
        f.port.expect_dialog([&](QDialog& d) {
            auto& editor = dynamic_cast<types_editor&>(d);
            editor.table_name->setText(QString::fromUtf8(c.name));
            if (c.taken_by != nullptr)
                f.port.expect_box(box_kind::error, std::string("The table name '") + c.name +
                                                       "' is taken: the selected worksheet " + c.taken_by);
            editor.accept();
            EXPECT_EQ(editor.result(), c.taken_by != nullptr ? QDialog::Rejected : QDialog::Accepted);
            return editor.result();
        });
        page.selected->setCurrentRow(page.selected->row(page.selected->findItems(c.sheet, Qt::MatchStartsWith).front()));
        emit page.selected->itemDoubleClicked(page.selected->currentItem());
    }
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `Other sheet`"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CREATE TABLE `facts`"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("00000"), std::string::npos) << dump;
    EXPECT_EQ(f.finish_heading(), "Conversion completed") << f.finish_text();
}

// The worksheets stand in the workbook's order, each with the table the run
// writes once Edit Table renamed it; an empty worksheet's table is told of.
TEST(ravelin_pages, the_worksheet_page_shows_the_workbooks_order_and_the_tables_written)
{
    wizard_fixture f;
    f.copy(std::string(RVL_WORKBOOKS) + "/openpyxl.xlsx", "book.xlsx");
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    f.start();
    f.workbook_to_sheets("out.sql");
    ASSERT_EQ(f.current(), sheets_page_id);
    sel_shit_page& page = f.pages.sheets;
    const std::vector<std::string> workbook = {"Types", "Hidden", "Empty", "Offset"};
    EXPECT_EQ(texts_of(page.available), workbook);
    page.available->clearSelection();
    page.available->item(3)->setSelected(true);
    page.available->item(1)->setSelected(true);
    click(page.add_button);
    EXPECT_EQ(texts_of(page.selected), (std::vector<std::string>{"Hidden", "Offset"}));
    f.port.expect_dialog(edit_types([](types_editor& d) { d.table_name->setText(QStringLiteral("secret")); }));
    page.selected->setCurrentRow(0);
    emit page.selected->itemDoubleClicked(page.selected->item(0));
    EXPECT_EQ(texts_of(page.selected), (std::vector<std::string>{"Hidden (table 'secret')", "Offset"}));
    click(page.remove_all_button);
    EXPECT_EQ(texts_of(page.available),
              (std::vector<std::string>{"Types", "Hidden (table 'secret')", "Empty", "Offset"}));
    click(page.add_all_button);
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.converter.worksheets.size(), 4u);  // by their own names
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `secret`"), std::string::npos) << dump;
    const std::vector<std::string> listed = f.shell.get_errors();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const std::string& line) {
        return line.find("Worksheet 'Empty': it holds no value: its table is made with one empty text column F1 "
                         "and no rows") != std::string::npos;
    })) << ::testing::PrintToString(listed);
}

// A table renamed in "Edit Table" is the name the settings page shows and
// stores, the one the dump is written under.
TEST(ravelin_pages, the_settings_page_shows_the_table_name_the_run_writes)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
    f.copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    csv_to_delim_page(f, "items.csv");
    f.port.expect_dialog(edit_types([](types_editor& d) {
        d.table_name->setText(QStringLiteral("goods"));
        edit_row(d, 2);
        d.type->setCurrentIndex(d.type->findText(QStringLiteral("DECIMAL")));
        d.precision->setText(QStringLiteral("6"));
        d.scale->setText(QStringLiteral("2"));
    }));
    QTest::mouseClick(f.pages.delim.customize, Qt::LeftButton);
    f.back();
    ASSERT_EQ(f.current(), file_page_id);
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "goods");
    // A name typed there renames the table; the column's change stays.
    f.pages.conversion.table->setText(QStringLiteral("wares"));
    f.next();
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    const std::string dump = test_dir::read(f.dir.file("out.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `wares`"), std::string::npos) << dump;
    EXPECT_NE(dump.find("`price` DECIMAL(6,2)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("`items`"), std::string::npos) << dump;
}

// The last run's table name stays with the last run's file: another file
// gets its base name, made safe, unless the user typed a name for it.
TEST(ravelin_pages, a_csv_file_gets_a_table_name_of_its_own)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "Customers 2024.csv");
    // The settings store as the last run left them, read as a new start reads them.
    f.converter.from_xls = false;
    f.converter.set_src(L"items.csv");
    f.converter.tab_name = L"orders";
    ASSERT_TRUE(f.converter.serialize(true));
    f.converter.tab_name.clear();
    ASSERT_TRUE(f.converter.serialize(false));
    f.start();
    f.choose(false, false);
    f.next();
    f.files("items.csv", "out.sql");
    f.next();
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "orders");  // that file's own name
    f.back();
    f.files("Customers 2024.csv", "out.sql");
    f.next();
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "Customers 2024");
    f.pages.conversion.table->setText(QStringLiteral("clients"));
    f.back();
    f.next();
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "clients");  // typed for this file
    f.back();
    f.files("items.csv", "out.sql");
    f.next();
    EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "items");
}

// Changes of "Edit Table" made while the headers were id and name, and one
// naming CODE, after the workbook's headers became ID, NAME and code: each
// header that differs from a change's name only by case is its column, on
// the pages as in the run. The walk keeps them (no box) and the wizard,
// quick launch and MORVANTE write one table: id renamed, the others retyped
// under the headers they have, the table's own engine without a new name.
TEST(ravelin_pages, changes_follow_headers_that_differ_only_by_case_on_every_road)
{
    const std::string profile = "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\n"
                                "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
                                "skip empty rows=1\n"
                                "[MySQL settings]\ndirect mode=0\n"
                                "[Selected Tables]\nData\n"
                                "[Type Mappings]\ntables:\n  - name: Data\n    new_name: \n    fields:\n"
                                "      - name:CODE \n        type: CHAR\n        length: 2\n"
                                "      - name:id\n        new_name: ident\n        status: changed\n"
                                "        type: INT\n"
                                "      - name:name\n        new_name: name\n        status: changed\n"
                                "        type: VARCHAR\n        length: 20\n"
                                "    properties:\n        engine: MyISAM\n";
    test_dir keep;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/headers.xlsx", keep.file("book.xlsx"));
    std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.map", keep.file("sql.map"));
    std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.typ", keep.file("sql.typ"));
    test_dir::write(keep.file("job.rvl"), profile);
    std::string ours;
    {
        wizard_fixture f;
        std::filesystem::current_path(keep.path());
        f.start();
        f.port.expect_file(QString::fromStdString(keep.file("job.rvl")));
        click(f.pages.welcome.load_button);
        for (int page = 0; page < 4; ++page)
            f.next();
        ASSERT_EQ(f.current(), sheets_page_id);
        // Edit Table shows each change on its column.
        f.port.expect_dialog([](QDialog& d) {
            auto& editor = dynamic_cast<types_editor&>(d);
            std::string rows;
            for (int i = 0; i < editor.list->topLevelItemCount(); ++i)
                rows += editor.list->topLevelItem(i)->text(1).toStdString() + " " +
                        editor.list->topLevelItem(i)->text(2).toStdString() + ";";
            EXPECT_EQ(rows, "ident INT;NAME VARCHAR(20);code CHAR(2);");
            editor.reject();
            return editor.result();
        });
        f.pages.sheets.on_types_mapping(L"Data");
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        ours = test_dir::read(keep.file("out.sql"));
    }
    EXPECT_NE(ours.find("`ident` INT"), std::string::npos) << ours;
    EXPECT_NE(ours.find("`NAME` VARCHAR(20)"), std::string::npos) << ours;
    EXPECT_NE(ours.find("`code` CHAR(2)"), std::string::npos) << ours;
    EXPECT_NE(ours.find("ENGINE=MyISAM"), std::string::npos) << ours;
    const both_programs dumps = run_both(keep, "job.rvl");
    EXPECT_EQ(dmp_without_date(dumps.quick), dmp_without_date(ours));
    EXPECT_EQ(dmp_without_date(dumps.console), dmp_without_date(ours));
}

// A profile's table change whose name differs from its table's only by case
// or blanks at its ends is that table's in the run: the pages show it there
// too, on the worksheet page, in Edit Table and as the CSV file's table.
TEST(ravelin_pages, a_loosely_named_table_change_shows_where_the_run_applies_it)
{
    {
        SCOPED_TRACE("workbook");
        wizard_fixture f;
        f.copy_types();
        f.copy(std::string(RVL_WORKBOOKS) + "/headers.xlsx", "book.xlsx");
        test_dir::write(f.dir.file("job.rvl"),
                        "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\n"
                        "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
                        "[MySQL settings]\ndirect mode=0\n[Selected Tables]\nData\n"
                        "[Type Mappings]\ntables:\n  - name: DATA \n    new_name: facts\n    fields:\n"
                        "      - name:code\n        type: CHAR\n        length: 2\n");
        f.start();
        f.port.expect_file(QString::fromStdString(f.dir.file("job.rvl")));
        click(f.pages.welcome.load_button);
        for (int page = 0; page < 4; ++page)
            f.next();
        ASSERT_EQ(f.current(), sheets_page_id);
        ASSERT_EQ(f.pages.sheets.selected->count(), 1);
        EXPECT_EQ(f.pages.sheets.selected->item(0)->text().toStdString(), "Data (table 'facts')");
        f.port.expect_dialog([](QDialog& d) {
            auto& editor = dynamic_cast<types_editor&>(d);
            EXPECT_EQ(editor.table_name->text().toStdString(), "facts");
            std::string rows;
            for (int i = 0; i < editor.list->topLevelItemCount(); ++i)
                rows += editor.list->topLevelItem(i)->text(1).toStdString() + " " +
                        editor.list->topLevelItem(i)->text(2).toStdString() + ";";
            EXPECT_NE(rows.find("code CHAR(2);"), std::string::npos) << rows;
            editor.reject();
            return editor.result();
        });
        f.pages.sheets.on_types_mapping(L"Data");
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        EXPECT_NE(test_dir::read(f.dir.file("out.sql")).find("CREATE TABLE `facts`"), std::string::npos);
    }
    {
        SCOPED_TRACE("CSV file");
        wizard_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        test_dir::write(f.dir.file("job.rvl"),
                        "[Generic settings]\nsrc=items.csv\ndest=out.sql\nmode=1\n"
                        "[MS Excel settings]\nconvert from xls=0\nextract field names=1\ncsv table name=items\n"
                        "csv delimiter=2\n[MySQL settings]\ndirect mode=0\n"
                        "[Type Mappings]\ntables:\n  - name: ITEMS\n    new_name: goods\n");
        ASSERT_TRUE(f.load_to_conversion(f.dir.file("job.rvl")));
        EXPECT_EQ(f.pages.conversion.table->text().toStdString(), "goods");
        f.next();
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        EXPECT_NE(test_dir::read(f.dir.file("out.sql")).find("CREATE TABLE `goods`"), std::string::npos);
    }
}
