/*
 * Builds three dialogs over QDialog: overwrite_dlg2 asks, with four radio buttons, what to do with
 * a database that exists; overwrite_dlg asks, with push buttons, whether to overwrite or merge one
 * table; set_query_dlg edits a named SELECT query. The two warning dialogs share set_title and
 * warning_row for their title and icon row. Every dialog reaches help through its Help button and
 * through help_on_f1, both calling the help_opener with one topic. Answers are only recorded:
 * overwrite_dlg2 keeps the checked index as mode, overwrite_dlg ends exec with its constants, and
 * set_query_dlg stores name and query only after its checks pass.
 */
#include "common/over_dlg.hpp"

#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString wide(const std::wstring& text) { return QString::fromStdWString(text); }

// The warning icon beside the text, as both dialogs show it.
QHBoxLayout* warning_row(QDialog& dialog, const std::wstring& text)
{
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    // The icon takes the style's message box icon size, so it is as large as the one a standard
    // message box shows.
    const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(wide(text), &dialog);
    // The object name lets findChild reach the label by "text".
    label->setObjectName(QStringLiteral("text"));
    row->addWidget(label, 1);
    return row;
}

// The given title gets " Warning" appended: "Import" becomes "Import Warning".
void set_title(QDialog& dialog, const std::wstring& title)
{
    dialog.setWindowTitle(wide(title + L" Warning"));
}

// Sees F1 on its way up from the dialog's focused control.
class f1_filter : public QObject {
public:
    // Parented to the dialog, the filter is deleted together with it.
    f1_filter(QDialog& dialog, std::function<void()> help_) : QObject(&dialog), help(std::move(help_)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every event other than an F1 key press goes on to the base filter, which does not stop
        // it.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return QObject::eventFilter(watched, event);
        // Returning true consumes F1, so neither the dialog nor an earlier filter acts on it
        // again.
        help();
        return true;
    }

private:
    std::function<void()> help;
};

} // namespace

void help_on_f1(QDialog& dialog, std::function<void()> help)
{
    // Qt runs the filter installed last first, and since it consumes F1, only that filter's help
    // runs when this is called twice on one dialog.
    dialog.installEventFilter(new f1_filter(dialog, std::move(help)));
}

overwrite_dlg2::overwrite_dlg2(QWidget* owner, const std::wstring& title, const std::wstring& text,
                               uint32_t help_topic, help_opener help, uint32_t checked)
    : QDialog(owner)
{
    tk_logger::log(1, "overwrite_dlg2::ctor");
    set_title(*this, title);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(warning_row(*this, text));
    const char* const labels[] = {"&Overwrite the entire database", "Overwrite existing &tables only",
                                  "&Skip existing tables", "&Merge"};
    // The index of each button is its mode, and its object name runs from "mode0" to "mode3".
    for (int i = 0; i < 4; ++i) {
        choices[i] = new QRadioButton(QString::fromUtf8(labels[i]), this);
        choices[i]->setObjectName(QStringLiteral("mode%1").arg(i));
        layout->addWidget(choices[i]);
    }
    // Enter takes the checked choice: the user's own, else one that keeps
    // every table there is.
    choices[checked < 4 ? checked : skip]->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                         this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The lambda holds its own copies of help and help_topic, so it stays usable after the
    // constructor's arguments are gone.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [help, help_topic] { help(help_topic); });
    help_on_f1(*this, [help, help_topic] { help(help_topic); });
}

void overwrite_dlg2::accept()
{
    // The index of the first checked button becomes mode; the constructor checks one of these
    // auto-exclusive buttons, and when none is checked, accept throws tk_mail_assertion rather
    // than closing.
    for (uint32_t i = 0; i < 4; ++i)
        if (choices[i]->isChecked()) {
            mode = i;
            QDialog::accept();
            return;
        }
    throw tk_mail_assertion("over_dlg", 156);
}

