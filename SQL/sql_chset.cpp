// Which characters a MySQL character set that does not hold all of Unicode
// holds, for the dump: a value a strict server cannot store in its column
// keeps the whole dump from loading, so the dump must write it as a server
// stores it and say so. The sets are read by the server's own tables
// (sql_chtab.cpp), so the dump's answer is the loading server's.
#include "SQL/sql_chtab.hpp"
#include "SQL/sql_util.hpp"

#include "platform/text/pl_case.hpp"

#include <algorithm>

namespace {

using sql_char_tables::char_table;

const char_table* table_of(const std::wstring& char_set)
{
    // A dump asks for one column's set value after value: the last answer
    // is kept for the next.
    thread_local std::wstring last_name;
    thread_local const char_table* last = nullptr;
    if (last != nullptr && char_set == last_name)
        return last;
    const char_table* const end = sql_char_tables::tables + sql_char_tables::table_count;
    const char_table* found = std::find_if(sql_char_tables::tables, end, [&](const char_table& t) {
        return platform::equal_no_case(char_set, t.name);
    });
    if (found == end)
        return nullptr;
    last_name = char_set;
    return last = found;
}

// What the set stores for a character it does not hold as itself: another,
// or U'?' for one it lacks.
char32_t moved_to(const char_table& table, char32_t c)
{
    const sql_char_tables::moved_run* const end = table.moved + table.moved_count;
    const sql_char_tables::moved_run* run = std::upper_bound(
        table.moved, end, c, [](char32_t v, const sql_char_tables::moved_run& r) { return v < r.first; });
    if (run != table.moved && c <= (run - 1)->last)
        return (run - 1)->to + (c - (run - 1)->first);
    return U'?';  // what the server stores for a character the set lacks
}

char32_t stored_in(const char_table& table, char32_t c)
{
    if (c < 0x10000) {
        const uint64_t* bits = sql_char_tables::page_bits[table.pages[c >> 8]];
        if ((bits[(c & 0xFF) >> 6] >> (c & 63)) & 1)
            return c;
    }
    return moved_to(table, c);
}

} // namespace

bool sql_char_set_limited(const std::wstring& char_set) { return table_of(char_set) != nullptr; }

bool sql_fit_char_set(const std::wstring& char_set, std::wstring_view text, std::wstring& stored)
{
    stored.clear();
    const char_table* table = table_of(char_set);
    if (table == nullptr) {
        stored.assign(text);
        return false;  // a set that holds every character
    }
    bool changed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        size_t units = 1;
        // A surrogate pair is the one character it encodes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            units = 2;
        }
        const char32_t kept = stored_in(*table, c);
        if (kept == c) {
            stored.append(text.substr(i, units));
        } else {
            stored += static_cast<wchar_t>(kept);
            changed = true;
        }
        i += units - 1;
    }
    return changed;
}

const char_table* sql_moving_char_set(const std::wstring& char_set)
{
    const char_table* table = table_of(char_set);
    return table != nullptr && table->moved_count > 0 ? table : nullptr;
}

bool sql_moves_char(const char_table& table, std::string_view text)
{
    // Only a character of more than one byte is moved: the text of most
    // values is read a byte at a time, and no character is decoded.
    const char32_t least = table.moved[0].first;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xC0)
            continue;
        const size_t units = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + units > text.size())
            return false;
        char32_t c = lead & (0x7F >> units);
        for (size_t k = 1; k < units; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += units - 1;
        if (c >= least && moved_to(table, c) != U'?')
            return true;
    }
    return false;
}
