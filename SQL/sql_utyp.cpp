// The column types a user gives (a profile's or the wizard's type mapping):
// the sizes each type takes, why the server would refuse one, and the values
// a strict server refuses for it.
#include "SQL/sql_util.hpp"

#include "OLE/ole_date.hpp"
#include "SQL/sql_hold.hpp"
#include "SQL/sql_ntyp.hpp"
#include "SQL/sql_tydt.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/text/pl_utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <set>
#include <vector>

using namespace sql_type_detail;

sql_size_key sql_type_size(const std::wstring& type)
{
    // The name as written: a size goes with a name in capitals only.
    const std::wstring name = type.substr(0, type.find_first_of(L"( "));
    const auto is = [&name](std::initializer_list<const wchar_t*> names) {
        return std::any_of(names.begin(), names.end(), [&name](const wchar_t* one) { return name == one; });
    };
    if (begins_with(type, L"VARCHAR") || begins_with(type, L"CHAR") || is({L"BINARY", L"VARBINARY"}))
        return sql_size_key::length;
    if (is({L"BIT"}))
        return sql_size_key::bits;
    if (begins_with(type, L"DECIMAL"))
        return sql_size_key::digits;
    if (is({L"FLOAT"}))
        return sql_size_key::precision;
    if (is({L"TIME", L"DATETIME", L"TIMESTAMP"}))
        return sql_size_key::fraction;
    return sql_size_key::none;
}

std::wstring get_sql_native_type1(const sql_native_type& type)
{
    tk_logger::log(1, "get_sql_native_type1");
    std::wstring text = type.type;
    switch (sql_type_size(text)) {
    case sql_size_key::length: text += L"(" + std::to_wstring(type.length) + L")"; break;
    case sql_size_key::digits:
        text += L"(" + std::to_wstring(type.precision) + L"," + std::to_wstring(type.scale) + L")";
        break;
    // Without the number the server's own default stands: BIT(1), FLOAT, no
    // digits of a second.
    case sql_size_key::bits:
        if (type.length != 0)
            text += L"(" + std::to_wstring(type.length) + L")";
        break;
    case sql_size_key::precision:
    case sql_size_key::fraction:
        if (type.precision != 0)
            text += L"(" + std::to_wstring(type.precision) + L")";
        break;
    case sql_size_key::none: break;
    }
    tk_logger::wlog(1, L"buf=%s", text.c_str());
    return text;
}

