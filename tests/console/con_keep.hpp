// What the tests of runs that must leave a database as it was share: the
// database of a case and its snapshot, the command line of a CSV run, the
// mode 0 workbook job, and what a run's stand-ins hold.
#pragma once

#include "con_help.hpp"
#include "con_proc.hpp"
#include "server_env.hpp"

#include <filesystem>
#include <string>
#include <vector>

#ifndef RVL_KEEP_FIXTURES
#error RVL_KEEP_FIXTURES must name the folder of the workbooks of these cases
#endif

using table_rows = std::vector<std::vector<std::string>>;

inline const std::vector<std::string> people_and_other{
    "CREATE TABLE people (x INT PRIMARY KEY, note VARCHAR(10)) ENGINE=InnoDB",
    "INSERT INTO people VALUES (7, 'seven'), (8, 'eight')", "CREATE TABLE other (y INT) ENGINE=InnoDB",
    "INSERT INTO other VALUES (1)", "CREATE VIEW both_v AS SELECT x, y FROM people, other"};

// The database of one case: by default a table of the CSV's name with other
// columns and rows, a table the run has no business with, and a view over
// both.
class kept_database {
public:
    explicit kept_database(const std::string& tag, const std::vector<std::string>& setup = people_and_other)
        : db("rvl_keep_" + tag + "_" + std::to_string(::getpid()))
    {
        test_connection c;
        c.execute("DROP DATABASE IF EXISTS `" + db + "`");
        c.execute("CREATE DATABASE `" + db + "`");
        test_connection in(db);
        for (const std::string& statement : setup)
            in.execute(statement);
    }
    ~kept_database() { test_connection().execute("DROP DATABASE IF EXISTS `" + db + "`"); }
    kept_database(const kept_database&) = delete;
    kept_database& operator=(const kept_database&) = delete;

    const std::string& name() const { return db; }

    // Every table and view with its definition, and each table's rows;
    // without the stand-ins a run left behind, when asked.
    std::string snapshot(bool without_standins = false) const
    {
        test_connection c;
        if (c.rows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'")[0][0] != "1")
            return "no database";
        std::string text;
        for (const auto& r : c.rows("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA = '" + db + "'" +
                                    (without_standins ? " AND TABLE_NAME NOT LIKE 'rvl\\_standin\\_%'" : "") +
                                    " ORDER BY TABLE_NAME")) {
            const std::string quoted = "`" + db + "`.`" + r[0] + "`";
            const bool view = r[1] == "VIEW";
            text += r[0] + ": " + c.rows((view ? "SHOW CREATE VIEW " : "SHOW CREATE TABLE ") + quoted)[0][1];
            if (!view)
                text += "\nrows: " + c.rows("SELECT COUNT(*) FROM " + quoted)[0][0] +
                        ", checksum: " + c.rows("CHECKSUM TABLE " + quoted)[0][1];
            text += "\n";
        }
        return text;
    }

private:
    std::string db;
};

// The server arguments of a CSV run of people.csv into table people.
inline std::vector<std::string> csv_run(const std::string& database, const std::string& mode)
{
    const server_settings s = *test_server_settings();
    return {"--from_csv", "--src=people.csv", "--csv_delim=2", "--extr_fn", "--tab_name=people",
            "--host=127.0.0.1", "--port=" + std::to_string(s.port), "--user=" + s.user, "--pswd=" + s.password,
            "--dest=" + database, "--mode=" + mode};
}

// The same run as the test's user of that name, password keep_pw.
inline std::vector<std::string> as_user(std::vector<std::string> args, const std::string& user)
{
    for (std::string& a : args) {
        if (a.starts_with("--user="))
            a = "--user=" + user;
        else if (a.starts_with("--pswd="))
            a = "--pswd=keep_pw";
    }
    return args;
}

// The rows of the stand-in the run fills, once there is one; -1 before.
inline long long standin_rows(test_connection& watch, const std::string& database)
{
    const auto found = watch.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                  database + "' AND TABLE_NAME LIKE 'rvl\\_standin\\_%'");
    if (found.empty())
        return -1;
    try {
        return std::stoll(watch.rows("SELECT COUNT(*) FROM `" + database + "`.`" + found[0][0] + "`")[0][0]);
    } catch (const std::exception&) {
        return -1;  // dropped meanwhile
    }
}

inline table_rows tables_of(const std::string& database)
{
    return test_connection(database).rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                          "DATABASE() ORDER BY TABLE_NAME");
}

// The stand-ins the database holds, with their rows.
inline table_rows standins_of(const std::string& database)
{
    test_connection c(database);
    table_rows found;
    for (const auto& t : c.rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_NAME LIKE 'rvl\\_standin\\_%' ORDER BY TABLE_NAME"))
        found.push_back({t[0], c.rows("SELECT COUNT(*) FROM `" + t[0] + "`")[0][0]});
    return found;
}

// Old alpha references other; gamma has a trigger; a view reads other;
// spare is only there.
inline const std::vector<std::string> three_tables{
    "CREATE TABLE other (y INT PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO other VALUES (1), (2)",
    "CREATE TABLE alpha (x INT PRIMARY KEY, y INT, CONSTRAINT alpha_other FOREIGN KEY (y) REFERENCES other (y) "
    "ON DELETE CASCADE) ENGINE=InnoDB",
    "INSERT INTO alpha VALUES (7, 1)", "CREATE TABLE beta (x INT) ENGINE=InnoDB", "INSERT INTO beta VALUES (8)",
    "CREATE TABLE gamma (x INT) ENGINE=InnoDB", "INSERT INTO gamma VALUES (9)",
    "CREATE TRIGGER gamma_x BEFORE INSERT ON gamma FOR EACH ROW SET NEW.x = NEW.x + 0",
    "CREATE TABLE spare (z INT) ENGINE=InnoDB", "CREATE VIEW v_other AS SELECT y FROM other"};

// A profile that converts a workbook of the keep fixtures into the database
// in mode 0.
inline void write_mode0_job(const test_dir& dir, const std::string& workbook, const std::string& database,
                     const std::string& user, const std::string& password)
{
    const server_settings s = *test_server_settings();
    std::filesystem::copy_file(std::string(RVL_KEEP_FIXTURES) + "/" + workbook, dir.file("book.xlsx"));
    test_dir::write(dir.file("job.rvl"),
                    "[Generic settings]\nsrc=book.xlsx\ndest=" + database +
                        "\n[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) +
                        "\nuser=" + user + "\npassword=" + password +
                        "\n[MS Excel settings]\nconvert from xls=1\nextract field names=1\n");
}
