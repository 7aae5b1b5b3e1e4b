/*
 * Builds the finish page's widgets, fills them from the wizard shell's error list, and runs the
 * flow that saves a profile. show_result picks the error or success text by whether the shell
 * holds errors and hands it to show_outcome, which disables Cancel, focuses Finish and shows the
 * list only when it holds messages. store_profile_dialog asks for a path, creates a new file as
 * owner-only, then calls store. If store fails, it removes only a file it made itself and reports
 * the failure through the shell.
 */
#include "GUI2/g_finish.hpp"

#include "GUI2/g_f_dlg.hpp"
#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_sh.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_utils.hpp"
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_format.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char finish_file[] = "g_finish";

// Creates the file for the owner only; false when it was there already.
bool create_private(const std::string& path)
{
    // O_EXCL makes the call fail when the file exists, so an existing file keeps its mode and
    // content; 0600 applies only to a file made here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

finish_panel::finish_panel(QWidget& page)
    : heading(new QLabel(QStringLiteral("Conversion is completed"), &page)), message(new QLabel(&page)),
      list(new QPlainTextEdit(&page)), save_button(new QPushButton(QStringLiteral("&Save settings..."), &page))
{
    heading->setObjectName(QStringLiteral("heading"));
    QFont font = heading->font();
    font.setPointSize(13);
    font.setWeight(QFont::Normal);
    heading->setFont(font);
    message->setObjectName(QStringLiteral("result"));
    message->setWordWrap(true);
    list->setReadOnly(true);
    // Stays hidden until show_outcome finds messages to list.
    list->hide();
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(message);
    layout->addWidget(list, 1);
    layout->addStretch(0);
    layout->addWidget(save_button, 0, Qt::AlignLeft);
}

void finish_panel::show_result(const std::wstring& error_text, const std::wstring& success_text)
{
    // Failure is judged from the shell's error list, not from anything the caller passes.
    const bool failed = !wizard_shell::instance().get_errors().empty();
    tk_logger::log(2, failed ? "Display errors" : "Display success-message");
    // The heading is passed back unchanged, so only the message and list change.
    show_outcome(heading->text(), failed ? error_text : success_text);
}

void finish_panel::show_outcome(const QString& heading_text, const std::wstring& text)
{
    wizard_shell& shell = wizard_shell::instance();
    shell.enable_button(wizard_button::cancel, false);
    rest_on_finish();
    heading->setText(heading_text);
    message->setText(ui_text(text));
    const std::vector<std::string> errors = shell.get_errors();
    list->setVisible(!errors.empty());
    list->setPlainText(finish_error_text(errors, shell.error_total()));
}

void finish_panel::rest_on_finish() { wizard_shell::instance().button(wizard_button::finish)->setFocus(); }

QString finish_error_text(const std::vector<std::string>& errors, size_t total)
{
    QString text;
    for (const std::string& message : errors)
        text += ui_text(one_paragraph(message)) + QStringLiteral("\n\n");
    // For example, with 3 messages kept out of 5, it adds "2 more error messages…"; trimmed() then
    // drops the trailing blank lines.
    if (total > errors.size())
        text += QStringLiteral("%1 more error messages came and are not listed here.").arg(total - errors.size());
    return text.trimmed();
}

std::string one_paragraph(std::string message)
{
    // A line feed stands in no message's own words: it marks where a listed
    // record begins while the others become blanks.
    const std::string record = "\nrecord #";
    // Traced: "bad\nrecord #2: x\nwrapped" marks the record break with a NUL, turns the other line
    // feed into a blank, and restores the NUL as "\n", giving "bad\nrecord #2: x wrapped".
    tk_string::replace_all(message, record, std::string(1, '\0') + "record #");
    tk_string::replace_all(message, "\n", " ");
    tk_string::replace_all(message, std::string(1, '\0'), "\n");
    return message;
}

void store_profile_dialog(QWidget* owner, const std::wstring& extension,
                          const std::function<bool(const std::wstring&)>& store)
{
    const std::wstring filter = platform::format(L"Profile Files (.%s)|*.%s|All Files (*.*)|*.*|",
                                                 extension.c_str(), extension.c_str());
    tk_logger::wlog(1, L"gui_finish_page_t::on_store(%s)", filter.c_str());
    // The length check comes after the filter is built and logged, so a rejected extension still
    // appears in the log.
    if (extension.size() != 3 && extension.size() != 4)
        throw tk_mail_assertion(finish_file, 141);
    save_file_dialog dialog(owner, parse_filter(filter), L"Save Profile", L"", extension.c_str());
    if (!dialog.show())
        return;
    const std::wstring& path = dialog.get_path();
    const std::string narrow = platform::file_name_bytes(path);
    // The file is made before store writes, so a new profile is owner-only from the start.
    const bool created = create_private(narrow);
    if (store(path))
        return;
    // Only a file this call created is removed; an existing file that was chosen is left in place.
    if (created)
        ::unlink(narrow.c_str());
    wizard_shell::error(L"The settings could not be saved to " + path + L".");
}
