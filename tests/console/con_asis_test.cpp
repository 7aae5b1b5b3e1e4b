// Workbooks read as they are: texts in every code page an Excel 5.0/95
// workbook declares, parts in every encoding XML allows, cells whose
// attributes say nothing, and what the file does not hold (half a
// surrogate pair, a formula's result never saved) told, never silent.
#include "SQL/dmp_help.hpp"
#include "con_db.hpp"
#include "con_help.hpp"
#include "con_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct book_dir : test_dir {
    explicit book_dir(const std::string& fixture)
    {
        const std::filesystem::path from = std::string(RVL_WORKBOOKS) + "/" + fixture;
        std::filesystem::copy_file(from, file(from.filename().string()));
    }
};

struct loaded {
    program_result run;
    texts tables;
};

// Converts the fixture into a dump with field names from the first row and
// loads the dump into db.
loaded dump_and_load(const std::string& fixture, const scratch_db& db)
{
    book_dir dir(fixture);
    loaded out{run_morvante(dir, {"--src=" + fixture, "--dump", "--dest=out.sql", "--extr_fn"}), {}};
    db.create();
    if (!std::filesystem::exists(dir.file("out.sql")))
        return out;  // refused: no tables
    std::string output;
    EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
    out.tables = db.tables();
    return out;
}

