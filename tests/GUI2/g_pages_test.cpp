// The file dialogs (where they start, the default extension) and the finish
// page (success or the error list, Save settings).
#include "GUI2/g_f_dlg.hpp"
#include "GUI2/g_finish.hpp"
#include "TK/tk_chdir.hpp"
#include "platform/files/pl_fname.hpp"
#include "gui_help.hpp"
#include "test_dir.hpp"

#include <QApplication>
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

#include <sys/stat.h>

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
    EXPECT_EQ(port.requests[0].name.toStdString(), "book");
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
QLineEdit* name_field(const QDialog& dialog)
{
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
        if (!field->isReadOnly())
            return field;
    return nullptr;
}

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

} // namespace