namespace {

constexpr int64_t max_char = 255;
constexpr int64_t max_decimal_precision = 65;
constexpr int64_t max_decimal_scale = 30;
constexpr int64_t max_bits = 64;
constexpr int64_t max_float_precision = 53;
constexpr int64_t max_second_digits = 6;

// The range of an integer type by its name; false for a type that is no
// integer.
bool integer_range(const sql_type_text& type, long long& min, unsigned long long& max)
{
    struct range {
        const wchar_t* name;
        long long min;
        unsigned long long max;
    };
    static const range ranges[] = {
        {L"TINYINT", INT8_MIN, INT8_MAX},       {L"SMALLINT", INT16_MIN, INT16_MAX},
        {L"MEDIUMINT", -8388608, 8388607},      {L"INT", INT32_MIN, INT32_MAX},
        {L"INTEGER", INT32_MIN, INT32_MAX},     {L"BIGINT", INT64_MIN, INT64_MAX},
    };
    for (const range& r : ranges) {
        if (type.name != r.name)
            continue;
        min = type.is_unsigned ? 0 : r.min;
        max = type.is_unsigned ? r.max * 2 + 1 : r.max;
        return true;
    }
    return false;
}

// The digits of a plain decimal number before its point; -1 for no number.
int integer_digits(const std::wstring& text)
{
    size_t at = text.find_first_not_of(L"+-");
    if (at > 1 || !sql_is_number(text) || text.find_first_of(L"eE") != std::wstring::npos)
        return -1;
    at = text.find_first_not_of(L'0', at);
    const size_t point = text.find(L'.');
    const size_t end = point == std::wstring::npos ? text.size() : point;
    return at == std::wstring::npos || at >= end ? 0 : static_cast<int>(end - at);
}

// Whether a default value is a value of the date or time type: a day of the
// calendar, with a time of day alone at midnight for DATE; the current
// moment for DATETIME and TIMESTAMP; a duration for TIME.
bool holds_date_default(const std::wstring& type, const std::wstring& quoted)
{
    // The text the DEFAULT clause of such a column gives it stands in quotes.
    const bool in_quotes = quoted.size() >= 2 && (quoted.front() == L'"' || quoted.front() == L'\'') &&
                           quoted.back() == quoted.front();
    const std::wstring value = in_quotes ? quoted.substr(1, quoted.size() - 2) : quoted;
    if (type == L"TIME" && sql_is_time_value(tk_to_utf8(value)))
        return true;
    if (type != L"DATE" && type != L"TIME" &&
        equals_any(value, {L"NOW()", L"CURRENT_TIMESTAMP", L"CURRENT_TIMESTAMP()", L"sysdate", L"getdate()"}))
        return true;
    const ole_date date(value);
    if (!date.is_valid())
        return false;
    if (type == L"TIME")
        return date.kind == ole_date::kind_time && date.st.wMilliseconds == 0 && date.microseconds == 0;
    if (type == L"DATE")
        return date.kind == ole_date::kind_date;
    return date.kind != ole_date::kind_time;
}

std::wstring default_failure(const sql_type_text& type, int64_t length, int64_t precision, int64_t scale,
                             const std::wstring& value)
{
    const std::wstring& name = type.name;
    const std::wstring refused = L"its default value " + value + L" is outside the type";
    // No default: a column of any type but text takes NULL.
    if (name != L"VARCHAR" && name != L"CHAR" && equals_any(value, {L"NULL"}))
        return {};
    long long min = 0;
    unsigned long long max = 0;
    if (integer_range(type, min, max))
        return exact_integer(value, min, max, min == 0).empty() ? refused : std::wstring();
    sql_type_text sized = type;
    sized.has_size = true;
    sized.second = static_cast<uint32_t>(scale);
    if (name == L"DECIMAL") {
        // DECIMAL(0) is the server's DECIMAL(10).
        const int64_t allowed = (precision == 0 ? 10 : precision) - scale;
        return integer_digits(value) < 0 || integer_digits(value) > allowed || !sql_holds_number(sized, value)
                   ? refused
                   : std::wstring();
    }
    if (name == L"FLOAT" || name == L"DOUBLE" || name == L"REAL")
        return sql_is_number(value) ? std::wstring() : refused;
    if (name == L"DATE" || name == L"DATETIME" || name == L"TIMESTAMP" || name == L"TIME")
        return holds_date_default(name, value) ? std::wstring() : refused;
    if ((name == L"VARCHAR" || name == L"CHAR") && static_cast<int64_t>(value.size()) > length)
        return L"its default value is longer than its " + std::to_wstring(length) + L" characters";
    return {};
}

// The first word of a type the user gave that no MySQL or MariaDB server
// takes there: a type name first, then only the words that qualify one
// ("INT UNSIGNED", "DOUBLE PRECISION", "CHAR BINARY"); empty when all are.
std::wstring unknown_type_word(const std::wstring& type)
{
    static const std::set<std::wstring> names = {
        L"BIT", L"TINYINT", L"BOOL", L"BOOLEAN", L"SMALLINT", L"MEDIUMINT", L"MIDDLEINT", L"INT", L"INTEGER",
        L"BIGINT", L"INT1", L"INT2", L"INT3", L"INT4", L"INT8", L"SERIAL", L"DECIMAL", L"DEC", L"NUMERIC",
        L"FIXED", L"FLOAT", L"FLOAT4", L"FLOAT8", L"DOUBLE", L"REAL", L"DATE", L"DATETIME", L"TIMESTAMP",
        L"TIME", L"YEAR", L"CHAR", L"CHARACTER", L"NCHAR", L"NATIONAL", L"VARCHAR", L"NVARCHAR", L"VARCHAR2",
        L"VARCHARACTER", L"BINARY", L"VARBINARY", L"TINYBLOB", L"BLOB", L"MEDIUMBLOB", L"LONGBLOB", L"LONG",
        L"TINYTEXT", L"TEXT", L"MEDIUMTEXT", L"LONGTEXT", L"ENUM", L"SET", L"JSON", L"GEOMETRY", L"POINT",
        L"LINESTRING", L"POLYGON", L"MULTIPOINT", L"MULTILINESTRING", L"MULTIPOLYGON", L"GEOMETRYCOLLECTION",
        L"INET4", L"INET6", L"UUID"};
    static const std::set<std::wstring> qualifiers = {L"UNSIGNED", L"SIGNED",  L"ZEROFILL", L"PRECISION",
                                                      L"VARYING",  L"BINARY",  L"ASCII",    L"UNICODE",
                                                      L"BYTE",     L"VARCHAR", L"CHAR",     L"CHARACTER",
                                                      L"VARBINARY", L"TEXT"};
    std::vector<std::wstring> words;
    tk_wstring::split(type, L' ', words);
    for (size_t i = 0; i < words.size(); ++i) {
        std::wstring word = words[i];
        for (wchar_t& c : word)
            c = static_cast<wchar_t>(std::towupper(c));
        if (!word.empty() && (i == 0 ? names : qualifiers).count(word) == 0)
            return words[i];
    }
    return {};
}

// Why the length or precision the user gave is outside what the type takes;
// empty when it is within. (A size the type takes none of is not read: the
// wizard writes a length for every column.)
std::wstring size_failure(const std::wstring& type, const sql_type_text& parsed, int64_t length, int64_t precision,
                          const std::wstring& char_set)
{
    const std::wstring& name = parsed.name;
    const sql_size_key key = sql_type_size(type);
    if (key == sql_size_key::none)
        return {};
    const bool by_length = key == sql_size_key::length || key == sql_size_key::bits;
    const int64_t given = by_length ? length : precision;
    int64_t most = -1;
    if (name == L"CHAR" || name == L"BINARY")
        most = max_char;
    else if (name == L"VARCHAR")
        most = sql_varchar_limit(char_set);
    else if (name == L"VARBINARY")
        most = max_row_bytes - varchar_length_bytes;
    else if (name == L"BIT")
        most = max_bits;
    else if (name == L"FLOAT")
        most = max_float_precision;
    else if (key == sql_size_key::fraction)
        most = max_second_digits;
    if (most < 0 || (given >= 0 && given <= most))
        return {};
    const std::wstring what = key == sql_size_key::fraction ? L"its precision (digits of a second)"
                              : by_length                    ? L"its length"
                                                             : L"its precision";
    return what + L" must be 0 to " + std::to_wstring(most);
}

} // namespace

