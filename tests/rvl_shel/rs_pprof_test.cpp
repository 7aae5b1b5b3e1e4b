// Profiles on the wizard's pages: Load settings fills the pages or changes
// nothing, and a saved profile, or one that lacks some settings, runs the
// same from a quick launch as from MORVANTE.
#include "rs_wizard.hpp"

#include <gtest/gtest.h>

// Load settings of a CSV profile shows the profile's table and delimiter,
// or, for a profile without them, its file's name, never the last run's.
TEST(ravelin_pages, load_settings_shows_the_csv_profiles_own_table)
{
    struct table_case {
        const char* keys;
        const char* table;
        int delimiter;
    };
    for (const table_case& c : {table_case{"csv table name=people\ncsv delimiter=2\n", "people", 2},
                                table_case{"", "items", 0}}) {
        SCOPED_TRACE(c.table);
        wizard_fixture f;
        f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
        f.converter.tab_name = L"huge";
        f.converter.n_comma = 0;
        test_dir::write(f.dir.file("job.rvl"), std::string("[Generic settings]\nsrc=items.csv\ndest=out.sql\n"
                                                           "[MS Excel settings]\nconvert from xls=0\n") +
                                                   c.keys + "[MySQL settings]\ndirect mode=0\n");
        ASSERT_TRUE(f.load_to_conversion(f.dir.file("job.rvl")));
        EXPECT_EQ(f.pages.conversion.table->text().toStdString(), c.table);
        f.next();
        ASSERT_EQ(f.current(), delim_page_id);
        EXPECT_TRUE(f.pages.delim.delimiters[c.delimiter]->isChecked());
    }
}

TEST(ravelin_pages, load_settings_fills_the_pages_or_changes_nothing)
{
    wizard_fixture f;
    const std::string good = "[Generic settings]\nsrc=items.csv\ndest=out.sql\n[MS Excel settings]\n"
                             "convert from xls=0\n[MySQL settings]\ndirect mode=0\n[Selected Tables]\nData\n";
    test_dir::write(f.dir.file("good.rvl"), good);
    f.converter.from_xls = true;
    f.converter.direct = true;
    f.start();
    EXPECT_EQ(f.pages.welcome.source->currentIndex(), 0);
    for (int load = 0; load < 2; ++load) {
        f.port.expect_file(QString::fromStdString(f.dir.file("good.rvl")));
        click(f.pages.welcome.load_button);
    }
    EXPECT_EQ(f.pages.welcome.source->currentIndex(), 1);
    EXPECT_EQ(f.pages.welcome.destination->currentIndex(), 1);
    EXPECT_EQ(f.converter.sel_queries.size(), 1u);  // not doubled by the second load

    // A profile that cannot be used: its message, and every setting as it was.
    f.converter.get_table_mutator2(L"items", L"goods");
    const struct {
        const char* generic;
        const char* mappings;
        const char* message;
    } broken[] = {
        {"", "tables:\n  - name: items\n      - name:id\n", "\"Type Mappings\" is out of place:\n      - name:id"},
        {"storage engine=My ISAM\n", "", "not a plain name (letters, digits and '_'):\nstorage engine=My ISAM"},
        {"character set=utf8;\n", "", "not a plain name (letters, digits and '_'):\ncharacter set=utf8;"},
    };
    for (const auto& b : broken) {
        test_dir::write(f.dir.file("broken.rvl"), std::string("[Generic settings]\nsrc=other.csv\n") + b.generic +
                                                      "[MS Excel settings]\nconvert from xls=1\n[MySQL settings]\n"
                                                      "direct mode=1\n[Selected Tables]\nOther\n[Type Mappings]\n" +
                                                      b.mappings);
        f.port.expect_file(QString::fromStdString(f.dir.file("broken.rvl")));
        f.port.expect_box(box_kind::error, "Profile " + f.dir.file("broken.rvl") + " cannot be used: ");
        click(f.pages.welcome.load_button);
        EXPECT_NE(f.port.shown.back().text.find(b.message), std::string::npos) << f.port.shown.back().text;
        EXPECT_EQ(f.converter.get_src(), L"items.csv") << b.message;
        EXPECT_FALSE(f.converter.from_xls);
        EXPECT_FALSE(f.converter.direct);
        ASSERT_EQ(f.converter.sel_queries.size(), 1u);
        EXPECT_EQ(f.converter.sel_queries[0].first, L"Data");
        ASSERT_NE(f.converter.get_table_mutator3(L"items"), nullptr);
        EXPECT_EQ(f.converter.get_table_mutator3(L"items")->new_name, L"goods");
        EXPECT_TRUE(f.converter.get_catalogue_names().empty());
        EXPECT_EQ(f.pages.welcome.source->currentIndex(), 1);
    }

    f.port.expect_file(QStringLiteral("missing.rvl"));
    f.port.expect_box(box_kind::error, "' does not exist.");
    click(f.pages.welcome.load_button);
    // A file that is no profile: the reason, and nothing applied.
    test_dir::write(f.dir.file("notes.rvl"), "shopping list\n[Generic settings]\nsrc=notes.csv\n");
    f.port.expect_file(QString::fromStdString(f.dir.file("notes.rvl")));
    f.port.expect_box(box_kind::error, "The profile " + f.dir.file("notes.rvl") +
                                           " cannot be read: line 1 comes before any [section] line, so it is not "
                                           "a profile: shopping list.");
    click(f.pages.welcome.load_button);
    f.port.expect_file(QString());  // cancelled
    click(f.pages.welcome.load_button);
    EXPECT_EQ(f.converter.get_src(), L"items.csv");
    EXPECT_EQ(f.port.requests.back().title.toStdString(), "Select Profile");
}

