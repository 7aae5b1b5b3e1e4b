/*
 * Checks the cell-format helpers against fixed case tables: classing a number-format code or a
 * built-in format id as number, date, time, duration or currency; turning 1900- and 1904-system
 * serials into OLE dates and back; which values fit a datetime or TIME column; and parsing and
 * showing ISO dates and ISO durations. Each loop names the failing input in its message, so a new
 * case is one more table row.
 */
#include "platform/dao/pl_cellf.hpp"

#include <gtest/gtest.h>

using namespace platform::dao;

TEST(CellFormat, CustomCodes)
{
    // Date letters count only outside quotes, backslash escapes and colour brackets. Bracketed
    // hours or minutes make a duration. A currency sign makes currency whether bare, quoted or
    // inside a [$…-…] tag, but a bare [$-409] locale tag does not. A date letter outranks a
    // currency sign, and mmm alone counts as a month.
    struct { const char* code; cell_kind kind; } cases[] = {
        {"General", cell_kind::number},
        {"0.00", cell_kind::number},
        {"yyyy-mm-dd", cell_kind::date},
        {"d/m/yy h:mm", cell_kind::date},
        {"[$-409]h:mm:ss AM/PM;@", cell_kind::time},
        {"hh:mm", cell_kind::time},
        {"mm:ss", cell_kind::time},
        {"mmm", cell_kind::date},                      // a month alone
        {"[h]:mm", cell_kind::duration},
        {"[mm]:ss", cell_kind::duration},
        {"[h]:mm:ss;@", cell_kind::duration},
        {"[Red]0.00", cell_kind::number},              // a colour, not a date letter
        {"0.00\"days\"", cell_kind::number},           // quoted letters are literal
        {"0\\d", cell_kind::number},                   // so is an escaped one
        {"#,##0_);[Red](#,##0)", cell_kind::number},
        {"\"$\"#,##0.00", cell_kind::currency},
        {"$#,##0.00", cell_kind::currency},
        {"#,##0.00\\ [$\xE2\x82\xAC-407]", cell_kind::currency},
        {"[$-409]0.00", cell_kind::number},            // a locale only
        {"\xC2\xA3#,##0", cell_kind::currency},
        {"yyyy \"$\"", cell_kind::date},               // a date wins
        {"@", cell_kind::number},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_format_code(c.code), c.kind) << c.code;
}

TEST(CellFormat, BuiltinIds)
{
    // 46 is the one duration among the ids tried here.
    EXPECT_EQ(classify_builtin_format(46), cell_kind::duration);
    for (uint32_t id : {14u, 15u, 22u, 27u, 36u, 50u, 58u})
        EXPECT_EQ(classify_builtin_format(id), cell_kind::date) << id;
    for (uint32_t id : {18u, 21u, 45u, 47u})
        EXPECT_EQ(classify_builtin_format(id), cell_kind::time) << id;
    for (uint32_t id : {5u, 6u, 7u, 8u, 42u, 44u})
        EXPECT_EQ(classify_builtin_format(id), cell_kind::currency) << id;
    for (uint32_t id : {0u, 1u, 2u, 10u, 11u, 23u, 37u, 41u, 43u, 49u, 59u, 164u})
        EXPECT_EQ(classify_builtin_format(id), cell_kind::number) << id;
}

TEST(CellFormat, SerialsBecomeOleDates)
{
    const cell_kind date = cell_kind::date, time = cell_kind::time;
    // Serials 59 and 61 land on consecutive days in the 1900 system. The 1904 system runs 1462
    // days behind: 43890 + 1462 = 45352, and both are 2024-03-01. Negative serials lie on one time
    // line, so -1.25 is six hours before the 1899-12-29 of -1.
    struct { double serial; bool mac; cell_kind kind; const char* text; } cases[] = {
        {1, false, date, "1900-01-01"},
        {1.2, false, date, "1900-01-01 04:48:00"},
        {59, false, date, "1900-02-28"},
        {61, false, date, "1900-03-01"},
        {45352, false, date, "2024-03-01"},
        {45352.5, false, date, "2024-03-01 12:00:00"},
        {0.75, false, date, "18:00:00"},               // a pure time stays on 1899-12-30
        {0.75, false, time, "18:00:00"},
        {-1, false, date, "1899-12-29"},               // days before the start count back
        {-1.25, false, date, "1899-12-28 18:00:00"},
        {0, true, date, "1904-01-01"},
        {0.25, true, date, "1904-01-01 06:00:00"},
        {0.25, true, time, "06:00:00"},
        {1, true, date, "1904-01-02"},
        {41051, true, date, "2016-05-23"},
        {43890, true, date, "2024-03-01"},
        {-1, true, date, "1903-12-31"},
    };
    for (const auto& c : cases) {
        const double ole = serial_to_ole_date(c.serial, c.mac, c.kind);
        EXPECT_EQ(format_ole_date(ole), c.text) << c.serial << " " << c.mac;
        // Only dates make the round trip. The time kind keeps the time of day alone, so 0.25 in
        // the 1904 system shows as 06:00:00 and its serial cannot be recovered.
        if (c.kind == date) {
            EXPECT_DOUBLE_EQ(ole_date_to_serial(ole, c.mac), c.serial) << c.serial << " " << c.mac;
        }
    }
}

