// rvl_screens <folder>: a picture of every page and dialog of the wizard, for
// a human look (tools/screens.sh runs it under xvfb-run). Not a test: it runs
// a saved conversion whose first worksheet fails, and a port that pictures
// each box and dialog before it answers with its default.
#include "GUI2/g_fbrow.hpp"
#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_pg.hpp"
#include "GUI2/g_wiz_sh.hpp"
#include "common/over_dlg.hpp"
#include "rvl_shel/rs_dlg.hpp"
#include "rvl_shel/rs_pages.hpp"
#include "rvl_shel/rs_cset.hpp"
#include "rvl_shel/rs_prog.hpp"
#include "rvl_shel/rs_start.hpp"
#include "test_dir.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

QString folder;

// Shows the widget and runs pending events so that layout and painting are done before the grab.
// It then saves the grab as folder/name.png and prints that path on stdout, which lets a caller
// list the pictures made.
void picture(QWidget& widget, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    const QString file = folder + "/" + name + ".png";
    widget.grab().save(file);
    std::cout << file.toStdString() << std::endl;
}

// Stands in for the wizard's user interface once main installs it with set_ui_port. Every message
// box and dialog sent through the port is pictured and then answered with its default, without
// waiting for a click.
class picturing_port : public ui_port {
public:
    // The icon follows the kind of box, and only a question gets Yes and No buttons. Files are
    // named box_1, box_2 and so on, in call order. The return of false answers No to every
    // question, and the last argument is ignored.
    bool box(box_kind kind, QWidget* owner, const QString& caption, const QString& text, bool) override
    {
        QMessageBox box(kind == box_kind::question ? QMessageBox::Question
                        : kind == box_kind::error  ? QMessageBox::Critical
                                                   : QMessageBox::Information,
                        caption, text,
                        kind == box_kind::question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
        picture(box, QString("box_%1").arg(++boxes));
        return false;
    }
    // File requests get an empty name, while help and beeps do nothing, so no extra window opens.
    QString file(const file_request&) override { return {}; }
    void open_help(const QString&, std::function<void()>) override {}
    void beep() override {}
    // The dialog's own event loop never runs: it is pictured and dlg_continue comes back at once.
    // A dialog titled "Edit Table" is always saved as dialog_135, but it still counts. For
    // example, if it is the second dialog, the third is saved as dialog_3.
    int exec(QDialog& dialog) override
    {
        ++dialogs;
        picture(dialog, dialog.windowTitle() == QStringLiteral("Edit Table") ? QStringLiteral("dialog_135")
                                                                              : QString("dialog_%1").arg(dialogs));
        return dlg_continue;
    }
    // Both counters are raised before use, so numbering starts at 1.
    int boxes = 0, dialogs = 0;
};

// Runs the interactive wizard; `step` acts on each page as it shows and
// answers whether Next follows.
void walk(const std::function<bool(wizard_shell&, wizard_page_base*)>& step)
{
    // The timer fires every millisecond, but only from inside ravelin_run's event loop. Ticks
    // before the shell is visible with a page do nothing. The timer and the lambda's captures live
    // on this frame, which lasts until ravelin_run returns.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell == nullptr || shell->current_page() == nullptr || !shell->isVisible())
            return;
        if (step(*shell, shell->current_page()))
            shell->button(wizard_button::next)->click();
    });
    user.start(1);
    ravelin_run("");
}

