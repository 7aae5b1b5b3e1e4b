// What the wizard's page tests share: the wizard as ravelin builds it in a
// folder of its own, the server variant, and the answers the tests give
// its dialogs.
#pragma once

#include "GUI2/g_finish.hpp"
#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_sh.hpp"
#include "SQL/dmp_help.hpp"
#include "common/dmp_form.hpp"
#include "common/map_list.hpp"
#include "common/over_dlg.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "UDB/udb_prof.hpp"
#include "con_help.hpp"
#include "config_home.hpp"
#include "fake_ui.hpp"
#include "platform/files/pl_fname.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_shel/rs_dlg.hpp"
#include "rvl_shel/rs_errh.hpp"
#include "rvl_shel/rs_finish.hpp"
#include "rvl_shel/rs_hooks.hpp"
#include "rvl_shel/rs_pages.hpp"
#include "rvl_shel/rs_prog.hpp"
#include "rvl_shel/rs_start.hpp"
#include "server_env.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(RVL_PROFILES) || !defined(RVL_WORKBOOKS) || !defined(RVL_TYPES)
#error RVL_PROFILES, RVL_WORKBOOKS and RVL_TYPES must be given
#endif

inline void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The user of the real program, page by page: `on_page` is called once as
// each page shows, with the shell, the page's id and a finder of its
// widgets by name, and says whether Next is pressed then. The pages seen
// are kept in their order.
struct page_by_page_user {
    using finder = std::function<QWidget*(const char*)>;
    std::vector<uint32_t> seen;
    QTimer timer;

    explicit page_by_page_user(std::function<bool(wizard_shell&, uint32_t, const finder&)> on_page)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, on_page] {
            wizard_shell* shell = wizard_shell::try_instance();
            if (shell == nullptr || shell->current_page() == nullptr || !shell->isVisible())
                return;
            wizard_page_base* page = shell->current_page();
            if (!seen.empty() && seen.back() == page->get_id())
                return;
            seen.push_back(page->get_id());
            const finder find = [page](const char* name) { return page->findChild<QWidget*>(QString::fromUtf8(name)); };
            if (on_page(*shell, page->get_id(), find))
                click(shell->button(wizard_button::next));
        });
        timer.start(20);
    }
};

// Works in a folder of its own, with its own settings store.
struct in_folder {
    config_home home;
    test_dir dir;
    std::filesystem::path cwd = std::filesystem::current_path();
    in_folder() { std::filesystem::current_path(dir.path()); }
    ~in_folder() { std::filesystem::current_path(cwd); }
    void copy(const std::string& from, const char* name) const
    {
        std::filesystem::copy_file(from, dir.file(name));
    }
    // The lists of types and sizes Edit Table reads.
    void copy_types() const
    {
        copy(std::string(RVL_TYPES) + "/sql.map", "sql.map");
        copy(std::string(RVL_TYPES) + "/sql.typ", "sql.typ");
    }
};

// The interactive wizard as ravelin builds it, shown on its first page.
struct wizard_fixture : in_folder {
    tk_logger logger{nullptr, false, 3, false};
    fake_ui port;
    wizard_error_handler errors;
    wizard_hooks hooks;
    ravelin_converter converter{converter_form::wizard, hooks};
    interactive_pages pages;
    progress_page progress;
    finish_page finish;
    wizard_shell shell{ravelin_converter::get_title()};  // hands the pages back as it closes

    wizard_fixture()
    {
        pages.add_to(shell, converter);
        shell.add_page(progress);
        shell.add_page(finish);
    }
    ~wizard_fixture() { progress.stop_and_wait(); }
    void start()
    {
        ASSERT_TRUE(shell.start());
        shell.show();
    }
    // Started and made the active window, as under a window manager: keys
    // reach the focus and mnemonics work.
    bool start_active()
    {
        start();
        shell.activateWindow();
        return QTest::qWaitForWindowActive(&shell);
    }
    uint32_t current() const { return shell.current_page() != nullptr ? shell.current_page()->get_id() : 0; }
    void next() { click(shell.button(wizard_button::next)); }
    void back() { click(shell.button(wizard_button::back)); }
    // Welcome page: the kinds of source and destination, then Next.
    void choose(bool workbook, bool server)
    {
        pages.welcome.source->setCurrentIndex(workbook ? 0 : 1);
        pages.welcome.destination->setCurrentIndex(server ? 0 : 1);
        next();
    }
    void files(const char* src, const char* dest)
    {
        pages.file.src->setText(QString::fromUtf8(src));
        pages.file.dest->setText(QString::fromUtf8(dest));
    }
    // items.csv into out.sql, from the welcome page to the delimiter page.
    void csv_to_delimiters()
    {
        choose(false, false);
        next();
        files("items.csv", "out.sql");
        next();
        pages.conversion.table->setText(QStringLiteral("items"));
        next();
    }
    // Started, the profile loaded by Load settings, and walked on to the
    // conversion settings page; whether that page shows.
    bool load_to_conversion(const std::string& profile)
    {
        start();
        port.expect_file(QString::fromStdString(profile));
        click(pages.welcome.load_button);
        next();
        next();
        next();
        return current() == conversion_page_id;
    }
    // book.xlsx into a dump, from the welcome page to the worksheets page.
    void workbook_to_sheets(const char* dump)
    {
        choose(true, false);
        next();
        files("book.xlsx", dump);
        next();
        next();
    }
    bool wait_for_finish()
    {
        return QTest::qWaitFor([this] { return current() == finish_page_id; }, 20000);
    }
    std::string finish_text() const
    {
        return finish.findChild<QLabel*>(QStringLiteral("result"))->text().toStdString();
    }
    std::string finish_heading() const
    {
        return finish.findChild<QLabel*>(QStringLiteral("heading"))->text().toStdString();
    }
};

