// The cells of a worksheet as the scanner (pl_sxml.cpp) meets them: the
// elements and attributes that carry rows, cells, values and inline
// strings, and what each means for the table.
#pragma once

#include "platform/dao/pl_rderr.hpp"
#include "platform/dao/pl_sxml.hpp"
#include "platform/text/pl_case.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dao {

inline bool xml_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The t attribute of a cell: "n" (or none), "s", "str", "inlineStr", "b", "d", "e";
// unknown for any other.
enum class cell_type : uint8_t { number, shared, text, boolean, date, error, unknown };

// The elements of a worksheet that carry cells, by local name ("x:c" is "c").
enum class element : uint8_t { other, row, c, v, f, is, t, phonetic, dimension };

inline element element_of(std::string_view local)
{
    switch (local.size()) {
    case 1:
        return local[0] == 'c'   ? element::c
               : local[0] == 'v' ? element::v
               : local[0] == 't' ? element::t
               : local[0] == 'f' ? element::f
                                 : element::other;
    case 2: return platform::same_text(local, "is") ? element::is : element::other;
    case 3: return platform::same_text(local, "row") ? element::row : platform::same_text(local, "rPh") ? element::phonetic : element::other;
    case 9: return platform::same_text(local, "dimension") ? element::dimension : element::other;
    default: return element::other;
    }
}

inline std::string_view local_of(std::string_view name)
{
    for (size_t i = name.size(); i > 0; --i)
        if (name[i - 1] == ':')
            return name.substr(i);
    return name;
}

// The attributes a cell, a row or the dimension has for us, by the slots
// below; a missing one has no data.
enum slot : uint8_t { slot_r, slot_t, slot_s, slot_ref, slot_count };
using cell_attributes = std::array<std::string_view, slot_count>;

// The slot of an attribute the cells use, or slot_count for one they do not.
inline slot slot_of(element e, std::string_view attribute)
{
    const std::string_view local = local_of(attribute);
    if (e == element::c && local.size() == 1)
        return local[0] == 'r' ? slot_r : local[0] == 't' ? slot_t : local[0] == 's' ? slot_s : slot_count;
    if (e == element::row && platform::same_text(local, "r"))
        return slot_r;
    if (e == element::dimension && platform::same_text(local, "ref"))
        return slot_ref;
    return slot_count;
}

// The cells of one worksheet as the scanner meets them.
class sheet_cells {
public:
    sheet_cells(const sheet_context& context, table_builder& out) : context(context), out(out) {}

    // Inlined into the scanner's start tags, where the call would cost more
    // than most elements' reading.
    [[gnu::always_inline]] inline void start(element e, const cell_attributes& a);
    void end(element e);
    void text(std::string_view t)
    {
        if (value.size() + t.size() > text_pool::max_length)
            text_pool::refuse_long(cell_name(cell_row, col));
        value.append(t);
    }
    // Character data is kept only inside a value or an inline string's text:
    // most of a sheet's text is indentation nobody reads.
    bool capture = false;
    // The row the last row element began, UINT32_MAX before the first.
    uint32_t current_row() const { return row; }
    // Guesses the sheet's rows from the bytes the rows so far took of the
    // part's claimed size.
    void guess_rows(uint64_t bytes_read, uint64_t bytes_claimed);

private:
    void start_cell(const cell_attributes& a);
    void end_cell();
    // The sheet's own idea of its size ("A1:J1000"), a hint only.
    void expect_size(std::string_view ref);

    const sheet_context& context;
    table_builder& out;
    uint32_t row = UINT32_MAX, cell_row = 0, col = 0, next_col = 0, style = 0;
    cell_type type = cell_type::number;
    std::string value;
    bool has_value = false, inline_text = false, inline_value = false, formula = false;
    int phonetic = 0;
};

inline void sheet_cells::start(element e, const cell_attributes& a)
{
    switch (e) {
    case element::c:
        start_cell(a);
        break;
    case element::v:
        value.clear();
        capture = true;
        break;
    case element::row:
        // A row without its number is the one after the row before it.
        row = says_nothing(a[slot_r]) ? row + 1 : parse_index(a[slot_r], "row number") - 1;
        if (row >= table_builder::max_rows)
            throw format_fault("bad row number");
        next_col = 0;
        break;
    case element::is:
        value.clear();
        inline_text = true;
        break;
    case element::dimension:
        expect_size(a[slot_ref]);
        break;
    case element::phonetic:
        ++phonetic;
        break;
    case element::f:
        formula = true;
        break;
    case element::t:
        capture = capture || (inline_text && phonetic == 0);
        break;
    case element::other:
        break;
    }
}

} // namespace platform::dao
