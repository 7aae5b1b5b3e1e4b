/*
 * Splits a path into drive, directory, name and extension and joins them back, in narrow and wide
 * forms, and finds the running program's own file. An empty path stands for the program's file. A
 * null path, or one that cannot be split, throws tk_mail_assertion naming this file, while failing
 * to find the program's file names tk_utils.cpp. Wide paths are split as file-system bytes, and
 * each part is turned back into wide text.
 */
#include "TK/tk_fname.hpp"

#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "platform/files/pl_files.hpp"
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_utf8.hpp"

namespace {

// The program's path functions report their failures under the name of the
// helpers' file, where they were first kept.
constexpr const char utils_file[] = "tk_utils.cpp";
constexpr const char fname_file[] = "tk_fname.cpp";

// The number passed becomes the line the assertion reports, so each call site can be told apart.
platform::path_parts split(const std::string& path, int failure_line)
{
    platform::path_parts parts;
    if (!platform::split_full_path(path, parts))
        throw tk_mail_assertion(fname_file, failure_line);
    return parts;
}

} // namespace

tk_file_name::tk_file_name(const std::string& path) : tk_file_name(path.c_str()) {}

tk_file_name::tk_file_name(const char* path)
{
    tk_logger::log(1, "tk_file_name::ctor(%s)", path);
    initialize(path);
}

void tk_file_name::initialize(const char* path)
{
    if (path == nullptr)
        throw tk_mail_assertion(fname_file, 31);
    const std::string given = *path != '\0' ? std::string(path) : tk_get_module_file_name();
    platform::path_parts parts = split(given, 39);
    ext = std::move(parts.ext);
    drive = std::move(parts.drive);
    name = std::move(parts.name);
    dir = std::move(parts.dir);
}

std::string tk_file_name::get_path() const { return drive + dir; }

tk_file_wname::tk_file_wname(const std::wstring& path) : tk_file_wname(path.c_str()) {}

tk_file_wname::tk_file_wname(const wchar_t* path)
{
    tk_logger::wlog(1, L"tk_file_name::ctor(%s)", path);
    initialize(path);
}

void tk_file_wname::initialize(const wchar_t* path)
{
    tk_logger::wlog(1, L"tk_file_wname::initialize(%s)", path);
    if (path == nullptr)
        throw tk_mail_assertion(fname_file, 83);
    // For the program's own file the name part is left empty, so only drive, directory and
    // extension remain.
    const bool own_file = *path == L'\0';
    const std::string given = platform::file_name_bytes(own_file ? tk_get_module_file_wname() : std::wstring(path));
    const platform::path_parts parts = split(given, 91);
    ext = platform::file_name_to_wide(parts.ext);
    drive = platform::file_name_to_wide(parts.drive);
    name = own_file ? std::wstring() : platform::file_name_to_wide(parts.name);
    dir = platform::file_name_to_wide(parts.dir);
}

// The parts go back to bytes before joining, so the result matches what the split took apart.
std::wstring tk_file_wname::make_path() const
{
    const platform::path_parts parts{platform::file_name_bytes(drive), platform::file_name_bytes(dir),
                                     platform::file_name_bytes(name), platform::file_name_bytes(ext)};
    return platform::file_name_to_wide(platform::join_path(parts));
}

std::string tk_get_module_file_name()
{
    std::string path = platform::module_file_name();
    if (path.empty())
        throw tk_mail_assertion(utils_file, 119);
    return path;
}

std::wstring tk_get_module_file_wname()
{
    const std::string path = platform::module_file_name();
    if (path.empty())
        throw tk_mail_assertion(utils_file, 132);
    return platform::file_name_to_wide(path);
}

// This is the drive plus directory of the program's file, as get_path gives it.
std::string tk_get_module_dir()
{
    const std::string dir = tk_file_name(tk_get_module_file_name()).get_path();
    if (dir.empty())
        throw tk_mail_assertion(utils_file, 119);
    return dir;
}
