// What a run refuses before it changes anything: a table a user who may make
// no table would have refilled in place, where its DELETE could reach
// another table through a foreign key the user cannot see, or where the
// table holds more than the run would make it with; and a table refused
// before it is made leaves no database the run would have made for it.
#include "con_db.hpp"
#include "con_help.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using table_rows = std::vector<std::vector<std::string>>;

std::string own(const std::string& tag) { return "rvl_refl_" + tag + "_" + std::to_string(::getpid()); }

// A database of the test's own, dropped at the end.
class own_database {
public:
    explicit own_database(std::string name_) : db(std::move(name_))
    {
        drop();
        test_connection().execute("CREATE DATABASE `" + db + "`");
    }
    ~own_database() { drop(); }
    own_database(const own_database&) = delete;
    own_database& operator=(const own_database&) = delete;

    const std::string& name() const { return db; }
    table_rows rows(const std::string& sql) const { return test_connection(db).rows(sql); }
    void execute(const std::string& sql) const { test_connection(db).execute(sql); }

private:
    void drop() const { test_connection().execute("DROP DATABASE IF EXISTS `" + db + "`"); }
    std::string db;
};

// An account of the test's own, password refl_pw, dropped at the end.
class own_user {
public:
    explicit own_user(const std::string& tag) : user(own(tag))
    {
        as_root("DROP USER IF EXISTS '" + user + "'@'127.0.0.1'");
        as_root("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'refl_pw'");
    }
    ~own_user() { as_root("DROP USER IF EXISTS '" + user + "'@'127.0.0.1'"); }
    own_user(const own_user&) = delete;
    own_user& operator=(const own_user&) = delete;

    void grant(const std::string& what, const std::string& on) const
    {
        as_root("GRANT " + what + " ON " + on + " TO '" + user + "'@'127.0.0.1'");
    }
    const std::string& name() const { return user; }

private:
    std::string user;
};

// A CSV run of t1.csv into the table t1, as the test server's user or as
// the account given.
std::vector<std::string> csv_run(const std::string& database, const std::string& mode,
                                 const std::string& user = std::string())
{
    const server_settings s = *test_server_settings();
    return {"--from_csv", "--src=t1.csv", "--csv_delim=2", "--extr_fn", "--tab_name=t1", "--host=127.0.0.1",
            "--port=" + std::to_string(s.port), "--user=" + (user.empty() ? s.user : user),
            "--pswd=" + (user.empty() ? s.password : std::string("refl_pw")), "--dest=" + database,
            "--mode=" + mode};
}

// t1 as a run makes it of the file, then given its old rows.
void make_t1(const test_dir& dir, const own_database& db)
{
    const program_result made = run_morvante(dir, csv_run(db.name(), "1"));
    ASSERT_EQ(made.code, 0) << made.out << made.err;
    db.execute("DELETE FROM t1");
    db.execute("INSERT INTO t1 VALUES (1, 'old1'), (2, 'old2'), (3, 'old3')");
}

const table_rows old_t1{{"1", "old1"}, {"2", "old2"}, {"3", "old3"}};

} // namespace

// A user with SELECT, INSERT and DELETE on t1 alone, whose t1 has a key that
// a foreign key of another table references (ON DELETE CASCADE, SET NULL,
// RESTRICT; of a table of another database too): the catalogue hides that
// table from the user, so the run cannot show that the DELETE of the old
// rows stays in t1, and refuses it before anything changes (255): t1 and
// the other table keep their rows. A user the catalogue shows every key to
// (REFERENCES on *.*) is told the key, as the test server's user is.
TEST(ConsoleRefill, ADeleteThatCouldReachAnotherTableIsNotSent)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("t1.csv"), "id,val\n1,a\n2,b\n3,c\n");
    const struct {
        const char* rule;
        bool other_database;
    } children[] = {{"CASCADE", false}, {"SET NULL", false}, {"CASCADE", true}, {"RESTRICT", false}};
    enum class who { table_only, sees_all, full };
    for (const auto& child : children) {
        for (const who w : {who::table_only, who::sees_all, who::full}) {
            SCOPED_TRACE(std::string(child.rule) + (child.other_database ? " from another database" : "") +
                         (w == who::table_only ? ", t1 alone" : w == who::sees_all ? ", REFERENCES on *.*" : ", full"));
            own_database db(own("fk"));
            own_database elsewhere(own("fk_other"));
            make_t1(dir, db);
            db.execute("ALTER TABLE t1 ADD PRIMARY KEY (id)");
            const own_database& holder = child.other_database ? elsewhere : db;
            holder.execute("CREATE TABLE orders (n INT, t1_id INT, FOREIGN KEY (t1_id) REFERENCES `" + db.name() +
                           "`.t1 (id) ON DELETE " + child.rule + ") ENGINE=InnoDB");
            holder.execute("INSERT INTO orders VALUES (10, 1), (20, 2)");
            own_user user("fk");
            user.grant("SELECT, INSERT, DELETE", "`" + db.name() + "`.`t1`");
            if (w == who::sees_all)
                user.grant("REFERENCES", "*.*");
            const program_result r =
                run_morvante(dir, csv_run(db.name(), "1", w == who::full ? std::string() : user.name()));
            EXPECT_EQ(r.code, 255) << r.out << r.err;
            EXPECT_EQ(db.rows("SELECT id, val FROM t1 ORDER BY id"), old_t1);
            EXPECT_EQ(holder.rows("SELECT n, t1_id FROM orders ORDER BY n"), (table_rows{{"10", "1"}, {"20", "2"}}));
            EXPECT_EQ(r.out.find("replaced in one transaction"), std::string::npos) << r.out;
            const std::string table = "table '" + db.name() + ".t1'";
            const std::string said = r.out + r.err;
            if (w == who::table_only)
                EXPECT_NE(said.find("The user sees only some of the server's tables, so the run cannot tell that no "
                                     "foreign key of another table references the " + table + ", which has a key: "
                                     "deleting its rows could delete or change that table's rows too. Nothing was "
                                     "replaced; the " + table + " was left as it was. With a privilege other than "
                                     "SELECT on every table (REFERENCES on *.*, for one) the run sees every such key."),
                          std::string::npos)
                    << r.out << r.err;
            else
                EXPECT_NE(said.find("Replacing would leave foreign keys of other tables pointing at no table: the "
                                     "foreign key"),
                          std::string::npos)
                    << r.out << r.err;
            EXPECT_NE(r.err.find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos)
                << r.err;
        }
    }
}

