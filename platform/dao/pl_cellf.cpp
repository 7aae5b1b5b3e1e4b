/*
 * Classifies number formats as number, currency, date, time or duration. It converts between
 * spreadsheet serial numbers and OLE dates, parses ISO-8601 dates, times and "PT" durations, and
 * formats OLE dates and elapsed times as text. Serials follow either the 1900 system, which counts
 * a 29 February 1900, or the 1904 system. OLE dates count days from 1899-12-30, and before that
 * day the time of day stays a positive fraction; line_to_ole and ole_to_line convert to and from a
 * straight day line on which plain arithmetic works. Civil dates are reached through whole days
 * from 1970-01-01 in the proleptic Gregorian calendar.
 */
#include "platform/dao/pl_cellf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace platform::dao {

namespace {

bool is_date_letter(char c)
{
    // Both cases count. 'm' is either month or minute, and classify_format_code decides which.
    switch (c) {
    case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
    case 'h': case 'H': case 's': case 'S':
        return true;
    default:
        return false;
    }
}

// $, and the UTF-8 forms of the cent, pound, currency, yen, euro and rupee signs.
bool starts_currency_sign(std::string_view s)
{
    if (s.empty())
        return false;
    if (s[0] == '$')
        return true;
    static constexpr std::string_view signs[] = {"\xC2\xA2", "\xC2\xA3", "\xC2\xA4", "\xC2\xA5",
                                                 "\xE2\x82\xAC", "\xE2\x82\xB9"};
    // substr clamps to the text's length, so a tail shorter than a sign never matches part of it.
    for (std::string_view sign : signs)
        if (s.substr(0, sign.size()) == sign)
            return true;
    return false;
}

// A bracket holds a colour, a condition, an elapsed-time unit or a locale;
// "[$€-407]" or "[$USD]" carries a currency symbol, "[$-409]" only a locale.
bool bracket_is_currency(std::string_view inner)
{
    return inner.size() >= 2 && inner[0] == '$' && inner[1] != '-';
}

} // namespace

cell_kind classify_format_code(std::string_view code)
{
    // Quoted text, brackets and escaped characters are stepped over, so their letters never count
    // as date letters, though a currency sign inside them still counts.
    bool currency = false, date_part = false, time_part = false, month_or_minute = false, elapsed = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            // An unclosed quote runs to the end of the code: its text is still searched for a
            // currency sign, and then the scan stops.
            const size_t end = code.find('"', i + 1);
            const std::string_view quoted = code.substr(i + 1, end == code.npos ? code.npos : end - i - 1);
            for (size_t j = 0; j < quoted.size(); ++j)
                currency = currency || starts_currency_sign(quoted.substr(j));
            if (end == code.npos)
                break;
            i = end;
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            // An unclosed bracket stops the scan, so nothing after it is classified.
            if (end == code.npos)
                break;
            const std::string_view inner = code.substr(i + 1, end - i - 1);
            currency = currency || bracket_is_currency(inner);
            // elapsed time, [h]:mm or [ss]
            elapsed = elapsed || (!inner.empty() && is_date_letter(inner[0]) && inner.find_first_not_of(inner[0]) == inner.npos);
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // an escaped literal, a padding width or a fill character
            if (i + 1 < code.size())
                currency = currency || (c == '\\' && starts_currency_sign(code.substr(i + 1)));
            // The character after the escape, padding or fill mark is skipped, so "\y" or "_)"
            // never counts as a date letter.
            ++i;
        } else if (is_date_letter(c)) {
            // OR-ing in 0x20 lowers an ASCII capital.
            const char lower = char(c | 0x20);
            date_part = date_part || lower == 'y' || lower == 'd';
            time_part = time_part || lower == 'h' || lower == 's';
            month_or_minute = month_or_minute || lower == 'm';
        } else if (starts_currency_sign(code.substr(i))) {
            currency = true;
        }
    }
    // Elapsed time is checked first, so "[h]:mm" is a duration even though it holds an h.
    if (elapsed)
        return cell_kind::duration;
    // 'm' counts as a month unless an h or s is present: "mm:ss" is a time, "d-mmm" is a date, and
    // "yyyy-mm-dd hh:mm" is a date because date letters win over time letters.
    if (date_part || (month_or_minute && !time_part))
        return cell_kind::date;
    if (time_part)
        return cell_kind::time;
    return currency ? cell_kind::currency : cell_kind::number;
}

// Order matters here: 46 is taken as a duration, and 45 and 47 as times, before the date ranges
// that also contain them. 18 to 21 are times, while 22 falls only in the date range.
cell_kind classify_builtin_format(uint32_t id)
{
    if (id == 46)
        return cell_kind::duration;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47)
        return cell_kind::time;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return cell_kind::date;
    if ((id >= 5 && id <= 8) || id == 42 || id == 44)
        return cell_kind::currency;
    return cell_kind::number;
}