overwrite_dlg::overwrite_dlg(QWidget* owner, const std::wstring& title, uint32_t help_topic,
                             const std::wstring& text, help_opener help)
    : QDialog(owner)
{
    tk_logger::log(1, "overwrite_dlg::overwrite_dlg");
    set_title(*this, title);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(warning_row(*this, text));
    auto* row = new QHBoxLayout;
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    overwrite_button = new QPushButton(QStringLiteral("&Overwrite"), this);
    merge_button = new QPushButton(QStringLiteral("&Merge"), this);
    auto* help_button = new QPushButton(QStringLiteral("&Help"), this);
    for (QPushButton* b : {cancel_button, overwrite_button, merge_button, help_button})
        row->addWidget(b);
    // Enter presses Cancel, so an existing table is kept unless the user chooses otherwise.
    cancel_button->setDefault(true);
    layout->addLayout(row);
    // done ends exec with the code it is given: cancel is 2, overwrite is 1, merge is 1109. On
    // Cancel, choice stays 0.
    connect(cancel_button, &QPushButton::clicked, this, [this] { done(cancel); });
    connect(overwrite_button, &QPushButton::clicked, this, [this] {
        choice = 1;
        done(overwrite);
    });
    connect(merge_button, &QPushButton::clicked, this, [this] {
        choice = 2;
        done(merge);
    });
    connect(help_button, &QPushButton::clicked, this, [help, help_topic] { help(help_topic); });
    help_on_f1(*this, [help, help_topic] { help(help_topic); });
}

bool check_select(std::wstring& text)
{
    // The text is trimmed in place: "\n  select * from t" becomes "select * from t" and passes,
    // while a text of blanks alone becomes empty and also passes.
    const size_t start = text.find_first_not_of(L"\t\n\r ");
    text = start == std::wstring::npos ? std::wstring() : text.substr(start);
    if (text.empty())
        return true;
    // The comparison looks only at the start of the trimmed text, ignoring case.
    return QString::fromStdWString(text).startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive);
}

set_query_dlg::set_query_dlg(QWidget* owner, const std::wstring& name_, const std::wstring& query_,
                             services services_)
    : QDialog(owner),
      name_edit(new QLineEdit(wide(name_), this)),
      query_edit(new QPlainTextEdit(wide(query_), this)),
      test_button(new QPushButton(QStringLiteral("&Test query"), this)),
      name(name_),
      query(query_),
      with(std::move(services_))
{
    tk_logger::log(1, "set_query_dlg::on_init");
    // The wizard offers no way to add a query: the dialog only edits one of
    // a profile's.
    setWindowTitle(QStringLiteral("Edit Query"));
    name_edit->setObjectName(QStringLiteral("name"));
    query_edit->setObjectName(QStringLiteral("query"));
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("&Store as Table:"), name_edit);
    layout->addRow(QStringLiteral("&Query:"), query_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                         this);
    buttons->addButton(test_button, QDialogButtonBox::ActionRole);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both the Help button and F1 open query_help_topic.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { with.help(query_help_topic); });
    help_on_f1(*this, [this] { with.help(query_help_topic); });
    connect(test_button, &QPushButton::clicked, this, [this] { test_query(); });
}

void set_query_dlg::accept()
{
    tk_logger::log(1, "set_query_dlg::on_ok");
    const std::wstring new_name = name_edit->text().toStdWString();
    std::wstring text = query_edit->toPlainText().toStdWString();
    // The checks run in this order: an empty name, a name already taken, a text that does not
    // start with SELECT, and an empty text. A text of blanks alone passes check_select as empty
    // and is then refused as "Query is empty!".
    if (new_name.empty()) {
        with.tell(false, L"Table name is empty!");
        return;
    }
    if (with.taken(new_name)) {
        with.tell(true, L"The name " + new_name + L" is already listed: a query needs a name of its own.");
        return;
    }
    if (!check_select(text)) {
        with.tell(true, L"The query must start with SELECT.");
        return;
    }
    if (text.empty()) {
        with.tell(true, L"Query is empty!");
        return;
    }
    // The stored name and query change only here, once every check has passed; a rejected dialog
    // keeps the values it opened with, and the kept query has its leading blanks trimmed.
    name = new_name;
    query = text;
    QDialog::accept();
}

void set_query_dlg::test_query()
{
    // Only the text's start is checked here, on a trimmed copy; what the box holds stays as the
    // user wrote it.
    std::wstring text = query_edit->toPlainText().toStdWString();
    if (!check_select(text)) {
        with.tell(true, L"The query must start with SELECT.");
        return;
    }
    // Nothing runs a query: only worksheets reach the destination.
    with.tell(false, L"This query starts with SELECT, as a query must. It is not run or tested: queries are not "
                     L"converted, only worksheets reach the destination. A profile you save keeps it.");
}