TEST(CellFormat, DatesADatetimeColumnHolds)
{
    // The column holds 1000-01-01 through 9999-12-31. The last case, 2958466 less the 1462-day
    // 1904 offset, is the same 10000-01-01 and fails too.
    struct { double serial; bool mac; bool fits; } cases[] = {
        {-1, false, true},
        {2958465.9999, false, true},                   // 9999-12-31 23:59:51
        {2958466, false, false},                       // 10000-01-01
        {1e10, false, false},
        {-328716, false, true},                        // 1000-01-01
        {-328717, false, false},
        {2958466 - 1462, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fits_datetime(serial_to_ole_date(c.serial, c.mac)), c.fits) << c.serial;
}

TEST(CellFormat, IsoDates)
{
    // A space in place of T, month 13 and empty text all fail. Dates before 1900 keep their own
    // date and time. A value on 1899-12-30 shows as a time alone.
    struct { const char* text; bool ok; const char* shown; } cases[] = {
        {"2024-03-01", true, "2024-03-01"},
        {"2024-03-01T10:20:30", true, "2024-03-01 10:20:30"},
        {"2024-03-01T10:20:30.75Z", true, "2024-03-01 10:20:30.750"},
        // before 1900 too, each its own date and time
        {"1899-12-31T12:00", true, "1899-12-31 12:00:00"},
        {"1899-12-29T06:00", true, "1899-12-29 06:00:00"},
        {"1850-06-01T18:30:00", true, "1850-06-01 18:30:00"},
        {"10:20:30", true, "10:20:30"},
        {"1899-12-30T00:00:01", true, "00:00:01"},
        {"2024-13-01", false, ""},
        {"2024-03-01 10:20", false, ""},
        {"yesterday", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        double ole = -1;
        EXPECT_EQ(parse_iso_date(c.text, ole), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(format_ole_date(ole), c.shown) << c.text;
        }
    }
}

// A duration keeps its milliseconds, as [h]:mm:ss.000 shows them; a TIME
// column holds up to 838:59:59 exactly.
TEST(CellFormat, DurationsAsATimeColumnHoldsThem)
{
    // 0.01 day is 864 seconds, which shows as 00:14:24. 35 days is 840 hours, past the 838-hour
    // limit. A value that does not fit formats as empty text. A fraction of a second sets
    // has_millisecond.
    struct { double days; bool fits; const char* text; bool millisecond; } cases[] = {
        {1.5, true, "36:00:00", false},
        {0.01, true, "00:14:24", false},
        {-0.0625, true, "-01:30:00", false},
        {838.0 / 24 + 3599.0 / 86400, true, "838:59:59", false},
        {1.5 + 0.5 / 86400, true, "36:00:00.500", true},
        {(15 * 60 + 0.25) / 86400, true, "00:15:00.250", true},
        {-0.25 / 86400, true, "-00:00:00.250", true},
        {838.0 / 24 + 3599.5 / 86400, false, "", true},
        {35, false, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fits_time(c.days), c.fits) << c.days;
        EXPECT_EQ(format_duration(c.days), c.text) << c.days;
        EXPECT_EQ(has_millisecond(c.days), c.millisecond) << c.days;
    }
}

// A strict workbook's date cell may hold a duration (PT24H0M0.000S): read
// as its days; anything else is no duration.
TEST(CellFormat, IsoDurationsAreTheirElapsedTime)
{
    // Hours, minutes and seconds must come in that order, with at least one present. Minutes are
    // not capped, so PT90M is 01:30:00. A day part, a number with no unit and units out of order
    // all fail.
    struct { const char* text; bool ok; const char* shown; } cases[] = {
        {"PT24H0M0.000S", true, "24:00:00"},
        {"PT0H15M0.250S", true, "00:15:00.250"},
        {"PT36H", true, "36:00:00"},
        {"PT90M", true, "01:30:00"},
        {"PT0.5S", true, "00:00:00.500"},
        {"PT", false, ""},
        {"P1D", false, ""},
        {"PT1H2", false, ""},
        {"PT1S2M", false, ""},
        {"2024-03-01", false, ""},
    };
    for (const auto& c : cases) {
        double days = -1;
        EXPECT_EQ(parse_iso_duration(c.text, days), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(format_elapsed(days), c.shown) << c.text;
        }
    }
}
