// What the quick launch tests share: ravelin run on a saved profile in a
// folder of the test's own, and the profiles and sources they run.
#pragma once

#include "GUI2/g_wiz_sh.hpp"
#include "SQL/dmp_help.hpp"
#include "common/over_dlg.hpp"
#include "con_help.hpp"
#include "con_proc.hpp"
#include "config_home.hpp"
#include "fake_ui.hpp"
#include "path_env.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_shel/rs_hooks.hpp"
#include "rvl_shel/rs_prog.hpp"
#include "rvl_shel/rs_start.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(RVL_PROFILES) || !defined(RVL_WORKBOOKS) || !defined(RAVELIN_PATH)
#error RVL_PROFILES, RVL_WORKBOOKS and RAVELIN_PATH must be given
#endif

// Runs the program in a folder of the test's own, with its own settings
// store; Finish is pressed once the finish page shows, and the page's list
// is kept.
class ravelin_job : public test_dir {
public:
    // The services the program's main installs before it runs.
    ravelin_job() : home_dir(path())
    {
        std::filesystem::create_directory(file("config"));
        install_window_services();
    }

    // The settings store as the user left it: CSV files, comma, table
    // items, into a dump out.sql.
    void remember_csv_settings()
    {
        wizard_hooks hooks;
        ravelin_converter converter(converter_form::wizard, hooks);
        converter.from_xls = false;
        converter.direct = false;
        converter.n_comma = 2;
        converter.tab_name = L"items";
        converter.set_src(L"items.csv");
        converter.set_dest(L"out.sql");
    }

    // The login the last session typed on the server page.
    void remember_login(const std::string& user, const std::string& port)
    {
        wizard_hooks hooks;
        ravelin_converter converter(converter_form::wizard, hooks);
        converter.store_mysql_settings("127.0.0.1", user, "", port);
    }

    int run(const std::string& command_line)
    {
        QTimer finisher;
        QObject::connect(&finisher, &QTimer::timeout, [this] {
            wizard_shell* shell = wizard_shell::try_instance();
            if (shell == nullptr || shell->current_page() == nullptr ||
                shell->current_page()->get_id() != finish_page_id)
                return;
            if (const auto* list = shell->findChild<QPlainTextEdit*>(); list != nullptr && list->isVisible())
                finish_list = list->toPlainText().toStdString();
            if (const auto* result = shell->findChild<QLabel*>(QStringLiteral("result")))
                finish_text = result->text().toStdString();
            if (const auto* heading = shell->findChild<QLabel*>(QStringLiteral("heading")))
                finish_heading = heading->text().toStdString();
            finish_size = shell->size();
            QTest::mouseClick(shell->button(wizard_button::finish), Qt::LeftButton);
        });
        finisher.start(20);
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(path());
        const int code = ravelin_run(command_line);
        std::filesystem::current_path(cwd);
        return code;
    }

    fake_ui port;
    std::string finish_list;
    std::string finish_text;
    std::string finish_heading;
    QSize finish_size;

private:
    // XDG_CONFIG_HOME in the folder, for the program and for remember_csv_settings.
    struct home {
        explicit home(const std::filesystem::path& root)
        {
            const char* old = std::getenv("XDG_CONFIG_HOME");
            if (old != nullptr)
                saved = old;
            ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        }
        ~home()
        {
            if (saved.empty())
                ::unsetenv("XDG_CONFIG_HOME");
            else
                ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        }
        std::string saved;
    } home_dir;
};

const std::string notice_f3 = "Notice: Worksheet 'Data': 1 cell holds an error value (cell F3), written as NULL\n\n";

const char csv_job[] = "[Generic settings]\nsrc=items.csv\ndest=out.sql\nmode=0\n\n"
                       "[MS Excel settings]\nconvert from xls=0\nextract field names=1\ncsv delimiter=2\n\n"
                       "[MySQL settings]\ndirect mode=0\n\n"
                       "[Type Mappings]\ntables:\n  - name: items\n    new_name: goods\n    fields:\n"
                       "      - name:note\n        status: deleted\n";

// sheetjs.xlsx with a type its Data worksheet cannot take.
inline void write_failing_book(const ravelin_job& job)
{
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", job.file("sheetjs.xlsx"));
    test_dir::write(job.file("job.rvl"), "[Generic settings]\nsrc=sheetjs.xlsx\ndest=out.sql\nmode=0\n"
                                         "[MySQL settings]\ndirect mode=0\n"
                                         "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
                                         "[Type Mappings]\ntables:\n  - name: Data\n    fields:\n"
                                         "      - name:Text\n        type: INT\n");
}

const std::string failed_data = "Data: Data conversion is not supported for given type mapping: the value "
                                "'caf\xC3\xA9' of the field 'Text' (INT), record #1. No row of the table is written.";

