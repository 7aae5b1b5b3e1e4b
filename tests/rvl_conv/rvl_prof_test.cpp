// The converter's settings in a profile file: every key of every section
// written and read back byte for byte, the "Type Mappings" grammar, and
// profiles as users' files come (LF or CR LF, a section twice, bare worksheet
// names, queries with equal signs, lines out of place, no file at all).
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_conv/rvl_prof.hpp"
#include "rvl_fake.hpp"

#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_prof.hpp"
#include "config_home.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#ifndef RVL_PROFILES
#error RVL_PROFILES must name the folder of the profile fixtures
#endif

namespace {

// Joins a fixture's name to the folder the build gives in RVL_PROFILES and returns it as the wide
// path that load_profile takes; the LF, CR LF and misplaced-line fixtures are read this way.
std::wstring fixture(const char* name) { return (std::filesystem::path(RVL_PROFILES) / name).wstring(); }

struct Profile : ::testing::Test {
    config_home home;
    tk_logger logger{nullptr, false, 3, false};
    recording_hooks hooks;
    recording_handler errors;
    // Held in an optional so a test can destroy the converter and build another in place. It is
    // declared after hooks, so it is built after them and destroyed before them.
    std::optional<ravelin_converter> conv{std::in_place, converter_form::console, hooks};
    test_dir dir;

    // A converter as a new start of the program builds it (one at a time).
    void renew()
    {
        // Destroys the old converter before the new one is built, so no two converters are alive
        // at the same time.
        conv.reset();
        conv.emplace(converter_form::console, hooks);
    }

    // Gives a wide path in the test folder for the converter's calls. dir.file gives the same path
    // as a narrow string, which the expected file text is built from.
    std::wstring file(const char* name) const { return (dir.path() / name).wstring(); }

    // Every setting a profile holds, none of them at its default.
    void set_everything()
    {
        // The accented letter must reach the file as its two UTF-8 bytes (C3 A9 in the expected
        // text).
        conv->set_src(L"/data/caf\u00e9.xls");
        conv->set_dest(L"sales");
        conv->set_logfile(dir.file("run.log"));
        conv->skip_indexes = true;
        conv->tab_def = true;
        conv->set_mode(2);
        conv->mode_chosen = true;
        conv->engine.set_char_set(L"latin1");
        conv->engine.set_tab_type(L"MyISAM");
        conv->x_fnames = false;
        conv->refine_types = false;
        conv->skip_empty_rows = true;
        conv->from_xls = false;
        conv->tab_name = L"people";
        conv->n_comma = 2;
        conv->direct = false;
        // A password with a space and an equal sign shows that a value is read from the first '='
        // of its line to the end.
        conv->store_mysql_settings("db.example", "me", "p w=d", "3307");
        conv->dump_opts.n_line_break = 1;
        conv->dump_opts.b_new_ver = false;
        conv->dump_opts.b_lock_write = false;
        conv->dump_opts.b_ins_comments = false;
        conv->dump_opts.b_ins_db = true;
        conv->dump_opts.b_ins_tables = false;
        // A worksheet with an empty query is written as its bare name ("Sheet1") and not as
        // "Sheet1=".
        conv->sel_queries = {{L"Sheet1", L""}, {L"q2", L"SELECT 2"}};
        conv->available_queries = {{L"q1", L"SELECT * FROM [Sheet1$] WHERE a=1"}};
        conv->selected_views = {{L"v1", L"SELECT 3"}};
        conv->get_properties()[L"collation"] = L"utf8_bin";
        // Creates the change for table "people" with the new name "persons"; the fields added
        // below hang on it.
        sql_table_mutator* people = conv->get_table_mutator2(L"people", L"persons");
        sql_field_type id;
        id.type = L"INT";
        id.default_value = L"0";
        // Only type and default are set, yet the file shows "length: 4" for this INT column, so
        // the length comes from the type when the profile is stored.
        people->update_field(L"id", L"person_id", id);
        sql_field_type price;
        price.type = L"DECIMAL";
        price.precision = 10;
        price.scale = 2;
        price.character_set = L"ascii";
        people->update_field(L"price", L"price", price);
        sql_field_type note;
        // A field left at its default type, marked deleted: it is written with empty type, default
        // and character set and zeros for length, scale and precision.
        people->update_field(L"note", L"note", note)->status = udb_mutators::deleted;
        people->get_properties()[L"engine"] = L"MyISAM";
        // A table change with an empty new name and no fields is still written, ending the file
        // with a bare "fields:" line.
        conv->get_table_mutator2(L"plain", L"");
    }
};

} // namespace

