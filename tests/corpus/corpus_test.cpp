// Every file of the corpus (real workbooks and CSV files from other projects'
// test suites, tests/fixtures/corpus) converted into a dump, and what each run
// became compared with what it became before (tests/corpus/kept): a change
// that alters what a file becomes fails here, naming the file, the run, the
// table and the column, until the kept output is written anew
// (bash tools/corpus.sh, see tests/corpus/README.md) and committed with it.
#include "corpus_cmp.hpp"
#include "corpus_dump.hpp"
#include "corpus_run.hpp"

#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#ifndef RVL_CORPUS
#error RVL_CORPUS must name the folder of the corpus
#endif
#ifndef RVL_CORPUS_KEPT
#error RVL_CORPUS_KEPT must name the folder of the kept output
#endif

namespace fs = std::filesystem;

namespace {

// A run past this is taken for a hang. The longest run takes a few seconds;
// built for AddressSanitizer (tools/sanitize.sh) the program takes ten times
// as long and more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds run_bound{600};
#else
constexpr std::chrono::seconds run_bound{120};
#endif
// A file's report lists at most this many differences.
constexpr size_t differences_told = 12;

fs::path kept_file(const std::string& file)
{
    return fs::path(RVL_CORPUS_KEPT) / (file + ".txt");
}

bool updating()
{
    const char* v = std::getenv("RVL_CORPUS_UPDATE");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

std::string told(const std::string& file, const std::vector<summary_difference>& differences)
{
    std::string text = file + " became something else:\n";
    for (size_t i = 0; i < differences.size() && i < differences_told; ++i)
        text += "  " + file + ", " + differences[i].where + "\n    kept: " + differences[i].kept +
                "\n    now:  " + differences[i].now + "\n";
    if (differences.size() > differences_told)
        text += "  ... and " + std::to_string(differences.size() - differences_told) + " more differences\n";
    return text;
}

// The cells of the tables a file's runs wrote before (rows times columns).
uint64_t kept_cells(const std::string& file)
{
    std::istringstream in(test_dir::read(kept_file(file).string()));
    uint64_t cells = 0, rows = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("table `"))
            rows = std::strtoull(line.substr(line.rfind(": ") + 2).c_str(), nullptr, 10);
        else if (line.starts_with("  column `"))
            cells += rows;
    return cells;
}

// The kept files that no corpus file has any more.
std::vector<fs::path> orphans(const std::set<std::string>& files)
{
    std::vector<fs::path> found;
    if (!fs::exists(RVL_CORPUS_KEPT))
        return found;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(RVL_CORPUS_KEPT))
        if (e.is_regular_file()) {
            std::string name = fs::relative(e.path(), RVL_CORPUS_KEPT).string();
            if (!name.ends_with(".txt") || !files.count(name.substr(0, name.size() - 4)))
                found.push_back(e.path());
        }
    return found;
}

// Compares what the file became with its kept output, or, updating, writes
// it there; true when they differed.
bool keep_or_compare(const std::string& file, const std::string& summary, bool update)
{
    const fs::path kept = kept_file(file);
    const bool known = fs::exists(kept);
    const std::string before = known ? test_dir::read(kept.string()) : "";
    if (known && before == summary)
        return false;
    if (update) {
        fs::create_directories(kept.parent_path());
        std::ofstream(kept, std::ios::binary) << summary;
        std::cout << (known ? "changed: " : "new: ") << file << "\n";
    } else if (!known)
        ADD_FAILURE() << file << " has no kept output (" << kept << ")";
    else
        ADD_FAILURE() << told(file, compare_summaries(before, summary));
    return true;
}

TEST(Corpus, EveryFileBecomesWhatItBecameBefore)
{
    const fs::path corpus = RVL_CORPUS;
    std::vector<corpus_run> runs = corpus_runs(corpus);
    ASSERT_GT(runs.size(), 0u) << "no runs in " << (corpus / "manifest.tsv");
    std::set<std::string> files;
    for (const corpus_run& r : runs)
        files.insert(r.file);
    for (const std::string& file : files)
        ASSERT_TRUE(fs::is_regular_file(corpus / file)) << file << " is in the manifest, not in " << corpus;

    for (corpus_run& r : runs)
        r.cells = kept_cells(r.file);
    const std::vector<corpus_outcome> outcomes = run_corpus(corpus, runs, usable_processors(), run_bound);
    // A file whose run hung is told as such, never compared or kept.
    std::map<std::string, std::string> now;
    std::set<std::string> hung;
    for (size_t i = 0; i < runs.size(); ++i) {
        now[runs[i].file] += outcomes[i].summary;
        if (!outcomes[i].finished) {
            ADD_FAILURE() << runs[i].file << ": " << outcomes[i].summary;
            hung.insert(runs[i].file);
        }
    }
    for (const std::string& file : hung)
        now.erase(file);
    const bool update = updating();
    size_t changed = 0;
    for (const auto& [file, summary] : now)
        changed += keep_or_compare(file, summary, update) ? 1 : 0;
    for (const fs::path& extra : orphans(files)) {
        if (update) {
            fs::remove(extra);
            std::cout << "removed: " << extra << "\n";
        } else
            ADD_FAILURE() << extra << " is kept output of no corpus file";
    }
    if (changed > 0 && !update)
        std::cout << "To keep what the files become now: bash tools/corpus.sh (tests/corpus/README.md)\n";
}

