#include "GUI2/g_fbrow.hpp"

#include "TK/tk_utils.hpp"
#include "platform/files/pl_fname.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr int folder_role = Qt::UserRole;

QString shown(const fs::path& path) { return ui_text(platform::file_path_name(path)); }

template <class Widget>
Widget* named(Widget* widget, const char* object_name)
{
    widget->setObjectName(QString::fromLatin1(object_name));
    return widget;
}

// A folder as its own path: no "." or "..", no separator at its end.
fs::path normal(const fs::path& path)
{
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && !out.has_filename())
        out = out.parent_path();
    return out;
}

// The patterns of "Description (*.a *.b)", as expressions on shown names.
std::vector<QRegularExpression> patterns(const QString& filter)
{
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const QString list = open < 0 ? QStringLiteral("*") : filter.mid(open + 1).chopped(1);
    std::vector<QRegularExpression> out;
    for (const QString& glob : list.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.emplace_back(QRegularExpression::wildcardToRegularExpression(glob),
                         QRegularExpression::CaseInsensitiveOption);
    return out;
}

// The entries of a folder, folders first, each part by name; the error when
// it cannot be read.
std::vector<file_browser::entry> read_folder(const fs::path& folder, std::error_code& error)
{
    std::vector<file_browser::entry> out;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        out.push_back({shown(it->path().filename()), it->is_directory(ignored)});
    }
    std::sort(out.begin(), out.end(), [](const file_browser::entry& a, const file_browser::entry& b) {
        return a.folder != b.folder ? a.folder : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// Hidden as the desktop's dialogs hide them: a name that begins with a dot.
bool is_hidden(const file_browser::entry& e) { return e.name.startsWith(QLatin1Char('.')) && e.name != QStringLiteral(".."); }

} // namespace

fs::path with_default_extension(const fs::path& path, const std::wstring& extension)
{
    // Only the name counts: a folder "a.sql" does not make "dump" a dump file.
    std::wstring name = platform::file_path_name(path.filename());
    std::wstring wanted = extension;
    if (wanted.empty() || tk_wstring::to_lower(name).find(tk_wstring::to_lower(wanted)) != std::wstring::npos)
        return path;
    return platform::file_path(platform::file_path_name(path) + extension);
}

file_browser::file_browser(const file_request& request)
    : QDialog(request.owner), save(request.save), appends(request.appends), extension(request.extension),
      where(named(new QLineEdit(this), "where")), list(named(new QListWidget(this), "list")),
      name(named(new QLineEdit(request.name, this), "name")), filter(named(new QComboBox(this), "filter")),
      hidden(named(new QCheckBox(tr("Show &hidden files"), this), "hidden"))
{
    setWindowTitle(request.title);
    filter->addItems(request.filters);
    // A file appended to is opened, or made where there is none.
    auto* ok = new QPushButton(save && !appends ? tr("&Save") : tr("&Open"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    // Enter in the list opens its entry, in the name field takes the name,
    // in the path field opens that folder.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(tr("Files of type:"), this));
    buttons->addWidget(filter, 1);
    buttons->addWidget(hidden);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(list, 1);
    layout->addWidget(name);
    layout->addLayout(buttons);
    // Tab goes down the dialog as it reads.
    setTabOrder(where, list);
    setTabOrder(list, name);
    setTabOrder(name, filter);
    setTabOrder(filter, hidden);
    setTabOrder(hidden, ok);
    setTabOrder(ok, cancel);
    connect(list, &QListWidget::itemActivated, this, &file_browser::activate);
    connect(list, &QListWidget::currentItemChanged, this, [this](const QListWidgetItem* item) {
        if (item != nullptr && !item->data(folder_role).toBool())
            name->setText(item->text());
    });
    connect(filter, &QComboBox::currentIndexChanged, this, &file_browser::show_entries);
    connect(hidden, &QCheckBox::toggled, this, &file_browser::show_entries);
    connect(where, &QLineEdit::returnPressed, this, &file_browser::go_to_typed_folder);
    connect(name, &QLineEdit::returnPressed, this, &file_browser::accept);
    connect(ok, &QPushButton::clicked, this, &file_browser::accept);
    connect(cancel, &QPushButton::clicked, this, &file_browser::reject);
    // Up to the parent folder: Alt+Up anywhere, Backspace in the list (in a
    // field it deletes a character).
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this), &QShortcut::activated, this,
            &file_browser::go_up);
    connect(new QShortcut(QKeySequence(Qt::Key_Backspace), list, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &file_browser::go_up);
    std::error_code no_folder;
    if (enter(typed(request.folder)))
        enter(fs::current_path(no_folder));
    name->setFocus();
}

std::error_code file_browser::enter(const fs::path& to)
{
    std::error_code error;
    const fs::path at = normal(fs::absolute(to, error));
    if (error)
        return error;
    std::vector<entry> entries = read_folder(at, error);
    if (error)
        return error;
    folder = at;
    content = std::move(entries);
    if (folder.has_relative_path())
        content.insert(content.begin(), {QStringLiteral(".."), true});
    where->setText(shown(folder));
    show_entries();
    return {};
}

bool file_browser::enter_or_say(const fs::path& to)
{
    const std::error_code error = enter(to);
    if (error)
        cannot_read(normal(to), error);
    return !error;
}

void file_browser::go_up()
{
    if (folder.has_relative_path())
        enter_or_say(folder.parent_path());
}

void file_browser::go_to_typed_folder()
{
    const fs::path to = normal(typed(where->text()));
    std::error_code error;
    if (fs::is_directory(to, error))
        enter_or_say(to);
    else if (error && error != std::errc::no_such_file_or_directory)
        cannot_read(to.parent_path(), error);
    else
        say(tr("%1\nFolder not found.").arg(shown(to)));
}

void file_browser::show_entries()
{
    const std::vector<QRegularExpression> wanted = patterns(filter->currentText());
    list->clear();
    for (const entry& e : content) {
        if (is_hidden(e) && !hidden->isChecked())
            continue;
        if (!e.folder && std::none_of(wanted.begin(), wanted.end(),
                                      [&e](const QRegularExpression& p) { return p.match(e.name).hasMatch(); }))
            continue;
        auto* item = new QListWidgetItem(style()->standardIcon(e.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                                         e.name, list);
        item->setData(folder_role, e.folder);
    }
}

void file_browser::activate(const QListWidgetItem* item)
{
    if (!item->data(folder_role).toBool()) {
        name->setText(item->text());
        accept();
    } else {
        enter_or_say(typed(item->text()));
    }
}

// A typed name or path, relative to the folder shown.
fs::path file_browser::typed(const QString& text) const
{
    return folder / platform::file_path(platform::name_from_shown(text.toStdWString()));
}

void file_browser::say(const QString& text) { ui().box(box_kind::error, this, windowTitle(), text, false); }

void file_browser::cannot_read(const fs::path& where_to, const std::error_code& why)
{
    say(tr("%1\nThe folder cannot be read: %2.").arg(shown(where_to), QString::fromStdString(why.message())));
}

// An open dialog takes a file that is there; a save dialog asks before it
// names one to be replaced, No the answer Enter gives; a file that is
// appended to loses nothing, there or not.
bool file_browser::confirmed(const fs::path& path)
{
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error) {
        cannot_read(path.parent_path(), error);
        return false;
    }
    if (!save && !exists)
        say(tr("%1\nFile not found.").arg(shown(path)));
    if (save && exists && !appends)
        return ui().box(box_kind::question, this, windowTitle(),
                        tr("%1 already exists.\nDo you want to replace it?").arg(shown(path)), true);
    return save || exists;
}

void file_browser::accept()
{
    if (name->text().isEmpty())
        return;
    fs::path path = normal(typed(name->text()));
    std::error_code error;
    if (fs::is_directory(path, error)) {
        if (enter_or_say(path))
            name->clear();
        return;
    }
    // The question is about the file that will be written, whatever was typed.
    if (save)
        path = with_default_extension(path, extension);
    if (!confirmed(path))
        return;
    choice = shown(path);
    QDialog::accept();
}