TEST_F(Profile, EveryKeyIsWrittenAndReadBackByteForByte)
{
    set_everything();
    ASSERT_TRUE(conv->store_profile(file("a.rvl")));
    const std::string stored = test_dir::read(dir.file("a.rvl"));
    // Sections come in name order, each ended by a blank line except the last. Fields come in name
    // order too (id, note, price), not in the order they were added. Note that a field's "name:"
    // has no space after the colon while a table's has one.
    const std::string expected = "[Available Queries]\r\n"
                                 "q1=SELECT * FROM [Sheet1$] WHERE a=1\r\n\r\n"
                                 "[Generic settings]\r\n"
                                 "src=/data/caf\xC3\xA9.xls\r\n"
                                 "dest=sales\r\n"
                                 "logfile=" + dir.file("run.log") + "\r\n"
                                 "skip indexes=1\r\n"
                                 "only definitions=1\r\n"
                                 "mode=2\r\n"
                                 "character set=latin1\r\n"
                                 "storage engine=MyISAM\r\n\r\n"
                                 "[MS Excel settings]\r\n"
                                 "extract field names=0\r\n"
                                 "refine types=0\r\n"
                                 "skip empty rows=1\r\n"
                                 "convert from xls=0\r\n"
                                 "csv table name=people\r\n"
                                 "csv delimiter=2\r\n\r\n"
                                 "[MySQL settings]\r\n"
                                 "host=db.example\r\n"
                                 "user=me\r\n"
                                 "password=p w=d\r\n"
                                 "port=3307\r\n"
                                 "dump line break=1\r\n"
                                 "dump new version=0\r\n"
                                 "dump add lock to insert=0\r\n"
                                 "dump insert comments=0\r\n"
                                 "dump create database=1\r\n"
                                 "dump create table=0\r\n"
                                 "direct mode=0\r\n\r\n"
                                 "[Selected Tables]\r\n"
                                 "Sheet1\r\n"
                                 "q2=SELECT 2\r\n\r\n"
                                 "[Selected Views]\r\n"
                                 "v1=SELECT 3\r\n\r\n"
                                 "[Type Mappings]\r\n"
                                 "database:\r\n"
                                 "  collation: utf8_bin\r\n"
                                 "tables:\r\n"
                                 "  - name: people\r\n"
                                 "    new_name: persons\r\n"
                                 "    fields:\r\n"
                                 "      - name:id\r\n"
                                 "        new_name: person_id\r\n"
                                 "        status: changed\r\n"
                                 "        type: INT\r\n"
                                 "        default_value: 0\r\n"
                                 "        character_set: \r\n"
                                 "        length: 4\r\n"
                                 "        scale: 0\r\n"
                                 "        precision: 0\r\n"
                                 "      - name:note\r\n"
                                 "        new_name: note\r\n"
                                 "        status: deleted\r\n"
                                 "        type: \r\n"
                                 "        default_value: \r\n"
                                 "        character_set: \r\n"
                                 "        length: 0\r\n"
                                 "        scale: 0\r\n"
                                 "        precision: 0\r\n"
                                 "      - name:price\r\n"
                                 "        new_name: price\r\n"
                                 "        status: changed\r\n"
                                 "        type: DECIMAL\r\n"
                                 "        default_value: \r\n"
                                 "        character_set: ascii\r\n"
                                 "        length: 0\r\n"
                                 "        scale: 2\r\n"
                                 "        precision: 10\r\n"
                                 "    properties:\r\n"
                                 "        engine: MyISAM\r\n"
                                 "  - name: plain\r\n"
                                 "    new_name: \r\n"
                                 "    fields:\r\n";
    EXPECT_EQ(stored, expected);

    // A fresh converter, so nothing the first store used can leak into the second.
    renew();
    ASSERT_TRUE(conv->load_profile(file("a.rvl")));
    ASSERT_TRUE(conv->store_profile(file("b.rvl")));
    // Loading and storing again must give the same bytes, so every key written is also read.
    EXPECT_EQ(test_dir::read(dir.file("b.rvl")), stored);
}

