// The dump file's text: preamble, table structure, statements and table
// locks, by options; a golden file for the default options.
#include "dmp_help.hpp"

#include "TK/tk_excep.hpp"
#include "TK/tk_utils.hpp"

#include <fcntl.h>
#include <functional>
#include <regex>

#ifndef RVL_FIXTURES
#error RVL_FIXTURES must name the folder of the test fixtures
#endif

namespace {

// The lines after SET NAMES that set the load's modes by name, the
// session's own kept, with the given line end between them; and the line
// that puts the session's back at the end.
std::string modes_lines(const std::string& eol)
{
    // The first line keeps the session's mode in @OLD_SQL_MODE and sets NO_AUTO_VALUE_ON_ZERO, and
    // the second sets sql_run_modes. Building the text from sql_run_modes lets the expected
    // preamble follow the writer's modes. Callers pass "\r\n" or "\n" to match n_line_break.
    return "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;" + eol +
           "/*!50008 SET SQL_MODE='" + sql_run_modes + "' */;";
}
// No line end is attached, so written() can find this with rfind whichever line end precedes it.
const std::string modes_restored = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;";

std::string without_date(std::string text)
{
    // The regex is built once for all calls. Only the first match is replaced, so any later
    // date-like text still takes part in the golden comparison.
    static const std::regex date("# Creation date: [0-9]{4}-[0-9]{2}-[0-9]{2}");
    return std::regex_replace(text, date, "# Creation date: YYYY-MM-DD", std::regex_constants::format_first_only);
}

class DumpText : public ::testing::Test {
protected:
    // Writes the shared scenario under the given name in the test's own folder and returns the
    // file's bytes.
    std::string dump(const dump_options& options, const std::string& name = "sales.sql")
    {
        // For this scope the working directory is the test folder, so a bare name such as
        // "sales.sql" is created there and appears as given in the header.
        dmp_chdir here(dir.path());
        dmp_write_scenario(name, options);
        return test_dir::read(dir.file(name));
    }

