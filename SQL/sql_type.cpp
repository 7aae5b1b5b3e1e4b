// MySQL type names of columns, DEFAULT texts, and the way back from MySQL
// field types and type names to VARTYPEs and cell values.
#include "SQL/sql_util.hpp"

#include "OLE/ole_date.hpp"
#include "SQL/sql_engi.hpp"
#include "SQL/sql_tydt.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_ftd.hpp"
#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <vector>

// ---- shared with the checks of the types a user gives (sql_utyp)

namespace sql_type_detail {

bool equals_any(const std::wstring& text, std::initializer_list<const wchar_t*> words)
{
    for (const wchar_t* word : words)
        if (platform::equal_no_case(text, word))
            return true;
    return false;
}

bool begins_with(const std::wstring& text, const wchar_t* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Empty text, or text holding any blank, tab or line break, gives nothing before any conversion is
// tried.
std::wstring exact_integer(const std::wstring& text, long long min, unsigned long long max, bool is_unsigned)
{
    if (text.empty() || text.find_first_of(L" \t\r\n") != std::wstring::npos)
        return std::wstring();
    // errno is cleared first so that an ERANGE set by an overflowing conversion is not confused
    // with a value left over from an earlier call.
    errno = 0;
    wchar_t* end = nullptr;
    std::wstring back;
    if (is_unsigned) {
        // wcstoull accepts a leading minus and wraps the result, so "-1" would read as the largest
        // unsigned value; the sign is refused before converting.
        if (text[0] == L'-')
            return std::wstring();
        const unsigned long long value = std::wcstoull(text.c_str(), &end, 10);
        // end must reach the terminator: "12abc" stops at 'a' and gives nothing, and a value past
        // max, such as 256 against a max of 255, gives nothing too.
        if (errno != 0 || *end != L'\0' || value > max)
            return std::wstring();
        back = std::to_wstring(value);
    } else {
        const long long value = std::wcstoll(text.c_str(), &end, 10);
        // The upper bound is compared as unsigned, so one max serves both the 32-bit and 64-bit
        // callers; against the INT32 bounds, "2147483648" exceeds max and gives nothing.
        if (errno != 0 || *end != L'\0' || value < min || (value > 0 && static_cast<unsigned long long>(value) > max))
            return std::wstring();
        back = std::to_wstring(value);
    }
    // The round trip refuses spellings the number reads but never prints: "007" prints back as
    // "7", "+7" as "7" and "-0" as "0", so each returns empty.
    return back == text ? text : std::wstring();
}

} // namespace sql_type_detail

using namespace sql_type_detail;

namespace {

// Names this file in the assertions thrown below.
const char source_file[] = "sql_util";

constexpr uint32_t max_mediumtext = 5592405;   // characters of MEDIUMTEXT in utf8
constexpr uint32_t max_varchar = 21845;        // characters of a one- or two-byte set
constexpr uint32_t max_mediumblob = 16777215;

// The same bits as MySQL's BINARY_FLAG and UNSIGNED_FLAG in a field's flags.
constexpr uint32_t binary_flag = 0x80;
constexpr uint32_t unsigned_flag = 0x20;

// Character sets by the most bytes a character takes: one, two, three; any
// other takes up to four.
const wchar_t* const single_byte_sets[] = {
    L"dec8",   L"cp850",  L"hp8",      L"koi8r",    L"latin1",  L"latin2",   L"swe7",   L"ascii",   L"hebrew",
    L"tis620", L"koi8u",  L"greek",    L"cp1250",   L"latin5",  L"armscii8", L"cp866", L"keybcs2", L"macce",
    L"macroman", L"cp852", L"latin7",  L"cp1251",   L"cp1256",  L"cp1257",   L"binary", L"geostd8",
};
const wchar_t* const double_byte_sets[] = {L"big5", L"sjis", L"euckr", L"gb2312", L"gbk", L"ucs2", L"cp932"};
const wchar_t* const three_byte_sets[] = {L"utf8", L"utf8mb3", L"ujis", L"eucjpms"};

// The same case-insensitive test as equals_any, over a fixed array whose size the template takes.
template <size_t N>
bool is_one_of(const std::wstring& name, const wchar_t* const (&names)[N])
{
    for (const wchar_t* listed : names)
        if (platform::equal_no_case(name, listed))
            return true;
    return false;
}

// name_only drops the size, so ("CHAR", 19) gives either CHAR or CHAR(19).
std::wstring with_size(const wchar_t* name, uint32_t size, bool name_only)
{
    return name_only ? std::wstring(name) : name + (L"(" + std::to_wstring(size) + L")");
}

// with_digits("DECIMAL", 19, 4, false) gives DECIMAL(19,4); with name_only set it gives DECIMAL.
std::wstring with_digits(const wchar_t* name, uint32_t precision, uint32_t scale, bool name_only)
{
    if (name_only)
        return name;
    return name + (L"(" + std::to_wstring(precision) + L"," + std::to_wstring(scale) + L")");
}


// Which MySQL type a date column takes: a default of the current moment or
// day decides it, else the kind of values the column holds.
enum class date_column { timestamp, date, text, date_time, time };

// The reserved value is tried first, then the default's text in any case, so "now()" matches too;
// failing both, the two low bits of reserved pick the kind. For example, reserved 6 with no
// special default has low bits 2 and gives date.
date_column date_kind(const t_ftd& column)
{
    const std::wstring def = column.default_value.to_wstring();
    tk_logger::wlog(1, L"Got date def.value: '%s'", def.c_str());
    if (column.reserved == 9 || equals_any(def, {L"NOW()", L"sysdate", L"getdate()", L"getutcdate()", L"CURRENT_TIMESTAMP"})) {
        tk_logger::log(1, "Customize date type due to NOW() def.value");
        return date_column::timestamp;
    }
    if (column.reserved == 10 || equals_any(def, {L"date()"})) {
        tk_logger::log(1, "Customize date type due to date() def.value");
        return date_column::date;
    }
    switch (column.reserved & 3) {
    case 0: return date_column::text;
    case 1: return date_column::date_time;
    case 2: tk_logger::log(1, "Got pure date"); return date_column::date;
    default: return date_column::time;
    }
}

// Milliseconds of a DATETIME or TIME column whose values have fractions of
// a second: servers have them from 5.6.4 on. For any other (a dump's target
// among them) they go in a comment that only such a server reads, so the
// script still loads into one without them, which drops the fractions.
std::wstring with_fraction(const wchar_t* type, const t_ftd& column, bool name_only)
{
    // A zero precision or name_only gives the bare type; precision 3 on an older server gives
    // DATETIME followed by the digits inside the versioned comment.
    constexpr uint32_t fractional_seconds = 0x050604;
    if (column.precision == 0 || name_only)
        return type;
    const std::wstring digits = L"(" + std::to_wstring(column.precision) + L")";
    if (tk_singleton<sql_engine>::instance().get_version() >= fractional_seconds)
        return type + digits;
    return type + (L"/*!50604 " + digits + L"*/");
}

std::wstring date_type(const t_ftd& column, bool name_only)
{
    switch (date_kind(column)) {
    case date_column::timestamp: return L"TIMESTAMP";
    case date_column::date: return L"DATE";
    // Dates kept as text get a fixed width of 19 characters.
    case date_column::text: return with_size(L"CHAR", 19, name_only);
    case date_column::date_time: return with_fraction(L"DATETIME", column, name_only);
    default: return with_fraction(L"TIME", column, name_only);
    }
}

// The cases are tried in order: reserved 2 or 8, then 16, then the size. With utf8mb4 the VARCHAR
// limit is 16383, so size 20000 gives MEDIUMTEXT and size 16000 gives VARCHAR(16000).
std::wstring text_type(const t_ftd& column, bool name_only, const std::wstring& char_set)
{
    tk_logger::log(1, "process as text");
    if (column.reserved == 2 || column.reserved == 8) {
        tk_logger::log(1, "process VT_BSTR as geometry");
        return L"geometry";
    }
    if (column.reserved == 16) {
        tk_logger::log(1, "process VT_BSTR as fixed width CHAR");
        return with_size(L"CHAR", column.size, name_only);
    }
    // A size of zero counts as unbounded, like one past MEDIUMTEXT's limit.
    if (column.size == 0 || column.size > max_mediumtext)
        return L"LONGTEXT";
    if (column.size > sql_varchar_limit(char_set)) {
        tk_logger::log(1, "case insensitive MEDIUMTEXT");
        return L"MEDIUMTEXT";
    }
    tk_logger::log(1, "case insensitive VARCHAR");
    return with_size(L"VARCHAR", column.size, name_only);
}

// A size of zero counts as unbounded and gives LONGBLOB. 65536 up to max_mediumblob gives
// MEDIUMBLOB, 256 to 65535 gives BLOB, and 1 to 255 gives VARBINARY; for example 300 gives BLOB
// and 255 gives VARBINARY(255).
std::wstring blob_type(const t_ftd& column, bool name_only)
{
    tk_logger::log(1, "process as blob");
    if (column.size == 0 || column.size > max_mediumblob)
        return L"LONGBLOB";
    if (column.size >= 65536)
        return L"MEDIUMBLOB";
    if (column.size >= 256)
        return L"BLOB";
    return with_size(L"VARBINARY", column.size, name_only);
}

// VT_I8 and VT_UI8 get their 64-bit ranges. Every other integer type, VT_BOOL and the unsigned
// ones included, is checked against the signed 32-bit range; an empty result drops the default.
std::wstring integer_default(const std::wstring& text, VARTYPE vt)
{
    const char* verdict = "Int/long default value is correct";
    std::wstring kept;
    if (vt == VT_I8) {
        verdict = "__int64 default value is correct";
        kept = exact_integer(text, INT64_MIN, INT64_MAX, false);
    } else if (vt == VT_UI8) {
        verdict = "unsigned __int64 default value is correct";
        kept = exact_integer(text, 0, UINT64_MAX, true);
    } else {
        kept = exact_integer(text, INT32_MIN, INT32_MAX, false);
    }
    if (!kept.empty())
        tk_logger::log(1, verdict);
    return kept;
}

std::wstring date_default(const std::wstring& text, const t_ftd& column)
{
    tk_logger::log(1, "Got DATE def value");
    // These current-moment spellings become CURRENT_TIMESTAMP whatever the column's reserved bits
    // say.
    if (equals_any(text, {L"getdate()", L"sysdate()", L"sysdate"})) {
        tk_logger::log(1, "Special processing for getdate()");
        return L"CURRENT_TIMESTAMP";
    }
    // A duration stays as it is: a TIME holds more than a day, and less.
    if ((column.reserved & 3) == 3 && sql_is_time_value(tk_to_utf8(text)))
        return L"\"" + text + L"\"";
    // Text that ole_date cannot read gives no default at all.
    ole_date date(text);
    if (!date.is_valid())
        return std::wstring();
    // Low bits of 2 force date-only output and low bits of 3 force time-only output; any other
    // value keeps the full date and time.
    if ((column.reserved & 3) == 2)
        date.kind = ole_date::kind_date;
    else if ((column.reserved & 3) == 3)
        date.kind = ole_date::kind_time;
    const std::wstring canonical = date.to_wstring(6);
    tk_logger::wlog(1, L"After canonization: %s", canonical.c_str());
    // An empty canonical form gives no default rather than an empty quoted string.
    return canonical.empty() ? canonical : L"\"" + canonical + L"\"";
}

// SQL NULL: a value that holds nothing (the cell values have no separate
// null; every writer treats VT_EMPTY and VT_NULL alike).
ole_variant null_value()
{
    return ole_variant();
}

// The setting is read from the engine on each call, so a change takes effect on the next value
// converted.
bool blob_to_text()
{
    return tk_singleton<sql_engine>::instance().is_blob_to_text();
}

ole_variant bytes_value(const unsigned char* data, uint32_t length)
{
    // Copies exactly length bytes; a length of zero gives an empty byte vector.
    return ole_variant(std::vector<unsigned char>(data, data + length));
}

// Keeps only the low 8 bits of each wide character, so L'\x141' becomes 0x41.
std::vector<unsigned char> low_bytes(const wchar_t* data, uint32_t length)
{
    std::vector<unsigned char> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(data[i] & 0xFF);
    return bytes;
}

// Takes exactly length characters, embedded zeros included, so data need not be terminated.
ole_variant text_value(const char* data, uint32_t length)
{
    ole_variant value;
    value.attach_string(std::string(data, length));
    return value;
}

ole_variant text_value(const wchar_t* data, uint32_t length)
{
    ole_variant value;
    value.attach_wstring(std::wstring(data, length));
    return value;
}

// Which form a value of a result column takes: text, bytes or a typed value.
enum class value_form { text, bytes, typed };

// VAR_STRING follows the binary flag. The four blob types, which MySQL numbers one after another
// from TINY_BLOB to BLOB, are text unless binary, and binary ones are text as well when the
// engine's blob_to_text is set. Every other type is parsed by its VARTYPE.
value_form form_of(int mysql_type, uint32_t flags)
{
    const bool binary = (flags & binary_flag) != 0;
    if (mysql_type == MYSQL_TYPE_VAR_STRING) {
        tk_logger::log(1, binary ? "Process TEXT as BINARY" : "Extract TEXT value");
        return binary ? value_form::bytes : value_form::text;
    }
    if (mysql_type >= MYSQL_TYPE_TINY_BLOB && mysql_type <= MYSQL_TYPE_BLOB) {
        const bool as_text = blob_to_text() || !binary;
        tk_logger::log(1, as_text ? "Process BINARY as TEXT" : "Extract BINARY value");
        return as_text ? value_form::text : value_form::bytes;
    }
    return value_form::typed;
}

} // namespace

// A set is known when it is in one of the three lists or among the five wider sets named here.
bool sql_is_known_char_set(const std::wstring& char_set)
{
    static const wchar_t* const others[] = {L"utf8mb4", L"utf16", L"utf16le", L"utf32", L"gb18030"};
    return is_one_of(char_set, single_byte_sets) || is_one_of(char_set, double_byte_sets) ||
           is_one_of(char_set, three_byte_sets) || is_one_of(char_set, others);
}

// latin1 gives 1, gbk 2 and utf8mb3 3; utf8mb4, and any name in no list, gives 4.
uint32_t sql_bytes_per_char(const std::wstring& char_set)
{
    if (is_one_of(char_set, single_byte_sets))
        return 1;
    if (is_one_of(char_set, double_byte_sets))
        return 2;
    return is_one_of(char_set, three_byte_sets) ? 3 : 4;
}

// utf8 gives 65533 / 3 = 21844, below max_varchar; latin1 gives 65533, capped at 21845; utf8mb4
// gives 16383.
uint32_t sql_varchar_limit(const std::wstring& char_set)
{
    const uint32_t by_bytes = (max_row_bytes - varchar_length_bytes) / sql_bytes_per_char(char_set);
    return by_bytes < max_varchar ? by_bytes : max_varchar;
}

// A null column, or a VARTYPE not handled below, throws tk_mail_assertion. name_only reaches only
// the types that carry a size or digits.
std::wstring get_sql_native_type2(const t_ftd* column, bool name_only, const std::wstring& char_set)
{
    if (column == nullptr)
        throw tk_mail_assertion(source_file, 604);
    tk_logger::wlog(1, L"get_sql_native_type2: %s(%d,%d,%d)", column->name.c_str(), column->vartype, column->size,
                    column->reserved);
    switch (column->vartype) {
    case VT_I2: return L"SMALLINT";
    case VT_I4:
    case VT_INT: return L"INT";
    case VT_R4: return L"FLOAT";
    case VT_R8: return L"DOUBLE";
    case VT_CY: return with_digits(L"DECIMAL", 19, 4, name_only);
    case VT_BOOL: return with_size(L"TINYINT", 1, name_only);
    case VT_DECIMAL:
        // A precision of zero gives DOUBLE instead of DECIMAL with digits.
        if (column->precision == 0)
            return L"DOUBLE";
        tk_logger::log(1, "Scale/precision for decimal column: (%d, %d)", column->scale, column->precision);
        return with_digits(L"DECIMAL", column->precision, column->scale, name_only);
    case VT_I1: return L"TINYINT";
    case VT_UI1: return L"TINYINT UNSIGNED";
    case VT_UI2: return L"SMALLINT UNSIGNED";
    case VT_UI4:
    case VT_UINT: return L"INT UNSIGNED";
    case VT_I8: return L"BIGINT";
    case VT_UI8: return L"BIGINT UNSIGNED";
    case VT_DATE: return date_type(*column, name_only);
    case VT_BSTR: return text_type(*column, name_only, char_set);
    case VT_BLOB:
    case ole_vt_bytes: return blob_type(*column, name_only);
    default: throw tk_mail_assertion(source_file, 604);
    }
}

bool sql_is_time_column(const t_ftd& column)
{
    // Asked for every time of day a date column takes: a column of any other
    // kind is told by its flags, and one without a default by them alone.
    if (column.vartype != VT_DATE || (column.reserved & 3) != 3)
        return false;
    // With a default present, date_kind decides, so a current-moment default still makes the
    // column a TIMESTAMP rather than a time.
    const VARTYPE def = column.default_value.get_type();
    return def == VT_EMPTY || def == VT_NULL || date_kind(column) == date_column::time;
}

std::wstring make_mysql_def_val(const t_ftd* column)
{
    // The checks run in order and the first match wins; an empty result means the column gets no
    // DEFAULT.
    if (column == nullptr)
        throw tk_mail_assertion(source_file, 53);
    const std::wstring text = column->default_value.to_wstring();
    tk_logger::wlog(1, L"make_mysql_def_val(%d,%s)", column->vartype, text.c_str());
    if (text == L"to_char(sysdate,'yyyy-mm-dd hh24:mi:ss')") {
        tk_logger::log(3, "Cannot set def.value as current timetsamp for varchar column");
        return std::wstring();
    }
    // Reserved 9, 10 and 11 of a date column map in that order onto the three current-value
    // functions, so 10 gives CURRENT_DATE(). This holds even when the default text is empty.
    if (column->vartype == VT_DATE && column->reserved >= 9 && column->reserved <= 11) {
        tk_logger::log(1, "Got NOW() def.value");
        const wchar_t* const current[] = {L"CURRENT_TIMESTAMP", L"CURRENT_DATE()", L"CURRENT_TIME()"};
        return current[column->reserved - 9];
    }
    // Non-empty text defaults are turned into MySQL text by to_mysql_wstr; an empty one falls
    // through to the next check and stays empty.
    if (column->vartype == VT_BSTR && !text.empty()) {
        tk_logger::wlog(1, L"Got BSTR def value: %s", text.c_str());
        return to_mysql_wstr(text, VT_BSTR);
    }
    if (text.empty()) {
        tk_logger::log(1, "Got empty def value");
        return text;
    }
    if (platform::equal_no_case(text, L"newid()")) {
        tk_logger::log(1, "newid() is not supported");
        return std::wstring();
    }
    switch (column->vartype) {
    case VT_I2: case VT_I4: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8:
        return integer_default(text, column->vartype);
    case VT_DECIMAL: case VT_R4: case VT_R8: case VT_CY:
        // Written bare into the statement: only a well-formed number will do.
        return sql_is_number(text) ? text : std::wstring();
    case VT_DATE:
        return date_default(text, *column);
    default:
        return std::wstring();
    }
}

ole_variant get_variant(int mysql_type, uint32_t length, uint32_t flags, const char* data)
{
    tk_logger::log(1, "get_variant(char)");
    tk_logger::log(1, "get_variant(2), type=%d, lenght=%d", mysql_type, length);
    // A null data pointer is SQL NULL. This differs from an empty value, whose pointer is set and
    // whose length is zero.
    if (data == nullptr) {
        tk_logger::log(1, "process NULL-values");
        return null_value();
    }
    switch (form_of(mysql_type, flags)) {
    case value_form::text: return text_value(data, length);
    case value_form::bytes: return bytes_value(reinterpret_cast<const unsigned char*>(data), length);
    // Typed values are parsed from their text by the VARTYPE that get_vartype picks, through the
    // overload below.
    default: return get_variant(get_vartype(mysql_type, flags), data);
    }
}

ole_variant get_variant(int mysql_type, uint32_t length, uint32_t flags, const wchar_t* data)
{
    tk_logger::log(1, "get_variant(wchar_t)");
    tk_logger::log(1, "get_variant(2), type=%d, lenght=%d", mysql_type, length);
    if (data == nullptr) {
        tk_logger::log(1, "process NULL-values");
        return null_value();
    }
    switch (form_of(mysql_type, flags)) {
    case value_form::text: return text_value(data, length);
    // Bytes taken from a wide buffer keep only each character's low byte.
    case value_form::bytes: return ole_variant(low_bytes(data, length));
    default: return get_variant(get_vartype(mysql_type, flags), data);
    }
}

ole_variant get_variant(VARTYPE vt, const char* text)
{
    if (text == nullptr)
        return null_value();
    tk_logger::log(1, "Type=%d, src=%s", vt, text);
    // The first character decides: empty text, or text starting with a zero byte, is false and any
    // other is true.
    if (vt == VT_BOOL)
        return ole_variant(*text != '\0');
    return ole_variant::from_string(text, vt);
}

ole_variant get_variant(VARTYPE vt, const wchar_t* text)
{
    if (text == nullptr)
        return null_value();
    tk_logger::wlog(1, L"Type=%d, src=%s", vt, text);
    if (vt == VT_BOOL)
        return ole_variant(*text != L'\0');
    return ole_variant::from_wstring(text, vt);
}

VARTYPE get_vartype(int mysql_type, uint32_t flags)
{
    tk_logger::log(1, "get_vartype(%d,%d)", mysql_type, flags);
    const bool is_unsigned = (flags & unsigned_flag) != 0;
    // The unsigned flag picks an unsigned type only for TINY, SHORT, LONG and LONGLONG; INT24 is
    // always VT_I4 and YEAR is always VT_UI2.
    switch (mysql_type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return VT_DECIMAL;
    case MYSQL_TYPE_TINY: return is_unsigned ? VT_UI1 : VT_I1;
    case MYSQL_TYPE_SHORT: return is_unsigned ? VT_UI2 : VT_I2;
    case MYSQL_TYPE_LONG: return is_unsigned ? VT_UI4 : VT_I4;
    case MYSQL_TYPE_FLOAT: return VT_R4;
    case MYSQL_TYPE_DOUBLE: return VT_R8;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME: return VT_DATE;
    case MYSQL_TYPE_LONGLONG: return is_unsigned ? VT_UI8 : VT_I8;
    case MYSQL_TYPE_INT24: return VT_I4;
    case MYSQL_TYPE_YEAR: return VT_UI2;
    case MYSQL_TYPE_BIT: return VT_BOOL;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: {
        const bool as_text = blob_to_text();
        tk_logger::log(1, "Processing BLOB, blob_to_text=%d", as_text ? 1 : 0);
        // Here blobs follow the engine's setting alone, whatever their binary flag, unlike in
        // form_of.
        return as_text ? VARTYPE(VT_BSTR) : ole_vt_bytes;
    }
    case MYSQL_TYPE_VAR_STRING: return (flags & binary_flag) != 0 ? ole_vt_bytes : VARTYPE(VT_BSTR);
    // Any type not listed, plain strings and ENUM among them, reads as text.
    default: return VT_BSTR;
    }
}

VARTYPE get_vartype_by_name(const std::wstring& name, uint32_t& size)
{
    // Names are matched case-sensitively. A VARCHAR or CHAR name sets size only when the parse
    // finds a size; otherwise size keeps what the caller passed.
    if (begins_with(name, L"VARCHAR") || begins_with(name, L"CHAR")) {
        if (const std::optional<sql_type_text> parsed = sql_parse_type(name); parsed && parsed->has_size)
            size = parsed->first;
        return VT_BSTR;
    }
    struct fixed {
        const wchar_t* name;
        uint32_t size;
        VARTYPE vt;
    };
    static const fixed fixed_types[] = {
        {L"BIT", 1, VT_I1},      {L"TINYINT", 1, VT_I1},   {L"TINYINT UNSIGNED", 1, VT_UI1},
        {L"SMALLINT", 2, VT_I2}, {L"SMALLINT UNSIGNED", 2, VT_UI2}, {L"INT", 4, VT_I4},
        {L"INT UNSIGNED", 4, VT_UI4}, {L"BIGINT", 8, VT_I8}, {L"BIGINT UNSIGNED", 8, VT_UI8},
        {L"DATE", 8, VT_DATE},   {L"TIME", 8, VT_DATE},    {L"DOUBLE", 8, VT_R8},
        {L"FLOAT", 4, VT_R4},
    };
    // Only an exact name matches, so "INT(11)" or "int" is not found here and ends as VT_BSTR with
    // size unchanged.
    for (const fixed& f : fixed_types) {
        if (name == f.name) {
            size = f.size;
            return f.vt;
        }
    }
    // DECIMAL names give VT_DECIMAL and leave size as it was passed.
    if (begins_with(name, L"DECIMAL"))
        return VT_DECIMAL;
    return VT_BSTR;
}
