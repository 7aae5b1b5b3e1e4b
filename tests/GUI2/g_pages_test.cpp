// The file dialogs (where they start, the default extension) and the finish
// page (success or the error list, Save settings).
#include "GUI2/g_f_dlg.hpp"
#include "GUI2/g_finish.hpp"
#include "TK/tk_chdir.hpp"
#include "TK/tk_utils.hpp"
#include "platform/files/pl_fname.hpp"
#include "gui_help.hpp"
#include "test_dir.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const file_filter sql_filter = {{L"MySQL Dump Files (.sql)", L"*.sql"}, {L"All Files (*.*)", L"*.*"}};

TEST(file_dialog, starts_in_the_folder_of_the_path_with_its_name)
{
    fake_ui port;
    port.expect_file("/data/book.xlsx");
    open_file_dialog open(nullptr, {{L"MS Excel Workbooks (.xls;.xlsx)", L"*.xls;*.xlsx"}, {L"All Files (*.*)", L"*.*"}},
                          L"Select data source to convert", L"/data/in/book.xlsx");
    EXPECT_TRUE(open.show());
    EXPECT_EQ(open.get_path(), L"/data/book.xlsx");
    port.expect_file("");
    open_file_dialog empty(nullptr, sql_filter, L"t", L"");
    EXPECT_FALSE(empty.show());
    ASSERT_EQ(port.requests.size(), 2u);
    EXPECT_EQ(port.requests[0].folder.toStdString(), "/data/in");
    EXPECT_EQ(port.requests[0].name.toStdString(), "book.xlsx");
    EXPECT_EQ(port.requests[0].title.toStdString(), "Select data source to convert");
    EXPECT_EQ(port.requests[0].filters, QStringList({"MS Excel Workbooks (.xls;.xlsx) (*.xls *.xlsx)", "All Files (*.*) (*)"}));
    EXPECT_FALSE(port.requests[0].save);
    EXPECT_EQ(port.requests[1].folder, QDir::currentPath());
    EXPECT_TRUE(port.requests[1].name.isEmpty());
    // The current folder as the file system holds it, whatever its name.
    test_dir dir;
    const std::string latin1 = dir.file("d\xFCmp");
    ASSERT_TRUE(std::filesystem::create_directory(latin1));
    tk_temp_chdir here(latin1);
    ASSERT_TRUE(here.has_changed());
    port.expect_file("");
    open_file_dialog(nullptr, sql_filter, L"t", L"").show();
    EXPECT_EQ(port.requests.back().folder.toStdString(), dir.file("d\\xFCmp"));
}

TEST(file_dialog, save_adds_the_extension_to_a_name_without_it)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/d/dump", "/d/dump.sql"},
        {"/d/dump.sql", "/d/dump.sql"},
        {"/d/report.SQL", "/d/report.SQL"},
        {"/d/x.sql.bak", "/d/x.sql.bak"},
        {"/d/a.sql/dump", "/d/a.sql/dump.sql"},
    };
    fake_ui port;
    for (const auto& [chosen, expected] : cases) {
        port.expect_file(chosen);
        save_file_dialog dialog(nullptr, sql_filter, L"Select Dump File", L"", L"sql");
        ASSERT_TRUE(dialog.show());
        EXPECT_EQ(QString::fromStdWString(dialog.get_path()).toStdString(), expected) << chosen;
    }
    // A long path is taken whole.
    const std::string long_name = "/d/" + std::string(400, 'n');
    port.expect_file(QString::fromStdString(long_name));
    save_file_dialog dialog(nullptr, sql_filter, L"t", L"", L".sql");
    ASSERT_TRUE(dialog.show());
    EXPECT_EQ(QString::fromStdWString(dialog.get_path()).toStdString(), long_name + ".sql");
    EXPECT_TRUE(port.requests.back().save);
    EXPECT_THROW(save_file_dialog(nullptr, sql_filter, L"t", L"", nullptr), tk_mail_assertion);
}