std::wstring sql_user_type_failure(const std::wstring& type, int64_t length, int64_t precision, int64_t scale,
                                   const std::wstring& default_value, const std::wstring& char_set)
{
    const std::optional<sql_type_text> parsed = sql_parse_type(type);
    if (!parsed)
        return L"its type holds a number MySQL cannot take";
    if (const std::wstring unknown = unknown_type_word(type); !unknown.empty())
        return L"'" + unknown + L"' is no MySQL type there";
    const std::wstring& name = parsed->name;
    if (name == L"ENUM" || name == L"SET")
        return (name == L"ENUM" ? L"an " : L"a ") + name + L" column needs its list of values, which a type mapping cannot give";
    if (const std::wstring size = size_failure(type, *parsed, length, precision, char_set); !size.empty())
        return size;
    std::wstring capitals = type;
    for (wchar_t& c : capitals)
        c = static_cast<wchar_t>(std::towupper(c));
    if (sql_type_size(type) == sql_size_key::none && sql_type_size(capitals) != sql_size_key::none)
        return L"its sizes are read only with its name in capitals, " + name;
    if (name == L"DECIMAL") {
        if (precision < 0 || precision > max_decimal_precision)
            return L"its precision must be 0 to " + std::to_wstring(max_decimal_precision);
        if (scale < 0 || scale > max_decimal_scale || scale > precision)
            return L"its scale must be 0 to " + std::to_wstring(max_decimal_scale) + L" and at most its precision";
    }
    return default_value.empty() ? std::wstring() : default_failure(*parsed, length, precision, scale, default_value);
}

namespace {

// The number at text[at], blanks before it skipped; false when there is none
// or it does not fit 32 bits. at moves past it.
bool read_type_number(const std::wstring& text, size_t& at, uint32_t& number)
{
    at = text.find_first_not_of(L' ', at);
    if (at == std::wstring::npos || !std::iswdigit(text[at]))
        return false;
    errno = 0;
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text.c_str() + at, &end, 10);
    if (errno != 0 || value > UINT32_MAX)
        return false;
    number = static_cast<uint32_t>(value);
    at = static_cast<size_t>(end - text.c_str());
    return true;
}

// The quoted values of an ENUM's or a SET's list from its first quote on: a
// quote doubled or after a backslash stands for itself.
std::vector<std::string> listed_values(const std::wstring& type, size_t at)
{
    std::vector<std::string> values;
    while (at < type.size() && (type[at] == L'\'' || type[at] == L'"')) {
        const wchar_t quote = type[at++];
        std::wstring value;
        for (; at < type.size(); ++at) {
            if (type[at] == L'\\' && at + 1 < type.size()) {
                value += type[++at];
            } else if (type[at] == quote && at + 1 < type.size() && type[at + 1] == quote) {
                value += type[at++];
            } else if (type[at] == quote) {
                break;
            } else {
                value += type[at];
            }
        }
        values.push_back(platform::to_utf8(value));
        at = type.find_first_not_of(L" ,", at + 1);
    }
    return values;
}

} // namespace