struct dump_case {
    const char* what;
    const char* dump;
    const char* summary;
};

// The summary keeps what tells one dump from another and nothing that does
// not: statements around the rows, comments and line breaks.
TEST(CorpusSummary, TellsEachTableColumnAndValue)
{
    const dump_case cases[] = {
        {"the dump writer's own form",
         "# File name: x.sql\n# Creation date: 2026-01-01\nSET NAMES utf8;\n/*!40101 SET SQL_MODE='' */;\n\n#\n"
         "DROP TABLE IF EXISTS `t` CASCADE;\nCREATE TABLE `t` (\n  `id` INT,\n  `name` VARCHAR(255) CHARACTER SET "
         "utf8mb4\n) ENGINE=InnoDB;\nLOCK TABLES `t` WRITE;\nINSERT INTO `t`(`id`, `name`) VALUES(1, 'a;b'), "
         "(NULL, 'it\\'s');\nUNLOCK TABLES;\n",
         "table `t` ENGINE=InnoDB, text CHARACTER SET utf8mb4: 2 rows\n"
         "  column `id` INT: digest 967a0eb9a7eb, 1 NULL, first 1\n"
         "  column `name` VARCHAR(255): digest e286c6254f38, first 'a;b'\n"},
        {"rows one statement each, columns in another order, names with backquotes and commas",
         "CREATE TABLE `a``b` (\n  `x,y` DECIMAL(19,4),\n  `z` ENUM('p)','q')\n) ENGINE=Aria;\n"
         "INSERT INTO `a``b`(`z`, `x,y`) \nVALUES ('p)', 2.5);\nINSERT INTO `a``b`(`z`, `x,y`) \nVALUES (NULL, "
         "NULL);\n",
         "table `a``b` ENGINE=Aria: 2 rows\n"
         "  column `x,y` DECIMAL(19,4): digest 0bbbfce0791c, 1 NULL, first 2.5\n"
         "  column `z` ENUM('p)','q'): digest f1ec2d54be9e, 1 NULL, first 'p)'\n"},
        {"a table without rows, a statement of another kind, a long value cut",
         "CREATE TABLE `e` (\n  `c` TEXT\n) ENGINE=InnoDB;\nALTER TABLE `e` ADD INDEX (`c`);\n"
         "CREATE TABLE `f` (`v` TEXT) ENGINE=InnoDB;\nINSERT INTO `f`(`v`) VALUES('0123456789012345678901234567"
         "89012345678901234567890\\n');\n",
         "table `e` ENGINE=InnoDB: 0 rows\n"
         "  column `c` TEXT: digest f52a15e9a9b5\n"
         "table `f` ENGINE=InnoDB: 1 row\n"
         "  column `v` TEXT: digest dfbb76cfa739, first '0123456789012345678901234567890...\n"
         "statement: ALTER TABLE `e` ADD INDEX (`c`)\n"},
        {"text columns of two character sets",
         "CREATE TABLE `m` (`a` TEXT CHARACTER SET latin1, `b` VARCHAR(3) CHARACTER SET utf8mb4 COLLATE x) "
         "ENGINE=InnoDB;\n",
         "table `m` ENGINE=InnoDB: 0 rows\n"
         "  column `a` TEXT CHARACTER SET latin1: digest f52a15e9a9b5\n"
         "  column `b` VARCHAR(3) CHARACTER SET utf8mb4 COLLATE x: digest f52a15e9a9b5\n"},
    };
    for (const dump_case& c : cases)
        EXPECT_EQ(summarize_dump(c.dump), c.summary) << c.what;
}

// Rows told apart by what they hold, not by how the statement is laid out.
TEST(CorpusSummary, AChangedValueChangesItsColumnOnly)
{
    const std::string head = "CREATE TABLE `t` (`a` TEXT, `b` TEXT) ENGINE=InnoDB;\nINSERT INTO `t`(`a`, `b`) VALUES";
    const auto places = [&](const std::string& rows) {
        const std::string kept = "== run: r\n" + summarize_dump(head + "('x', 'y'), ('', NULL);");
        std::string found;
        for (const summary_difference& d : compare_summaries(kept, "== run: r\n" + summarize_dump(head + rows)))
            found += (found.empty() ? "" : "; ") + d.where;
        return found;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"('x','y'),\n( '' ,NULL );", ""},
        {"('x', 'y'), ('', 'NULL');", "run r, table `t`, column `b`"},
        {"('x', NULL), ('', 'y');", "run r, table `t`, column `b`"},
        {"('x', 'y'), (NULL, NULL);", "run r, table `t`, column `a`"},
        {"('xy', ''), ('', NULL);", "run r, table `t`, column `a`; run r, table `t`, column `b`"},
        {"('x', 'y');", "run r, table `t`; run r, table `t`, column `a`; run r, table `t`, column `b`"},
    };
    for (const auto& [rows, expected] : cases)
        EXPECT_EQ(places(rows), expected) << rows;
}

