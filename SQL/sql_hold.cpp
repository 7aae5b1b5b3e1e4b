#include "SQL/sql_hold.hpp"

#include "SQL/sql_chtab.hpp"
#include "TK/tk_utils.hpp"

#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_one_of(const std::wstring& name, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* one : names)
        if (name == one)
            return true;
    return false;
}

// The shape of a decimal number, read in one pass without copying it: the
// number is 0.DIGITS times ten to the power `point`, DIGITS `significant`
// digits long from its first digit that is not zero to its last; of them
// `decimals` stand after the point (a negative count: zeros before it).
// Zero has none. False for a text that is no number as MySQL reads one.
struct number_shape {
    long decimals = 0;
    long significant = 0;
    long point = 0;
};

bool shape_of(std::string_view text, number_shape& shape)
{
    size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    long position = 0;  // digits read
    long first = -1;    // positions of the first and the last digit not zero
    long last = -1;
    long point_at = -1;  // digits before the point
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && point_at < 0) {
            point_at = position;
            continue;
        }
        if (!is_digit(c))
            break;
        if (c != '0') {
            first = first < 0 ? position : first;
            last = position;
        }
        ++position;
    }
    if (position == 0)
        return false;
    point_at = point_at < 0 ? position : point_at;
    long exponent = 0;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E')
            return false;
        const bool negative = ++at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
        if (at == text.size())
            return false;
        for (; at < text.size(); ++at) {
            if (!is_digit(text[at]))
                return false;
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[at] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    shape = number_shape{};
    if (first < 0)
        return true;
    shape.significant = last - first + 1;
    shape.point = point_at - first + exponent;
    shape.decimals = last + 1 - point_at - exponent;
    return true;
}