namespace {

// Adding it turns a 1904 serial into the OLE line: 1904 serial 0 becomes 1462, which is 1899-12-30
// plus 2 + 4 × 365 days, or 1904-01-01.
constexpr double days_1900_to_1904 = 1462;

// Days from 1899-12-30 00:00 on a straight line, as an OLE date: before that
// day the whole days count back while the time of day still counts forward.
double line_to_ole(double line)
{
    const double day = std::floor(line);
    // Line -1.25 gives day -2; -2 - (-1.25 + 2) = -2.75, which is day -2 at 18:00. Whole negative
    // days are unchanged.
    return line >= 0 || line == day ? line : day - (line - day);
}

double ole_to_line(double ole)
{
    const double day = std::trunc(ole);
    return ole >= 0 ? ole : day + std::fabs(ole - day);
}

} // namespace

double serial_to_ole_date(double serial, bool date1904, cell_kind kind)
{
    // A fraction below one is a time of day alone and passes through unchanged. In the 1904 system
    // this happens only for a time format; otherwise the value is a time on 1904-01-01.
    if (serial >= 0 && serial < 1 && (!date1904 || kind == cell_kind::time))
        return serial;
    if (date1904)
        return line_to_ole(serial + days_1900_to_1904);
    // 1900 serials 1 to 60 move up by one: serial 1 becomes OLE 2, which is 1900-01-01, and serial
    // 59 becomes 60, which is 28 February. Serial 60, the 29 February the 1900 system counts,
    // becomes 61, the same as serial 61, 1 March.
    return line_to_ole(serial >= 1 && serial < 61 ? serial + 1 : serial);
}

// This is how a caller tells serial 60 apart, since the shift above folds it onto 1 March.
bool is_leap_day_1900(double serial, bool date1904) { return !date1904 && serial >= 60 && serial < 61; }

double ole_date_to_serial(double ole, bool date1904)
{
    const double line = ole_to_line(ole);
    if (date1904)
        return line - days_1900_to_1904;
    // OLE 2 gives serial 1, and OLE 61 gives serial 61, so serial 60 never comes back. Lines below
    // 1 are left unchanged.
    return line >= 1 && line < 61 ? line - 1 : line;
}

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so a leap day falls at the end of its year. Each era is 400
    // years of 146097 days. Tracing 1970-01-01 gives doe 135080 plus era 4 × 146097 = 719468, so
    // the result is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d)
{
    // The inverse of days_from_civil: the yoe line takes the era's leap days back out before
    // dividing by 365.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t ole_epoch = -25569;  // 1899-12-30 in days from 1970-01-01

// Reads exactly n digits at pos.
bool digits(std::string_view s, size_t& pos, size_t n, unsigned& out)
{
    // pos moves only on success; out may already be overwritten when a non-digit is met.
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + unsigned(c - '0');
    }
    pos += n;
    return true;
}

bool parse_time(std::string_view s, size_t& pos, double& fraction)
{
    unsigned h, mi, sec = 0;
    // Hours and minutes need exactly two digits each, and seconds are optional. The colon is
    // consumed even on failure, but the caller ignores pos then.
    if (!digits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' || !digits(s, pos, 2, mi))
        return false;
    double part = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!digits(s, pos, 2, sec))
            return false;
        if (pos < s.size() && s[pos] == '.') {
            // Any number of fraction digits is read, each adding a tenth of the place before it.
            double scale = 0.1;
            for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10)
                part += (s[pos] - '0') * scale;
        }
    }
    // An hour of 24 is allowed, so "24:00" gives a fraction of 1.0. A second of 60 is refused.
    if (h > 24 || mi > 59 || sec > 59)
        return false;
    fraction = (h * 3600.0 + mi * 60.0 + sec + part) / 86400.0;
    return true;
}

} // namespace

bool parse_iso_date(std::string_view s, double& ole)
{
    size_t pos = 0;
    double fraction = 0;
    // A colon as the third character marks a time alone, such as "12:30" or "12:30:15.5", which
    // lies on day 0, 1899-12-30.
    if (s.size() >= 3 && s[2] == ':') {
        if (!parse_time(s, pos, fraction) || pos != s.size())
            return false;
        ole = fraction;
        return true;
    }
    unsigned y, m, d;
    // The year must be exactly four digits with no sign.
    if (!digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, m) ||
        pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, d) || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    if (pos < s.size()) {
        // Only 'T' may join the date and the time, and only 'Z' may follow, which is skipped; any
        // other zone offset is refused.
        if (s[pos++] != 'T' || !parse_time(s, pos, fraction))
            return false;
        if (pos < s.size() && s[pos] == 'Z')
            ++pos;
        if (pos != s.size())
            return false;
    }
    // "1970-01-01" gives 0 - (-25569) = 25569. line_to_ole keeps the time positive for days before
    // 1899-12-30.
    ole = line_to_ole(static_cast<double>(days_from_civil(y, m, d) - ole_epoch) + fraction);
    return true;
}

