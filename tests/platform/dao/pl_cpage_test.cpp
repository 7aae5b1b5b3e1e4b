// The code pages of Excel 5.0/95 workbooks, byte by byte, against Python's
// codecs (the code pages' published tables), which other readers use.
#include "platform/dao/pl_cpage.hpp"
#include "platform/text/pl_utf8.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <sstream>

using platform::dao::codepage_text;

namespace {

// Each page's 256 bytes as Python's codec reads them: one line a page, the
// code point of each byte, -1 where the page leaves the byte undefined. An
// undefined byte is told, unless Windows reads it as its C1 control.
const char python_tables[] = R"(
import sys
for arg in sys.argv[1:]:
    cp, codec = arg.split('=')
    out = []
    for b in range(256):
        try:
            out.append(str(ord(bytes([b]).decode(codec))))
        except UnicodeDecodeError:
            out.append('-1')
    print(cp, ' '.join(out))
)";

TEST(CodePage, EveryByteOfEveryPageIsWhatItsTableSays)
{
    const std::vector<std::pair<int, std::string>> pages = {
        {367, "ascii"}, {437, "cp437"}, {720, "cp720"}, {737, "cp737"}, {775, "cp775"}, {850, "cp850"},
        {852, "cp852"}, {855, "cp855"}, {857, "cp857"}, {858, "cp858"}, {860, "cp860"}, {861, "cp861"},
        {862, "cp862"}, {863, "cp863"}, {864, "cp864"}, {865, "cp865"}, {866, "cp866"}, {869, "cp869"},
        {874, "cp874"}, {1250, "cp1250"}, {1251, "cp1251"}, {1252, "cp1252"}, {1253, "cp1253"},
        {1254, "cp1254"}, {1255, "cp1255"}, {1256, "cp1256"}, {1257, "cp1257"}, {1258, "cp1258"},
        {10000, "mac_roman"}, {10004, "mac_arabic"}, {10006, "mac_greek"}, {10007, "mac_cyrillic"},
        {10010, "mac_romanian"}, {10029, "mac_latin2"}, {10079, "mac_iceland"}, {10081, "mac_turkish"},
        {10082, "mac_croatian"}, {32768, "mac_roman"}, {32769, "cp1252"}};
    std::vector<std::string> args = {"-c", python_tables};
    for (const auto& [page, codec] : pages)
        args.push_back(std::to_string(page) + "=" + codec);
    test_dir dir;
    const program_result r = run_program("/usr/bin/python3", dir, args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    size_t read = 0;
    for (int page; lines >> page; ++read) {
        SCOPED_TRACE("code page " + std::to_string(page));
        const codepage_text text{uint16_t(page)};
        EXPECT_TRUE(text.readable());
        for (int b = 0; b < 256; ++b) {
            int want;
            lines >> want;
            if (want < 0) {  // undefined: told, or the C1 control Windows reads it as
                size_t undefined = 0;
                const std::string got = text.to_utf8(std::string(1, char(b)), undefined);
                EXPECT_TRUE(undefined == 1 || (b >= 0x80 && b < 0xA0 && got == platform::to_utf8(std::wstring(1, wchar_t(b)))))
                    << "byte " << b;
                continue;
            }
            EXPECT_EQ(text.to_utf8(std::string(1, char(b))), platform::to_utf8(std::wstring(1, wchar_t(want))))
                << "byte " << b;
        }
    }
    EXPECT_EQ(read, pages.size());
}

// A byte the page gives no character (unassigned, or a sequence broken
// off) is read as U+FFFD and counted, whatever the page's table makes of it
// (U+FFFD, a private-use character, U+001A); one it defines is not.
TEST(CodePage, BytesThePageGivesNoCharacterAreCounted)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        uint16_t page;
        std::string bytes, text;
        size_t undefined;
    } cases[] = {
        {1253, "a\xD2", "a" + fffd, 1},
        {1255, "\xCA\xFF", fffd + fffd, 2},
        {857, "a\xD5", "a" + fffd, 1},
        {864, "a\x9B", "a" + fffd, 1},
        {869, "a\x80", "a" + fffd, 1},
        {874, "a\xDB\xFC", "a" + fffd + fffd, 2},
        {936, "a\xFF", "a" + fffd, 1},
        {949, "a\xFF", "a" + fffd, 1},
        {950, "a\xFF", "a" + fffd, 1},
        {932, "a\x82", "a" + fffd, 1},
        {932, "a\xA0" "b", "a" + fffd + "b", 1},
        {932, "a\xFD" "b", "a" + fffd + "b", 1},
        {65001, "a\xC3(", "a" + fffd + "(", 1},
        {932, "a\x82\xA0", "a\xE3\x81\x82", 0},
        {1252, "\x81\x80", "\xC2\x81\xE2\x82\xAC", 0},  // the C1 controls Windows gives them
        {65001, "\xEE\x80\x80", "\xEE\x80\x80", 0},    // private use written as such
    };
    for (const auto& c : cases) {
        size_t undefined = 0;
        EXPECT_EQ(codepage_text(c.page).to_utf8(c.bytes, undefined), c.text) << c.page << " " << c.bytes;
        EXPECT_EQ(undefined, c.undefined) << c.page << " " << c.bytes;
    }
}

// Pages of two bytes a character go through ICU; a page no table here
// reads is Windows-1252, and says so by name.
TEST(CodePage, PagesOfTwoBytesAndPagesNotRead)
{
    EXPECT_EQ(codepage_text(932).to_utf8("a\x82\xA0"), "a\xE3\x81\x82");
    EXPECT_EQ(codepage_text(950).to_utf8("\xA4\xA4"), "\xE4\xB8\xAD");
    for (const uint16_t page : {10001, 1361, 12345}) {
        const codepage_text text(page);
        EXPECT_FALSE(text.readable());
        EXPECT_EQ(text.to_utf8("\x80"), "\xE2\x82\xAC");
    }
    EXPECT_EQ(codepage_text(10001).name(), "code page 10001 (Mac Japanese)");
    EXPECT_EQ(codepage_text(12345).name(), "code page 12345");
    EXPECT_TRUE(codepage_text(1252).readable());
}

} // namespace
