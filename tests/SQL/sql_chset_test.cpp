// The character tables a dump checks its values by are the server's: every
// character of the Basic Multilingual Plane and of the next plane, and the
// last 256 code points, written into each limited set and read back by the
// test server, comes back as sql_fit_char_set says a server stores it.
#include "SQL/sql_util.hpp"
#include "TK/tk_utils.hpp"
#include "server_env.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::wstring sample_characters()
{
    std::wstring text;
    // U+0000 aside: text is handed on up to its first zero.
    for (char32_t c = 1; c < 0x20000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            text += static_cast<wchar_t>(c);
    for (char32_t c = 0x10FF00; c <= 0x10FFFF; ++c)
        text += static_cast<wchar_t>(c);
    return text;
}

std::string hex_of(const std::string& bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

std::string bytes_of(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

TEST(SqlCharSets, EverySetsTableIsTheServers)
{
    RVL_NEED_TEST_SERVER();
    const std::wstring text = sample_characters();
    const std::string literal = "X'" + hex_of(tk_to_utf8(text)) + "'";
    test_connection server;
    int limited = 0;
    for (const auto& row : server.rows("SELECT CHARACTER_SET_NAME FROM information_schema.CHARACTER_SETS")) {
        const std::wstring name = tk_to_unicode(row[0]);
        std::wstring stored;
        const bool changed = sql_fit_char_set(name, text, stored);
        EXPECT_EQ(changed, sql_char_set_limited(name)) << row[0];
        if (!changed)
            continue;
        ++limited;
        const std::wstring back = tk_to_unicode(bytes_of(
            server.rows("SELECT HEX(CONVERT(CONVERT(CONVERT(" + literal + " USING utf8mb4) USING " + row[0] +
                        ") USING utf8mb4))")[0][0]));
        ASSERT_EQ(back.size(), text.size()) << row[0];
        size_t differ = 0;
        while (differ < back.size() && back[differ] == stored[differ])
            ++differ;
        EXPECT_EQ(differ, back.size()) << row[0] << ": U+" << std::hex << static_cast<unsigned>(text[differ])
                                       << " is stored as U+" << static_cast<unsigned>(back[differ])
                                       << ", the table says U+" << static_cast<unsigned>(stored[differ]);
    }
    // Every set but the Unicode ones and binary.
    EXPECT_GE(limited, 34);
}