// "PT36H", "PT24H0M0.000S", "PT0.5S": an elapsed time as the strict form
// of a workbook writes a duration in a date cell.
bool parse_iso_duration(std::string_view s, double& days)
{
    if (s.size() < 3 || s.substr(0, 2) != "PT")
        return false;
    double seconds = 0;
    size_t pos = 2;
    // Each unit is optional, but the units must come in the order H, M, S.
    for (const auto& [unit, scale] : {std::pair{'H', 3600.0}, std::pair{'M', 60.0}, std::pair{'S', 1.0}}) {
        size_t end = pos;
        double part = 0;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            part = part * 10 + (s[end++] - '0');
        // A run of digits is not consumed until its own unit letter follows. In "PT30S", the H and
        // M passes read 30 and let it go, and the S pass takes it.
        if (end == pos)
            continue;
        if (unit == 'S' && end < s.size() && s[end] == '.') {
            double place = 0.1;
            for (++end; end < s.size() && s[end] >= '0' && s[end] <= '9'; ++end, place /= 10)
                part += (s[end] - '0') * place;
        }
        if (end >= s.size() || s[end] != unit)
            continue;  // a later unit's, or none
        seconds += part * scale;
        pos = end + 1;
    }
    // "PT1H30M" ends with pos at the end and 5400 seconds, which is 0.0625 days. "PT", "PT5" and
    // "PT1.5H" match no unit, so pos stays at 2 and they are refused.
    if (pos == 2 || pos != s.size())
        return false;
    days = seconds / 86400.0;
    return true;
}

bool fits_datetime(double ole)
{
    // The cap of 3e6 days throws out absurd values before the exact bounds are checked in seconds.
    if (!std::isfinite(ole) || std::fabs(ole) > 3e6)
        return false;
    // 1000-01-01 and 10000-01-01 in seconds from the OLE epoch
    constexpr double first = double(days_from_civil(1000, 1, 1) - ole_epoch) * 86400.0;
    constexpr double beyond = double(days_from_civil(10000, 1, 1) - ole_epoch) * 86400.0;
    // The value is rounded to whole seconds, so anything within half a second before year 10000
    // rounds up and fails.
    const double seconds = std::round(ole_to_line(ole) * 86400.0);
    return seconds >= first && seconds < beyond;
}

namespace {

// 838:59:59 in seconds, the largest magnitude fits_time accepts.
constexpr int64_t most_time_seconds = 838 * 3600 + 59 * 60 + 59;
constexpr int64_t ms_per_day = 86400000;

// "hh:mm:ss" of a count of milliseconds, the hours as many as there are,
// with ".mmm" where there is a fraction of a second.
std::string clock_text(int64_t ms)
{
    char out[48];
    // Hours do not wrap at 24, so 1.5 days prints as "36:00:00".
    const int n = std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    if (ms % 1000 != 0)
        std::snprintf(out + n, sizeof out - size_t(n), ".%03lld", static_cast<long long>(ms % 1000));
    return out;
}

} // namespace

bool fits_time(double days)
{
    // The 1e6 guard keeps llround in range. 34.95 days, which is 838.8 hours, fits; 35 days, which
    // is 840 hours, does not.
    return std::isfinite(days) && std::fabs(days) < 1e6 &&
           std::llabs(std::llround(days * double(ms_per_day))) <= most_time_seconds * 1000;
}

std::string format_elapsed(double days)
{
    // Below 1e9 days, the product with 86400000 stays within int64.
    if (!std::isfinite(days) || std::fabs(days) >= 1e9)
        return "";
    const int64_t total = std::llround(days * double(ms_per_day));
    // The sign is written apart so clock_text only ever sees a count of zero or more: -0.5 days
    // gives "-12:00:00".
    return (total < 0 ? "-" : "") + clock_text(std::llabs(total));
}

bool has_millisecond(double days)
{
    return std::isfinite(days) && std::fabs(days) < 1e9 && std::llround(days * double(ms_per_day)) % 1000 != 0;
}

std::string format_duration(double days) { return fits_time(days) ? format_elapsed(days) : ""; }

std::string format_ole_date(double ole)
{
    if (!std::isfinite(ole) || std::fabs(ole) > 3e6)
        return "";
    // to the millisecond, counted from 1899-12-30 00:00:00; a time of day
    // alone that rounds to the day's end stays the day's last millisecond,
    // never the next day
    int64_t total = static_cast<int64_t>(std::llround(ole_to_line(ole) * double(ms_per_day)));
    // 0.9999999999 rounds to 86400000 and is held at 86399999, giving "23:59:59.999". Values of 1
    // or more are not held back.
    if (ole >= 0 && ole < 1)
        total = std::min(total, ms_per_day - 1);
    int64_t days = total / ms_per_day, ms = total % ms_per_day;
    // A negative remainder is moved into the day before, so ms always lies in [0, 86400000).
    if (ms < 0) {
        ms += ms_per_day;
        --days;
    }
    // Day zero, 1899-12-30, prints as a time alone: OLE 0 gives "00:00:00".
    if (days == 0)
        return clock_text(ms);
    int y;
    unsigned m, d;
    civil_from_days(days + ole_epoch, y, m, d);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", y, m, d);
    // Midnight leaves the time out: 25569 gives "1970-01-01", and 25569.5 gives "1970-01-01
    // 12:00:00".
    return ms == 0 ? std::string(out) : std::string(out) + " " + clock_text(ms);
}

} // namespace platform::dao
