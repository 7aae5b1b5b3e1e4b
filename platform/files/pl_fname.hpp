// File names as the system holds them. A name is the bytes the user gave (or
// the file system holds): on the command line, in a dialog, in a profile.
// Wide text carries it losslessly: each well-formed UTF-8 character is its
// character, and each byte that belongs to none (a name in Latin-1, such as
// "d\xFCmp.sql") is U+DC80..U+DCFF, a half surrogate that no character
// becomes. Turned back, the name is the same bytes; shown as text (UTF-8)
// such a byte is \xHH (shown_name). Names never pass through the C++
// locale, so any name works in any locale.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::wstring file_name_to_wide(std::string_view bytes);
std::string file_name_bytes(std::wstring_view name);
// A name as messages and the wizard's fields show it: UTF-8, with each byte
// that belongs to no character written \xHH ("d\xFCmp.sql"), so the user
// can tell which file it is. Over a whole message: the names in it are
// shown so, the rest of its text as it stands (a narrow message holds a
// name's bytes as given).
std::string shown_name(std::wstring_view name);
std::string shown_text(std::string_view message);
// A name from the text a user sees or types: "\xHH" (80 to FF) is that byte,
// as shown_name writes it ("\x5C" a backslash that would read so).
std::wstring name_from_shown(std::wstring_view text);
// The same for the standard library's paths, whatever the locale.
std::filesystem::path file_path(std::wstring_view name);
std::wstring file_path_name(const std::filesystem::path& path);

} // namespace platform