    sql_engine engine;
    test_dir dir;
};

TEST_F(DumpText, DefaultOptionsMatchTheGoldenFile)
{
    const std::string actual = dump(dump_options());
    // Asserts that a real date line exists before without_date masks it. Otherwise a dump with no
    // date line could still match the golden file.
    EXPECT_TRUE(std::regex_search(actual, std::regex("\r\n# Creation date: [0-9]{4}-[0-9]{2}-[0-9]{2}\r\n")));
    const std::string golden = test_dir::read(RVL_FIXTURES "/dump/default.sql");
    // Stops the test if the fixture read back empty, so the comparison below is never made against
    // no text.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(without_date(actual), golden);
}

// One option change to apply on top of the defaults, with substrings that must appear in the dump
// and substrings that must not.
struct variant_case {
    const char* name;
    std::function<void(dump_options&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(DumpText, OptionVariants)
{
    // For example, "line feeds" sets n_line_break to 1, so the preamble and CREATE TABLE end in
    // "\n" and no "\r" may appear anywhere. "old version" expects unquoted sales names and
    // TYPE=MyISAM in place of ENGINE=.
    const variant_case cases[] = {
        {"line feeds", [](dump_options& o) { o.n_line_break = 1; },
         {"# File name: sales.sql\n", "\nSET NAMES utf8;\n/*!50503 SET NAMES utf8mb4 */;\n" + modes_lines("\n") + "\n",
          "\n) ENGINE=InnoDB;\n"},
         {"\r"}},
        {"no comments", [](dump_options& o) { o.b_ins_comments = false; },
         {"\r\nSET NAMES utf8;\r\n"}, {"#"}},
        {"old version", [](dump_options& o) { o.b_new_ver = false; },
         {"\r\nSET NAMES utf8;\r\n" + modes_lines("\r\n") + "\r\n\r\n#",
          "DROP TABLE IF EXISTS sales CASCADE;\r\nCREATE TABLE sales (\r\n",
          "\r\n) TYPE=MyISAM;\r\n", "LOCK TABLES sales WRITE;\r\n", "INSERT INTO sales(id, name, price, sold) VALUES(",
          "LOCK TABLES `notes` WRITE;\r\nCREATE UNIQUE INDEX `ix_note` ON `notes`(`note id`);\n"},
         {"utf8mb4", "`sales`", "ENGINE="}},
        {"no locks", [](dump_options& o) { o.b_lock_write = false; },
         {"CREATE UNIQUE INDEX `ix_note` ON `notes`(`note id`);\n"}, {"LOCK TABLES"}},
        {"database statements", [](dump_options& o) { o.b_ins_db = true; },
         {"/*!50503 SET NAMES utf8mb4 */;\r\n" + modes_lines("\r\n") + "\r\n\r\nDROP DATABASE IF EXISTS `sales`;\r\n"
          "CREATE DATABASE `sales` character set utf8mb4;\r\nUSE `sales`;\r\n\r\n#"},
         {}},
        {"old-version database statements", [](dump_options& o) { o.b_ins_db = true; o.b_new_ver = false; },
         {"DROP DATABASE IF EXISTS sales;\r\nCREATE DATABASE sales character set utf8;\r\nUSE sales;\r\n"}, {}},
        {"no tables", [](dump_options& o) { o.b_ins_tables = false; },
         {"# Dumping data for table 'sales'\r\n#\r\n\r\nLOCK TABLES `sales` WRITE;\r\nINSERT INTO `sales`("},
         {"CREATE TABLE", "DROP TABLE", "Table structure"}},
        {"database without tables", [](dump_options& o) { o.b_ins_db = true; o.b_ins_tables = false; },
         {"LOCK TABLES `sales` WRITE;"}, {"DATABASE", "USE "}},
    };
    for (const variant_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the character set on the engine instance before each case, so one case's dump
        // cannot carry a setting into the next.
        sql_engine::instance().set_char_set(L"");
        dump_options options;
        c.set(options);
        // Every case rewrites the same "sales.sql", so each check sees only that case's output.
        const std::string text = dump(options);
        for (const std::string& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << "\n---\n" << text;
    }
}

// The file's name becomes the database name only as the database-name
// rules of the dialect allow.
TEST_F(DumpText, DatabaseNameFromTheFileName)
{
    // File name, dialect, and the USE line expected. In new-version dumps a dot survives inside
    // backquotes and a backquote becomes "_". In old-version dumps "2024 sales" becomes
    // _2024_sales: the space turns into "_" and a leading "_" goes before the digit.
    const struct {
        const char* file;
        bool new_version;
        const char* statement;
    } cases[] = {
        {"sales.v2.sql", true, "USE `sales.v2`;"},
        {"we`ird.sql", true, "USE `we_ird`;"},
        {"2024 sales.sql", false, "USE _2024_sales;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dump_options options;
        options.b_ins_db = true;
        options.b_new_ver = c.new_version;
        const std::string text = dump(options, c.file);
        // On failure only the first 400 characters are printed, which is enough to cover the
        // database statements.
        EXPECT_NE(text.find(c.statement), std::string::npos) << text.substr(0, 400);
    }
}

TEST_F(DumpText, HeaderShowsTheFileWithForwardSlashes)
{
    dmp_chdir here(dir.path());
    {
        // The backslash is part of the name passed in; the test then reads a file of that literal
        // name in the folder.
        dmp_database db(L"out\\sales.sql", dump_options());
        // Closing before the scope ends makes sure the header is in the file before it is read.
        db.close();
    }
    const std::string text = test_dir::read(dir.file("out\\sales.sql"));
    // 28 is the length of "# File name: " (13) plus "out/sales.sql" (13) plus CRLF (2), so the
    // backslash must appear as a slash.
    EXPECT_EQ(text.substr(0, 28), "# File name: out/sales.sql\r\n");
    // Nothing follows "Created by " on its line.
    EXPECT_NE(text.find("\r\n# Created by \r\n# --------------------------------------------------\r\n# "),
              std::string::npos);
}

TEST_F(DumpText, AFileThatCannotBeCreatedNamesThePath)
{
    // The folders do not exist, so opening the file fails in the constructor.
    const std::string path = dir.file("missing/folder/x.sql");
    try {
        dmp_database db(tk_to_unicode(path), dump_options());
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        // Level 1 here, unlike the level 0 row failures; the message must carry the full path.
        EXPECT_EQ(e.get_level(), 1);
        EXPECT_NE(e.get_message().find(path), std::string::npos) << e.get_message();
    }
}

// A disk that fills up: the failure surfaces when the dump is closed, with
// the path, and a writer destroyed without close does not throw.
TEST_F(DumpText, AWriteErrorIsReportedAtClose)
{
    // /dev/full accepts the open but fails every write for lack of space; where it does not exist,
    // the test is skipped.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // Construction succeeds even though nothing can be written, because the failure is only
    // reported later.
    dmp_database db(L"/dev/full", dump_options());
    const udb_schema schema = dmp_schema({{L"a", VT_I4, 4}});
    {
        const auto rs = db.create_table(L"t", schema, udb_indexes());
        // A thousand rows make sure bytes are actually handed to the writer before close.
        for (int i = 0; i < 1000; ++i)
            rs->append_record(dmp_record(schema, {i}));
    }
    try {
        db.close();
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 1);
        EXPECT_NE(e.get_message().find("/dev/full"), std::string::npos) << e.get_message();
    }
    // A writer destroyed without close on a failing device must swallow the error rather than
    // throw from its destructor.
    EXPECT_NO_THROW({ dmp_database quiet(L"/dev/full", dump_options()); });
}

// Pieces of every size, some larger than the writer's buffer, reach the file
// whole and in order however the buffers are handed to the writer thread;
// nothing is written after close.
TEST(DumpOutput, EveryByteArrivesInOrder)
{
    test_dir dir;
    const std::string path = dir.file("out.sql");
    std::string expected;
    {
        // dmp_out takes an already opened descriptor.
        dmp_out out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(out.is_open());
        for (size_t i = 0; i < 400; ++i) {
            // Every 50th piece (i = 49, 99, …) is 1,500,000 bytes, larger than a buffer. The rest
            // run from 0 bytes (i = 0) up to 8,999; for example, i = 300 gives 11,100 % 9,000 =
            // 2,100.
            const size_t size = i % 50 == 49 ? 1500000 : i * 37 % 9000;
            // The letter cycles with i, so a piece that arrives out of order or is dropped changes
            // the content, not just the length.
            const std::string piece(size, static_cast<char>('a' + i % 26));
            out.write(piece);
            expected += piece;
        }
        // written() must count every byte handed over, empty pieces included.
        EXPECT_EQ(out.written(), expected.size());
        EXPECT_TRUE(out.close());
        // A write after close is discarded, and a second close still reports success.
        out.write("late");
        EXPECT_TRUE(out.close());
    }
    // A plain comparison keeps a failure from printing megabytes of both strings.
    EXPECT_TRUE(test_dir::read(path) == expected);
}

class DumpStatements : public ::testing::Test {
protected:
    // What the writer wrote after its preamble.
    std::string written()
    {
        // Closing flushes pending rows, ends any lock, and appends the closing mode line before
        // the file is read.
        db->close();
        const std::string text = test_dir::read(path);
        const std::string preamble_end = modes_lines("\r\n") + "\r\n";
        const size_t from = text.find(preamble_end) + preamble_end.size();
        const size_t to = text.rfind(modes_restored);
        // When the closing mode line is missing, everything to the end is returned.
        return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    dump_options options_without_comments()
    {
        dump_options o;
        o.b_ins_comments = false;
        return o;
    }

    sql_engine engine;
    test_dir dir;
    std::string path = dir.file("s.sql");
    // Members initialize in declaration order, so engine, dir and path exist before the dump is
    // created from them.
    std::unique_ptr<dmp_database> db = engine.create_dump(tk_to_unicode(path), options_without_comments());
};

TEST_F(DumpStatements, SmallStatements)
{
    // A create function statement is wrapped in a DELIMITER $$ block so its body's semicolons do
    // not end it.
    db->query(L"create function f() returns int return 1");
    db->delete_idx(L"t", dmp_index(L"ix", {L"a"}));
    // An index marked primary is dropped with DROP PRIMARY KEY, whatever its name.
    db->delete_idx(L"t", dmp_index(L"PRIMARY", {L"a"}, true));
    db->delete_fk(udb_relationship(L"fk1", L"", L"child", L"parent", {L"a"}, {L"b"}, L""));
    db->empty_table(L"my table");
    // The key is added under a lock on t, with a "\n" line end; the UNLOCK TABLES comes from
    // close.
    db->create_index(L"t", L"", dmp_index(L"pk", {L"a", L"b"}, true));
    EXPECT_EQ(written(),
              "DELIMITER $$\r\ncreate function f() returns int return 1;\r\n$$\r\nDELIMITER ;\r\n"
              "ALTER TABLE `t` DROP INDEX `ix`;\r\n"
              "ALTER TABLE `t` DROP PRIMARY KEY;\r\n"
              "ALTER TABLE `child` DROP FOREIGN KEY `fk1`;\r\n"
              "delete from `my table`;\r\n"
              "LOCK TABLES `t` WRITE;\r\nALTER TABLE `t` ADD PRIMARY KEY `pk` (`a`, `b`);\n"
              "UNLOCK TABLES;\r\n");
}

TEST_F(DumpStatements, ADumpIsNotReadBack)
{
    // A dump is write-only: fetching a table throws, a query yields null and a test query fails.
    EXPECT_THROW(db->get_table(L"t", 0), tk_mail_assertion);
    EXPECT_EQ(db->get_query(L"q", L"SELECT 1", 0), nullptr);
    EXPECT_FALSE(db->test_query(L"SELECT 1"));
}

TEST_F(DumpStatements, ATableIsCreatedOnce)
{
    const udb_schema schema = dmp_schema({{L"a", VT_I4, 4}});
    db->create_table(L"t", schema, udb_indexes());
    // "T" differs from "t" only by case and is still refused.
    EXPECT_THROW(db->create_table(L"T", schema, udb_indexes()), tk_mail_assertion);
}

// Statements written while a table is locked touch only that table: others
// get an UNLOCK TABLES first, or the load stops with error 1100.
TEST_F(DumpStatements, LocksCloseBeforeStatementsOnOtherTables)
{
    const udb_schema schema = dmp_schema({{L"a", VT_I4, 4}});
    // Creating t1 leaves it locked, so the next ALTER on t1 goes inside that lock.
    db->create_table(L"t1", schema, udb_indexes());
    db->query(L"ALTER TABLE `t1` MODIFY `a` BIGINT");
    // Locking t2 first ends t1's lock, giving the first UNLOCK TABLES before t2's DROP TABLE.
    db->create_table(L"t2", schema, udb_indexes());
    db->query(L"ALTER TABLE `t2` MODIFY `a` BIGINT");
    // t2 is locked now, so this statement on t1 is preceded by the second UNLOCK TABLES. The ALTER
    // on t2 that follows then runs with no lock.
    db->query(L"ALTER TABLE `t1` MODIFY `a` INT");
    db->query(L"ALTER TABLE `t2` MODIFY `a` INT");
    const std::string text = written();
    EXPECT_EQ(dmp_count(text, "UNLOCK TABLES;"), 2u) << text;
    EXPECT_NE(text.find("LOCK TABLES `t1` WRITE;\r\nALTER TABLE `t1` MODIFY `a` BIGINT;\r\nUNLOCK TABLES;\r\n"
                        "DROP TABLE IF EXISTS `t2` CASCADE;"),
              std::string::npos) << text;
    EXPECT_NE(text.find("LOCK TABLES `t2` WRITE;\r\nALTER TABLE `t2` MODIFY `a` BIGINT;\r\nUNLOCK TABLES;\r\n"
                        "ALTER TABLE `t1` MODIFY `a` INT;\r\nALTER TABLE `t2` MODIFY `a` INT;\r\n"),
              std::string::npos) << text;
    // No lock is left open once the statements on other tables have run.
    EXPECT_FALSE(engine.is_tables_locked());
}

// Rows still pending when the next table is locked reach the file after an
// UNLOCK TABLES.
TEST_F(DumpStatements, PendingRowsOfAnEarlierTable)
{
    const udb_schema schema = dmp_schema({{L"a", VT_I4, 4}});
    auto rs = db->create_table(L"t1", schema, udb_indexes());
    rs->append_record(dmp_record(schema, {1}));
    // t2 is created and locked while t1's row is still held in the open recordset.
    db->create_table(L"t2", schema, udb_indexes());
    // Releasing the recordset writes t1's row, which first ends t2's lock.
    rs.reset();
    EXPECT_NE(written().find("LOCK TABLES `t2` WRITE;\r\nUNLOCK TABLES;\r\nINSERT INTO `t1`(`a`) VALUES(1);\r\n"),
              std::string::npos);
}

TEST_F(DumpStatements, TableStructure)
{
    udb_schema schema = dmp_schema({{L"id", VT_I4, 4}, {L"name", VT_BSTR, 20}, {L"Name", VT_BSTR, 20}});
    // An auto-increment column gets its own INDEX `id` in the CREATE TABLE.
    schema[0]->b_auto_increment = true;
    udb_indexes indexes;
    indexes.push_back(dmp_index(L"by name", {L"Name"}, false, true));
    const std::wstring long_name(70, L'x');
    // The 70-character name appears cut to 63 in DROP and CREATE. "Name" clashes with "name"
    // regardless of case and is written as name00000, and the index follows the renamed column.
    db->create_table(long_name, schema, indexes);
    // The table type applies to tables created afterwards; the first table stays InnoDB.
    engine.set_tab_type(L"MEMORY");
    // With no columns the body is an empty line, and the index over a column this table lacks
    // produces no line.
    db->create_table(L"empty", udb_schema(), indexes);
    const std::string cut(63, 'x');
    const std::string whole(70, 'x');
    EXPECT_EQ(written(),
              "DROP TABLE IF EXISTS `" + cut + "` CASCADE;\r\n"
              "CREATE TABLE `" + cut + "` (\r\n"
              "  `id` INT NOT NULL AUTO_INCREMENT,\r\n"
              "  `name` VARCHAR(20) CHARACTER SET utf8mb4,\r\n"
              "  `name00000` VARCHAR(20) CHARACTER SET utf8mb4,\r\n"
              "  UNIQUE `by name` (`name00000`),\r\n"
              "  INDEX `id` (`id`)\r\n"
              ") ENGINE=InnoDB;\r\n"
              "LOCK TABLES `" + whole + "` WRITE;\r\n"
              "UNLOCK TABLES;\r\n"
              "DROP TABLE IF EXISTS `empty` CASCADE;\r\n"
              "CREATE TABLE `empty` (\r\n\r\n) ENGINE=MEMORY;\r\n"
              "LOCK TABLES `empty` WRITE;\r\n"
              "UNLOCK TABLES;\r\n");
    // The renamed column is found again under its source name.
    EXPECT_EQ(db->names_map.get_fn_orig_name(long_name, L"name00000", true), L"Name");
}

TEST_F(DumpStatements, ForeignKeys)
{
    const udb_schema schema = dmp_schema({{L"id", VT_I4, 4}, {L"ref", VT_I4, 4}});
    udb_indexes by_ref;
    by_ref.push_back(dmp_index(L"ix_ref", {L"ref"}));
    db->create_table(L"parent", schema, udb_indexes());
    db->create_table(L"child", schema, by_ref);
    udb_relationships fks;
    fks.push_back(udb_relationship(L"fk", L"", L"child", L"parent", {L"ref"}, {L"id"}, L"ON DELETE CASCADE"));
    fks.push_back(udb_relationship(L"fk", L"", L"parent", L"parent", {L"ref"}, {L"id"}, L""));
    db->create_relationships(fks);
    const std::string text = written();
    // 44 is the length of "LOCK TABLES `child` WRITE;\r\n" (28) plus "UNLOCK TABLES;\r\n" (16), so
    // the tail starts right after child's creation.
    const std::string tail = text.substr(text.find("LOCK TABLES `child` WRITE;\r\nUNLOCK TABLES;\r\n") + 44);
    // The keys sit between FOREIGN_KEY_CHECKS off and on. The second "fk" clashes and becomes
    // fk00000. Only parent.ref, which has no index, gets ADD INDEX before its self-reference;
    // child already has ix_ref.
    EXPECT_EQ(tail,
              "\r\nSET FOREIGN_KEY_CHECKS = 0;\r\n"
              "LOCK TABLES `child` WRITE, `parent` WRITE;\r\n"
              "ALTER TABLE `child` ADD CONSTRAINT `fk` FOREIGN KEY(`ref`) REFERENCES `parent`(`id`) ON DELETE CASCADE;\r\n"
              "LOCK TABLES `parent` WRITE;\r\n"
              "ALTER TABLE `parent` ADD INDEX (`ref`);\r\n"
              "LOCK TABLES `parent` WRITE;\r\n"
              "ALTER TABLE `parent` ADD CONSTRAINT `fk00000` FOREIGN KEY(`ref`) REFERENCES `parent`(`id`);\r\n"
              "SET FOREIGN_KEY_CHECKS = 1;\r\n"
              "UNLOCK TABLES;\r\n");
}

TEST_F(DumpStatements, ForeignKeysNeedANewVersionDump)
{
    // The fixture's writer is destroyed before a new one is made for the same path.
    db.reset();
    dump_options old = options_without_comments();
    old.b_new_ver = false;
    db = engine.create_dump(tk_to_unicode(path), old);
    udb_relationships fks;
    fks.push_back(udb_relationship(L"fk", L"", L"c", L"p", {L"a"}, {L"b"}, L""));
    db->create_relationships(fks);
    db->close();
    // An old-version dump writes no foreign-key statements at all: only the preamble, without the
    // utf8mb4 line, and the closing mode line.
    EXPECT_EQ(test_dir::read(path),
              "\r\nSET NAMES utf8;\r\n" + modes_lines("\r\n") + "\r\n" + modes_restored + "\r\n");
}

TEST_F(DumpStatements, Views)
{
    udb_views views = {
        {L"by name", L"SELECT [a b] FROM [t]"},
        {L"changes", L"UPDATE t SET a = 1"},
        {L"padded", L" SELECT 1"},
        {L"trailing ", L"select isnull(x, 0), len(name) from t"},
        {L"trailing", L"SELECT 2"},
    };
    // Bracketed names become backquoted and isnull/len become ifnull/length. The UPDATE view and
    // the one starting with a space yield no statement. "trailing " clashes with "trailing" and is
    // renamed trailing00000.
    db->create_views(views);
    EXPECT_EQ(written(),
              "CREATE OR REPLACE VIEW `by name` AS SELECT `a b` FROM `t`;\r\n"
              "CREATE OR REPLACE VIEW `trailing00000` AS select ifnull(x, 0), length(name) from t;\r\n"
              "CREATE OR REPLACE VIEW `trailing` AS SELECT 2;\r\n");
    EXPECT_EQ(db->names_map.get_tn_mapped_name(L"trailing ", true), L"trailing00000");
}

} // namespace