texts column_names(const scratch_db& db, const std::string& table)
{
    return db.rows("SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                   "table_name = '" + table + "' ORDER BY ordinal_position");
}

struct page_case {
    int page;
    std::string sheet, header, value;
};

// gen_handmade.py's CODEPAGES, as Python's codecs read them.
const page_case pages[] = {
    {10029, "Ärkusz1", "Ładowność", "Źdźbło ř"},
    {10006, "Φύλλο1", "Τιμή", "αβγ ΐ"},
    {10007, "Лист1", "Цена", "Ўўёє"},
    {10079, "Blað1", "Þyngd", "ðæÝý"},
    {10081, "Sayfa1", "Ağırlık", "ışİĞ"},
    {10082, "List1", "Težina", "čćžšđ"},
    {437, "Maß", "µm", "µ é"},
    {860, "Preço", "µm", "µ ã"},
    {861, "Þyngd", "µm", "µ ð"},
    {862, "שם", "µm", "µ א"},
    {863, "Épée", "µm", "µ è"},
    {865, "Størrelse", "µm", "µ ø"},
};

TEST(ConsoleAsItIs, EveryCodePageOfAnExcel95WorkbookIsReadAsItsTableSays)
{
    RVL_NEED_TEST_SERVER();
    for (const page_case& p : pages) {
        const std::string fixture = "handmade_cp" + std::to_string(p.page) + ".xls";
        SCOPED_TRACE(fixture);
        scratch_db db("cp" + std::to_string(p.page));
        const loaded l = dump_and_load(fixture, db);
        EXPECT_EQ(l.run.code, 0) << l.run.out << l.run.err;
        EXPECT_EQ(l.run.out.find("Notice:"), std::string::npos) << l.run.out;
        EXPECT_EQ(l.tables, texts{p.sheet});
        if (l.tables != texts{p.sheet})
            continue;
        EXPECT_EQ(column_names(db, p.sheet), texts{p.header});
        EXPECT_EQ(db.rows("SELECT * FROM `" + p.sheet + "`"), texts{p.value});
        if (p.page == 10082)
            continue;  // a page xlrd has no codec for
        EXPECT_EQ(independent_reading(fixture), (std::map<std::string, texts>{{p.sheet, {p.value}}}));
    }
}

// A code page no table here reads: its texts are read as Windows-1252, and
// that is said with the worksheet (exit 1).
TEST(ConsoleAsItIs, ACodePageThisProgramCannotReadIsNamed)
{
    book_dir dir("handmade_cp10001.xls");
    const program_result r = run_morvante(dir, {"--src=handmade_cp10001.xls", "--dump", "--dest=out.sql", "--extr_fn"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Converting spreadsheet handmade_cp10001.xls (1 worksheet)\n"
                     "Notice: Worksheet 'Sheet1': its texts are in code page 10001 (Mac Japanese), which this "
                     "program does not read: they were read as Windows-1252\n"
                     "Converting table Sheet1\n");
}

struct sheet_case {
    std::string fixture;
    int code;
    std::string notice;  // the one notice the run prints, or none
    texts columns, rows;
    bool independent;    // openpyxl reads the fixture
};

// Each a worksheet "S" of gen_handmade.py. An attribute that says nothing
// means its default; a style the workbook lacks is the default style, told;
// every part of a workbook saved in UTF-16 is read; half a surrogate pair
// and a formula whose result was never saved are told (exit 1), as the
// CSV reader tells half a pair; a header of blanks alone is no name.
const sheet_case sheets[] = {
    {"handmade_style_blank.xlsx", 0, "", {"Name", "When"}, {"one|45352", "two|45353"}, false},
    // openpyxl takes t="" for a type of its own that no date format applies to
    {"handmade_type_blank.xlsx", 0, "", {"7", "8"}, {"1.5|2024-03-01", "-2|2024-03-02"}, false},
    {"handmade_ref_blank.xlsx", 0, "", {"Name", "When"}, {"one|2024-03-01", "two|2024-03-02"}, false},
    {"handmade_style_spaced.xlsx", 0, "", {"Name", "When"}, {"one|2024-03-01", "two|2024-03-02"}, true},
    {"handmade_style_word.xlsx", 0,
     "Notice: Worksheet 'S': 2 cells have a style the workbook does not define (the first: cell B2), read in the "
     "default style\n",
     {"Name", "When"}, {"one|45352", "two|45353"}, false},
    {"handmade_type_word.xlsx", 0,
     "Notice: Worksheet 'S': 6 cells have a type this program does not know (the first: cell A1), read as text\n",
     {"7", "8"}, {"1.5|45352", "-2|45353"}, false},
    {"handmade_style_missing.xlsx", 0,
     "Notice: Worksheet 'S': 2 cells have a style the workbook does not define (the first: cell A2), read in the "
     "default style\n",
     {"n", "m"}, {"1.5|1900-01-02", "3|2024-03-01"}, false},
    {"handmade_utf16.xlsx", 0, "", {"Name", "N"}, {"café 日 😀|2.5"}, true},
    {"handmade_surrogates.xlsx", 1,
     "Notice: Worksheet 'S': 2 cells hold halves of surrogate pairs without the other half (the first: cell A3), "
     "each half read as U+FFFD\n",
     {"t"}, {"😀", "a\uFFFDb", "\uFFFDc"}, false},
    {"handmade_surrogates.xls", 1,
     "Notice: Worksheet 'S': 2 cells hold halves of surrogate pairs without the other half (the first: cell A2), "
     "each half read as U+FFFD\n",
     {"t"}, {"a\uFFFDb", "\uFFFDc", "😀"}, false},
    {"handmade_unsaved.xlsx", 1,
     "Notice: Worksheet 'S': 2 cells are formulas whose result the file does not hold (the first: cell B2), "
     "written as NULL\n",
     // C2, a text formula's saved empty result, is an empty text as in an
     // .xls; openpyxl reads it as no value.
     {"n", "twice", "label"}, {"1|NULL|", "2|NULL|x", "3|6|NULL"}, false},
    {"handmade_blank_head.xlsx", 0, "", {"F1", "F2", "F3", "x"}, {"1|2|3|4"}, true},
};

TEST(ConsoleAsItIs, OddCellsAndPartsAreReadAndWhatTheFileLacksIsTold)
{
    RVL_NEED_TEST_SERVER();
    int n = 0;
    for (const sheet_case& c : sheets) {
        SCOPED_TRACE(c.fixture);
        scratch_db db("sheet" + std::to_string(n++));
        const loaded l = dump_and_load(c.fixture, db);
        EXPECT_EQ(l.run.code, c.code) << l.run.out << l.run.err;
        const size_t notices = l.run.out.find("Notice:") == std::string::npos ? 0 : 1;
        EXPECT_EQ(notices, c.notice.empty() ? 0u : 1u) << l.run.out;
        if (!c.notice.empty()) {
            EXPECT_NE(l.run.out.find(c.notice), std::string::npos) << l.run.out;
        }
        EXPECT_EQ(column_names(db, "S"), c.columns);
        if (l.tables.empty())
            continue;  // refused
        EXPECT_EQ(db.rows("SELECT * FROM S"), c.rows);
        if (c.independent)
            expect_same_cells(independent_reading(c.fixture).at("S"), db.rows("SELECT * FROM S"));
    }
}

} // namespace

namespace {

struct kept_case {
    std::string fixture, sheet;
    std::vector<std::string> options;
    int code;
    std::string notice;  // the one notice the run prints, or none
    texts types, rows;
    bool independent;    // the independent reader reads the same cells
};

// Each of gen_kept.py: a duration with a fraction of a second makes TIME(3)
// and keeps it, also under --no_refine; the 1900 system's 29 February is a
// date no date column holds, told as the others; empty texts are texts;
// half a surrogate pair in a cell of an unknown type is told as in an
// inline string, both counted; a duration in a date cell is read; bytes an
// Excel 5.0/95 code page gives no character, in a cell or in a worksheet's
// name, are told as half pairs are.
const kept_case kept[] = {
    {"kept_elapsed.xlsx", "Elapsed", {}, 0, "", {"time(3)"}, {"36:00:00.500", "00:15:00.250", "12:00:00.000"}, true},
    {"kept_elapsed.xls", "Elapsed", {}, 0, "", {"time(3)"}, {"36:00:00.500", "00:15:00.250", "12:00:00.000"}, true},
    {"kept_elapsed.xlsx", "Elapsed", {"--no_refine"}, 0, "", {"time(3)"},
     {"36:00:00.500", "00:15:00.250", "12:00:00.000"}, true},
    {"kept_elapsed.xls", "Elapsed", {"--no_refine"}, 0, "", {"time(3)"},
     {"36:00:00.500", "00:15:00.250", "12:00:00.000"}, true},
    {"kept_leap.xlsx", "Leap", {}, 0,
     "Notice: Worksheet 'Leap': cell A3 holds 60 as a date, which no date column holds: its column is text and its "
     "dates are written as texts\n",
     {"varchar(255)"}, {"1900-02-28", "60", "1900-03-01"}, false},
    {"kept_cells.xlsx", "S", {}, 1,
     "Notice: Worksheet 'S': 2 cells hold halves of surrogate pairs without the other half (the first: cell C2), "
     "each half read as U+FFFD\n",
     {"varchar(255)", "varchar(255)", "varchar(255)", "time(3)"},
     {"||a\uFFFDb|24:00:00.000", "x|shared|\uFFFDc|00:15:00.250"}, false},
    {"kept_empty.xls", "S", {}, 0, "", {"varchar(255)"}, {"", "a", "", "", "b"}, true},
    {"kept_cp1253.xls", "S", {}, 1,
     "Notice: Worksheet 'S': 1 cell holds bytes code page 1253 gives no character (cell A2), each read as U+FFFD\n",
     {"varchar(255)"}, {"a\uFFFD"}, false},
    {"kept_cp1253_name.xls", "\uFFFD", {}, 1,
     "Notice: Worksheet '\uFFFD': its name holds bytes code page 1253 gives no character, each read as U+FFFD\n",
     {"varchar(255)"}, {"ok"}, false},
    // An empty text decides no type: the numbers about it reach their DOUBLE
    // column bit for bit, and the empty text, which no DOUBLE holds, is told.
    {"kept_numbers.xls", "S", {}, 0,
     "Notice: Worksheet 'S': 1 cell holds an empty text in a column of numbers, dates or booleans (cell A3), "
     "written as NULL\n",
     {"double"}, {"125604.47817848064", "NULL", "0.30000000000000004"}, false},
    {"kept_numbers.xlsx", "S", {}, 0,
     "Notice: Worksheet 'S': 1 cell holds an empty text in a column of numbers, dates or booleans (cell A3), "
     "written as NULL\n",
     {"double"}, {"125604.47817848064", "NULL", "0.30000000000000004"}, false},
    // A first row of an empty text alone, and a column of empty texts alone,
    // are no part of the table: the header is the second row. A text
    // formula's saved empty result is an empty text.
    {"kept_header_below.xlsx", "S", {}, 0, "", {"int(11)", "double", "varchar(255)"}, {"1|2.5|a", "2|3.25|"}, false},
    {"kept_cp932.xls", "S", {}, 1,
     "Notice: Worksheet 'S': 1 cell holds bytes code page 932 gives no character (cell A2), each read as U+FFFD\n",
     {"varchar(255)"}, {"a\uFFFD"}, false},
};

} // namespace

TEST(ConsoleAsItIs, EveryCellArrivesAsTheWorkbookHoldsItOrIsTold)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    int n = 0;
    for (const kept_case& c : kept) {
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(c.fixture + (c.options.empty() ? "" : " " + c.options[0]) + (dump ? ", dump" : ", server"));
            scratch_db db("kept" + std::to_string(n++));
            book_dir dir(c.fixture);
            std::vector<std::string> args = {"--src=" + c.fixture, "--extr_fn"};
            if (dump) {
                args.insert(args.end(), {"--dump", "--dest=out.sql"});
            } else {
                args.insert(args.end(), {"--host=127.0.0.1", "--port=" + std::to_string(s.port), "--user=" + s.user,
                                         "--pswd=" + s.password, "--dest=" + db.name()});
            }
            args.insert(args.end(), c.options.begin(), c.options.end());
            const program_result r = run_morvante(dir, args);
            EXPECT_EQ(r.code, c.code) << r.out << r.err;
            if (c.notice.empty()) {
                EXPECT_EQ(r.out.find("Notice:"), std::string::npos) << r.out;
            } else {
                EXPECT_NE(r.out.find(c.notice), std::string::npos) << r.out;
            }
            if (dump) {
                db.create();
                std::string output;
                EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
            }
            const std::string query = "SELECT * FROM `" + c.sheet + "`";
            EXPECT_EQ(db.rows(query), c.rows);
            EXPECT_EQ(db.rows("SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() "
                              "AND table_name = '" + c.sheet + "' ORDER BY ordinal_position"),
                      c.types);
            if (c.independent)
                expect_same_cells(independent_reading(c.fixture).at(c.sheet), db.rows(query));
        }
    }
}