namespace {

using query_list = std::vector<std::pair<std::wstring, std::wstring>>;

// A setting of the wizard's pages: the page and what it shows, the profile
// key that keeps it, and the setting given one of two values (neither of
// them a default) and read back as text.
struct page_setting {
    // The wizard page and what it shows, used only to label a failing check.
    const char* shown;
    // Section and key are looked up in the saved file by an independent reader. A null key marks a
    // setting kept as a list or as type mappings, which is checked only through get.
    const wchar_t* section;
    const wchar_t* key;
    // first selects the value that is saved; the other call gives the value a load must overwrite.
    std::function<void(ravelin_converter&, bool first, const test_dir&)> set;
    std::function<std::wstring(const ravelin_converter&)> get;
};

// Flags are compared as the "1" or "0" the profile writes.
std::wstring flag_text(bool on) { return on ? L"1" : L"0"; }

// Turns a name and query list into "name=value;" pairs. For example, {{Sheet1, ""}, {q1, SELECT
// 1}} becomes "Sheet1=;q1=SELECT 1;", so order and empty queries both count.
std::wstring pairs_text(const query_list& pairs)
{
    std::wstring text;
    for (const auto& [name, value] : pairs)
        text += name + L"=" + value + L";";
    return text;
}

// Several setters invert first (for example, from_xls = !first saves false) so that the saved
// value is the one that differs from the converter's default.
const page_setting page_settings[] = {
    {"Welcome: Source", profile_excel_settings, L"convert from xls",
     [](ravelin_converter& c, bool first, const test_dir&) { c.from_xls = !first; },
     [](const ravelin_converter& c) { return flag_text(c.from_xls); }},
    {"Welcome: Destination", profile_mysql_settings, L"direct mode",
     [](ravelin_converter& c, bool first, const test_dir&) { c.direct = !first; },
     [](const ravelin_converter& c) { return flag_text(c.direct); }},
    {"Dump: MySQL version", profile_mysql_settings, L"dump new version",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.b_new_ver = !first; },
     [](const ravelin_converter& c) { return flag_text(c.dump_opts.b_new_ver); }},
    {"Dump: Line break", profile_mysql_settings, L"dump line break",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.n_line_break = first ? 1 : 0; },
     [](const ravelin_converter& c) { return std::to_wstring(c.dump_opts.n_line_break); }},
    {"Dump: Add LOCK TABLES", profile_mysql_settings, L"dump add lock to insert",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.b_lock_write = !first; },
     [](const ravelin_converter& c) { return flag_text(c.dump_opts.b_lock_write); }},
    {"Dump: Add CREATE DATABASE", profile_mysql_settings, L"dump create database",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.b_ins_db = first; },
     [](const ravelin_converter& c) { return flag_text(c.dump_opts.b_ins_db); }},
    {"Dump: Add CREATE TABLE", profile_mysql_settings, L"dump create table",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.b_ins_tables = !first; },
     [](const ravelin_converter& c) { return flag_text(c.dump_opts.b_ins_tables); }},
    {"Dump: Add comments", profile_mysql_settings, L"dump insert comments",
     [](ravelin_converter& c, bool first, const test_dir&) { c.dump_opts.b_ins_comments = !first; },
     [](const ravelin_converter& c) { return flag_text(c.dump_opts.b_ins_comments); }},
    {"Server: Local or Remote, Host", profile_mysql_settings, L"host",
     [](ravelin_converter& c, bool first, const test_dir&) { c.host = first ? "db.example" : "other.example"; },
     [](const ravelin_converter& c) { return tk_to_unicode(c.host); }},
    {"Server: Port", profile_mysql_settings, L"port",
     [](ravelin_converter& c, bool first, const test_dir&) { c.port = first ? "3307" : "3308"; },
     [](const ravelin_converter& c) { return tk_to_unicode(c.port); }},
    {"Server: User name", profile_mysql_settings, L"user",
     [](ravelin_converter& c, bool first, const test_dir&) { c.user = first ? "me" : "you"; },
     [](const ravelin_converter& c) { return tk_to_unicode(c.user); }},
    {"Server: User password", profile_mysql_settings, L"password",
     [](ravelin_converter& c, bool first, const test_dir&) { c.pswd = first ? "p w=d" : "other"; },
     [](const ravelin_converter& c) { return tk_to_unicode(c.pswd); }},
    {"File: source file", udb_generic_settings, L"src",
     [](ravelin_converter& c, bool first, const test_dir&) { c.set_src(first ? L"caf\u00e9.csv" : L"b.csv"); },
     [](const ravelin_converter& c) { return c.get_src(); }},
    {"File: database or dump file", udb_generic_settings, L"dest",
     [](ravelin_converter& c, bool first, const test_dir&) { c.set_dest(first ? L"sales" : L"other"); },
     [](const ravelin_converter& c) { return c.get_dest(); }},
    {"File: log file", udb_generic_settings, L"logfile",
     [](ravelin_converter& c, bool first, const test_dir& dir) { c.set_logfile(dir.file(first ? "a.log" : "b.log")); },
     [](const ravelin_converter& c) { return tk_to_unicode(c.get_logfile()); }},
    {"Settings: MySQL character set", udb_generic_settings, L"character set",
     [](ravelin_converter& c, bool first, const test_dir&) { c.engine.set_char_set(first ? L"latin1" : L"ascii"); },
     [](const ravelin_converter& c) { return c.engine.get_char_set(); }},
    {"Settings: MySQL engine type", udb_generic_settings, L"storage engine",
     [](ravelin_converter& c, bool first, const test_dir&) { c.engine.set_tab_type(first ? L"MyISAM" : L"Aria"); },
     [](const ravelin_converter& c) { return c.engine.get_tab_type(); }},
    {"Settings, Delimiter: Extract field names", profile_excel_settings, L"extract field names",
     [](ravelin_converter& c, bool first, const test_dir&) { c.x_fnames = first; },
     [](const ravelin_converter& c) { return flag_text(c.x_fnames); }},
    {"Settings: Skip empty rows", profile_excel_settings, L"skip empty rows",
     [](ravelin_converter& c, bool first, const test_dir&) { c.skip_empty_rows = first; },
     [](const ravelin_converter& c) { return flag_text(c.skip_empty_rows); }},
    {"Settings, Delimiter: Refine type conversion", profile_excel_settings, L"refine types",
     [](ravelin_converter& c, bool first, const test_dir&) { c.refine_types = !first; },
     [](const ravelin_converter& c) { return flag_text(c.refine_types); }},
    {"Settings: Do not migrate the data", udb_generic_settings, L"only definitions",
     [](ravelin_converter& c, bool first, const test_dir&) { c.tab_def = first; },
     [](const ravelin_converter& c) { return flag_text(c.tab_def); }},
    {"Settings (CSV): MySQL table name", profile_excel_settings, profile_csv_table,
     [](ravelin_converter& c, bool first, const test_dir&) { c.tab_name = first ? L"people" : L"huge"; },
     [](const ravelin_converter& c) { return c.tab_name; }},
    {"Delimiter (CSV): the delimiter", profile_excel_settings, profile_csv_delimiter,
     [](ravelin_converter& c, bool first, const test_dir&) { c.n_comma = first ? 2 : 0; },
     [](const ravelin_converter& c) { return std::to_wstring(c.n_comma); }},
    {"Worksheets: selected worksheets and queries", udb_selected_tables, nullptr,
     [](ravelin_converter& c, bool first, const test_dir&) {
         // The list is cleared first because loading appends to it. The second pass leaves it
         // empty, so after a load it holds exactly the saved entries.
         c.sel_queries.clear();
         if (first)
             c.sel_queries = {{L"Sheet1", L""}, {L"q1", L"SELECT 1"}};
     },
     [](const ravelin_converter& c) { return pairs_text(c.sel_queries); }},
    {"Worksheets: queries (Add query)", udb_available_queries, nullptr,
     [](ravelin_converter& c, bool first, const test_dir&) {
         c.available_queries.clear();
         if (first)
             c.available_queries = {{L"q1", L"SELECT 1"}};
     },
     [](const ravelin_converter& c) { return pairs_text(c.available_queries); }},
    {"Worksheets: Edit Table; Delimiter: Customize types", profile_type_mappings, nullptr,
     [](ravelin_converter& c, bool first, const test_dir&) {
         // Clears all table changes so only this one exists. The second pass's "huge" change must
         // be gone after a load, because loading replaces the changes.
         c.clear();
         sql_field_type type;
         type.type = L"INT";
         c.get_table_mutator2(first ? L"people" : L"huge", first ? L"persons" : L"")
             ->update_field(L"id", first ? L"person_id" : L"id", type);
     },
     [](const ravelin_converter& c) {
         // Encodes each change as "table>new:column>new;" so that table names, column names and
         // both new names all count.
         std::wstring text;
         for (const auto& [table, change] : c.get_tables())
             for (const auto& [column, field] : change->get_fields())
                 text += table + L">" + change->new_name + L":" + column + L">" + field->new_name + L";";
         return text;
     }},
    {"Destination conflict dialogs: the mode", udb_generic_settings, L"mode",
     [](ravelin_converter& c, bool first, const test_dir&) {
         c.set_mode(first ? 2 : 3);
         // Marks the mode as chosen; a mode that was not chosen is not written to the profile, as
         // the mode test shows.
         c.mode_chosen = true;
     },
     [](const ravelin_converter& c) { return std::to_wstring(c.get_mode()); }},
};

} // namespace

