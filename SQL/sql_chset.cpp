// Which characters a MySQL character set of more than ASCII's holds, for
// the dump: a value a strict server cannot store in its column keeps the
// whole dump from loading, so the dump must write it as a server stores it
// and say so. The sets are read by ICU's tables of the same code pages.
#include "SQL/sql_util.hpp"

#include "platform/text/pl_case.hpp"

#include <unicode/ucnv.h>

#include <memory>
#include <unordered_map>

namespace {

struct set_table {
    const wchar_t* mysql;
    const char* icu;
};

// The sets whose characters go beyond ASCII and have no rule of their own
// (latin1, utf8... do), by the code page ICU reads them as.
constexpr set_table tables[] = {
    {L"cp850", "ibm-850"},          {L"hp8", "hp-roman8"},        {L"koi8r", "KOI8-R"},
    {L"latin2", "ISO-8859-2"},      {L"hebrew", "ISO-8859-8"},    {L"tis620", "TIS-620"},
    {L"koi8u", "KOI8-U"},           {L"greek", "ISO-8859-7"},     {L"cp1250", "windows-1250"},
    {L"latin5", "ISO-8859-9"},      {L"cp866", "ibm-866"},        {L"macce", "x-mac-centraleurroman"},
    {L"macroman", "macintosh"},     {L"cp852", "ibm-852"},        {L"latin7", "ISO-8859-13"},
    {L"cp1251", "windows-1251"},    {L"cp1256", "windows-1256"},  {L"cp1257", "windows-1257"},
    {L"big5", "Big5"},              {L"sjis", "Shift_JIS"},       {L"euckr", "EUC-KR"},
    {L"gb2312", "GB2312"},          {L"gbk", "GBK"},              {L"cp932", "windows-932"},
    {L"ujis", "EUC-JP"},            {L"eucjpms", "EUC-JP"},
};

const char* icu_name(const std::wstring& char_set)
{
    for (const set_table& t : tables)
        if (platform::equal_no_case(char_set, t.mysql))
            return t.icu;
    return nullptr;
}

struct closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// One set's converter and the characters asked of it so far.
class set_checker {
public:
    explicit set_checker(const char* name)
    {
        UErrorCode error = U_ZERO_ERROR;
        converter.reset(ucnv_open(name, &error));
        if (U_FAILURE(error) || !converter)
            throw std::bad_alloc();  // a table of the ICU this program is built with
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        ucnv_setFallback(converter.get(), false);
    }
    bool holds(char32_t c)
    {
        const auto known = seen.find(c);
        if (known != seen.end())
            return known->second;
        UChar units[2];
        int32_t n = 0;
        if (c >= 0x10000) {
            units[n++] = UChar(0xD800 + ((c - 0x10000) >> 10));
            units[n++] = UChar(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units[n++] = UChar(c);
        }
        char out[16];
        UErrorCode error = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        ucnv_fromUChars(converter.get(), out, sizeof out, units, n, &error);
        return seen[c] = U_SUCCESS(error);
    }

private:
    std::unique_ptr<UConverter, closer> converter;
    std::unordered_map<char32_t, bool> seen;
};

} // namespace

bool sql_char_set_has_table(const std::wstring& char_set) { return icu_name(char_set) != nullptr; }

bool sql_char_set_holds(const std::wstring& char_set, char32_t c)
{
    if (c < 0x80)
        return true;  // every set of the table holds ASCII as ASCII
    const char* name = icu_name(char_set);
    if (name == nullptr)
        return false;  // a set without a table: only ASCII is sure
    // Dumps are written on the thread of their run: each its own checkers.
    thread_local std::unordered_map<const char*, set_checker> checkers;  // by the table's own name
    auto found = checkers.find(name);
    if (found == checkers.end())
        found = checkers.try_emplace(name, name).first;
    return found->second.holds(c);
}
