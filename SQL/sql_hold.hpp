// Whether a column holds a value exactly. A server stores many values only
// changed, and says nothing of most: a fraction in an integer, BIT or YEAR
// column is rounded, a fraction of a second beyond a TIME, DATETIME or
// TIMESTAMP column's digits cut, a number FLOAT or DOUBLE cannot hold
// rounded to one it can, a two-digit YEAR read as 19xx or 20xx, blanks at the
// end of a CHAR value dropped, a value of an ENUM or a SET that is none of
// its members taken for one its collation holds equal (another case, another
// accent) or for their numbers (2, 2.5, 1e0), a
// number below a FLOAT's or DOUBLE's least stored with fewer digits or as 0,
// NULL in a TIMESTAMP NOT NULL stored as the time of the run. The test is read once per column from its
// definition (the type a dump writes, the type a server gives) and then
// applied to each value's literal as the statement holds it, so one value
// costs a look at a few characters.
#pragma once

#include "SQL/sql_util.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class sql_value_check {
public:
    // Holds every value.
    sql_value_check() = default;
    // The column of the type. told_by_server: leave out the changes a
    // server answers with a note of its own (more decimals than a DECIMAL's
    // scale, a time of day in a DATE), which the caller reads there.
    explicit sql_value_check(const sql_type_text& type, bool told_by_server = false);
    // NULL into the column becomes a value of the server's choice without
    // a word (a TIMESTAMP NOT NULL the server fills with the current time).
    void null_is_changed() { null_changes = true; }
    // The column is NOT NULL: NULL is refused, or made the column's implicit
    // value where the table keeps the rows a statement sent before it.
    void refuses_null() { takes_null = false; }
    bool null_taken() const { return takes_null; }
    // The column keeps its text in the character set, whose type the
    // column's definition gives: a set that stores a character as another
    // (cp932, tis620) changes a value with one, and says nothing; an ENUM or
    // a SET of it takes such a value for the member it becomes. Any other
    // set leaves the check as it was.
    void stores_text_in(const std::wstring& char_set, const std::wstring& type);
    // An ENUM's or a SET's collation, which decides the values it takes for
    // a member: every letter as it is (utf8mb4_bin, latin1_general_cs),
    // without regard to case alone (utf8mb4_0900_as_ci), or to accents too
    // (any other _ci, the servers' defaults: 'É' is 'e'). Without a
    // collation the last.
    void compares_members_by(const std::wstring& collation);

    // Whether the column holds the value of this literal (as an INSERT
    // statement gives it: a bare number, a quoted text, NULL) only changed.
    [[gnu::always_inline]] bool changes(std::string_view literal) const
    {
        // What settles most values is looked at here, without a call: this
        // runs for every value of every row.
        const size_t size = literal.size();
        switch (form) {
        case kind::any: return false;
        case kind::whole:
            // A bare whole number; a point, an exponent or a quote is read
            // further.
            for (const char c : literal)
                if (c == '.' || c == 'e' || c == 'E' || c == '\'')
                    return changes_value(literal);
            return false;
        case kind::moment:
            // Whole seconds end a quoted time: "...:ss'".
            if (size >= 5 && literal[size - 1] == '\'' && literal[size - 4] == ':')
                return false;
            break;
        case kind::day:
            if (size <= 12)  // a quoted date alone, or NULL
                return false;
            break;
        case kind::single:
        case kind::twice:
            // No longer than the digits the type always gives back, and
            // no exponent that may take it below the type's least.
            if (digits == any_decimals && size <= (form == kind::single ? 6u : 15u) && !has_exponent(literal))
                return false;
            break;
        default: break;
        }
        return size > 0 && changes_value(literal);
    }
    bool checks_values() const { return form != kind::any; }
    // The column's type as the report names it: "INT", "DATETIME(2)".
    const std::string& type_name() const { return shown; }

private:
    // An exponent follows the point: read from the end, the point ends the
    // search (a price such as 867.59 costs three characters).
    static bool has_exponent(std::string_view literal)
    {
        for (size_t at = literal.size(); at > 0; --at) {
            const char c = literal[at - 1];
            if (c == '.')
                return false;
            if (c == 'e' || c == 'E')
                return true;
        }
        return false;
    }

    enum class kind : uint8_t {
        any,       // every value as it is
        whole,     // integers, BIT: no fraction
        year,      // a whole number, and no one- or two-digit year
        fixed,     // DECIMAL(p,s): at most s decimals
        single,    // FLOAT: what a float gives back; FLOAT(m,d) at most d decimals too
        twice,     // DOUBLE: what a double gives back; DOUBLE(m,d) at most d decimals too
        moment,    // TIME, DATETIME, TIMESTAMP: at most `digits` digits of a second
        day,       // DATE: no time of day
        padded,    // CHAR: no blank at the end (and no moved character)
        text,      // a text in a set that moves characters: none of them
        one_of,    // ENUM: one of the members as defined
        some_of,   // SET: members as defined, each once, in their order
    };

    bool changes_value(std::string_view literal) const;
    bool changes_member(std::string_view literal, bool quoted, std::string_view text) const;
    bool number_changes_member(std::string_view text) const;
    bool is_member(std::string_view part) const;

    // A FLOAT or DOUBLE without a number of decimals of its own.
    static constexpr uint32_t any_decimals = UINT32_MAX;

    kind form = kind::any;
    uint32_t digits = 0;  // decimals of fixed, single and twice (none_fixed: any), digits of a second of moment
    bool null_changes = false;
    bool takes_null = true;
    // How one_of and some_of take a value for a member.
    enum class likeness : uint8_t { exact, cased, weighed };
    likeness alike = likeness::weighed;
    std::vector<std::string> members;  // of one_of and some_of
    const sql_char_tables::char_table* moving = nullptr;  // of a set that moves characters
    std::string shown;
};

// A literal as a report names it: a long one (a text of megabytes) by its
// beginning and its length.
std::string sql_shown_literal(std::string_view literal);