// Every setting the wizard's pages show is kept by a saved profile under its
// key, and a profile loaded where each setting holds another value gives
// each back, in the wizard and in the console: a saved job is the same job
// whichever program runs it, whatever the settings store holds.
TEST_F(Profile, EverySettingThePagesShowComesBackFromItsKey)
{
    // Both forms build the converter and run the same round trip, so a form-specific load or store
    // path shows up under its own trace.
    for (const converter_form form : {converter_form::wizard, converter_form::console}) {
        SCOPED_TRACE(form == converter_form::wizard ? "wizard" : "console");
        // Starts this form's pass on a converter with no settings left from the previous form.
        conv.reset();
        conv.emplace(form, hooks);
        for (const page_setting& s : page_settings)
            s.set(*conv, true, dir);
        // The values actually held after setting, not the ones passed in, are what the load must
        // give back.
        std::vector<std::wstring> saved;
        for (const page_setting& s : page_settings)
            saved.push_back(s.get(*conv));
        ASSERT_TRUE(conv->store_profile(file("job.rvl")));
        conv.reset();
        // A second converter, set to the other value for every setting, so any setting the load
        // leaves alone is caught as a mismatch.
        conv.emplace(form, hooks);
        for (const page_setting& s : page_settings)
            s.set(*conv, false, dir);
        ASSERT_TRUE(conv->load_profile(file("job.rvl")));
        // Reads the saved file with the general profile reader to check that each value sits under
        // its own section and key, apart from the converter's loader.
        udb_profile profile;
        ASSERT_TRUE(profile.load(file("job.rvl")));
        for (size_t i = 0; i < std::size(page_settings); ++i) {
            const page_setting& s = page_settings[i];
            SCOPED_TRACE(s.shown);
            EXPECT_EQ(s.get(*conv), saved[i]);
            // List and mapping settings have no single key and were already compared through get.
            if (s.key != nullptr) {
                EXPECT_EQ(profile.get_value(s.section, s.key), saved[i]);
            }
        }
    }
}