// A profile without a log runs without one: Load settings empties the log
// field, Save settings keeps it empty.
TEST(ravelin_pages, load_settings_takes_the_profiles_empty_log)
{
    wizard_fixture f;
    f.copy(std::string(RVL_PROFILES) + "/items.csv", "items.csv");
    f.converter.set_logfile(f.dir.file("orders.log"));
    test_dir::write(f.dir.file("job.rvl"), "[Generic settings]\nsrc=items.csv\ndest=out.sql\nlogfile=\n"
                                           "[MS Excel settings]\nconvert from xls=0\ncsv table name=items\n"
                                           "csv delimiter=2\n[MySQL settings]\ndirect mode=0\n");
    f.start();
    f.choose(false, false);
    f.next();
    ASSERT_EQ(f.current(), file_page_id);
    EXPECT_EQ(f.pages.file.log->text().toStdString(), f.dir.file("orders.log"));
    f.back();
    f.back();
    ASSERT_EQ(f.current(), welcome_page_id);
    f.port.expect_file(QString::fromStdString(f.dir.file("job.rvl")));
    click(f.pages.welcome.load_button);
    f.next();
    f.next();
    ASSERT_EQ(f.current(), file_page_id);
    EXPECT_EQ(f.pages.file.log->text().toStdString(), "");
    const auto log_now = [&f] {
        return std::filesystem::exists(f.dir.file("orders.log")) ? test_dir::read(f.dir.file("orders.log")) : "";
    };
    const std::string log_before = log_now();
    f.next();
    f.next();
    f.next();
    ASSERT_TRUE(f.wait_for_finish());
    EXPECT_EQ(f.finish_text().find("The log was written"), std::string::npos) << f.finish_text();
    EXPECT_EQ(log_now(), log_before);
    f.port.expect_file(QString::fromStdString(f.dir.file("again.rvl")));
    f.finish.on_store();
    udb_profile saved;
    ASSERT_TRUE(saved.load(tk_to_unicode(f.dir.file("again.rvl"))));
    EXPECT_EQ(saved.get_value(udb_generic_settings, L"logfile"), L"");
    EXPECT_NE(test_dir::read(f.dir.file("again.rvl")).find("logfile="), std::string::npos);
}

