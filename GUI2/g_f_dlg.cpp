#include "GUI2/g_f_dlg.hpp"

#include "GUI2/g_fbrow.hpp"

#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/files/pl_fname.hpp"

#include <filesystem>

namespace {

constexpr const char f_dlg_file[] = "g_f_dlg";

// "Description (*.a *.b)" as the dialog shows it; "*.*" means every file.
QString qt_filter(const std::pair<std::wstring, std::wstring>& entry)
{
    QStringList patterns;
    for (const std::wstring& pattern : tk_wsplit(entry.second, L';'))
        patterns << (pattern == L"*.*" ? QStringLiteral("*") : QString::fromStdWString(pattern));
    return QString::fromStdWString(entry.first) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

// A chosen file's name as the file system holds it, from the form the port
// gives it in.
std::wstring chosen_path(const QString& chosen) { return platform::name_from_shown(chosen.toStdWString()); }

} // namespace

file_filter parse_filter(const std::wstring& bars)
{
    const std::vector<std::wstring> parts = tk_wsplit(bars, L'|');
    file_filter filter;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        filter.emplace_back(parts[i], parts[i + 1]);
    return filter;
}

file_dialog::file_dialog(QWidget* owner, const file_filter& filter, const std::wstring& title,
                         const std::wstring& initial_path)
{
    request.owner = owner;
    request.title = QString::fromStdWString(title);
    for (const auto& entry : filter)
        request.filters << qt_filter(entry);
    const std::filesystem::path initial = platform::file_path(initial_path);
    std::error_code no_folder;
    const std::filesystem::path folder =
        initial.has_parent_path() ? initial.parent_path() : std::filesystem::current_path(no_folder);
    request.folder = ui_text(platform::file_path_name(folder));
    // The whole name: Enter at once takes the file the field named.
    request.name = ui_text(platform::file_path_name(initial.filename()));
}

bool open_file_dialog::show()
{
    const QString chosen = ui().file(request);
    path = chosen_path(chosen);
    return !chosen.isEmpty();
}

save_file_dialog::save_file_dialog(QWidget* owner, const file_filter& filter, const std::wstring& title,
                                   const std::wstring& initial_path, const wchar_t* default_ext)
    : file_dialog(owner, filter, title, initial_path)
{
    if (default_ext == nullptr)
        throw tk_mail_assertion(f_dlg_file, 111);
    extension = default_ext;
    if (!extension.starts_with(L'.'))
        extension.insert(0, 1, L'.');
    request.save = true;
    request.extension = extension;
}

bool save_file_dialog::show()
{
    const QString chosen = ui().file(request);
    if (chosen.isEmpty())
        return false;
    // The dialog gave a typed name its extension before it asked about
    // replacing the file; a port of another kind gets it here.
    const std::filesystem::path file = with_default_extension(platform::file_path(chosen_path(chosen)), extension);
    path = platform::file_path_name(file);
    std::error_code unknown;
    agreed = !request.appends && std::filesystem::exists(file, unknown);
    tk_logger::wlog(1, L"save_file_dialog::show -> %s", path.c_str());
    return true;
}

append_file_dialog::append_file_dialog(QWidget* owner, const file_filter& filter, const std::wstring& title,
                                       const std::wstring& initial_path, const wchar_t* default_ext)
    : save_file_dialog(owner, filter, title, initial_path, default_ext)
{
    request.appends = true;
}