// A profile saved before "skip empty rows" was kept leaves the console's
// setting as its options gave it (--skip_empty or none); the wizard takes
// the console's default, never what its last session left.
TEST_F(Profile, AnOlderProfileSkipsEmptyRowsAsTheConsoleDoes)
{
    // A profile with no settings section for spreadsheets, and so no "skip empty rows" key.
    test_dir::write(dir.file("old.rvl"), "[Generic settings]\r\nsrc=a.csv\r\n");
    // The console keeps whatever value it held before the load, true or false.
    for (const bool skip : {false, true}) {
        conv->skip_empty_rows = skip;
        ASSERT_TRUE(conv->load_profile(file("old.rvl")));
        EXPECT_EQ(conv->skip_empty_rows, skip);
    }
    conv.reset();
    // A wizard converter set to true before the load must come out false.
    conv.emplace(converter_form::wizard, hooks);
    conv->skip_empty_rows = true;
    ASSERT_TRUE(conv->load_profile(file("old.rvl")));
    EXPECT_FALSE(conv->skip_empty_rows);
}

// The table and delimiter of a CSV profile are its own, never those of
// whatever ran last; a profile from before they were kept names its table
// after its CSV file; a workbook's profile leaves both alone.
TEST_F(Profile, CsvTableNameAndDelimiterComeFromTheProfile)
{
    struct csv_case {
        const char* name;
        const char* excel_settings;
        const wchar_t* table;
        int32_t delimiter;
    };
    // In the older profile the table is named after the source file: the extension is dropped and
    // the hyphen in "sales-2024.csv" becomes an underscore. A delimiter of 7 ends as 0, the value
    // set before the load, so it is not taken.
    const csv_case cases[] = {
        {"saved with both", "convert from xls=0\ncsv table name=people\ncsv delimiter=2\n", L"people", 2},
        {"older profile", "convert from xls=0\n", L"sales_2024", 0},
        {"delimiter out of range", "convert from xls=0\ncsv table name=t\ncsv delimiter=7\n", L"t", 0},
        {"workbook", "convert from xls=1\ncsv table name=people\n", L"huge", 0},
    };
    for (const csv_case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        // Values the profile must replace. In the workbook case they must survive unchanged.
        conv->tab_name = L"huge";
        conv->n_comma = 0;
        // This file uses LF line ends and no blank lines between its sections.
        test_dir::write(dir.file("c.rvl"), std::string("[Generic settings]\nsrc=/data/sales-2024.csv\n"
                                                       "[MS Excel settings]\n") + c.excel_settings);
        ASSERT_TRUE(conv->load_profile(file("c.rvl")));
        EXPECT_EQ(conv->tab_name, c.table);
        EXPECT_EQ(conv->n_comma, c.delimiter);
    }
}