// The work file a run kept beside out.sql ("out.sql.~<pid>.<n>.part"), or
// empty when there is none.
inline std::string kept_work_file(const test_dir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("out.sql.~") && name.ends_with(".part"))
            return name;
    }
    return "";
}

// A profile that converts the CSV file `table`.csv, with its header, into
// the table of that name of the test server's database `database`.
inline std::string server_csv_job(const std::string& table, const std::string& database, int mode)
{
    const server_settings s = *test_server_settings();
    return "[Generic settings]\nsrc=" + table + ".csv\ndest=" + database + "\nmode=" + std::to_string(mode) +
           "\n[MS Excel settings]\nconvert from xls=0\nextract field names=1\ncsv table name=" + table +
           "\ncsv delimiter=2\n[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) +
           "\nuser=" + s.user + "\npassword=" + s.password + "\n";
}

// big.csv of 200000 rows and a profile job.rvl that converts it into out.sql.
inline void write_big_job(ravelin_job& job)
{
    {
        std::ofstream csv(job.file("big.csv"));
        csv << "id,name,amount\n";
        for (int i = 0; i < 200000; ++i)
            csv << i << ",name " << i << "," << i * 3 << ".25\n";
    }
    test_dir::write(job.file("job.rvl"), "[Generic settings]\nsrc=big.csv\ndest=out.sql\nmode=0\n"
                                         "[MS Excel settings]\nconvert from xls=0\nextract field names=1\n"
                                         "csv table name=big\ncsv delimiter=2\n"
                                         "[MySQL settings]\ndirect mode=0\n");
}

// Presses Cancel once the run has written 1000 rows.
struct cancel_once_rows_flow {
    cancel_once_rows_flow()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const ravelin_converter* converter = tk_singleton<ravelin_converter>::try_instance();
            wizard_shell* shell = wizard_shell::try_instance();
            if (pressed || converter == nullptr || shell == nullptr || converter->rows_done < 1000)
                return;
            pressed = true;
            QTest::mouseClick(shell->button(wizard_button::cancel), Qt::LeftButton);
        });
        timer.start(5);
    }
    QTimer timer;
    bool pressed = false;
};

// A profile that converts the CSV file t.csv, with its header, into the
// dump out.sql; t.csv is written with `csv` unless it is null.
inline std::string dump_csv_job(const test_dir& dir, const char* csv)
{
    if (csv != nullptr)
        test_dir::write(dir.file("t.csv"), csv);
    return "[Generic settings]\nsrc=t.csv\ndest=out.sql\nmode=1\n[MS Excel settings]\nconvert from xls=0\n"
           "extract field names=1\ncsv table name=t\ncsv delimiter=2\n[MySQL settings]\ndirect mode=0\n";
}

// A profile that converts the worksheets `selected` (lines of its "Selected
// Tables", all when empty) of book.xlsx, a copy of sheetjs.xlsx, into the
// dump out.sql, with the changes `mappings`.
inline std::string dump_book_job(const test_dir& dir, const std::string& selected, const std::string& mappings)
{
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", dir.file("book.xlsx"));
    return "[Generic settings]\nsrc=book.xlsx\ndest=out.sql\nmode=0\n[MS Excel settings]\nconvert from xls=1\n"
           "extract field names=1\n[MySQL settings]\ndirect mode=0\n" +
           (selected.empty() ? "" : "[Selected Tables]\n" + selected) +
           (mappings.empty() ? "" : "[Type Mappings]\n" + mappings);
}

const char data_text_int[] = "tables:\n  - name: Data\n    fields:\n      - name:Text\n        type: INT\n";

// A pipe t.csv whose writer, the test, has given its header and holds it
// open: a run reading it waits for more until it is stopped.
struct endless_source {
    explicit endless_source(const test_dir& dir)
    {
        if (::mkfifo(dir.file("t.csv").c_str(), 0600) == 0)
            fd = ::open(dir.file("t.csv").c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && ::write(fd, "id,name\n1,ann\n", 14) != 14) {
            ::close(fd);
            fd = -1;
        }
    }
    ~endless_source()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// A profile that converts sheetjs.xlsx, with the changes `mappings` (the
// lines of its "Type Mappings"), into the test server's database `database`
// in mode 1, as `user`.
inline std::string server_book_job(const std::string& database, const std::string& user, const std::string& password,
                            const std::string& mappings)
{
    const server_settings s = *test_server_settings();
    return "[Generic settings]\nsrc=sheetjs.xlsx\ndest=" + database +
           "\nmode=1\n[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
           "[MySQL settings]\ndirect mode=1\nhost=127.0.0.1\nport=" + std::to_string(s.port) + "\nuser=" + user +
           "\npassword=" + password + "\n[Type Mappings]\n" + mappings;
}

// The real program, as a user starts it.
inline program_result run_ravelin(const test_dir& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& unset, const char* platform)
{
    return run_program(RAVELIN_PATH, dir, args, {{"QT_QPA_PLATFORM", platform}}, unset);
}