// A user who sees every key (REFERENCES on *.*) but may make no table,
// whose t1 holds more than the run would make it with: a key, a CHECK, a NOT NULL or a default of its
// own. Each would keep rows a table the run made takes (the file repeats a
// value, breaks the CHECK) or leave the table unlike the one the run makes:
// the rows are not replaced in one transaction, and
// the table is refused before anything changes (exit 1). The table the run
// makes, and nothing more, is refilled.
TEST(ConsoleRefill, OnlyATableThatHoldsWhatTheRunWouldMakeIsRefilled)
{
    RVL_NEED_TEST_SERVER();
    test_dir dir;
    test_dir::write(dir.file("t1.csv"), "id,val\n1,a\n2,b\n3,c\n");
    const char* const changes[] = {
        "",
        "ADD UNIQUE (val)",
        "ADD CHECK (val <> 'x')",
        "MODIFY val <type> NOT NULL",
        "ALTER val SET DEFAULT 'z'",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(*change != 0 ? change : "as the run makes it");
        own_database db(own("def"));
        make_t1(dir, db);
        std::string altered = change;
        if (const size_t at = altered.find("<type>"); at != std::string::npos)
            altered.replace(at, 6, db.rows("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                           db.name() + "' AND TABLE_NAME = 't1' AND COLUMN_NAME = 'val'")[0][0]);
        if (!altered.empty())
            db.execute("ALTER TABLE t1 " + altered);
        own_user user("def");
        user.grant("SELECT, INSERT, DELETE", "`" + db.name() + "`.`t1`");
        user.grant("REFERENCES", "*.*");
        test_dir::write(dir.file("t1.csv"), "id,val\n4,x\n5,x\n6,\n");
        const program_result r = run_morvante(dir, csv_run(db.name(), "1", user.name()));
        test_dir::write(dir.file("t1.csv"), "id,val\n1,a\n2,b\n3,c\n");
        const std::string table = "table '" + db.name() + ".t1'";
        if (*change == 0) {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("its rows are replaced in one transaction"), std::string::npos) << r.out;
            EXPECT_EQ(db.rows("SELECT id, val FROM t1 ORDER BY id"), (table_rows{{"4", "x"}, {"5", "x"}, {"6", ""}}));
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(db.rows("SELECT id, val FROM t1 ORDER BY id"), old_t1);
        EXPECT_EQ(r.out.find("replaced in one transaction"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("The user may not drop tables in the database '" + db.name() + "': the " + table +
                             " is not replaced and was left as it was."),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_NE(r.err.find("Nothing was changed in the database '" + db.name() + "'."), std::string::npos) << r.err;
    }
}

// A table refused before it is made (an engine that cannot hold its
// columns, a value its type mapping cannot take) leaves no database the run
// would have made for it, in mode 1 and in mode 0, from a CSV file and from
// a workbook whose every worksheet is refused.
TEST(ConsoleRefuse, ATableRefusedBeforeItIsMadeMakesNoDatabase)
{
    RVL_NEED_TEST_SERVER();
    const std::string database = own("nodb");
    test_dir dir;
    test_dir::write(dir.file("t1.csv"), "id,val\n1," + std::string(300, 'x') + "\n2,b\n");
    // The worksheet long_text: k, and v with a text over 255 characters.
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/found.xlsx", dir.file("found.xlsx"));
    const struct {
        const char* mode;
        bool memory;
        bool book;
    } cases[] = {{"1", true, false},  {"0", true, false},  {"1", false, false}, {"0", false, false},
                 {"1", true, true},   {"0", true, true},   {"1", false, true},  {"0", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + (c.memory ? ", MEMORY" : ", INT over text") +
                     (c.book ? ", workbook" : ", CSV"));
        test_connection().execute("DROP DATABASE IF EXISTS `" + database + "`");
        const std::string table = c.book ? "long_text" : "t1";
        const std::string column = c.book ? "v" : "val";
        std::string profile = "[Generic settings]\nsrc=" + std::string(c.book ? "found.xlsx" : "t1.csv") +
                              "\ndest=" + database + "\n[MySQL settings]\n" + profile_destination(database) +
                              "[MS Excel settings]\nconvert from xls=" + (c.book ? "1" : "0") +
                              "\nextract field names=1\n";
        if (c.book)
            profile += "[Selected Tables]\nlong_text\n";
        if (!c.memory)
            profile += "[Type Mappings]\ntables:\n  - name: " + table + "\n    fields:\n      - name: " + column +
                       "\n        type: INT\n";
        test_dir::write(dir.file("job.rvl"), profile);
        std::vector<std::string> args = {"--profile=job.rvl", std::string("--mode=") + c.mode};
        if (!c.book)
            args.insert(args.end(), {"--csv_delim=2", "--tab_name=t1"});
        if (c.memory)
            args.push_back("--engine=MEMORY");
        const program_result r = run_morvante(dir, args);
        EXPECT_NE(r.code, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.memory ? "cannot be created with the storage engine MEMORY"
                                                : "Data conversion is not supported for given type mapping"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(test_connection().rows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                         database + "'"),
                  (table_rows{{"0"}}))
            << r.out << r.err;
        EXPECT_EQ(r.out.find("Written:"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Written:"), std::string::npos) << r.err;
    }
    test_connection().execute("DROP DATABASE IF EXISTS `" + database + "`");
}

// A table refused once the database is made, inside the making of the table
// (a user who may make the database but not insert rows into its tables),
// leaves no database the run made for it: it is dropped again, told, in mode
// 1 and in mode 0, from a CSV file and from a workbook. A user who may not
// drop it is told that it stays, and the last lines name it as written.
TEST(ConsoleRefuse, ATableRefusedOnceTheDatabaseIsMadeLeavesNoDatabase)
{
    RVL_NEED_TEST_SERVER();
    const std::string database = own("made");
    const own_user user("made");
    user.grant("CREATE, DROP, SELECT", "`" + database + "`.*");
    const own_user no_drop("made_nd");
    no_drop.grant("CREATE, SELECT", "`" + database + "`.*");
    test_dir dir;
    test_dir::write(dir.file("t1.csv"), "id,val\n1,a\n2,b\n");
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/found.xlsx", dir.file("found.xlsx"));
    const server_settings s = *test_server_settings();
    const struct {
        const char* mode;
        bool book;
        bool may_drop;
    } cases[] = {{"1", false, true}, {"0", false, true}, {"1", true, true},
                 {"0", true, true},  {"1", false, false}, {"0", true, false}};
    const auto exists = [&] {
        return test_connection().rows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                      database + "'") == table_rows{{"1"}};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + (c.book ? ", workbook" : ", CSV") +
                     (c.may_drop ? "" : ", no DROP"));
        test_connection().execute("DROP DATABASE IF EXISTS `" + database + "`");
        const std::string account = c.may_drop ? user.name() : no_drop.name();
        std::vector<std::string> args =
            c.book ? std::vector<std::string>{"--src=found.xlsx", "--extr_fn", "--host=127.0.0.1",
                                              "--port=" + std::to_string(s.port), "--user=" + account,
                                              "--pswd=refl_pw", "--dest=" + database,
                                              std::string("--mode=") + c.mode}
                   : csv_run(database, c.mode, account);
        const program_result r = run_morvante(dir, args);
        EXPECT_NE(r.code, 0) << r.out << r.err;
        // Without DROP, mode 0 is refused for that first.
        const std::string refused = c.may_drop || c.mode == std::string("1") ? "may not insert rows into tables of"
                                                                               : "may not drop tables in";
        EXPECT_NE(r.out.find("The user " + refused + " the database '" + database + "'"), std::string::npos)
            << r.out << r.err;
        const std::string made = "The database '" + database + "', which this run made, ";
        if (c.may_drop) {
            EXPECT_FALSE(exists()) << r.out << r.err;
            EXPECT_NE(r.out.find(made + "was dropped again: no table of the run was made in it."),
                      std::string::npos)
                << r.out;
            EXPECT_EQ((r.out + r.err).find("Written:"), std::string::npos) << r.out << r.err;
            EXPECT_NE(r.err.find("Nothing was changed in the database '" + database + "'."), std::string::npos)
                << r.err;
        } else {
            EXPECT_TRUE(exists()) << r.out << r.err;
            EXPECT_NE(r.out.find(made + "stays; it could not be dropped again: "), std::string::npos)
                << r.out;
            EXPECT_NE(r.err.find("Written: database '" + database + "'."), std::string::npos) << r.err;
        }
        // Said of a database that was there before the run, never of this one.
        EXPECT_EQ(r.out.find("was left as it was: its tables are replaced all together"), std::string::npos)
            << r.out;
    }
    test_connection().execute("DROP DATABASE IF EXISTS `" + database + "`");
}