TEST_F(Profile, ValuesWithLineBreaksAndEqualSignsComeBack)
{
    // A worksheet name with '=' and a query spanning CR LF and LF line breaks. Both must come back
    // exactly, so neither is split at the '=' or at a line end.
    conv->sel_queries = {{L"a=b", L""}, {L"q", L"SELECT *\r\nFROM [s$]\nWHERE x=1"}};
    sql_field_type type;
    type.type = L"VARCHAR";
    type.length = 10;
    type.default_value = L"x=1";
    // The table name, column name, new names and default all hold '=', and the new table name
    // holds a line break.
    conv->get_table_mutator2(L"t=1", L"new\nname")->update_field(L"c=d", L"e=f", type);
    ASSERT_TRUE(conv->store_profile(file("a.rvl")));
    const std::string stored = test_dir::read(dir.file("a.rvl"));
    // Cleared because loading appends to the list and would otherwise double it.
    conv->sel_queries.clear();
    ASSERT_TRUE(conv->load_profile(file("a.rvl")));
    const std::vector<std::pair<std::wstring, std::wstring>> selected = {{L"a=b", L""},
                                                                         {L"q", L"SELECT *\r\nFROM [s$]\nWHERE x=1"}};
    EXPECT_EQ(conv->sel_queries, selected);
    // Looks up an existing change; it gives null when there is none, as the reload test shows.
    sql_table_mutator* table = conv->get_table_mutator3(L"t=1");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->new_name, L"new\nname");
    auto* field = static_cast<sql_field_mutator*>(table->find_mutator(L"c=d"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->new_name, L"e=f");
    EXPECT_EQ(field->type.default_value, L"x=1");
    ASSERT_TRUE(conv->store_profile(file("b.rvl")));
    // The converter now holds what it loaded on top of what it stored, and storing again must
    // still give the first bytes.
    EXPECT_EQ(test_dir::read(dir.file("b.rvl")), stored);
}

TEST_F(Profile, UsersFilesWithLfOrCrLfLoadAlike)
{
    for (const char* name : {"job_lf.rvl", "job_crlf.rvl"}) {
        SCOPED_TRACE(name);
        renew();
        // Each value set before the load is one the fixture must overwrite, so a key that fails to
        // load is caught.
        conv->from_xls = true;  // the profile's "convert from xls=0" replaces it
        conv->store_mysql_settings("old.host", "old user", "old pw", "");
        ASSERT_TRUE(conv->load_profile(fixture(name)));
        EXPECT_EQ(conv->get_src(), L"/data/people.csv");
        EXPECT_EQ(conv->get_dest(), L"sales");  // the first of two, the second in the section given again
        EXPECT_TRUE(conv->tab_def);             // "yes" is yes for "only definitions"...
        EXPECT_TRUE(conv->x_fnames);            // ...and for every other flag
        EXPECT_FALSE(conv->refine_types);
        EXPECT_FALSE(conv->from_xls);
        EXPECT_FALSE(conv->direct);
        EXPECT_FALSE(conv->skip_indexes);
        EXPECT_EQ(conv->get_mode(), 3);
        EXPECT_EQ(conv->engine.get_char_set(), L"latin1");
        EXPECT_EQ(conv->engine.get_tab_type(), L"MyISAM");  // only in the section given again
        // The user, port and other keys that are given replace what was set before the load. The
        // fixture gives no value for host or password here, and they come out empty rather than
        // keeping the earlier ones.
        EXPECT_EQ(conv->host, "");  // host and password always come from the profile
        EXPECT_EQ(conv->pswd, "");
        EXPECT_EQ(conv->user, "me");
        EXPECT_EQ(conv->port, "3307");
        EXPECT_EQ(conv->dump_opts.n_line_break, 1u);
        EXPECT_TRUE(conv->dump_opts.b_ins_db);
        EXPECT_TRUE(conv->dump_opts.b_new_ver);  // missing: kept
        const std::wstring query = L"SELECT * FROM [Sheet 1$] WHERE a=1 AND b='x=y'";
        EXPECT_EQ(conv->sel_queries,
                  (std::vector<std::pair<std::wstring, std::wstring>>{{L"Sheet 1", L""}, {L"q1", query}}));
        EXPECT_EQ(conv->available_queries, (std::vector<std::pair<std::wstring, std::wstring>>{{L"q1", query}}));
        EXPECT_EQ(conv->get_properties().at(L"collation"), L"utf8_bin");
        sql_table_mutator* people = conv->get_table_mutator3(L"people");
        ASSERT_NE(people, nullptr);
        EXPECT_EQ(people->new_name, L"persons");
        EXPECT_EQ(people->stored_properties().at(L"engine"), L"MyISAM");
        ASSERT_EQ(people->get_fields().size(), 2u);
        const sql_field_mutator& id = *people->get_fields().at(L"id");
        EXPECT_EQ(id.new_name, L"person_id");
        EXPECT_EQ(id.type.type, L"INT");
        EXPECT_EQ(id.type.default_value, L"0");
        // The variant type is not in the file; it follows from the INT type.
        EXPECT_EQ(id.vartype, VT_I4);
        EXPECT_EQ(id.status, udb_mutators::changed);
        const sql_field_mutator& note = *people->get_fields().at(L"note");
        EXPECT_EQ(note.new_name, L"note");  // no new name: the column's own
        EXPECT_EQ(note.status, udb_mutators::deleted);
    }
}