// The interactive wizard: the server login first, then back, and a CSV file
// into a dump through every page.
void picture_pages(const test_dir& dir)
{
    // This path is relative because main moved the current path into dir, so "items.csv" on the
    // file page finds it.
    test_dir::write(dir.file("items.csv"), "id,name\n1,Nut\n");
    // The timer ticks many times while one page stays open. The check below makes a page that is
    // still current return false, with no new picture and no Next.
    std::vector<uint32_t> seen;
    walk([&](wizard_shell& shell, wizard_page_base* page) {
        const uint32_t id = page->get_id();
        if (!seen.empty() && seen.back() == id)
            return false;
        seen.push_back(id);
        picture(shell, QString("page_%1").arg(id));
        // The helpers find a page's widgets by object name.
        auto edit = [page](const char* name, const char* text) {
            page->findChild<QLineEdit*>(QString::fromUtf8(name))->setText(QString::fromUtf8(text));
        };
        auto combo = [page](const char* name, int index) {
            page->findChild<QComboBox*>(QString::fromUtf8(name))->setCurrentIndex(index);
        };
        // A page that comes back later shows up again in seen. For the welcome page this switches
        // the destination: index 0 on the first visit, 1 on any later one.
        const bool first_visit = std::count(seen.begin(), seen.end(), id) == 1;
        if (id == welcome_page_id) {
            combo("source", 1);
            combo("destination", first_visit ? 0 : 1);
        } else if (id == settings_page_id) {
            // The page with the most rows, at the smallest size the wizard takes.
            const QSize opened = shell.size();
            // Resizing needs processEvents so that the layout settles before the picture. The old
            // size is restored afterwards, and Back, not Next, leaves the page.
            shell.resize(shell.minimumSize());
            QApplication::processEvents();
            picture(shell, QString("page_%1_smallest").arg(id));
            shell.resize(opened);
            shell.button(wizard_button::back)->click();
            return false;
        } else if (id == file_page_id) {
            edit("src", "items.csv");
            edit("dest", "items.sql");
        } else if (id == conversion_page_id) {
            edit("table", "items");
        } else if (id == delim_page_id) {
            page->findChild<QRadioButton*>(QStringLiteral("comma"))->setChecked(true);
            // Customize raises a dialog that goes through picturing_port::exec. That dialog is
            // pictured and answered before this step returns.
            page->findChild<QPushButton*>(QStringLiteral("customize"))->click();  // the type editor
        } else if (id == progress_page_id) {
            return false;
        } else if (id == finish_page_id) {
            // Finish closes the wizard, so ravelin_run returns and walk ends.
            shell.button(wizard_button::finish)->click();
            return false;
        }
        return true;
    });
}

