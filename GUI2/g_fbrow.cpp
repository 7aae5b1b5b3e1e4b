#include "GUI2/g_fbrow.hpp"

#include "platform/files/pl_fname.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int folder_role = Qt::UserRole;

QString shown(const fs::path& path) { return ui_text(platform::file_path_name(path)); }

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

// The visible entries of a folder, folders first, each part by name; none
// when the folder cannot be read. Hidden entries are left out, as the
// desktop's dialogs do; their names can still be typed.
std::optional<std::vector<file_browser::entry>> read_folder(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<file_browser::entry> out;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (it->path().filename().native().starts_with('.'))
            continue;
        std::error_code ignored;
        out.push_back({shown(it->path().filename()), it->is_directory(ignored)});
    }
    std::sort(out.begin(), out.end(), [](const file_browser::entry& a, const file_browser::entry& b) {
        return a.folder != b.folder ? a.folder : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

} // namespace

file_browser::file_browser(const file_request& request)
    : QDialog(request.owner), save(request.save), where(new QLineEdit(this)), list(new QListWidget(this)),
      filter(new QComboBox(this)), name(new QLineEdit(request.name, this))
{
    setWindowTitle(request.title);
    where->setReadOnly(true);
    filter->addItems(request.filters);
    auto* ok = new QPushButton(save ? tr("&Save") : tr("&Open"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    // Enter in the list opens its entry, in the name field takes the name.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(tr("Files of type:"), this));
    buttons->addWidget(filter, 1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(list, 1);
    layout->addWidget(name);
    layout->addLayout(buttons);
    connect(list, &QListWidget::itemActivated, this, &file_browser::activate);
    connect(list, &QListWidget::currentItemChanged, this, [this](const QListWidgetItem* item) {
        if (item != nullptr && !item->data(folder_role).toBool())
            name->setText(item->text());
    });
    connect(filter, &QComboBox::currentIndexChanged, this, &file_browser::show_entries);
    connect(name, &QLineEdit::returnPressed, this, &file_browser::accept);
    connect(ok, &QPushButton::clicked, this, &file_browser::accept);
    connect(cancel, &QPushButton::clicked, this, &file_browser::reject);
    std::error_code no_folder;
    if (!enter(typed(request.folder)))
        enter(fs::current_path(no_folder));
    name->setFocus();
}

bool file_browser::enter(const fs::path& to)
{
    std::error_code error;
    const fs::path at = normal(fs::absolute(to, error));
    if (error)
        return false;
    std::optional<std::vector<entry>> entries = read_folder(at);
    if (!entries)
        return false;
    folder = at;
    content = std::move(*entries);
    if (folder.has_relative_path())
        content.insert(content.begin(), {QStringLiteral(".."), true});
    where->setText(shown(folder));
    show_entries();
    return true;
}

void file_browser::show_entries()
{
    const std::vector<QRegularExpression> wanted = patterns(filter->currentText());
    list->clear();
    for (const entry& e : content) {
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
    } else if (!enter(typed(item->text()))) {
        QApplication::beep();
    }
}

// A typed name or path, relative to the folder shown.
fs::path file_browser::typed(const QString& text) const
{
    return folder / platform::file_path(platform::name_from_shown(text.toStdWString()));
}

// An open dialog takes a file that is there; a save dialog asks before it
// names one to be replaced.
bool file_browser::confirmed(const fs::path& path)
{
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (!save && !exists)
        QMessageBox::warning(this, windowTitle(), tr("%1\nFile not found.").arg(shown(path)));
    if (save && exists)
        return QMessageBox::question(this, windowTitle(), tr("%1 already exists.\nDo you want to replace it?")
                                                              .arg(shown(path))) == QMessageBox::Yes;
    return save || exists;
}

void file_browser::accept()
{
    if (name->text().isEmpty())
        return;
    const fs::path path = normal(typed(name->text()));
    std::error_code error;
    if (fs::is_directory(path, error)) {
        if (enter(path))
            name->clear();
        else
            QApplication::beep();
        return;
    }
    if (!confirmed(path))
        return;
    choice = shown(path);
    QDialog::accept();
}