// The significant digits of a number's text, without the point and the
// zeros before the first and after the last of them.
std::string significant_digits(std::string_view text)
{
    std::string digits;
    for (const char c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (is_digit(c) && !(c == '0' && digits.empty()))
            digits += c;
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

// Whether a floating column gives the number back as it was sent: the
// shortest text of the float or double nearest to it has its digits.
template <class Float> bool gives_back(std::string_view text, const number_shape& sent)
{
    // At most this many significant digits always come back.
    constexpr long always = sizeof(Float) == 4 ? 6 : 15;
    constexpr long range = sizeof(Float) == 4 ? 37 : 307;
    if (sent.significant <= always && sent.point < range && sent.point > -range)
        return true;
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    // Beyond the type the server refuses a number; below its least it stores 0.
    if (read.ec == std::errc::result_out_of_range)
        return sent.point > 0;
    if (read.ec != std::errc())
        return true;
    const Float held = static_cast<Float>(value);
    std::array<char, 64> out{};
    // Below a FLOAT's least normal number it keeps fewer digits than the
    // six the server gives back of it: 1e-40 comes back as 9.99995e-41.
    const bool fewer = sizeof(Float) == 4 && held != 0 && std::fabs(held) < std::numeric_limits<Float>::min();
    const auto written = fewer ? std::to_chars(out.data(), out.data() + out.size(), held, std::chars_format::general, 6)
                               : std::to_chars(out.data(), out.data() + out.size(), held);
    const std::string_view back_text(out.data(), static_cast<size_t>(written.ptr - out.data()));
    number_shape back;
    shape_of(back_text, back);
    return back.point == sent.point && significant_digits(back_text) == significant_digits(text);
}

// Whether a bare literal holds a point or an exponent: a whole number does
// not.
bool has_point_or_exponent(std::string_view text)
{
    for (const char c : text)
        if (c == '.' || c == 'e' || c == 'E')
            return true;
    return false;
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

// A quoted literal's text as the server reads it: a backslash stands before
// a quote or a backslash of the value.
std::string unescaped(std::string_view text)
{
    std::string value;
    value.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at)
        value += text[at] == '\\' && at + 1 < text.size() ? text[++at] : text[at];
    return value;
}

// A whole number of digits alone, as the server reads one.
std::optional<uint64_t> whole_number(std::string_view text)
{
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    uint64_t number = 0;
    for (const char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number;
}

// Whether the server takes the number for the members' numbers: an ENUM's
// position (1 to count), a SET's bits (0 to 2^count - 1).
bool in_members_range(uint64_t number, bool set, size_t count)
{
    if (set)
        return count >= 64 || number < (uint64_t{1} << count);
    return number >= 1 && number <= count;
}

bool is_members_number(std::string_view text, bool set, size_t count)
{
    const std::optional<uint64_t> number = whole_number(text);
    return number && in_members_range(*number, set, count);
}

// The value without the blanks at its end, which the server drops before it
// looks for the member, whatever the collation.
std::string_view without_end_blanks(std::string_view text)
{
    const size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Whether the server takes a quoted text for the members' numbers, as it
// reads one: blanks and a plus sign before the digits; an ENUM's drops the
// blanks at its end first, and has fewer than six characters then.
bool is_quoted_members_number(std::string_view text, bool set, size_t count)
{
    if (!set) {
        text = without_end_blanks(text);
        if (text.size() >= 6)
            return false;
    }
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    return is_members_number(text.substr(at), set, count);
}

// The member number the server takes a bare number with a point or an
// exponent for: the number as a double, cut toward zero (2.5 and 2.0 are 2,
// 1e0 is 1, -0.5 is 0). Nothing for a text that is no number or one too far
// from zero for the server's whole numbers.
std::optional<uint64_t> cut_number(std::string_view text)
{
    double number = 0;
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [end, failure] = std::from_chars(first, text.data() + text.size(), number);
    if (failure != std::errc() || end != text.data() + text.size() || !(number > -1.0) || number >= 0x1p63)
        return std::nullopt;
    return static_cast<uint64_t>(number);
}

// The parts of an ENUM's value (one) or a SET's ("a,b": each member).
std::vector<std::string_view> parts_of(std::string_view value, bool set)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t comma = set ? value.find(',', start) : std::string_view::npos;
        parts.push_back(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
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
    } else if ((name == L"ENUM" || name == L"SET") && !type.members.empty()) {
        form = name == L"ENUM" ? kind::one_of : kind::some_of;
        members = type.members;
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
    // A server marks a TIMESTAMP unsigned too.
    if (type.is_unsigned && form != kind::moment)
        shown += " UNSIGNED";
}

void sql_value_check::stores_text_in(const std::wstring& char_set, const std::wstring& type)
{
    const sql_char_tables::char_table* table = sql_moving_char_set(char_set);
    const bool listed = form == kind::one_of || form == kind::some_of;
    if (table == nullptr || (form != kind::any && form != kind::padded && !listed))
        return;
    moving = table;
    if (form == kind::any) {
        form = kind::text;
        for (const wchar_t c : type)
            shown += static_cast<char>(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c);
    }
    shown += " CHARACTER SET " + std::string(char_set.begin(), char_set.end());
}

void sql_value_check::compares_members_by(const std::wstring& collation)
{
    const auto has = [&](const wchar_t* part) { return collation.find(part) != std::wstring::npos; };
    if (collation == L"binary" || has(L"_bin") || has(L"_cs"))
        alike = likeness::exact;
    else if (has(L"_as_"))
        alike = likeness::cased;
    else
        alike = likeness::weighed;
}

bool sql_value_check::changes_value(std::string_view literal) const
{
    // Each kind first looks at what settles most values at once: this runs
    // for every value of every row.
    const bool quoted = literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'';
    const std::string_view text = quoted ? literal.substr(1, literal.size() - 2) : literal;
    number_shape shape;
    switch (form) {
    case kind::any: return false;
    case kind::padded:
        return quoted && !text.empty() && (text.back() == ' ' || (moving != nullptr && sql_moves_char(*moving, text)));
    case kind::text: return quoted && sql_moves_char(*moving, text);
    case kind::day:
        // A time of day after the date that is not midnight.
        if (!quoted || text.size() <= 10)
            return false;
        for (size_t at = 10; at < text.size(); ++at)
            if (text[at] >= '1' && text[at] <= '9')
                return true;
        return false;
    case kind::moment:
        if (null_changes && literal == "NULL")
            return true;
        if (quoted) {
            // Whole seconds end the text: "...:ss".
            if (text.size() < 3 || text[text.size() - 3] == ':')
                return false;
            return second_digits(text) > static_cast<long>(digits);
        }
        return shape_of(text, shape) && shape.decimals > static_cast<long>(digits);
    case kind::whole:
        // A quoted text is the server's to read (and to refuse).
        return !quoted && has_point_or_exponent(text) && shape_of(text, shape) && shape.decimals > 0;
    case kind::year:
        if (quoted)  // '0' to '99' are years of 2000 to 2099 and 1970 to 1999
            return text.size() <= 2 && !text.empty() && is_digit(text[0]) && (text.size() == 1 || is_digit(text[1]));
        if (!shape_of(text, shape))
            return false;
        // 1 to 99 are read as 2001 to 2069 and 1970 to 1999; 0 is 0000.
        return shape.decimals > 0 || (shape.significant > 0 && shape.point <= 2);
    case kind::one_of:
    case kind::some_of: return changes_member(literal, quoted, text);
    case kind::fixed: return !quoted && shape_of(text, shape) && shape.decimals > static_cast<long>(digits);
    case kind::single:
    case kind::twice: {
        // A text no longer than the digits the type always gives back holds
        // no more of them, unless an exponent takes it below the type's least.
        const size_t always = form == kind::single ? 6 : 15;
        if (quoted || (digits == any_decimals && text.size() <= always && !has_exponent(text)) ||
            !shape_of(text, shape))
            return false;
        if (digits != any_decimals && shape.decimals > static_cast<long>(digits))
            return true;
        return form == kind::single ? !gives_back<float>(text, shape) : !gives_back<double>(text, shape);
    }
    }
    return false;
}

bool sql_value_check::changes_member(std::string_view literal, bool quoted, std::string_view text) const
{
    const bool set = form == kind::some_of;
    if (!quoted)  // NULL, or a number taken for the members'
        return literal != "NULL" && number_changes_member(literal);
    const std::string value = unescaped(text);
    if (set && value.empty())
        return false;  // the empty set
    // As defined, each once and in the members' order: held as it is.
    size_t next = 0;
    bool exact = true;
    for (const std::string_view part : parts_of(value, set)) {
        while (next < members.size() && members[next] != part)
            ++next;
        exact = exact && next < members.size();
        ++next;
    }
    if (exact)
        return false;
    if (is_quoted_members_number(value, set, members.size()))
        return true;
    // A character the column's set stores as another, another case or
    // accent, blanks at the end: the server stores the member. A value no
    // member is the server's to refuse.
    std::string stored = value;
    if (moving != nullptr) {
        std::wstring moved;
        sql_fit_char_set(moving->name, platform::from_utf8(value), moved);
        stored = platform::to_utf8(moved);
    }
    for (const std::string_view part : parts_of(stored, set))
        if (!is_member(part))
            return false;
    return true;
}

bool sql_value_check::number_changes_member(std::string_view text) const
{
    const bool set = form == kind::some_of;
    std::optional<uint64_t> number = whole_number(text);
    if (!number && has_point_or_exponent(text))
        number = cut_number(text);
    if (!number || !in_members_range(*number, set, members.size()))
        return false;  // no number, or refused
    // Held changed unless the member it names is spelled as the number.
    std::string stored;
    for (size_t at = 0; at < members.size(); ++at)
        if (set ? (*number >> at) & 1 : *number == at + 1)
            stored += (stored.empty() ? "" : ",") + members[at];
    return stored != text;
}

bool sql_value_check::is_member(std::string_view part) const
{
    part = without_end_blanks(part);
    for (const std::string& member : members) {
        switch (alike) {
        case likeness::exact:
            if (part == member)
                return true;
            break;
        case likeness::cased:
            if (platform::equal_no_case(platform::from_utf8(part), platform::from_utf8(member)))
                return true;
            break;
        case likeness::weighed:
            if (platform::equal_names(platform::from_utf8(part), platform::from_utf8(member)))
                return true;
            break;
        }
    }
    return false;
}

std::string sql_shown_literal(std::string_view literal)
{
    constexpr size_t shown_bytes = 60;
    if (literal.size() <= 2 * shown_bytes)
        return std::string(literal);
    // Cut before a character's first byte, never inside it.
    size_t end = shown_bytes;
    while (end > 0 && (static_cast<unsigned char>(literal[end]) & 0xC0) == 0x80)
        --end;
    const char* const close = literal.front() == '\'' ? "\u2026' (" : "\u2026 (";
    return std::string(literal.substr(0, end)) + close + tk_to_utf8(tk_grouped(literal.size())) + " bytes)";
}
