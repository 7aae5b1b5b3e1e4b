/*
 * Answers questions about files on disk, for narrow and wide paths: whether a file or directory
 * exists, what access the caller has, and whether two paths name the same file. Wide paths are
 * first turned into the file system's bytes and then run through the narrow code.
 */
#include "TK/tk_files.hpp"

#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/files/pl_files.hpp"
#include "platform/files/pl_fname.hpp"

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// Only tk_exist_not_folder and tk_exist_writable just look. Any other mode creates the file, or
// empties one that exists, and throws tk_exception_ex with the system's error when that fails.
bool file_exist(const std::string& path, uint32_t mode)
{
    platform::file_status status;
    const bool found = platform::get_file_status(path, status);
    if (mode == tk_exist_not_folder)
        return found && !status.directory;
    if (mode == tk_exist_writable)
        return found && !status.directory && !status.read_only;
    if (!platform::create_or_truncate(path))
        throw tk_exception_ex();
    return true;
}

// tk_generic_all asks for all three kinds of access. For example, read plus write gives
// F_OK|R_OK|W_OK, and no flag gives F_OK, which checks only that the file exists.
int access_mode(uint32_t desired_access)
{
    int mode = F_OK;
    if (desired_access & (tk_generic_read | tk_generic_all))
        mode |= R_OK;
    if (desired_access & (tk_generic_write | tk_generic_all))
        mode |= W_OK;
    if (desired_access & (tk_generic_execute | tk_generic_all))
        mode |= X_OK;
    return mode;
}

} // namespace

bool tk_is_file_exist1(const std::string& path, uint32_t mode)
{
    tk_logger::log(1, "tk_is_file_exist1(%s,%d)", path.c_str(), mode);
    return file_exist(path, mode);
}

bool tk_is_file_exist2(const std::wstring& path, uint32_t mode)
{
    tk_logger::wlog(2, L"tk_is_file_exist2(%s,%08X)", path.c_str(), mode);
    return file_exist(platform::file_name_bytes(path), mode);
}

bool tk_is_path_exist(const std::string& path)
{
    tk_logger::log(1, "tk_is_path_exist(%s)", path.c_str());
    platform::file_status status;
    // A directory counts only when it can also be searched.
    return platform::get_file_status(path, status) && status.directory && platform::has_access(path, X_OK);
}

bool tk_is_path_exist(const std::wstring& path)
{
    return tk_is_path_exist(platform::file_name_bytes(path));
}

bool tk_has_write_access(const std::string& path, uint32_t desired_access)
{
    return platform::has_access(path, access_mode(desired_access));
}

bool tk_has_write_access(const std::wstring& path, uint32_t desired_access)
{
    return tk_has_write_access(platform::file_name_bytes(path), desired_access);
}

bool tk_is_same_file(const std::string& a, const std::string& b)
{
    platform::file_stamp first, second;
    const bool a_exists = platform::get_file_stamp(a, first);
    const bool b_exists = platform::get_file_stamp(b, second);
    // Both files must be on the same device with the same inode, so two hard links to one file
    // compare equal.
    if (a_exists && b_exists)
        return first.device == second.device && first.inode == second.inode;
    // When either file is missing, both paths are made absolute and resolved as far as they exist,
    // then compared. Any error along the way gives false.
    std::error_code ec;
    const std::filesystem::path resolved_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec)
        return false;
    const std::filesystem::path resolved_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return !ec && resolved_a == resolved_b;
}

bool tk_is_same_file(const std::wstring& a, const std::wstring& b)
{
    return tk_is_same_file(platform::file_name_bytes(a), platform::file_name_bytes(b));
}