TEST_F(Profile, LoadingAgainAppendsTheListsAndReplacesTheChanges)
{
    // The fixture holds two selected entries, so a second load yields four.
    ASSERT_TRUE(conv->load_profile(fixture("job_lf.rvl")));
    // A change added between the loads must be gone after the second load.
    conv->get_table_mutator2(L"extra", L"x");
    ASSERT_TRUE(conv->load_profile(fixture("job_lf.rvl")));
    EXPECT_EQ(conv->sel_queries.size(), 4u);
    EXPECT_EQ(conv->get_table_mutator3(L"extra"), nullptr);
    EXPECT_NE(conv->get_table_mutator3(L"people"), nullptr);
}

// Only the four modes are taken; an empty value keeps the mode, and any
// other refuses the profile, which changes nothing. A profile without a mode
// chose none: stored again, it holds none, whatever was loaded before.
TEST_F(Profile, OnlyTheFourModesAreTaken)
{
    const struct {
        const char* value;
        int32_t mode;  // -1: refused
    } cases[] = {{"0", 0}, {"3", 3}, {"12", -1}, {"7", -1}, {"x", -1}, {"-", -1}, {"", 1}};
    for (const auto& c : cases) {
        // Each case starts from mode 1, so a refused profile that still changed the mode would be
        // caught.
        conv->set_mode(1);
        test_dir::write(dir.file("m.rvl"), std::string("[Generic settings]\r\nmode=") + c.value + "\r\n");
        if (c.mode < 0) {
            EXPECT_THROW(conv->load_profile(file("m.rvl")), tk_exception) << c.value;
            EXPECT_EQ(conv->get_mode(), 1) << c.value;
            continue;
        }
        // Set before the load so the check below proves that an empty value clears it.
        conv->mode_chosen = true;
        ASSERT_TRUE(conv->load_profile(file("m.rvl")));
        EXPECT_EQ(conv->get_mode(), c.mode) << c.value;
        EXPECT_EQ(conv->mode_chosen, *c.value != '\0') << c.value;
        ASSERT_TRUE(conv->store_profile(file("out.rvl")));
        const std::string stored = test_dir::read(dir.file("out.rvl"));
        // The leading "\n" keeps "direct mode=0" from matching. The trailing "\r" requires the
        // exact value, for example "mode=0\r\n" and not "mode=03".
        EXPECT_EQ(stored.find("\nmode=" + std::string(c.value) + "\r") != std::string::npos, *c.value != '\0')
            << stored;
        // With an empty value, no mode line may be written at all.
        EXPECT_EQ(stored.find("\nmode=") != std::string::npos, *c.value != '\0') << stored;
    }
}