// Runs the program's own file dialog with `script` acting on it once it is
// up (it is left cancelled unless the script took a file); what it returns.
QString run_real_dialog(const file_request& request, const std::function<void(QDialog&)>& script)
{
    QTimer::singleShot(0, [&script] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog";
            return;
        }
        script(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    return ui().file(request);
}

// The program's own port opens a file dialog large enough for long names,
// within the screen.
TEST(file_dialog, the_real_dialog_opens_large_within_the_screen)
{
    test_dir dir;
    QSize opened;
    file_request request;
    request.title = QStringLiteral("Select Log File");
    request.filters = QStringList{QStringLiteral("Log Files (.log) (*.log)")};
    request.folder = QString::fromStdString(dir.path().string());
    request.save = true;
    EXPECT_TRUE(run_real_dialog(request, [&opened](QDialog& dialog) { opened = dialog.size(); }).isEmpty());
    const QSize room = QGuiApplication::primaryScreen()->availableSize();
    EXPECT_GE(opened.width(), std::min(900, room.width()));
    EXPECT_GE(opened.height(), std::min(560, room.height()));
}

// The dialog's list of entries, as it shows them.
QStringList listed(const QDialog& dialog)
{
    QStringList names;
    if (const auto* list = dialog.findChild<QListWidget*>())
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
    return names;
}

// The field that takes a typed name.
QLineEdit* name_field(const QDialog& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("name")); }

// Double-clicks the listed entry, or only clicks it.
bool pick(QDialog& dialog, const QString& name, bool twice)
{
    auto* list = dialog.findChild<QListWidget*>();
    QList<QListWidgetItem*> found;
    if (list != nullptr)
        found = list->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    const QPoint at = list->visualItemRect(found.front()).center();
    // A double click is a click and then the double-click event, as a user's.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// Types a name in the name field and presses Enter.
void type_name(QDialog& dialog, const QString& name)
{
    QLineEdit* field = name_field(dialog);
    ASSERT_NE(field, nullptr);
    field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
}

// The real dialog reads a folder as the file system holds it: a name that
// is not UTF-8 is listed as the fields show it and taken as its bytes, in
// any locale. Folders come first and are entered, ".." goes up; the filter
// leaves other files out.
TEST(file_dialog, the_real_dialog_lists_and_takes_names_that_are_not_utf8)
{
    test_dir dir;
    const std::string latin1 = "d\xFCmp.csv";
    for (const std::string& name : {latin1, std::string("plain.csv"), std::string("notes.txt")})
        test_dir::write(dir.file(name), "a\n");
    std::filesystem::create_directory(dir.path() / "sub");
    test_dir::write(dir.file("sub/inner.csv"), "a\n");
    file_request request;
    request.title = QStringLiteral("Select data source to convert");
    request.filters = QStringList{QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*.*) (*)")};
    request.folder = ui_text(platform::file_name_to_wide(dir.path().string()));
    const QStringList top = {"..", "sub", "d\\xFCmp.csv", "plain.csv"};
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        const QString chosen = run_real_dialog(request, [&top](QDialog& dialog) {
            EXPECT_EQ(listed(dialog), top);
            auto* filter = dialog.findChild<QComboBox*>();
            ASSERT_NE(filter, nullptr);
            filter->setCurrentIndex(1);
            EXPECT_EQ(listed(dialog), QStringList({"..", "sub", "d\\xFCmp.csv", "notes.txt", "plain.csv"}));
            filter->setCurrentIndex(0);
            ASSERT_TRUE(pick(dialog, "sub", true));
            EXPECT_EQ(listed(dialog), QStringList({"..", "inner.csv"}));
            ASSERT_TRUE(pick(dialog, "..", true));
            EXPECT_EQ(listed(dialog), top);
            ASSERT_TRUE(pick(dialog, "d\\xFCmp.csv", false));
            EXPECT_EQ(name_field(dialog)->text().toStdString(), "d\\xFCmp.csv");
            type_name(dialog, name_field(dialog)->text());
        });
        EXPECT_EQ(chosen, ui_text(platform::file_name_to_wide(dir.file(latin1))));
        EXPECT_EQ(platform::file_name_bytes(platform::name_from_shown(chosen.toStdWString())), dir.file(latin1));
    }
    std::setlocale(LC_ALL, before.c_str());
}