namespace {

// The tables and views of the database, each table with its rows.
std::string contents(const scratch_db& db)
{
    std::string text;
    for (const std::string& table : db.tables())
        for (const std::string& row : db.rows("SELECT * FROM `" + table + "`"))
            text += table + ": " + row + "\n";
    return text;
}

} // namespace

// A workbook that cannot be read whole, or gives no worksheet to convert,
// changes nothing: mode 0 drops no table, and no dump is written.
TEST(ConsoleAsItIs, AWorkbookThatGivesNothingToConvertChangesNothing)
{
    RVL_NEED_TEST_SERVER();
    const server_settings s = *test_server_settings();
    struct {
        std::string fixture;
        int code;
        std::string says;
    } cases[] = {
        {"kept_no_sheets.xlsx", 1, "The workbook 'kept_no_sheets.xlsx' has no worksheet to convert: no table "
                                                "was made, and the destination was left as it was."},
        {"bad/kept_lost_sheet.xlsx", 255, "worksheet 'b': the workbook lists it by the relationship 'rId9', which the "
                                      "workbook does not have"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        scratch_db db("whole" + std::to_string(n++));
        db.create();
        for (const char* statement : {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)", "CREATE TABLE b (y INT)",
                                      "INSERT INTO b VALUES (2)", "CREATE VIEW v AS SELECT x FROM a"})
            db.execute(statement);
        const std::string before = contents(db);
        book_dir dir(c.fixture);
        const std::string file = std::filesystem::path(c.fixture).filename().string();
        program_result r = run_morvante(dir, {"--src=" + file, "--host=127.0.0.1", "--port=" + std::to_string(s.port),
                                              "--user=" + s.user, "--pswd=" + s.password, "--dest=" + db.name()});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("Dropped"), std::string::npos) << r.out;
        EXPECT_EQ(contents(db), before);
        EXPECT_EQ(db.tables(), (texts{"a", "b", "v"}));

        r = run_morvante(dir, {"--src=" + file, "--dump", "--dest=out.sql"});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.sql")));
    }
}

// A worksheet named exactly is found, blanks at the end of its name
// included, though its table's name leaves them out.
TEST(ConsoleAsItIs, AWorksheetNamedExactlyIsFound)
{
    RVL_NEED_TEST_SERVER();
    const std::string sheet = "\u05de\u05e1 \u05d4\u05db\u05e0\u05e1\u05d4";
    book_dir dir("kept_blank_end.xlsx");
    test_dir::write(dir.file("list.txt"), "\xEF\xBB\xBF" + sheet + " \n");
    const program_result r =
        run_morvante(dir, {"--src=kept_blank_end.xlsx", "--dump", "--dest=out.sql", "--extr_fn", "--tab_file=list.txt"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    scratch_db db("blank_end");
    db.create();
    std::string output;
    EXPECT_EQ(dmp_load(dir.file("out.sql"), db.name(), output), 0) << output;
    EXPECT_EQ(db.tables(), texts{sheet});
    EXPECT_EQ(db.rows("SELECT * FROM `" + sheet + "`"), texts{"1"});
}
