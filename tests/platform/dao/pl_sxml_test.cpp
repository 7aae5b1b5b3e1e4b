// The worksheet scanner reads what XML allows in a worksheet and refuses
// what the general parser refuses, with error 3274 naming the part.
#include "platform/dao/pl_wbook.hpp"

#include "dao_show.hpp"
#include "platform/text/pl_utf8.hpp"
#include "xlsx_make.hpp"

#include <gtest/gtest.h>

using namespace platform::dao;

namespace {

// Wraps the given cells in a single row numbered 1, so each case reads back through first_row as
// row 0 of the table.
std::string sheet_with(const std::string& inside_row) { return xlsx_sheet("<row r=\"1\">" + inside_row + "</row>"); }

// The text goes into the inline-string cell at A1 as it stands, unescaped, so callers can pass
// references, CDATA, markup and raw line ends for the scanner to decode.
std::string inline_text(const std::string& raw) { return "<c r=\"A1\" t=\"inlineStr\"><is><t>" + raw + "</t></is></c>"; }

// The first row, or "error: <description>".
std::string first_row(const std::string& sheet_xml)
{
    // Any read_error is turned into an "error: " string so a refusal compares as text like a row
    // does; an error whose number is not bad_format also fails the test through EXPECT_EQ.
    try {
        // The package is opened from memory under the name "scan.xlsx", which the refusal cases
        // expect to find in every message.
        auto book = workbook::open_bytes(xlsx_package(sheet_xml), "scan.xlsx", false);
        const sheet_table& t = book->sheet(0);
        // An empty string stands for a sheet with no rows, which differs from any shown row.
        return t.row_count() == 0 ? "" : show_row(t, 0);
    } catch (const read_error& e) {
        EXPECT_EQ(e.number(), read_error::bad_format);
        return std::string("error: ") + e.description();
    }
}

// The UTF-8 text in UTF-16, little or big endian, its byte-order mark first
// when asked.
std::string utf16(const std::string& utf8, bool little, bool mark)
{
    std::string out;
    // Writes one 16-bit unit as two bytes in the chosen order: 0xFEFF gives FF FE little endian
    // and FE FF big endian.
    const auto put = [&](uint32_t unit) {
        const char lo = char(unit & 0xFF), hi = char(unit >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    // The mark goes through put, so it always has the same byte order as the text after it.
    if (mark)
        put(0xFEFF);
    for (const wchar_t c : platform::from_utf8(utf8)) {
        const uint32_t cp = uint32_t(c);
        // A value at or above 0x10000 is split into a surrogate pair; anything below is written as
        // a single unit.
        if (cp >= 0x10000) {
            // For U+1F600, cp - 0x10000 is 0xF600; shifted right by 10 that is 0x3D, giving
            // 0xD83D, and 0xF600 & 0x3FF is 0x200, giving 0xDE00 below.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

} // namespace

TEST(SheetScanner, ReadsWhatXmlAllows)
{
    // Binds the prefix x to the main worksheet namespace, so x:worksheet, x:row and x:c are the
    // same elements as their unprefixed forms.
    const std::string ns = std::string("xmlns:x=\"") + xlsx_main_ns + "\"";
    struct scan_case {
        std::string what, sheet, row;
    } cases[] = {
        {"references", sheet_with(inline_text("a&lt;b&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;")),
         "'a<b>&\"'AB\xF0\x9F\x98\x80'"},
        {"CDATA kept as it stands", sheet_with(inline_text("<![CDATA[<x>&amp;]]>")), "'<x>&amp;'"},
        {"line ends made LF", sheet_with(inline_text("a\r\nb\rc")), "'a\nb\nc'"},
        {"UTF-8 texts", sheet_with(inline_text("caf\xC3\xA9 \xE6\x97\xA5")), "'caf\xC3\xA9 \xE6\x97\xA5'"},
        {"declaration, BOM, comments and instructions",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><!-- a -->" +
             sheet_with("<!-- <c r=\"A1\"><v>9</v></c> --><?pi x?><c r=\"A1\"><v>1</v></c>") + "<!-- end -->\n",
         "1"},
        {"prefixes, single quotes, blanks around =",
         "<x:worksheet " + ns + "><x:sheetData><x:row r = '1' ><x:c r = 'B1' t='n' ><x:v>2</x:v></x:c></x:row>"
                                "</x:sheetData></x:worksheet>",
         "2"},
        {"references in attributes", sheet_with("<c r=\"A&#49;\" t=\"&#115;tr\"><v>x</v></c>"), "'x'"},
        {"empty elements", sheet_with("<c r=\"A1\"/><c r=\"B1\"><v/></c><c r=\"C1\"><v>3</v></c>"), "3"},
        {"phonetic text left out", sheet_with("<c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><rPh><t>X</t></rPh>"
                                              "<r><t>c</t></r></is></c>"),
         "'abc'"},
    };
    // A shown row quotes texts in single quotes and writes numbers bare; the label names the
    // failing case.
    for (const scan_case& c : cases)
        EXPECT_EQ(first_row(c.sheet), c.row) << c.what;
}

// A text formula's saved empty result is an empty text, as the same formula
// in an .xls; a formula without a saved result is NULL (and told).
TEST(SheetScanner, AFormulasSavedEmptyTextIsAText)
{
    // Between two numbers, so that an empty text is inside the table.
    const std::string before = "<c r=\"A1\"><v>1</v></c>", after = "<c r=\"C1\"><v>2</v></c>";
    struct formula_case {
        std::string what, cell, row;
    } cases[] = {
        {"<v></v>", "<c r=\"B1\" t=\"str\"><f>IF(1,\"\",\"x\")</f><v></v></c>", "1|''|2"},
        {"<v/>", "<c r=\"B1\" t=\"str\"><f>IF(1,\"\",\"x\")</f><v/></c>", "1|''|2"},
        {"a text", "<c r=\"B1\" t=\"str\"><f>\"a\"</f><v>a</v></c>", "1|'a'|2"},
        {"no result saved", "<c r=\"B1\" t=\"str\"><f>\"a\"</f></c>", "1|NULL|2"},
        {"a number's empty result", "<c r=\"B1\"><f>1+1</f><v></v></c>", "1|NULL|2"},
    };
    // Each formula cell sits at B1 between A1 and C1, so its result must show as the middle field
    // of "1|...|2".
    for (const formula_case& c : cases)
        EXPECT_EQ(first_row(sheet_with(before + c.cell + after)), c.row) << c.what;
}

// Every encoding every XML reader reads: UTF-16 either way round, with its
// byte-order mark or known by the '<' that opens it, and ISO-8859-1 as the
// declaration names it; a sheet larger than the scanner's buffer too.
TEST(SheetScanner, ReadsEveryEncodingXmlReadersRead)
{
    // Two-, three- and four-byte UTF-8 characters, so the UTF-16 form also holds a surrogate pair.
    const std::string text = "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80";
    // The declaration says UTF-16 because the bytes are converted before reading; the same
    // declaration over UTF-8 bytes is refused in RefusesWhatXmlRefuses.
    const std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                              sheet_with(inline_text(text) + "<c r=\"B1\" s=\"0\"><v>2.5</v></c>");
    const std::string row = "'" + text + "'|2.5";
    // The four calls cover both byte orders, each with and without a byte-order mark, and all must
    // give the same row.
    EXPECT_EQ(first_row(utf16(sheet, true, true)), row);
    EXPECT_EQ(first_row(utf16(sheet, false, true)), row);
    EXPECT_EQ(first_row(utf16(sheet, true, false)), row);
    EXPECT_EQ(first_row(utf16(sheet, false, false)), row);
    // The ISO-8859-1 bytes E9 and D7 must come out as their two-byte UTF-8 forms.
    EXPECT_EQ(first_row("<?xml version='1.0' encoding='iso-8859-1'?>" + sheet_with(inline_text("caf\xE9 \xD7"))),
              "'caf\xC3\xA9 \xC3\x97'");

    std::string cells, expected;
    for (int r = 1; r <= 20000; ++r) {
        // Each row's text ends in its own number, so a row lost or repeated across a buffer refill
        // changes what row 19999 shows.
        cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" +
                 text + std::to_string(r) + "</t></is></c></row>";
    }
    // The whole sheet, declaration-less, is converted with a little-endian mark, so only the mark
    // tells the scanner its encoding.
    auto book = workbook::open_bytes(xlsx_package(utf16(xlsx_sheet(cells), true, true)), "big.xlsx", false);
    const sheet_table& t = book->sheet(0);
    ASSERT_EQ(t.row_count(), 20000u);
    EXPECT_EQ(show_row(t, 19999), "'" + text + "20000'");
}

TEST(SheetScanner, RefusesWhatXmlRefuses)
{
    struct bad_case {
        std::string what, sheet, message;
    } cases[] = {
        {"a document type", "<!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>" + sheet_with("<c r=\"A1\"><v>&a;</v></c>"),
         "XML with a document type"},
        {"an entity of its own", sheet_with(inline_text("&a;")), "undefined entity"},
        {"an entity in text not kept", sheet_with("<c r=\"A1\"><f>&a;</f><v>1</v></c>"), "undefined entity"},
        {"an entity in an attribute", sheet_with("<c r=\"A1\" x=\"&a;\"><v>1</v></c>"), "undefined entity"},
        {"character zero", sheet_with(inline_text("&#0;")), "undefined entity"},
        {"tags that do not nest", sheet_with("<c r=\"A1\"><v>1</c></v>"), "mismatched tag"},
        {"a cut document", sheet_with("<c r=\"A1\"><v>1</v></c>").substr(0, 80), "unclosed token"},
        {"no element", "   ", "no element found"},
        {"a second root", sheet_with("") + "<worksheet/>", "junk after document element"},
        {"text after the root", sheet_with("") + "x", "junk after document element"},
        {"bytes that are no UTF-8", sheet_with(inline_text("a\xFF")), "not well-formed"},
        {"a control character", sheet_with(inline_text("a\x01")), "not well-formed"},
        {"'<' in an attribute", sheet_with("<c r=\"A<1\"><v>1</v></c>"), "not well-formed"},
        {"attributes without a blank", sheet_with("<c r=\"A1\"t=\"n\"><v>1</v></c>"), "not well-formed"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + sheet_with(""),
         "a worksheet in WINDOWS-1252; only UTF-8, UTF-16 and ISO-8859-1 are read"},
        {"UTF-16 declared of UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + sheet_with(""),
         "encoding specified in XML declaration is incorrect"},
        {"UTF-16 cut inside a character", std::string("\xFF\xFE<\0w", 5), "partial character"},
        {"half a surrogate pair in UTF-16", utf16(sheet_with(inline_text("a")), true, true).insert(200, "\x01\xD8"),
         "not well-formed"},
    };
    // The half pair is inserted at byte 200, an even offset after the two-byte mark, so it lands
    // on a unit boundary rather than splitting one.
    for (const bad_case& c : cases) {
        const std::string got = first_row(c.sheet);
        // Both the location prefix and the case's description are searched for, not matched whole,
        // so other words may stand around them.
        EXPECT_NE(got.find("'scan.xlsx': worksheet 'S': xl/worksheets/sheet1.xml: "), std::string::npos) << c.what << ": " << got;
        EXPECT_NE(got.find(c.message), std::string::npos) << c.what << ": " << got;
    }
}

// Texts far longer than the scanner's buffer, with references and
// multi-byte characters wherever the buffer happens to end, read whole.
TEST(SheetScanner, TextsAcrossBufferEnds)
{
    std::string raw, expected;
    // Grows to 3 MiB by cycling three pieces of different byte lengths, so buffer ends fall at
    // shifting places inside references, CRLF pairs and multi-byte characters.
    for (int i = 0; raw.size() < (size_t(3) << 20); ++i) {
        raw += i % 3 == 0 ? "\xC3\xA9&amp;" : i % 3 == 1 ? "ab&#x41;\r\n" : "\xF0\x9F\x98\x80z";
        // The decoded form of each piece: &amp; becomes &, &#x41; becomes A and CRLF becomes LF.
        expected += i % 3 == 0 ? "\xC3\xA9&" : i % 3 == 1 ? "abA\n" : "\xF0\x9F\x98\x80z";
    }
    // 1 MiB of blanks before 7 must still read as the number 7, so the blanks run across buffer
    // refills too.
    const std::string cells = inline_text(raw) + "<c r=\"B1\"><v>" + std::string(1 << 20, ' ') + "7</v></c>";
    auto book = workbook::open_bytes(xlsx_package(sheet_with(cells)), "long.xlsx", false);
    const sheet_table& t = book->sheet(0);
    // The first index is the column: B1 is read as get(1, 0), and the last row of the large sheet
    // as get(0, 199999).
    EXPECT_EQ(t.get(0, 0).text, expected);
    EXPECT_EQ(show(t.get(1, 0)), "7");
}

namespace {

// A sheet of 200,000 rows of numbers no compressor shrinks much: a few
// megabytes once deflated, so it is inflated ahead on a thread of its own.
std::string large_sheet(const std::string& last_value)
{
    std::string rows;
    uint64_t x = 88172645463325252u;
    for (int r = 1; r <= 200000; ++r) {
        // An xorshift step with shifts 13, 7 and 17 from a fixed seed, so every call builds the
        // same rows apart from the last.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Values are taken modulo 10^12, up to 12 digits each; only row 200000 holds the caller's
        // value, so "x" is met after every other row has been read.
        const std::string value = r == 200000 ? last_value : std::to_string(x % 1000000000000u);
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + value + "</v></c></row>";
    }
    return xlsx_sheet(rows);
}

} // namespace

TEST(SheetScanner, LargeSheetsReadAheadAndFailAsSmallOnes)
{
    std::string bytes = xlsx_package(large_sheet("42"));
    // Asserts the package is over 2 MiB, so the sheet is large enough for the read-ahead the
    // comment above describes.
    ASSERT_GT(bytes.size(), size_t(2) << 20);
    {
        auto book = workbook::open_bytes(bytes, "large.xlsx", false);
        const sheet_table& t = book->sheet(0);
        EXPECT_EQ(t.row_count(), 200000u);
        EXPECT_EQ(show(t.get(0, 199999)), "42");
    }
    // Forces sheet 0 to be read; a missing error returns "no failure", which then shows in the
    // failed expectation.
    auto failure = [](const std::string& package) {
        try {
            workbook::open_bytes(package, "large.xlsx", false)->sheet(0);
        } catch (const read_error& e) {
            EXPECT_EQ(e.number(), read_error::bad_format);
            return std::string(e.description());
        }
        return std::string("no failure");
    };
    EXPECT_NE(failure(xlsx_package(large_sheet("x"))).find("bad number 'x'"), std::string::npos);
    // Inverting 64 bytes at the package's middle lands in the sheet's compressed data, and the
    // failure must carry the same location prefix as a small sheet's refusal.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = char(~bytes[i]);  // damaged in the middle of the sheet's compressed bytes
    EXPECT_NE(failure(bytes).find("'large.xlsx': worksheet 'S': xl/worksheets/sheet1.xml: "), std::string::npos);
}
