// What the cells of a worksheet mean for its table: a cell's place, type,
// style and value, read as the scanner hands them over.
#include "platform/dao/pl_scell.hpp"

#include "platform/dao/pl_xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::dao {

namespace {

// A number's attribute is read as XML Schema reads one: blanks at its ends
// are no part of it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

namespace {

// Blanks at the ends, which XML Schema's numbers allow and writers rarely
// write, are taken out of the way of the common case.
[[gnu::noinline]] uint32_t parse_trimmed_index(std::string_view text, const char* what)
{
    const std::string_view digits = trimmed(text);
    if (digits.empty() || digits.size() == text.size())
        throw format_fault(std::string("bad ") + what + " '" + std::string(text.substr(0, 40)) + "'");
    return parse_index(digits, what);
}

} // namespace

uint32_t parse_index(std::string_view text, const char* what)
{
    uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size())
        return v;
    return parse_trimmed_index(text, what);
}

// Absent (no data) is empty too.
bool says_nothing(std::string_view attribute)
{
    return attribute.empty() || (xml_space(attribute.front()) && trimmed(attribute).empty());
}

uint32_t parse_index_or(std::string_view attribute, uint32_t fallback, const char* what)
{
    return says_nothing(attribute) ? fallback : parse_index(attribute, what);
}

namespace {

double parse_number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '+'))
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        throw format_fault("bad number '" + std::string(text.substr(0, 40)) + "'");
    return v;
}

// "B12" -> column 1, row 11 (zero-based); false when it is no cell reference.
bool read_reference(std::string_view ref, uint32_t& row, uint32_t& col)
{
    size_t i = 0;
    uint32_t c = 0;
    for (; i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i)
        c = c * 26 + uint32_t((ref[i] | 0x20) - 'a' + 1);
    uint32_t r = 0;
    const auto digits = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (i == 0 || c > table_builder::max_columns || digits.ec != std::errc() || digits.ptr != ref.data() + ref.size() ||
        r == 0 || r > table_builder::max_rows)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

cell_type type_of(std::string_view t)
{
    if (t.empty() || same_text(t, "n")) return cell_type::number;
    if (same_text(t, "s")) return cell_type::shared;
    if (same_text(t, "str") || same_text(t, "inlineStr")) return cell_type::text;
    if (same_text(t, "b")) return cell_type::boolean;
    if (same_text(t, "d")) return cell_type::date;
    if (same_text(t, "e")) return cell_type::error;
    return says_nothing(t) ? cell_type::number : cell_type::unknown;
}

// A style index that is no number names no style the workbook defines.
constexpr uint32_t undefined_style = UINT32_MAX;

uint32_t style_index(std::string_view s)
{
    try {
        return parse_index_or(s, 0, "style index");
    } catch (const format_fault&) {
        return undefined_style;
    }
}

} // namespace

void sheet_cells::end(element e)
{
    switch (e) {
    case element::v:
    case element::t:
        capture = false;
        has_value = has_value || e == element::v || inline_text;
        inline_value = inline_value || (e == element::t && inline_text);
        break;
    case element::c:
        end_cell();
        break;
    case element::phonetic:
        --phonetic;
        break;
    case element::is:
        inline_text = false;
        break;
    default:
        break;
    }
}

void sheet_cells::expect_size(std::string_view ref)
{
    uint32_t rows, cols;
    const size_t colon = ref.find(':');
    if (read_reference(ref.substr(colon == ref.npos ? 0 : colon + 1), rows, cols))
        out.expect(rows + 1, cols + 1);
}

// Rows differ in length: the guess errs on the large side, where a wrong
// guess costs address space, not memory; a low one costs no more than none.
void sheet_cells::guess_rows(uint64_t bytes_read, uint64_t bytes_claimed)
{
    if (bytes_read == 0 || bytes_claimed <= bytes_read)
        return;
    const double rows = (double(row) + 1) * double(bytes_claimed) / double(bytes_read) * 1.1;
    out.guess_rows(static_cast<uint32_t>(std::min(rows, double(table_builder::max_rows))));
}

void sheet_cells::start_cell(const cell_attributes& a)
{
    const std::string_view r = a[slot_r];
    if (r.empty()) {
        cell_row = row, col = next_col;
    } else if (!read_reference(r, cell_row, col)) {
        if (!says_nothing(r))
            throw format_fault("bad cell reference '" + std::string(r.substr(0, 20)) + "'");
        cell_row = row, col = next_col;
    }
    // Cells go where their references say, in any order: the table keeps
    // the later of two values at one place.
    if (col >= table_builder::max_columns || cell_row >= table_builder::max_rows)
        throw format_fault("cell beyond the last column");
    next_col = col + 1;
    type = type_of(a[slot_t]);
    const std::string_view s = a[slot_s];
    style = s.empty() ? 0 : style_index(s);
    has_value = false;
    inline_value = false;
    formula = false;
    value.clear();
}

void sheet_cells::end_cell()
{
    if (!has_value || value.empty()) {
        // An inline string's empty text is a text, as other readers read it,
        // and so is a text formula's saved empty result (<v></v>, as a
        // spreadsheet program saves a formula that yields ""), as in an .xls.
        if ((inline_value || (formula && has_value)) && type == cell_type::text) {
            out.add_text(cell_row, col, std::string_view());
            return;
        }
        // A formula of another type without a value, or with an empty <v/>
        // (as writers that do not calculate leave it), has no saved result.
        if (formula)
            out.add_unsaved_formula(cell_row, col);
        return;
    }
    switch (type) {
    case cell_type::number: {
        const double v = parse_number(value);
        cell_kind kind = cell_kind::number;
        if (style < context.styles.size())
            kind = context.styles[style];
        else if (style != 0)  // the default style needs no definition
            out.add_unknown_style(cell_row, col);
        out.add_number(cell_row, col, v, kind);
        break;
    }
    case cell_type::shared:
        out.add_shared(cell_row, col, parse_index(value, "shared string index"));
        break;
    case cell_type::text:
        if (decode_xml_escapes(value) != 0)
            out.add_lone_surrogates(cell_row, col);
        out.add_text(cell_row, col, std::string_view(value));
        break;
    case cell_type::boolean:
        out.add_boolean(cell_row, col, value == "1" || value == "true");
        break;
    case cell_type::date: {
        // A date cell may hold a duration: the strict form writes an
        // elapsed time so.
        double ole, days;
        if (parse_iso_date(value, ole))
            out.add_number(cell_row, col, ole, cell_kind::iso_date);
        else if (parse_iso_duration(value, days))
            out.add_number(cell_row, col, days, cell_kind::duration);
        else
            throw format_fault("bad date '" + value.substr(0, 40) + "'");
        break;
    }
    case cell_type::error:
        out.add_error(cell_row, col);
        break;
    case cell_type::unknown:  // one cell's odd type is no reason to lose the sheet
        if (decode_xml_escapes(value) != 0)
            out.add_lone_surrogates(cell_row, col);
        out.add_unknown_type(cell_row, col);
        out.add_text(cell_row, col, std::string_view(value));
        break;
    }
}

} // namespace platform::dao
