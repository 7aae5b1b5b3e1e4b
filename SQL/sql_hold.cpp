#include "SQL/sql_hold.hpp"

#include <array>
#include <charconv>
#include <initializer_list>

namespace {

// A FLOAT or DOUBLE without a number of decimals of its own.
constexpr uint32_t any_decimals = UINT32_MAX;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_one_of(const std::wstring& name, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* one : names)
        if (name == one)
            return true;
    return false;
}

// A decimal number as its significant digits, without sign and without
// zeros before or after them: the number is 0.DIGITS times ten to the power
// `point`.
struct decimal_number {
    std::string digits;
    long point = 0;

    // Digits after the point that are not zero.
    long decimals() const { return static_cast<long>(digits.size()) - point; }
};

// Reads a number as MySQL reads one: sign, digits with an optional point,
// an optional exponent. False for anything else.
bool read_number(std::string_view text, decimal_number& number)
{
    number.digits.clear();
    number.point = 0;
    size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool after_point = false;
    bool any_digit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (!is_digit(c))
            break;
        any_digit = true;
        if (c == '0' && number.digits.empty()) {
            number.point -= after_point ? 1 : 0;  // a zero between the point and the first digit
            continue;
        }
        number.digits += c;
        number.point += after_point ? 0 : 1;
    }
    if (!any_digit)
        return false;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E')
            return false;
        const bool negative = ++at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
        if (at == text.size())
            return false;
        long exponent = 0;
        for (; at < text.size(); ++at) {
            if (!is_digit(text[at]))
                return false;
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[at] - '0');
        }
        number.point += negative ? -exponent : exponent;
    }
    const size_t last = number.digits.find_last_not_of('0');
    number.digits.erase(last == std::string::npos ? 0 : last + 1);
    if (number.digits.empty())
        number.point = 0;
    return true;
}

// Whether a floating column gives the number back as it was sent: the
// shortest text of the float or double nearest to it has its digits.
template <class Float> bool gives_back(std::string_view text, const decimal_number& sent)
{
    // At most this many significant digits always come back.
    constexpr size_t always = sizeof(Float) == 4 ? 6 : 15;
    constexpr long range = sizeof(Float) == 4 ? 37 : 307;
    if (sent.digits.size() <= always && sent.point < range && sent.point > -range)
        return true;
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc())
        return true;  // beyond the type: the server refuses it
    std::array<char, 64> out{};
    const auto written = std::to_chars(out.data(), out.data() + out.size(), static_cast<Float>(value));
    decimal_number back;
    read_number(std::string_view(out.data(), static_cast<size_t>(written.ptr - out.data())), back);
    return back.digits == sent.digits && back.point == sent.point;
}

// The text of a quoted literal, without its quotes; the literal itself
// when it is bare.
std::string_view unquoted(std::string_view literal, bool& quoted)
{
    quoted = literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'';
    return quoted ? literal.substr(1, literal.size() - 2) : literal;
}

// The digits of a second after the point in a time or a date and time
// ("12:00:00.50", "2024-01-01 10:00:00.7"), trailing zeros aside.
long second_digits(std::string_view text)
{
    const size_t colon = text.rfind(':');
    const size_t point = text.find('.', colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || point == std::string_view::npos)
        return 0;
    size_t end = point + 1;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    while (end > point + 1 && text[end - 1] == '0')
        --end;
    return static_cast<long>(end - point - 1);
}

} // namespace

sql_value_check::sql_value_check(const sql_type_text& type, bool told_by_server)
{
    const std::wstring& name = type.name;
    const uint32_t decimals = type.has_size && type.second > 0 ? type.second : any_decimals;
    if (is_one_of(name, {L"TINYINT", L"SMALLINT", L"MEDIUMINT", L"MIDDLEINT", L"INT", L"INTEGER", L"BIGINT", L"INT1",
                         L"INT2", L"INT3", L"INT4", L"INT8", L"BOOL", L"BOOLEAN", L"SERIAL", L"BIT"})) {
        form = kind::whole;
    } else if (name == L"YEAR") {
        form = kind::year;
    } else if (is_one_of(name, {L"DECIMAL", L"NUMERIC", L"DEC", L"FIXED"})) {
        form = told_by_server ? kind::any : kind::fixed;
        digits = type.has_size ? type.second : 0;
    } else if (is_one_of(name, {L"FLOAT", L"FLOAT4"})) {
        // FLOAT(p) of more than 24 bits of precision is a DOUBLE.
        const bool wide = type.has_size && type.second == 0 && type.first > 24;
        form = wide ? kind::twice : kind::single;
        digits = decimals;
    } else if (is_one_of(name, {L"DOUBLE", L"REAL", L"FLOAT8"})) {
        form = kind::twice;
        digits = decimals;
    } else if (is_one_of(name, {L"TIME", L"DATETIME", L"TIMESTAMP"})) {
        form = kind::moment;
        digits = type.has_size ? type.first : 0;
    } else if (name == L"DATE") {
        form = told_by_server ? kind::any : kind::day;
    } else if (is_one_of(name, {L"CHAR", L"CHARACTER", L"NCHAR"})) {
        form = kind::padded;
    }
    if (form == kind::any)
        return;
    shown.assign(name.begin(), name.end());
    if (type.has_size && form != kind::whole && form != kind::padded) {
        shown += "(" + std::to_string(type.first);
        if (type.second > 0)
            shown += "," + std::to_string(type.second);
        shown += ")";
    }
    if (type.is_unsigned)
        shown += " UNSIGNED";
}

bool sql_value_check::changes_value(std::string_view literal) const
{
    bool quoted = false;
    const std::string_view text = unquoted(literal, quoted);
    switch (form) {
    case kind::any: return false;
    case kind::padded: return quoted && !text.empty() && text.back() == ' ';
    case kind::day: {
        // A time of day after the date that is not midnight.
        if (!quoted || text.size() <= 10)
            return false;
        for (size_t at = 10; at < text.size(); ++at)
            if (text[at] >= '1' && text[at] <= '9')
                return true;
        return false;
    }
    case kind::moment:
        if (quoted)
            return second_digits(text) > static_cast<long>(digits);
        break;
    default: break;
    }
    // Numbers: a quoted text is the server's to read (and to refuse).
    if (quoted)
        return form == kind::year && text.size() <= 2 && !text.empty() && is_digit(text[0]) &&
               (text.size() == 1 || is_digit(text[1]));
    if (form == kind::whole && text.find_first_of(".eE") == std::string_view::npos)
        return false;
    if (form == kind::year && text.find_first_of(".eE") == std::string_view::npos) {
        // 1 to 99 are read as 2001 to 2069 and 1970 to 1999; 0 is 0000.
        const std::string_view unsigned_part = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
        return unsigned_part.size() <= 2 && unsigned_part.find_first_not_of('0') != std::string_view::npos;
    }
    decimal_number number;
    if (!read_number(text, number))
        return false;
    switch (form) {
    case kind::whole:
    case kind::year: return number.decimals() > 0;
    case kind::fixed:
    case kind::moment: return number.decimals() > static_cast<long>(digits);
    case kind::single:
        return (digits != any_decimals && number.decimals() > static_cast<long>(digits)) ||
               !gives_back<float>(text, number);
    case kind::twice:
        return (digits != any_decimals && number.decimals() > static_cast<long>(digits)) ||
               !gives_back<double>(text, number);
    default: return false;
    }
}