// "Skip empty rows" left unchecked is the profile's: after a session that
// checked it, the saved profile run by quick launch and by MORVANTE writes
// the two empty rows, as the wizard's own run did; so are the character
// set, engine, refinement and dump options the pages showed.
TEST(ravelin_pages, a_saved_profile_keeps_skip_empty_rows_for_both_programs)
{
    test_dir keep;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/headers.xlsx", keep.file("book.xlsx"));
    std::string first;
    {
        wizard_fixture f;
        f.start();
        f.choose(true, false);
        ASSERT_EQ(f.current(), dump_page_id);
        f.pages.dump.form->lf->setChecked(true);
        f.pages.dump.form->ins_comments->setChecked(false);
        f.next();
        f.files(keep.file("book.xlsx").c_str(), keep.file("out.sql").c_str());
        f.next();
        ASSERT_EQ(f.current(), conversion_page_id);
        f.pages.conversion.field_names->setChecked(true);
        f.pages.conversion.skip_empty->setChecked(false);
        f.pages.conversion.refine->setChecked(false);
        for (QComboBox* combo : {f.pages.conversion.charset, f.pages.conversion.engine}) {
            const int found = combo->findText(combo == f.pages.conversion.charset ? QStringLiteral("latin1")
                                                                                   : QStringLiteral("MyISAM"),
                                              Qt::MatchStartsWith);
            ASSERT_GE(found, 0);
            combo->setCurrentIndex(found);
        }
        f.next();
        ASSERT_EQ(f.current(), sheets_page_id);
        click(f.pages.sheets.add_all_button);
        f.next();
        ASSERT_TRUE(f.wait_for_finish());
        first = test_dir::read(keep.file("out.sql"));
        f.port.expect_file(QString::fromStdString(keep.file("job.rvl")));
        f.finish.on_store();
    }
    EXPECT_NE(first.find("(1, 'Nut', 'A1'), (NULL, NULL, NULL), (2, 'Bolt', 'B2'), (NULL, NULL, NULL), (3, "),
              std::string::npos)
        << first;
    // The other settings of the pages, none of them the settings store's.
    EXPECT_NE(first.find("CHARACTER SET latin1"), std::string::npos) << first;
    EXPECT_NE(first.find("ENGINE=MyISAM"), std::string::npos) << first;
    EXPECT_EQ(first.find("\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("# Dumping data"), std::string::npos) << first;

    in_folder again;
    {
        wizard_hooks hooks;
        ravelin_converter checked(converter_form::wizard, hooks);
        checked.skip_empty_rows = true;
    }
    const both_programs dumps = run_both(keep, "job.rvl");
    EXPECT_EQ(dmp_without_date(dumps.quick), dmp_without_date(first));
    EXPECT_EQ(dmp_without_date(dumps.console), dmp_without_date(first));
}

// A CSV profile without "extract field names", "skip empty rows" and
// "refine types" runs as MORVANTE runs it (none of the three given: no
// header row, empty rows written, types refined), whatever the last session
// left: Load settings shows those, and a quick launch writes the dump
// MORVANTE writes.
TEST(ravelin_pages, a_profile_without_the_csv_settings_runs_as_morvante_runs_it_on_every_road)
{
    const std::string profile = "[Generic settings]\nsrc=t.csv\ndest=out.sql\nmode=1\ncharacter set=utf8mb4\n"
                                "[MS Excel settings]\nconvert from xls=0\ncsv table name=t\ncsv delimiter=2\n"
                                "[MySQL settings]\ndirect mode=0\n";
    test_dir keep;
    test_dir::write(keep.file("t.csv"), "id,name\n1,Nut\n,\n2,Bolt\n");
    test_dir::write(keep.file("job.rvl"), profile);
    // The last session ticked what MORVANTE leaves off and the reverse.
    const auto as_last_session_left = [](ravelin_converter& last) {
        last.x_fnames = true;
        last.skip_empty_rows = true;
        last.refine_types = false;
    };
    {
        wizard_fixture f;
        as_last_session_left(f.converter);
        std::filesystem::current_path(keep.path());
        ASSERT_TRUE(f.load_to_conversion(keep.file("job.rvl")));
        f.next();
        ASSERT_EQ(f.current(), delim_page_id);
        EXPECT_EQ(csv_boxes(f), (std::array<bool, 3>{false, false, true}));
        EXPECT_TRUE(f.pages.delim.delimiters[2]->isChecked());
    }
    in_folder again;
    {
        wizard_hooks hooks;
        ravelin_converter last(converter_form::wizard, hooks);
        as_last_session_left(last);
    }
    const both_programs dumps = run_both(keep, "job.rvl");
    EXPECT_NE(dumps.console.find("('id', 'name')"), std::string::npos) << dumps.console;
    EXPECT_NE(dumps.console.find("('1', 'Nut'), ('', ''), ('2', 'Bolt')"), std::string::npos) << dumps.console;
    EXPECT_EQ(dmp_without_date(dumps.quick), dmp_without_date(dumps.console));
}

// A workbook profile without "convert from xls", "extract field names",
// "skip empty rows", "refine types" and "only definitions" is a workbook's,
// converted as MORVANTE converts it, whatever the last session left (a CSV
// file, "Do not migrate the data"): the pages show those, and a quick launch
// writes the rows MORVANTE writes.
TEST(ravelin_pages, a_workbook_profile_without_its_settings_runs_as_morvante_runs_it)
{
    const std::string profile = "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\ncharacter set=utf8mb4\n"
                                "[MySQL settings]\ndirect mode=0\n[Selected Tables]\nData\n";
    test_dir keep;
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/headers.xlsx", keep.file("book.xlsx"));
    test_dir::write(keep.file("job.rvl"), profile);
    const auto as_last_session_left = [](ravelin_converter& last) {
        last.from_xls = false;
        last.x_fnames = true;
        last.skip_empty_rows = true;
        last.refine_types = false;
        last.tab_def = true;
    };
    {
        wizard_fixture f;
        as_last_session_left(f.converter);
        std::filesystem::current_path(keep.path());
        f.start();
        f.port.expect_file(QString::fromStdString(keep.file("job.rvl")));
        click(f.pages.welcome.load_button);
        EXPECT_EQ(f.pages.welcome.source->currentIndex(), 0);
        f.next();
        f.next();
        f.next();
        ASSERT_EQ(f.current(), conversion_page_id);
        const conversion_settings& page = f.pages.conversion;
        EXPECT_EQ((std::array<bool, 4>{page.field_names->isChecked(), page.skip_empty->isChecked(),
                                       page.refine->isChecked(), page.structure_only->isChecked()}),
                  (std::array<bool, 4>{false, false, true, false}));
    }
    in_folder again;
    {
        wizard_hooks hooks;
        ravelin_converter last(converter_form::wizard, hooks);
        as_last_session_left(last);
    }
    const both_programs dumps = run_both(keep, "job.rvl");
    EXPECT_NE(dumps.console.find("INSERT INTO `Data`"), std::string::npos) << dumps.console;
    EXPECT_EQ(dmp_without_date(dumps.quick), dmp_without_date(dumps.console));
}

// A server profile without "user" and "port" loaded over a session that
// typed both: the login page shows neither (MORVANTE logs in with the
// option group's, which the page cannot show) and asks for the user, so no
// account or port of the last session is taken for the profile's.
TEST(ravelin_pages, a_profile_without_user_or_port_shows_neither_of_the_last_session)
{
    test_dir keep;
    test_dir::write(keep.file("job.rvl"), "[Generic settings]\nsrc=t.csv\ndest=shop\n"
                                          "[MS Excel settings]\nconvert from xls=0\ncsv delimiter=2\n"
                                          "[MySQL settings]\ndirect mode=1\nhost=db.example\nuser=\nport=\n");
    wizard_fixture f;
    f.converter.store_mysql_settings("other.example", "me", "my password", "3307");
    f.start();
    f.port.expect_file(QString::fromStdString(keep.file("job.rvl")));
    click(f.pages.welcome.load_button);
    f.next();
    ASSERT_EQ(f.current(), settings_page_id);
    const settings_page& page = f.pages.settings;
    EXPECT_TRUE(page.remote->isChecked());
    EXPECT_EQ(page.host->text().toStdString(), "db.example");
    EXPECT_EQ(page.user->text().toStdString(), "");
    EXPECT_EQ(page.password->text().toStdString(), "");
    EXPECT_EQ(page.port->text().toStdString(), "");
    f.port.expect_box(box_kind::message, "You should enter the MySQL user name");
    f.next();
    EXPECT_EQ(f.current(), settings_page_id);
}

// The character set a session never chose is not kept as chosen: utf8, the
// engine's word for it before a server or dump tells utf8mb4, would run the
// next conversions in utf8mb3, which holds no emoji. A session left on its
// first page keeps none in the settings store, and a quick launch that
// ended before its dump was begun saves a profile without one; MORVANTE and
// a quick launch of either profile then write utf8mb4, as after a first
// start.
TEST(ravelin_pages, a_character_set_never_chosen_is_kept_by_neither_the_settings_nor_a_profile)
{
    in_folder session;
    ASSERT_EQ(cancel_on_the_first_page(), 255);
    test_dir keep;
    test_dir::write(keep.file("job.rvl"), "[Generic settings]\nsrc=smile.csv\ndest=out.sql\nmode=1\n"
                                          "[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                          "csv table name=t\ncsv delimiter=2\n[MySQL settings]\ndirect mode=0\n");
    // No source yet: the run ends before the dump is begun.
    EXPECT_EQ(quick_launch_saving(keep.file("job.rvl"), "Cannot open the CSV file 'smile.csv'", keep.file("saved.rvl")),
              255);
    const std::string saved = test_dir::read(keep.file("saved.rvl"));
    EXPECT_NE(saved.find("src=smile.csv"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("character set="), std::string::npos) << saved;

    test_dir::write(keep.file("smile.csv"), "id,name\n1,smile \xF0\x9F\x98\x80\n");
    std::filesystem::copy(session.home.path(), keep.file("config"), std::filesystem::copy_options::recursive);
    for (const char* profile : {"job.rvl", "saved.rvl"}) {
        SCOPED_TRACE(profile);
        const both_programs dumps = run_both(keep, profile);
        EXPECT_NE(dumps.console.find("CHARACTER SET utf8mb4"), std::string::npos) << dumps.console;
        EXPECT_NE(dumps.console.find("'smile \xF0\x9F\x98\x80'"), std::string::npos) << dumps.console;
        EXPECT_EQ(dmp_without_date(dumps.quick), dmp_without_date(dumps.console));
    }
}
