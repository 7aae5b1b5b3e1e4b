#include "platform/dao/pl_cpage.hpp"

#include "platform/dao/pl_cpmac.hpp"
#include "platform/text/pl_utf8.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <initializer_list>

namespace platform::dao {

namespace {

// The pages of more than one byte a character, by ICU's converter names.
const char* multibyte_converter(uint16_t cp)
{
    switch (cp) {
    case 932: return "windows-932";
    case 936: return "windows-936";
    case 949: return "windows-949";
    case 950: return "windows-950";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

bool is_dos_page(uint16_t cp)
{
    for (const uint16_t dos : {437, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866, 869})
        if (cp == dos)
            return true;
    return false;
}

// ICU's converter of a page of one byte a character, or nothing for a page
// it has none of.
std::string single_byte_converter(uint16_t cp)
{
    switch (cp) {
    case 367: return "US-ASCII";
    case 874: return "windows-874";
    case 10000: case 32768: return "macintosh";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10017: return "x-MacUkraine";
    case 10029: return "x-mac-centraleurroman";
    case 10081: return "x-mac-turkish";
    case 32769: return "windows-1252";  // Excel 2.x and 3.0's own number for it
    default: break;
    }
    if (cp >= 1250 && cp <= 1258) {
        static const char* const windows[] = {"windows-1250", "windows-1251", "windows-1252",
                                              "windows-1253", "windows-1254", "windows-1255",
                                              "windows-1256", "windows-1257", "windows-1258"};
        return windows[cp - 1250];
    }
    if (is_dos_page(cp))
        return "ibm-" + std::to_string(cp);
    return std::string();
}

struct byte_fix {
    uint16_t page;
    uint8_t byte;
    char16_t to;
};

// Where ICU's tables part from the pages' own tables (Microsoft's, as
// Windows and other readers read them): the micro sign, not the Greek mu;
// the undefined bytes of 720 as the C1 controls, as the Windows pages have
// them; two bytes the pages leave undefined that ICU gives a character
// (864's 0x9F a zero-width space, 1253's 0xAA a feminine ordinal).
constexpr byte_fix page_fixes[] = {
    {437, 0xE6, 0x00B5}, {860, 0xE6, 0x00B5}, {861, 0xE6, 0x00B5}, {862, 0xE6, 0x00B5}, {863, 0xE6, 0x00B5},
    {865, 0xE6, 0x00B5}, {720, 0x80, 0x0080}, {720, 0x81, 0x0081}, {720, 0x84, 0x0084}, {720, 0x86, 0x0086},
    {720, 0x8D, 0x008D}, {720, 0x8E, 0x008E}, {720, 0x8F, 0x008F}, {720, 0x90, 0x0090}, {852, 0xAA, 0x00AC},
    {864, 0x25, 0x066A}, {864, 0xD7, 0xFEC1}, {864, 0xD8, 0xFEC5}, {864, 0xF1, 0x0651}, {869, 0x88, 0x00B7},
    {869, 0xEF, 0x0384}, {864, 0x9F, replacement_char}, {1253, 0xAA, replacement_char},
};

UConverter* open_converter(const char* name)
{
    UErrorCode error = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &error);
    if (U_FAILURE(error) || c == nullptr)
        throw std::bad_alloc();  // a converter of the ICU this program is built with
    return c;
}

bool is_private_use(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Each byte as the converter reads it alone. A Windows page reads a byte it
// leaves undefined as a private-use character (874: 0xDB-0xDE, 0xFC-0xFF),
// which names nothing: it is a byte no character stands for.
void fill_from_icu(std::array<char16_t, 256>& table, const char* name)
{
    const std::unique_ptr<UConverter, void (*)(UConverter*)> c(open_converter(name), ucnv_close);
    for (size_t b = 0; b < table.size(); ++b) {
        const char byte = static_cast<char>(b);
        UChar out[2];
        UErrorCode error = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(c.get(), out, 2, &byte, 1, &error);
        table[b] = U_SUCCESS(error) && n == 1 ? out[0] : replacement_char;
        if (is_private_use(table[b]) && std::string_view(name).starts_with("windows-"))
            table[b] = replacement_char;
        ucnv_reset(c.get());
    }
}

// Counts the bytes a converter meets that its page gives no character
// (unassigned, or a sequence broken off), each read as U+FFFD.
void count_undefined(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason > UCNV_IRREGULAR)
        return;  // reset, close or clone: nothing read
    ++*static_cast<size_t*>(const_cast<void*>(context));
    const UChar replacement = replacement_char;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// The pages of one byte a character: ICU's table, mended where it parts
// from the page's own, or one of our own. False for a page with neither.
bool fill_table(std::array<char16_t, 256>& table, uint16_t cp)
{
    if (const std::string name = single_byte_converter(cp); !name.empty()) {
        fill_from_icu(table, name.c_str());
        if (is_dos_page(cp))  // IBM swaps these controls in its tables; the code pages keep them
            for (const uint8_t control : {0x1A, 0x1C, 0x7F})
                table[control] = control;
        for (const byte_fix& fix : page_fixes)
            if (fix.page == cp)
                table[fix.byte] = fix.to;
        return true;
    }
    for (const mac_page& page : mac_pages)
        if (page.number == cp) {
            for (size_t b = 0; b < 0x80; ++b)
                table[b] = char16_t(b);
            std::copy(page.high.begin(), page.high.end(), table.begin() + 0x80);
            return true;
        }
    return false;
}

// The pages an Excel 5.0/95 workbook may declare that this program cannot
// read, by the names users know them by.
const char* page_title(uint16_t cp)
{
    switch (cp) {
    case 1200: return "UTF-16";
    case 1361: return "Johab";
    case 10001: return "Mac Japanese";
    case 10002: return "Mac Traditional Chinese";
    case 10003: return "Mac Korean";
    case 10005: return "Mac Hebrew";
    case 10008: return "Mac Simplified Chinese";
    case 10021: return "Mac Thai";
    default: return nullptr;
    }
}

} // namespace

void codepage_text::closer::operator()(UConverter* c) const { ucnv_close(c); }

codepage_text::codepage_text(uint16_t codepage) : number(codepage)
{
    if (const char* name = multibyte_converter(codepage)) {
        converter.reset(open_converter(name));
        return;
    }
    if (!fill_table(table, codepage)) {
        known = false;
        fill_table(table, 1252);
    }
    for (size_t b = 0; b < 0x80; ++b)
        ascii_below_0x80 = ascii_below_0x80 && table[b] == b;
}

std::string codepage_text::name() const
{
    const char* title = page_title(number);
    return "code page " + std::to_string(number) + (title != nullptr ? std::string(" (") + title + ")" : "");
}

std::string codepage_text::to_utf8(std::string_view bytes, size_t& undefined) const
{
    const bool ascii = ascii_below_0x80 &&
                       std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return std::string(bytes);
    std::wstring wide;
    if (converter) {
        std::u16string units(bytes.size() * 2 + 1, u'\0');
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter.get(), count_undefined, &undefined, nullptr, nullptr, &error);
        const int32_t n = ucnv_toUChars(converter.get(), units.data(), int32_t(units.size()), bytes.data(),
                                        int32_t(bytes.size()), &error);
        if (U_FAILURE(error)) {
            undefined += bytes.size();
            return std::string(bytes.size(), '?');
        }
        wide.assign(units.begin(), units.begin() + n);
        // The pages of two bytes read what they leave undefined, and their
        // user-defined characters, as private-use ones, which name nothing.
        if (number != 65001)
            for (wchar_t& c : wide)
                if (is_private_use(char16_t(c))) {
                    c = replacement_char;
                    ++undefined;
                }
    } else {
        wide.reserve(bytes.size());
        for (const char c : bytes) {
            const char16_t unit = table[static_cast<unsigned char>(c)];
            undefined += unit == replacement_char;
            wide += wchar_t(unit);
        }
    }
    std::string out;
    append_utf8(out, wide);
    return out;
}

} // namespace platform::dao