// The wizard started without a profile and left on its first page by
// Cancel, as by a user who only looked; its exit code.
inline int cancel_on_the_first_page()
{
    fake_ui port;
    install_window_services();
    port.expect_box(box_kind::question, "Are you sure you want to exit the wizard?", true);
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell != nullptr && shell->current_page() != nullptr && shell->isVisible()) {
            user.stop();
            click(shell->button(wizard_button::cancel));
        }
    });
    user.start(20);
    return ravelin_run("");
}

// Types a name into the program's own file dialog and takes it, as a user
// does.
inline void take_typed_name(file_browser& dialog, const std::string& typed)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(typed));
    QTest::keyClick(name, Qt::Key_Return);
}

// The system refuses the worker: the page reports it and moves on.
class unstartable_progress : public progress_page {
protected:
    tk_thread_functor* create_functor() override { throw tk_exception_ex("Cannot create the worker thread: ", 1); }
};

using types_editor = types_map_dlg<ravelin_converter, 1022>;

// The editor's answer: the given edits, then OK.
inline std::function<int(QDialog&)> edit_types(std::function<void(types_editor&)> edits)
{
    return [edits](QDialog& d) {
        auto& editor = dynamic_cast<types_editor&>(d);
        edits(editor);
        editor.accept();
        return editor.result();
    };
}

inline void edit_row(types_editor& d, int row) { d.list->setCurrentItem(d.list->topLevelItem(row)); }

// Runs a saved profile as `ravelin job.rvl` does, pressing Finish on the
// finish page; the program's exit code.
inline int quick_launch(const std::string& profile)
{
    install_window_services();
    QTimer finisher;
    QObject::connect(&finisher, &QTimer::timeout, [] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell != nullptr && shell->current_page() != nullptr && shell->current_page()->get_id() == finish_page_id)
            click(shell->button(wizard_button::finish));
    });
    finisher.start(20);
    return ravelin_run(profile);
}

// The lines of a list, in its order.
inline std::vector<std::string> texts_of(const QListWidget* list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// The existing-database dialog's answer: OK on the mode.
inline std::function<int(QDialog&)> choose_mode(int mode)
{
    return [mode](QDialog& d) {
        auto& dialog = dynamic_cast<overwrite_dlg2&>(d);
        dialog.choices[mode]->setChecked(true);
        dialog.accept();
        return dialog.result();
    };
}

// The pages on the live server: a database of the test's own, dropped at
// the end.
struct server_fixture : wizard_fixture {
    server_settings s = *test_server_settings();
    std::string name = "rvl_pages_" + std::to_string(::getpid());

    server_fixture() { test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`"); }
    ~server_fixture() { test_connection().execute("DROP DATABASE IF EXISTS `" + name + "`"); }
    // Welcome page to the file page, logged in.
    void login(bool workbook)
    {
        start();
        choose(workbook, true);
        pages.settings.remote->click();
        pages.settings.host->setText(QString::fromStdString(s.host.empty() ? "127.0.0.1" : s.host));
        pages.settings.port->setText(QString::number(s.port));
        pages.settings.user->setText(QString::fromStdString(s.user));
        pages.settings.password->setText(QString::fromStdString(s.password));
        next();
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) { return test_connection(name).rows(sql); }
    bool database_exists()
    {
        return !test_connection()
                    .rows("SELECT schema_name FROM information_schema.schemata WHERE schema_name = '" + name + "'")
                    .empty();
    }
};

// A CSV file through the pages into a dump, to the delimiter page.
inline void csv_to_delim_page(wizard_fixture& f, const char* src)
{
    f.start();
    f.choose(false, false);
    f.next();
    f.files(src, "out.sql");
    f.next();
    ASSERT_EQ(f.current(), conversion_page_id);
    f.next();
    ASSERT_EQ(f.current(), delim_page_id);
    f.pages.delim.delimiters[2]->setChecked(true);
}

// The dump of a profile run by quick launch and by MORVANTE in the folder,
// each under the settings store the test holds now.
struct both_programs {
    std::string quick;
    std::string console;
};

inline both_programs run_both(const test_dir& folder, const std::string& profile)
{
    both_programs dumps;
    fake_ui port;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    std::filesystem::remove(folder.file("out.sql"));
    EXPECT_EQ(quick_launch(folder.file(profile)), 0);
    std::filesystem::current_path(cwd);
    dumps.quick = test_dir::read(folder.file("out.sql"));
    std::filesystem::remove(folder.file("out.sql"));
    const program_result r = run_morvante(folder, {"--profile=" + folder.file(profile)});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    dumps.console = test_dir::read(folder.file("out.sql"));
    return dumps;
}

// The boxes of the CSV delimiter page: field names, skip empty rows, refine.
inline std::array<bool, 3> csv_boxes(const wizard_fixture& f)
{
    return {f.pages.delim.field_names->isChecked(), f.pages.delim.skip_empty->isChecked(),
            f.pages.delim.refine->isChecked()};
}

// A quick launch of `profile` whose run fails with the box `failure` and
// that saves its settings as `saved` on the finish page; its exit code.
inline int quick_launch_saving(const std::string& profile, const std::string& failure, const std::string& saved)
{
    fake_ui port;
    install_window_services();
    port.expect_box(box_kind::error, failure);
    port.expect_file(QString::fromStdString(saved));
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&user] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell == nullptr || shell->current_page() == nullptr || shell->current_page()->get_id() != finish_page_id)
            return;
        user.stop();
        for (QPushButton* button : shell->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&Save settings..."))
                click(button);
        click(shell->button(wizard_button::finish));
    });
    user.start(20);
    return ravelin_run(profile);
}