// Save takes a new name typed as the fields show it, and asks before it
// names a file that is there; open takes only a file that is there.
TEST(file_dialog, the_real_dialog_takes_a_typed_name)
{
    test_dir dir;
    test_dir::write(dir.file("plain.sql"), "a\n");
    file_request request;
    request.title = QStringLiteral("Select Dump File");
    request.filters = QStringList{QStringLiteral("MySQL Dump Files (.sql) (*.sql)")};
    request.folder = QString::fromStdString(dir.path().string());
    request.save = true;
    std::vector<std::string> asked;
    // Answers the box the dialog opens next with No.
    const auto answer_no = [&asked] {
        QTimer::singleShot(0, [&asked] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked.push_back(box->text().toStdString());
                box->done(QMessageBox::No);
            }
        });
    };
    const QString saved = run_real_dialog(request, [&](QDialog& dialog) {
        answer_no();
        type_name(dialog, "plain.sql");
        EXPECT_TRUE(dialog.isVisible());
        type_name(dialog, "out\\xE9.sql");
    });
    EXPECT_EQ(platform::file_name_bytes(platform::name_from_shown(saved.toStdWString())), dir.file("out\xE9.sql"));
    request.save = false;
    const QString opened = run_real_dialog(request, [&](QDialog& dialog) {
        answer_no();
        type_name(dialog, "out\\xE9.sql");
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], dir.file("plain.sql") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(asked[1], dir.file("out\\xE9.sql") + "\nFile not found.");
}

TEST(file_dialog, a_bar_separated_filter_becomes_its_pairs)
{
    const file_filter expected = {{L"Profile Files (.rvl)", L"*.rvl"}, {L"All Files (*.*)", L"*.*"}};
    EXPECT_EQ(parse_filter(L"Profile Files (.rvl)|*.rvl|All Files (*.*)|*.*|"), expected);
}

// Stores a profile as the converter would; `refuse` makes it fail.
class fake_store : public tk_singleton<fake_store> {
public:
    bool store_profile(const std::wstring& path)
    {
        stored.push_back(path);
        if (refuse)
            return false;
        test_dir::write(QString::fromStdWString(path).toStdString(), "[Generic settings]\r\n");
        return true;
    }
    std::vector<std::wstring> stored;
    bool refuse = false;
};

using finish_page = gui_finish_page_t<fake_store, 9>;

// A base, so that the page outlives the shell, which hands it back as it goes.
struct finish_page_holder {
    finish_page page{L"There were some errors", L"Converted successfully", L"rvl"};
};

struct finish_fixture : finish_page_holder, shell_fixture {
    using finish_page_holder::page;  // the finish page, not the numbered test pages
    fake_store store;
    finish_fixture() : shell_fixture(1) { shell.add_page(page); }
    QPlainTextEdit* list() { return page.findChild<QPlainTextEdit*>(); }
    void finish()
    {
        start();
        click(shell.button(wizard_button::next));
        ASSERT_EQ(current(), 9u);
    }
    std::string message()
    {
        for (const QLabel* label : page.findChildren<QLabel*>())
            if (label->text().startsWith("There") || label->text().startsWith("Converted"))
                return label->text().toStdString();
        return {};
    }
};

// Nothing is left to cancel on the last page: Cancel is off and Esc closes
// the wizard as Finish does, without a question; Help stays on.
TEST(finish_page, shows_success_without_errors_locks_cancel_and_esc_finishes)
{
    finish_fixture f;
    f.finish();
    EXPECT_EQ(f.message(), "Converted successfully");
    EXPECT_FALSE(f.list()->isVisible());
    EXPECT_FALSE(f.shell.button(wizard_button::cancel)->isEnabled());
    EXPECT_TRUE(f.shell.button(wizard_button::help)->isEnabled());
    EXPECT_TRUE(f.shell.button(wizard_button::finish)->isVisible());
    QTest::keyClick(&f.shell, Qt::Key_Escape);
    EXPECT_FALSE(f.shell.isVisible());
    EXPECT_EQ(f.shell.result(), QDialog::Accepted);
    EXPECT_TRUE(f.port.shown.empty());
}

