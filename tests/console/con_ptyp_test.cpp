// The types a profile gives a column, with their sizes, through the real
// program into a dump (loaded into the test server) and straight into the
// server, side by side: each size a type takes reaches CREATE TABLE and the
// check of the values, and a value a strict server refuses fails its table
// with no row written, whatever the road.
#include "SQL/dmp_help.hpp"
#include "con_db.hpp"
#include "con_help.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct typed_case {
    const char* keys;      // the lines of the column after "type: "
    const char* value;     // the one CSV value of the column
    const char* created;   // the column's type as the server shows it; empty: the table fails
    const char* read;      // the expression that reads the value back
    const char* stored;    // what it reads, or the failure the run reports
};

const typed_case cases[] = {
    {"VARBINARY\n        length: 4\n", "abcd", "varbinary(4)", "v", "abcd"},
    {"BINARY\n        length: 4\n", "abcd", "binary(4)", "v", "abcd"},
    {"BINARY\n        length: 4\n", "abcde", "", "", "Data too long for column 'v' (BINARY(4))"},
    {"VARBINARY\n        length: 2\n", "abc", "", "", "Data too long for column 'v' (VARBINARY(2))"},
    {"DECIMAL\n        precision: 65\n        scale: 30\n",
     "12345678901234567890123456789012345.123456789012345678901234567890", "decimal(65,30)", "v",
     "12345678901234567890123456789012345.123456789012345678901234567890"},
    {"DECIMAL\n        precision: 40\n        scale: 10\n", "123456789012345678901234567.1234567891",
     "decimal(40,10)", "v", "123456789012345678901234567.1234567891"},
    {"BIT\n        length: 8\n", "200", "bit(8)", "v+0", "200"},
    {"BIT\n        length: 8\n", "256", "", "", "Data too long for column 'v' (BIT(8))"},
    {"FLOAT\n        precision: 30\n", "0.1", "double", "v", "0.1"},
    {"TIME\n        precision: 3\n", "12:00:00.123", "time(3)", "v", "12:00:00.123"},
    {"DATETIME\n        precision: 3\n", "2024-01-02 12:00:00.123", "datetime(3)", "v", "2024-01-02 12:00:00.123"},
    {"TIMESTAMP\n        precision: 3\n", "2024-01-02 12:00:00.123", "timestamp(3)", "v", "2024-01-02 12:00:00.123"},
    {"YEAR\n", "1901", "year(4)", "v", "1901"},
    {"YEAR\n", "1900", "", "", "Out of range value for column 'v' (YEAR)"},
    {"TIMESTAMP\n", "2038-01-19 03:14:07", "timestamp", "v", "2038-01-19 03:14:07"},
    {"TIMESTAMP\n", "2038-01-19 03:14:08", "", "", "Incorrect datetime value for column 'v' (TIMESTAMP)"},
};

// A CSV file of the column v into the table t of the dump out.sql (database
// empty) or of that database, the column typed by the lines.
struct typed_dir : test_dir {
    typed_dir(const typed_case& c, const std::string& database)
    {
        write(file("in.csv"), std::string("v\n") + c.value + "\n");
        write(file("job.rvl"), "[Generic settings]\nsrc=in.csv\ndest=" + (database.empty() ? "out.sql" : database) +
                                   "\nmode=1\n[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                   "csv table name=t\ncsv delimiter=2\n[MySQL settings]\n" +
                                   profile_destination(database) +
                                   "[Type Mappings]\ntables:\n  - name: t\n    fields:\n      - name:v\n        type: " +
                                   c.keys);
    }
};

} // namespace

TEST(ConsoleProfileTypes, EachTypeTakesItsSizesAndARefusedValueFailsItsTable)
{
    RVL_NEED_TEST_SERVER();
    int n = 0;
    for (const typed_case& c : cases) {
        for (const bool dump : {true, false}) {
            SCOPED_TRACE(std::string(c.keys) + c.value + (dump ? ", dump" : ", server"));
            scratch_db db("ptyp" + std::to_string(n++));
            db.create();
            typed_dir dir(c, dump ? "" : db.name());
            // The table a failed run would replace stays as it was.
            db.execute("CREATE TABLE t (v VARCHAR(20))");
            db.execute("INSERT INTO t VALUES ('old')");
            const program_result r = run_morvante(dir, {"--profile=job.rvl"});
            const bool fails = *c.created == '\0';
            EXPECT_EQ(r.code, fails ? 1 : 0) << r.out << r.err;
            if (dump) {
                const std::string text = test_dir::read(dir.file("out.sql"));
                EXPECT_EQ(has(text, "INSERT INTO `t`"), !fails) << text;
                std::string output;
                if (dmp_load(dir.file("out.sql"), db.name(), output) != 0) {
                    ADD_FAILURE() << "the dump does not load: " << output;
                    continue;
                }
            }
            if (fails) {
                EXPECT_TRUE(has(r.out, std::string(c.stored) + ", which a server in strict mode refuses. No row of "
                                                               "the table is written."))
                    << r.out;
                EXPECT_EQ(db.rows("SELECT v FROM t"), texts{"old"});
                continue;
            }
            EXPECT_EQ(db.rows("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                              "AND TABLE_NAME = 't'"),
                      texts{c.created});
            EXPECT_EQ(db.rows(std::string("SELECT ") + c.read + " FROM t"), texts{c.stored});
        }
    }
}