// The worksheet page: the workbook into a dump, every worksheet added.
void picture_sheets()
{
    // This walk has no seen list: each tick on a page acts at once and mostly clicks Next.
    walk([](wizard_shell& shell, wizard_page_base* page) {
        switch (page->get_id()) {
        case welcome_page_id:
            page->findChild<QComboBox*>(QStringLiteral("source"))->setCurrentIndex(0);
            page->findChild<QComboBox*>(QStringLiteral("destination"))->setCurrentIndex(1);
            return true;
        case file_page_id:
            page->findChild<QLineEdit*>(QStringLiteral("src"))->setText(QStringLiteral("sheetjs.xlsx"));
            page->findChild<QLineEdit*>(QStringLiteral("dest"))->setText(QStringLiteral("sheets.sql"));
            return true;
        case sheets_page_id:
            // The page is pictured with one worksheet added, before Add All fills in the rest.
            page->findChild<QPushButton*>(QStringLiteral("add"))->click();
            picture(shell, QString("page_%1").arg(sheets_page_id));
            page->findChild<QPushButton*>(QStringLiteral("add_all"))->click();
            return true;
        case progress_page_id:
            return false;
        case finish_page_id:
            shell.button(wizard_button::finish)->click();
            return false;
        default:
            return true;
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: rvl_screens <folder>" << std::endl;
        return 2;
    }
    // The folder is created first so that absolute() resolves it. The absolute path is kept
    // because the current path later moves into dir, where a relative folder would point somewhere
    // else.
    folder = QString::fromLocal8Bit(argv[1]);
    std::filesystem::create_directories(argv[1]);
    folder = QString::fromStdString(std::filesystem::absolute(argv[1]).string());
    // The port is installed before any wizard runs, so every box and dialog of the three runs
    // below goes through it.
    install_window_services();
    picturing_port port;
    set_ui_port(&port);

    test_dir dir;
    // The job's files are copied into a temporary folder, so the runs read and write only there.
    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", dir.file("sheetjs.xlsx"));
    for (const char* types : {"sql.map", "sql.typ"})
        std::filesystem::copy_file(std::string(RVL_TYPES) + "/" + types, dir.file(types));
    test_dir::write(dir.file("job.rvl"), "[Generic settings]\nsrc=sheetjs.xlsx\ndest=out.sql\nmode=0\n"
                                         "[MySQL settings]\ndirect mode=0\n"
                                         "[MS Excel settings]\nconvert from xls=1\nextract field names=1\n"
                                         "[Type Mappings]\ntables:\n  - name: Data\n    fields:\n"
                                         "      - name:Text\n        type: INT\n");
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    // The relative names in job.rvl and on the pages resolve in dir.
    std::filesystem::current_path(dir.path());

    // The progress page is pictured once, on the first tick that finds it.
    bool progress_taken = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        wizard_shell* shell = wizard_shell::try_instance();
        if (shell == nullptr || shell->current_page() == nullptr || !shell->isVisible())
            return;
        if (!progress_taken && shell->current_page()->get_id() == progress_page_id) {
            progress_taken = true;
            picture(*shell, "page_progress");
        } else if (shell->current_page()->get_id() == finish_page_id) {
            // The watcher stops before Finish, so a later tick cannot picture the finish page
            // twice or click Finish again. The exit question goes through the port like any other
            // box, and its answer is not used.
            watcher.stop();
            picture(*shell, "page_finish_errors");
            wizard_shell::question(L"Are you sure you want to exit the wizard?");
            shell->button(wizard_button::finish)->click();
        }
    });
    watcher.start(1);
    // The exit code is kept until the end, since the later walks and pictures do not change it.
    const int code = ravelin_run("job.rvl");

    // Each call starts the wizard again, and by now only the walk's own timer acts on it.
    picture_pages(dir);
    picture_sheets();
    // These dialogs are built and pictured directly and never run, so their do-nothing callbacks
    // are never needed.
    overwrite_dlg2 database(nullptr, L"Tessaline", L"The destination database already exists. Select one of the\n"
                                                   L"options below. Click 'Help' button for more information.",
                            1019, [](uint32_t) {});
    picture(database, "dialog_121");
    overwrite_dlg table(nullptr, L"Tessaline", 1019,
                        L"Table with the same name already exists. Click 'Help' button\nfor more information.",
                        [](uint32_t) {});
    picture(table, "dialog_120");
    set_query_dlg query(nullptr, L"expensive", L"SELECT * FROM [Data$] WHERE price > 1",
                        {[](bool, const std::wstring&) {}, [](const std::wstring&) { return false; }, [](uint32_t) {}});
    picture(query, "dialog_128");

    // The request is filled as for saving a profile into dir, and the browser is given a fixed
    // size before its picture.
    file_request browse;
    browse.title = QStringLiteral("Save Profile");
    browse.filters = QStringList{QStringLiteral("Profile Files (.rvl) (*.rvl)"), QStringLiteral("All Files (*.*) (*)")};
    browse.folder = QString::fromStdString(dir.path().string());
    browse.name = QStringLiteral("job.rvl");
    browse.save = true;
    browse.extension = L".rvl";
    file_browser files(browse);
    files.resize(960, 600);
    picture(files, "dialog_file");

    dlg_error_ex internal(L"Internal error: \ncode=675F7769");
    picture(internal, "dialog_internal_error");
    // This leaves dir before dir goes out of scope at return.
    std::filesystem::current_path("/");
    // The job's worksheet fails on purpose: the run completes with errors (1).
    return code == 1 ? 0 : code;
}