std::optional<sql_type_text> sql_parse_type(const std::wstring& type)
{
    sql_type_text parsed;
    std::wstring capitals = type;
    for (wchar_t& c : capitals)
        c = static_cast<wchar_t>(std::towupper(c));
    // "/": a comment of the server's version
    parsed.name = capitals.substr(0, capitals.find_first_of(L"( /"));
    parsed.is_unsigned = capitals.find(L" UNSIGNED") != std::wstring::npos;
    size_t at = type.find(L'(');
    if (at == std::wstring::npos)
        return parsed;
    // A list of values (ENUM, SET) holds no size.
    const size_t inside = type.find_first_not_of(L' ', at + 1);
    if (inside != std::wstring::npos && (type[inside] == L'\'' || type[inside] == L'"')) {
        parsed.members = listed_values(type, inside);
        return parsed;
    }
    if (!read_type_number(type, ++at, parsed.first))
        return std::nullopt;
    parsed.has_size = true;
    if (at = type.find_first_not_of(L' ', at); at != std::wstring::npos && type[at] == L',' &&
                                               !read_type_number(type, ++at, parsed.second))
        return std::nullopt;
    return parsed;
}

bool sql_holds_number(const sql_type_text& type, const std::wstring& number)
{
    return !sql_value_check(type).changes(platform::to_utf8(number));
}

namespace {

// A whole number of BIT(n) has at most n bits; one beyond them is too long
// for the column, as the server says.
std::wstring bits_failure(const sql_type_text& type, const std::wstring& value)
{
    if (!sql_is_number(value))
        return {};
    const uint32_t bits = type.has_size && type.first != 0 ? type.first : 1;
    const long double number = std::wcstold(value.c_str(), nullptr);
    const long double most = std::ldexp(1.0L, static_cast<int>(bits)) - 1;
    if (number < 0)
        return L"Out of range value for column";
    return number > most ? L"Data too long for column" : std::wstring();
}

// A YEAR takes 0 and 1901 to 2155 (1 to 99 are two-digit years, which the
// check of what a column holds changed refuses).
bool year_in_range(const std::wstring& value)
{
    if (!sql_is_number(value))
        return true;
    const long double year = std::wcstold(value.c_str(), nullptr);
    return (year > -0.5L && year < 99.5L) || (year >= 1900.5L && year < 2155.5L);
}

// A TIMESTAMP counts seconds from 1970-01-01 00:00:00 UTC in 32 bits: it
// takes 1970-01-01 00:00:01 to 2038-01-19 03:14:07 (the session's time zone
// taken as UTC). A text that is no date is left to the other checks.
bool timestamp_in_range(const std::wstring& value)
{
    const ole_date date(value);
    if (!date.is_valid() || date.kind == ole_date::kind_time)
        return true;
    const SYSTEMTIME& t = date.st;
    const auto key = [](int year, int month, int day, int hour, int minute, int second) {
        return ((((static_cast<int64_t>(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
    };
    const int64_t at = key(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return at >= key(1970, 1, 1, 0, 0, 1) && at <= key(2038, 1, 19, 3, 14, 7);
}

} // namespace

bool sql_checks_values(const sql_type_text& type)
{
    long long min = 0;
    unsigned long long max = 0;
    const bool sized = type.name == L"VARCHAR" || type.name == L"CHAR" || type.name == L"DECIMAL" ||
                       type.name == L"BINARY" || type.name == L"VARBINARY";
    return (sized && type.has_size) || integer_range(type, min, max) || type.name == L"BIT" ||
           type.name == L"YEAR" || type.name == L"TIMESTAMP";
}

std::wstring sql_value_failure(const sql_type_text& type, const std::wstring& value)
{
    const std::wstring& name = type.name;
    if (name == L"VARCHAR" || name == L"CHAR") {
        // Blanks past the length are dropped with a note only.
        const bool too_long = type.has_size && value.size() > type.first &&
                              value.find_first_not_of(L' ', type.first) != std::wstring::npos;
        return too_long ? L"Data too long for column" : std::wstring();
    }
    if (name == L"BINARY" || name == L"VARBINARY") {
        // Counted in bytes, as the text goes: UTF-8.
        const bool too_long = type.has_size && platform::to_utf8(value).size() > type.first;
        return too_long ? L"Data too long for column" : std::wstring();
    }
    const wchar_t* const out_of_range = L"Out of range value for column";
    if (name == L"BIT")
        return bits_failure(type, value);
    if (name == L"YEAR")
        return year_in_range(value) ? std::wstring() : out_of_range;
    if (name == L"TIMESTAMP")
        return timestamp_in_range(value) ? std::wstring() : L"Incorrect datetime value for column";
    long long min = 0;
    unsigned long long max = 0;
    if (integer_range(type, min, max)) {
        if (!sql_is_number(value))
            return {};
        const long double number = std::wcstold(value.c_str(), nullptr);
        return number < static_cast<long double>(min) || number > static_cast<long double>(max) ? out_of_range
                                                                                                  : std::wstring();
    }
    if (name == L"DECIMAL" && type.has_size)
        return integer_digits(value) > static_cast<int64_t>(type.first) - static_cast<int64_t>(type.second)
                   ? out_of_range
                   : std::wstring();
    return {};
}