TEST(finish_page, lists_each_error_as_a_paragraph_and_counts_those_not_kept)
{
    finish_fixture f;
    f.shell.add_error("Sheet1: first\nline");
    // The values the server changed, a record each, as the console prints them.
    f.shell.add_error("items: 2 values were changed by the server:\nrecord #1: Data truncated for column 'n'\n"
                      "record #2: Out of range value for column 'n'");
    for (int i = 3; i <= 23; ++i)
        f.shell.add_error("error " + std::to_string(i));
    f.finish();
    EXPECT_EQ(f.message(), "There were some errors");
    ASSERT_TRUE(f.list()->isVisible());
    EXPECT_TRUE(f.list()->isReadOnly());
    const QString text = f.list()->toPlainText();
    EXPECT_TRUE(text.startsWith("Sheet1: first line\n\nitems: 2 values were changed by the server:\nrecord #1: "
                                "Data truncated for column 'n'\nrecord #2: Out of range value for column 'n'\n\n"
                                "error 3\n\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("error 20\n\n3 more error messages came and are not listed here.")) << text.toStdString();
    EXPECT_FALSE(text.contains("error 21"));
}

TEST(finish_page, save_settings_stores_a_private_profile_with_its_extension)
{
    test_dir dir;
    finish_fixture f;
    f.finish();
    QPushButton* save = f.page.findChild<QPushButton*>();
    ASSERT_NE(save, nullptr);
    const QString chosen = QString::fromStdString(dir.file("job"));
    f.port.expect_file(chosen);
    click(save);
    ASSERT_EQ(f.store.stored.size(), 1u);
    EXPECT_EQ(QString::fromStdWString(f.store.stored[0]), chosen + ".rvl");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("job.rvl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(f.port.requests.size(), 1u);
    EXPECT_EQ(f.port.requests[0].title.toStdString(), "Save Profile");
    EXPECT_EQ(f.port.requests[0].filters, QStringList({"Profile Files (.rvl) (*.rvl)", "All Files (*.*) (*)"}));

    // Cancelled: nothing stored. Refused: told, and no empty file left.
    f.port.expect_file("");
    click(save);
    EXPECT_EQ(f.store.stored.size(), 1u);
    f.store.refuse = true;
    f.port.expect_file(QString::fromStdString(dir.file("other.rvl")));
    f.port.expect_box(box_kind::error, "The settings could not be saved to " + dir.file("other.rvl"));
    click(save);
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.rvl")));
}

// The file dialogs as users meet them, the program's own dialog on screen.
struct browsing_fixture {
    test_dir dir;
    browsing_ui port;
    QString shown(const std::string& name) const { return QString::fromStdString(dir.file(name)); }
};

// Holds a key down on the dialog's focus, as the user does.
void press(file_browser& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog, key, modifiers);
}

// Save asks about the file it will write, with the default extension, and
// No is what Enter answers; a new name is taken without a question.
TEST(file_dialog, save_asks_about_the_file_it_writes_whatever_name_was_typed)
{
    struct save_case {
        const char* typed;
        bool asked;
        bool answer;
        const char* written;  // empty: nothing chosen
    };
    const save_case cases[] = {
        {"keep", true, false, ""},
        {"keep", true, true, "keep.rvl"},
        {"keep.rvl", true, false, ""},
        {"fresh", false, false, "fresh.rvl"},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(c.answer ? " yes" : " no"));
        browsing_fixture f;
        test_dir::write(f.dir.file("keep.rvl"), "[Generic settings]\r\n");
        f.port.user = [&c](file_browser& dialog) { type_name(dialog, QString::fromLatin1(c.typed)); };
        if (c.asked)
            f.port.expect_box(box_kind::question, f.dir.file("keep.rvl") + " already exists.\nDo you want to replace it?",
                              c.answer);
        save_file_dialog dialog(nullptr, {{L"Profile Files (.rvl)", L"*.rvl"}}, L"Save Profile",
                                tk_to_unicode(f.dir.path().string() + "/"), L"rvl");
        const bool chosen = dialog.show();
        EXPECT_EQ(chosen, c.written[0] != '\0');
        if (chosen) {
            EXPECT_EQ(QString::fromStdWString(dialog.get_path()), f.shown(c.written));
        }
        if (c.asked) {
            ASSERT_EQ(f.port.shown.size(), 1u);
            EXPECT_TRUE(f.port.shown[0].default_no);
        }
    }
}

// Browse offers the field's whole file name: Enter at once takes that file.
TEST(file_dialog, browse_opens_on_the_whole_name_and_enter_takes_it)
{
    browsing_fixture f;
    test_dir::write(f.dir.file("people.csv"), "a\n");
    f.port.user = [](file_browser& dialog) {
        ASSERT_NE(name_field(dialog), nullptr);
        ASSERT_EQ(name_field(dialog)->text().toStdString(), "people.csv");
        QTest::keyClick(name_field(dialog), Qt::Key_Return);
    };
    open_file_dialog dialog(nullptr, {{L"Comma separated values (.csv)", L"*.csv"}}, L"Select data source to convert",
                            tk_to_unicode(f.dir.file("people.csv")));
    ASSERT_TRUE(dialog.show());
    EXPECT_EQ(QString::fromStdWString(dialog.get_path()), f.shown("people.csv"));
}

// Takes away the process's power to read any folder whatever its mode (a
// test run as root has it), for the life of the object.
class folder_rights_dropped {
public:
    folder_rights_dropped()
    {
        head.version = _LINUX_CAPABILITY_VERSION_3;
        dropped = ::syscall(SYS_capget, &head, saved) == 0;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = dropped && ::syscall(SYS_capset, &head, lowered) == 0;
    }
    ~folder_rights_dropped()
    {
        if (dropped)
            ::syscall(SYS_capset, &head, saved);
    }
    folder_rights_dropped(const folder_rights_dropped&) = delete;
    folder_rights_dropped& operator=(const folder_rights_dropped&) = delete;
    bool ok() const { return dropped; }

private:
    __user_cap_header_struct head{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

// A folder that cannot be read is said to be so, whichever way the user
// goes into it; the dialog stays where it was.
TEST(file_dialog, a_folder_that_cannot_be_read_is_said_so)
{
    struct way_case {
        const char* name;
        std::function<void(file_browser&)> go;
    };
    const way_case ways[] = {
        {"double-click", [](file_browser& dialog) { ASSERT_TRUE(pick(dialog, "locked", true)); }},
        {"its name typed", [](file_browser& dialog) { type_name(dialog, "locked"); }},
        {"a file in it typed", [](file_browser& dialog) { type_name(dialog, "locked/x.csv"); }},
    };
    for (const way_case& w : ways) {
        SCOPED_TRACE(w.name);
        browsing_fixture f;
        std::filesystem::create_directory(f.dir.path() / "locked");
        test_dir::write(f.dir.file("locked/x.csv"), "a\n");
        std::filesystem::permissions(f.dir.path() / "locked", std::filesystem::perms::none);
        folder_rights_dropped rights;
        ASSERT_TRUE(rights.ok());
        f.port.user = [&w](file_browser& dialog) {
            w.go(dialog);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(listed(dialog).contains("locked"));
        };
        f.port.expect_box(box_kind::error, f.dir.file("locked") + "\nThe folder cannot be read: Permission denied.");
        open_file_dialog dialog(nullptr, {{L"All Files (*.*)", L"*.*"}}, L"Select data source to convert",
                                tk_to_unicode(f.dir.path().string() + "/"));
        EXPECT_FALSE(dialog.show());
        std::filesystem::permissions(f.dir.path() / "locked", std::filesystem::perms::owner_all);
    }
}

// What users expect of a file dialog: hidden files on request; Backspace in
// the list and Alt+Up go up; a folder typed in the path field is opened;
// Tab goes down the dialog as it reads.
TEST(file_dialog, hidden_files_keys_and_the_path_field_work_as_users_expect)
{
    browsing_fixture f;
    for (const char* name : {".hidden.csv", "a.csv", "sub/b.csv"}) {
        std::filesystem::create_directories((f.dir.path() / name).parent_path());
        test_dir::write(f.dir.file(name), "a\n");
    }
    f.port.user = [&f](file_browser& dialog) {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto* where = dialog.findChild<QLineEdit*>(QStringLiteral("where"));
        auto* list = dialog.findChild<QListWidget*>();
        auto* hidden = dialog.findChild<QCheckBox*>(QStringLiteral("hidden"));
        ASSERT_NE(hidden, nullptr);
        ASSERT_NE(where, nullptr);
        ASSERT_NE(name_field(dialog), nullptr);
        EXPECT_EQ(listed(dialog), QStringList({"..", "sub", "a.csv"}));
        QTest::mouseClick(hidden, Qt::LeftButton);
        EXPECT_EQ(listed(dialog), QStringList({"..", "sub", ".hidden.csv", "a.csv"}));

        where->setFocus();
        QTest::keyClick(where, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(where, f.shown("sub"));
        QTest::keyClick(where, Qt::Key_Return);
        EXPECT_EQ(listed(dialog), QStringList({"..", "b.csv"}));
        list->setFocus();
        press(dialog, Qt::Key_Backspace);
        EXPECT_EQ(where->text(), QString::fromStdString(f.dir.path().string()));
        ASSERT_TRUE(pick(dialog, "sub", true));
        // In the name field Backspace edits the name.
        name_field(dialog)->setFocus();
        press(dialog, Qt::Key_End);
        press(dialog, Qt::Key_Backspace);
        EXPECT_EQ(name_field(dialog)->text().toStdString(), "a.cs");
        EXPECT_EQ(listed(dialog), QStringList({"..", "b.csv"}));
        press(dialog, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(where->text(), QString::fromStdString(f.dir.path().string()));

        list->setFocus();
        press(dialog, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), name_field(dialog));
        press(dialog, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QComboBox*>());
    };
    open_file_dialog dialog(nullptr, {{L"Comma separated values (.csv)", L"*.csv"}}, L"Select data source to convert",
                            tk_to_unicode(f.dir.file("a.csv")));
    EXPECT_FALSE(dialog.show());
}

// Save settings, typed as users type: a profile's name without its
// extension is asked about as the file it would replace; after a save,
// cancelled or not, Enter closes the wizard, as before it.
TEST(finish_page, save_settings_asks_before_it_replaces_a_profile_and_enter_then_finishes)
{
    test_dir dir;
    test_dir::write(dir.file("keep.rvl"), "old");
    finish_fixture f;
    f.finish();
    f.shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.shell));
    browsing_ui port;
    port.user = [&dir](file_browser& dialog) {
        ASSERT_NE(name_field(dialog), nullptr);
        name_field(dialog)->setText(QString::fromStdString(dir.file("keep")));
        QTest::keyClick(name_field(dialog), Qt::Key_Return);
    };
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        port.expect_box(box_kind::question, dir.file("keep.rvl") + " already exists.\nDo you want to replace it?",
                        replace);
        click(f.page.findChild<QPushButton*>());
        EXPECT_EQ(f.store.stored.size(), replace ? 1u : 0u);
        EXPECT_EQ(test_dir::read(dir.file("keep.rvl")), replace ? "[Generic settings]\r\n" : "old");
        EXPECT_EQ(f.shell.focusWidget(), f.shell.button(wizard_button::finish));
    }
    QTest::keyClick(f.shell.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(f.shell.isVisible());
    EXPECT_EQ(f.shell.result(), QDialog::Accepted);
}

} // namespace