// A difference names the run, the table and the column, with both lines.
TEST(CorpusSummary, ADifferenceNamesItsPlace)
{
    const std::string kept = "== run: --extr_fn\nexit: 0\nout: Converting\ndump: dump.sql\n"
                             "table `S 1`: 2 rows\n  column `a` INT: digest 1\n"
                             "  column `b` TEXT: digest 2\n";
    const std::string now = "== run: --extr_fn\nexit: 1\nout: Converting\nout: Error:\ndump: dump.sql\n"
                            "table `S 1`: 2 rows\n  column `a` DOUBLE: digest 3\n";
    const std::vector<summary_difference> d = compare_summaries(kept, now);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].where, "run --extr_fn, exit");
    EXPECT_EQ(d[0].kept + ">" + d[0].now, "0>1");
    EXPECT_EQ(d[1].where, "run --extr_fn, standard output line 2");
    EXPECT_EQ(d[1].kept + ">" + d[1].now, "(none)>Error:");
    EXPECT_EQ(d[2].where, "run --extr_fn, table `S 1`, column `a`");
    EXPECT_EQ(d[2].kept + ">" + d[2].now, "INT: digest 1>DOUBLE: digest 3");
    EXPECT_EQ(d[3].where, "run --extr_fn, table `S 1`, column `b`");
    EXPECT_EQ(d[3].now, "(none)");
}

TEST(CorpusSummary, MessagesLoseTheWorkFilesProcessNumber)
{
    EXPECT_EQ(normalized_messages("kept in dump.sql.~4242.17.part\nand x.~1.2.part"),
              "kept in dump.sql.~PID.N.part\nand x.~PID.N.part");
    EXPECT_EQ(normalized_messages("a.~b and 1.~2"), "a.~b and 1.~PID");
}

// A file the program never finishes reading (a named pipe that nobody writes
// to) is killed at the bound and named, and the runs beside it go on.
TEST(CorpusRun, ARunThatHangsIsKilledAndNamed)
{
    const test_dir corpus;
    std::filesystem::create_directories(corpus.path() / "csv");
    ASSERT_EQ(::mkfifo(corpus.file("csv/pipe.csv").c_str(), 0600), 0);
    test_dir::write(corpus.file("csv/a.csv"), "x\n1\n");
    const std::vector<corpus_run> runs = {{"csv/pipe.csv", {"--from_csv", "--csv_delim=2", "--tab_name=p"}},
                                          {"csv/a.csv", {"--from_csv", "--csv_delim=2", "--tab_name=a"}}};
    const std::vector<corpus_outcome> outcomes = run_corpus(corpus.path(), runs, 2, std::chrono::seconds(1));
    EXPECT_FALSE(outcomes[0].finished);
    EXPECT_EQ(outcomes[0].summary, "== run: --from_csv --csv_delim=2 --tab_name=p\ndid not finish within 1 s\n");
    EXPECT_TRUE(outcomes[1].finished);
    EXPECT_TRUE(outcomes[1].summary.find("exit: 0\n") != std::string::npos) << outcomes[1].summary;
    EXPECT_TRUE(outcomes[1].summary.find("table `a`") != std::string::npos) << outcomes[1].summary;
}

// A workbook runs without and with --extr_fn, a CSV file with the delimiter
// and header its manifest line names.
TEST(CorpusRun, EachManifestLineBecomesItsRuns)
{
    const test_dir corpus;
    test_dir::write(corpus.file("manifest.tsv"),
                    "file\tsource\toriginal path\tdelimiter\theader\tencoding\n"
                    "workbooks/a.xlsx\tx\ty\t\t\t\n"
                    "csv/b.tsv\tx\ty\ttab\tnoheader\tascii\n"
                    "csv/c.csv\tx\ty\tsemicolon\theader\tcp1252\n"
                    "csv/d.txt\tx\ty\tspace\theader\tascii\n"
                    "csv/e.csv\tx\ty\tcomma\tnoheader\tutf-8\n");
    std::string runs;
    for (const corpus_run& r : corpus_runs(corpus.path())) {
        std::string line = r.file;
        for (const std::string& o : r.options)
            line += " " + o;
        runs += line + "\n";
    }
    EXPECT_EQ(runs, "workbooks/a.xlsx\n"
                    "workbooks/a.xlsx --extr_fn\n"
                    "csv/b.tsv --from_csv --csv_delim=0 --tab_name=b\n"
                    "csv/c.csv --from_csv --csv_delim=1 --tab_name=c --extr_fn\n"
                    "csv/d.txt --from_csv --csv_delim=3 --tab_name=d --extr_fn\n"
                    "csv/e.csv --from_csv --csv_delim=2 --tab_name=e\n");
}

} // namespace
