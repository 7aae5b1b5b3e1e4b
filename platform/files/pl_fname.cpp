
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_utf8.hpp"

#include <array>

namespace platform {

namespace {

constexpr wchar_t escaped_byte = 0xDC00;  // + the byte, 0x80..0xFF

std::array<wchar_t, 128> escapes()
{
    std::array<wchar_t, 128> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<wchar_t>(escaped_byte + 0x80 + i);
    return table;
}

bool is_escaped(wchar_t c) { return c >= escaped_byte + 0x80 && c <= escaped_byte + 0xFF; }

} // namespace

std::wstring file_name_to_wide(std::string_view bytes)
{
    static const std::array<wchar_t, 128> table = escapes();
    std::wstring out;
    append_wide_mixed(out, bytes, table);
    return out;
}

std::string file_name_bytes(std::wstring_view name)
{
    std::string out;
    out.reserve(name.size());
    size_t from = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !is_escaped(name[i]))
            continue;
        append_utf8(out, name.substr(from, i - from));
        if (i < name.size())
            out += static_cast<char>(name[i] - escaped_byte);
        from = i + 1;
    }
    return out;
}

std::filesystem::path file_path(std::wstring_view name) { return std::filesystem::path(file_name_bytes(name)); }

std::wstring file_path_name(const std::filesystem::path& path) { return file_name_to_wide(path.native()); }

} // namespace platform