TEST_F(Profile, TypeMappingsGrammar)
{
    const struct {
        const char* lines;
        bool loads;
        // Status is written as its number: changed is 1 and deleted is 2, as the expected file
        // text above labels them.
        const char* tables;  // each table change as "source>new:column>new/status;..."
                             // (a refused profile changes none)
    } cases[] = {
        {"", true, ""},
        {"database:\r\n  a: b\r\n", true, ""},
        {"something else\r\ntables:\r\n  - name: t\r\n", true, ""},  // skipped whole
        {"tables:\r\n  - name: t\r\n", true, "t>:"},
        {"tables:\r\n  - name:  t  \r\n    new_name:  n  \r\n    fields:\r\n      - name:c\r\n"
         "        status: deleted\r\n",
         true, "t>n:c>c/2;"},
        {"tables:\r\n  - name: t\r\n    fields:\r\n      - name:c\r\n        type: INT\r\n      - name:d\r\n"
         "        new_name: e\r\n        status: other\r\n",
         true, "t>:c>c/1;d>e/1;"},
        {"tables:\r\n  - name: t\r\n      - name:c\r\n", false, "before>b:"},  // a column before "fields:"
        {"tables:\r\n  - name: t\r\n    fields:\r\n        type: INT\r\n", false,
         "before>b:"},  // a key before its column
        {"tables:\r\n  - name: t\r\n    fields:\r\n      - name:c\r\n        size: 3\r\n", false, "before>b:"},
        {"tables:\r\n  - name: t\r\n    fields:\r\n    new_name: n\r\n", false, "before>b:"},
        {"tables:\r\n  - name: t\r\n    properties:\r\n    fields:\r\n", false, "before>b:"},
        {"tables:\r\n  - name: t\r\n    properties:\r\n        a: b: c\r\n        engine: x\r\n", true, "t>:"},
    };
    for (const auto& c : cases) {
        test_dir::write(dir.file("t.rvl"), std::string("[Type Mappings]\r\n") + c.lines);
        // Clears all changes and adds "before", so a refused profile leaves exactly "before>b:"
        // and a loaded one replaces it.
        conv->clear();
        conv->get_table_mutator2(L"before", L"b");
        bool loaded = false;
        try {
            loaded = conv->load_profile(file("t.rvl"));
        } catch (const tk_exception& e) {
            // Level 1 and the profile's path are expected in every refusal, whatever line caused
            // it.
            EXPECT_EQ(e.get_level(), 1);
            EXPECT_NE(std::string(e.what()).find("Profile " + dir.file("t.rvl") + " cannot be used"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(loaded, c.loads) << c.lines;
        std::string tables;
        // Builds the same "source>new:column>new/status;" text the cases give, for a direct
        // comparison.
        for (const auto& [name, table] : conv->get_tables()) {
            tables += tk_to_utf8(name) + ">" + tk_to_utf8(table->new_name) + ":";
            for (const auto& [column, field] : table->get_fields())
                tables += tk_to_utf8(column) + ">" + tk_to_utf8(field->new_name) + "/" +
                          std::to_string(field->status) + ";";
        }
        EXPECT_EQ(tables, c.tables) << c.lines;
    }
}

TEST_F(Profile, ALineOutOfPlaceIsAnErrorNamingTheProfileAndTheLine)
{
    try {
        conv->load_profile(fixture("misplaced.rvl"));
        // Reached only when the load returns instead of throwing.
        FAIL() << "loaded";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 1);
        // The message names the profile's path and quotes the offending line as it stands,
        // indentation included.
        EXPECT_EQ(std::string(e.what()), "Profile " + tk_to_utf8(fixture("misplaced.rvl")) +
                                             " cannot be used: this line of its \"Type Mappings\" is out of "
                                             "place:\n      - name:id");
    }
}

TEST_F(Profile, AMissingFileHasItsMessage)
{
    try {
        conv->load_profile(file("missing.rvl"));
        FAIL() << "loaded";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 1);
        // A missing file gets its own message with the path in single quotes, unlike the refusals,
        // which name it unquoted.
        EXPECT_EQ(std::string(e.what()), "Profile '" + tk_to_utf8(file("missing.rvl")) +
                                             "' does not exist. Please verify the correct path/name was given.");
    }
}

TEST(ProfileLines, PrefixAndTrim)
{
    // The third argument selects case-sensitive matching. An empty prefix matches any text, and a
    // prefix longer than the text never matches.
    EXPECT_TRUE(profile_prefix_equal(L"abc", L"", true));
    EXPECT_FALSE(profile_prefix_equal(L"ab", L"abc", true));
    EXPECT_TRUE(profile_prefix_equal(L"  - name: x", L"  - name:", true));
    EXPECT_FALSE(profile_prefix_equal(L"  - NAME: x", L"  - name:", true));
    EXPECT_TRUE(profile_prefix_equal(L"  - NAME: x", L"  - name:", false));
    // Only trailing spaces go; the leading tab and space stay. Text made only of spaces trims to
    // empty.
    std::wstring text = L"\t a b  ";
    EXPECT_EQ(profile_trim(text), L"\t a b");
    text = L"   ";
    EXPECT_EQ(profile_trim(text), L"");
}
