
/*
 * Converts file-name bytes to wide text and back without loss, carrying each byte that falls
 * outside well-formed UTF-8 as 0xDC00 plus the byte. shown_name writes such names as UTF-8 with
 * \xHH for those bytes, and name_from_shown parses that form back. shown_text and the path helpers
 * apply the same conversions to messages and filesystem paths.
 */
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_utf8.hpp"

#include <array>

namespace platform {

namespace {

// For example, byte 0xFC becomes U+DCFC, and subtracting this constant from 0xDCFC gives the byte
// back.
constexpr wchar_t escaped_byte = 0xDC00;  // + the byte, 0x80..0xFF

std::array<wchar_t, 128> escapes()
{
    std::array<wchar_t, 128> table{};
    // Entry i stands for byte 0x80 + i.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<wchar_t>(escaped_byte + 0x80 + i);
    return table;
}

bool is_escaped(wchar_t c) { return c >= escaped_byte + 0x80 && c <= escaped_byte + 0xFF; }

} // namespace

std::wstring file_name_to_wide(std::string_view bytes)
{
    // Built once, on the first call.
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
    // The loop runs one step past the end so that the last run of ordinary characters is flushed:
    // "d", U+DCFC, "mp" becomes d, byte 0xFC, mp.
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

namespace {

int hex_digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// The byte of "\xHH" at text[at] that a shown name writes so: one that
// belongs to no character (0x80 and above), or a backslash that would be
// read as the start of one; -1 for any other text.
int shown_byte_at(std::wstring_view text, size_t at)
{
    // Four units are needed: a backslash, an x and two hex digits of either case.
    if (at + 3 >= text.size() || text[at] != L'\\' || text[at + 1] != L'x')
        return -1;
    const int high = hex_digit(text[at + 2]);
    const int low = hex_digit(text[at + 3]);
    const int byte = high < 0 || low < 0 ? -1 : high * 16 + low;
    // Lower bytes other than a backslash stay literal text, so "\x41" is kept as four characters,
    // not read as A.
    return byte >= 0x80 || byte == '\\' ? byte : -1;
}

void append_shown_byte(std::string& out, unsigned byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

} // namespace

std::string shown_name(std::wstring_view name)
{
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        const bool byte = i < name.size() && is_escaped(name[i]);
        // A backslash that the text after it would make an escape is one.
        const bool backslash = i < name.size() && shown_byte_at(name, i) >= 0;
        // A literal backslash, x, 8, 0 is shown as \x5Cx80, which name_from_shown reads back as
        // those same four characters.
        if (i < name.size() && !byte && !backslash)
            continue;
        append_utf8(out, name.substr(from, i - from));
        if (i < name.size())
            append_shown_byte(out, byte ? static_cast<unsigned>(name[i] - escaped_byte) : '\\');
        from = i + 1;
    }
    return out;
}

std::wstring name_from_shown(std::wstring_view text)
{
    std::string bytes;
    size_t from = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const int byte = i < text.size() ? shown_byte_at(text, i) : -1;
        if (i < text.size() && byte < 0)
            continue;
        append_utf8(bytes, text.substr(from, i - from));
        if (i < text.size()) {
            bytes += static_cast<char>(byte);
            // Skips the rest of the escape; with the loop's increment, from lands just after it.
            i += 3;
        }
        from = i + 1;
    }
    // The gathered bytes are decoded anew, so \xC3\xBC, a well-formed UTF-8 pair, comes back as ü
    // rather than as two escaped bytes.
    return file_name_to_wide(bytes);
}

// A narrow message is taken as name bytes, so any stray byte in it is shown as \xHH.
std::string shown_text(std::string_view message) { return shown_name(file_name_to_wide(message)); }

std::filesystem::path file_path(std::wstring_view name) { return std::filesystem::path(file_name_bytes(name)); }

std::wstring file_path_name(const std::filesystem::path& path) { return file_name_to_wide(path.native()); }

} // namespace platform
