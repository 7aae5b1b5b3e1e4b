/*
 * Applies the user's type mapping to tables, columns and values on their way to a SQL destination.
 * sql_db_mutator keeps one sql_table_mutator per source table, and each table mutator keeps one
 * sql_field_mutator per source column. Changes are first tied to the actual names by exact or
 * loose match (resolve, adopt, adopt_tables). modify1 and modify3 then rewrite the schema and
 * indexes once per table, and modify2 rewrites each record, converting and checking every value
 * against its new type. A value the type cannot hold unchanged throws sql_conversion_failure.
 */
#include "rvl_conv/rvl_mut.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_fld.hpp"
#include "SQL/sql_hold.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/dao/pl_cellf.hpp"
#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>

namespace {

// The digits a cell's decimal number keeps exactly (its 96 bits hold any
// number of 28).
constexpr size_t cell_decimal_digits = 28;

// The significant digits of a plain number (a sign, digits, a point, no
// exponent), without the zeros before them and those ending its fraction; 0
// for any other text.
size_t significant_digits(const std::wstring& text)
{
    // For example, "-000123.4500" collects the digits "0001234500". The point allows the trailing
    // zeros to be cut, leaving "00012345", and the first non-zero digit at index 3 gives 5. "1200"
    // has no point and gives 4; "1e5" gives 0.
    if (!sql_is_number(text) || text.find_first_of(L"eE") != std::wstring::npos)
        return 0;
    std::wstring digits;
    for (const wchar_t c : text)
        if (c >= L'0' && c <= L'9')
            digits += c;
    // A fraction of zeros only, like "0.000", is emptied entirely and counts 0.
    if (text.find(L'.') != std::wstring::npos)
        digits.erase(digits.find_last_not_of(L'0') + 1);
    const size_t first = digits.find_first_not_of(L'0');
    return first == std::wstring::npos ? 0 : digits.size() - first;
}

} // namespace

// ---- field change

sql_conversion_failure::sql_conversion_failure(const std::wstring& field_, const std::wstring& type_,
                                               const std::wstring& value_)
    : tk_exception("Data conversion is not supported for given type mapping", 0), field(field_), type(type_),
      value(value_)
{
}

// Names the value, the field and the target type for the failure message.
std::wstring sql_conversion_failure::what_failed() const
{
    return L"the value '" + value + L"' of the field '" + field + L"' (" + type + L")";
}

sql_field_mutator::sql_field_mutator(const std::wstring& new_name_, const sql_field_type& type_, int32_t status_)
    : new_name(new_name_), type(type_), status(status_)
{
    tk_logger::wlog(1, L"udb_field_mutator::ctor1(%s)", new_name.c_str());
}

// Rebuilds the map on every call, so the returned reference always shows the current name and
// type. Length, scale and precision are written as signed 32-bit decimals.
udb_properties::property_map& sql_field_mutator::get_properties()
{
    properties.clear();
    properties[L"new_name"] = new_name;
    properties[L"type"] = type.type;
    properties[L"default_value"] = type.default_value;
    properties[L"character_set"] = type.character_set;
    properties[L"length"] = std::to_wstring(static_cast<int32_t>(type.length));
    properties[L"scale"] = std::to_wstring(static_cast<int32_t>(type.scale));
    properties[L"precision"] = std::to_wstring(static_cast<int32_t>(type.precision));
    return properties;
}

std::wstring sql_field_mutator::column_type() const { return get_sql_native_type1(type); }

// A null column gives null. Otherwise the copy keeps every property of the column and takes the
// mapped native type only when the type changes.
std::shared_ptr<t_ftd> sql_field_mutator::create2(const t_ftd* column) const
{
    tk_logger::log(1, "udb_field_mutator::create2");
    if (column == nullptr)
        return nullptr;
    auto copy = std::make_shared<t_ftd>(*column);
    if (retypes())
        copy->native_type = column_type();
    return copy;
}

// Without a type change, only a non-empty default is taken over. With one, the column takes the
// mapped type, size, date mark and default value.
void sql_field_mutator::modify1(t_ftd& column) const
{
    if (renames()) {
        tk_logger::wlog(1, L"new_name=%s", new_name.c_str());
        column.name = new_name;
    }
    if (!retypes()) {
        if (!type.default_value.empty())
            column.default_value = ole_variant(type.default_value);
        return;
    }
    if (vartype != VT_NULL)
        column.vartype = vartype;
    column.native_type = column_type();
    tk_logger::wlog(1, L"\tf.native_type=%s", column.native_type.c_str());
    column.size = type.length;
    tk_logger::log(1, "\tf.size=%d", static_cast<int>(column.size));
    column.reserved = dw_reserved;
    column.default_value = ole_variant(type.default_value);
    // Precision and scale are set only when one of them is non-zero; both zero leaves the column's
    // own.
    if (type.precision != 0 || type.scale != 0) {
        tk_logger::log(1, "Setting new prec/scale: (%d,%d)", static_cast<int>(type.precision),
                       static_cast<int>(type.scale));
        column.precision = type.precision;
        column.scale = type.scale;
    }
}

// The steps run in order and the first that settles the value returns. They are: empty text to
// NULL, TIME, date-time range, number or date kept as shown text, exact fit of a number, long
// DECIMAL as text, and finally the type change.
void sql_field_mutator::modify2(udb_field& field) const
{
    if (renames())
        field.name = new_name;
    if (!retypes())
        return;
    field.size = type.length;
    // A mapping with no value type changes only the name and size; the value itself is not
    // touched.
    if (vartype == VT_NULL)
        return;
    // An empty cell holds no value of any type: it goes as NULL instead of
    // ending the copy of its table, as a failed conversion does.
    if (vartype != VT_BSTR && field.get_type() == VT_BSTR && field.get_text_length() == 0) {
        static_cast<ole_variant&>(field) = ole_variant();
        return;
    }
    // The parsed type is used by every later type-specific check; when the type text does not
    // parse, those checks are skipped.
    const std::optional<sql_type_text> parsed = sql_parse_type(column_type());
    if (parsed && parsed->name == L"TIME") {
        to_time(field, *parsed);
        return;
    }
    // The value named as the sheet shows it: 300, not its text form.
    std::string shown;
    // The sheet's shown text is used when it exists; otherwise the value's own text is used.
    const bool as_shown = sql_shown_text(field, shown);
    const std::wstring value = as_shown ? platform::from_utf8(shown) : field.to_wstring();
    // A date and time goes as its text: a day no calendar has would be
    // refused by the server, a fraction of a second cut without a word.
    if (parsed && (parsed->name == L"DATETIME" || parsed->name == L"TIMESTAMP")) {
        const ole_date date(value);
        if (value.empty())
            static_cast<ole_variant&>(field) = ole_variant();
        else if (!date.is_valid() || date.kind == ole_date::kind_time || !holds_date(*parsed, date))
            throw sql_conversion_failure(field.name, column_type(), value);
    }
    // A number or a date made text reads as the sheet shows it.
    if (vartype == VT_BSTR && as_shown) {
        static_cast<ole_variant&>(field) = ole_variant(value);
        return;
    }
    // A number the type holds only rounded (1.5 in an INT, 12.345 in a
    // DECIMAL(6,2)) fails as one outside the type does: the server would
    // round it without a word, into a table or from a dump.
    if (parsed && vartype != VT_DATE && !sql_holds_number(*parsed, value))
        throw sql_conversion_failure(field.name, column_type(), value);
    // A DECIMAL holds up to 65 digits, more than the cell's decimal number
    // (which cuts a value past 28 of them, or refuses it): such a number
    // goes as its own digits.
    if (parsed && parsed->name == L"DECIMAL" && significant_digits(value) > cell_decimal_digits) {
        // For example, a 30-digit integer bound for a DECIMAL(40,0) has 30 significant digits,
        // more than 28, so it is sent as text instead of going through the cell's decimal.
        static_cast<ole_variant&>(field) = ole_variant(value);
        return;
    }
    // A value the variant cannot convert is reported with the target type and the text it had.
    try {
        field.change_type(vartype);
    } catch (const ole_cast_exception&) {
        throw sql_conversion_failure(field.name, column_type(), value);
    }
    // A DATE or DATETIME reached by converting a number is checked again after the change.
    if (parsed && vartype == VT_DATE && !holds_date(*parsed, field.get_date()))
        throw sql_conversion_failure(field.name, column_type(), value);
}

// Rules for DATE, DATETIME and TIMESTAMP targets.
bool sql_field_mutator::holds_date(const sql_type_text& type, const ole_date& date)
{
    const bool fraction = date.st.wMilliseconds != 0 || date.microseconds != 0;
    // DATE takes a pure date, or a date and time at exactly midnight with no fraction; any other
    // time part is refused. The other types refuse a value that the type's check says would change
    // when written with six fraction digits.
    if (type.name == L"DATE")
        return date.kind == ole_date::kind_date ||
               (date.kind == ole_date::kind_date_time && date.st.wHour == 0 && date.st.wMinute == 0 &&
                date.st.wSecond == 0 && !fraction);
    return !sql_value_check(type).changes("'" + date.to_string(6) + "'");  // DATETIME, TIMESTAMP
}

// Empty and NULL values pass through unchanged. Any other value must become a time text that the
// TIME type stores exactly, or the conversion fails with its original text.
void sql_field_mutator::to_time(udb_field& field, const sql_type_text& type) const
{
    std::string shown;
    const VARTYPE own = field.get_type();
    if (own == VT_EMPTY || own == VT_NULL)
        return;
    std::string text;
    // Text is trimmed, dates and floats take their shown text, and any other type takes its plain
    // text.
    if (own == VT_BSTR) {
        text = tk_trim(field.to_string());
    } else if (own == VT_DATE || own == VT_R8 || own == VT_R4) {
        sql_shown_text(field, shown);
        text = shown;
    } else {
        text = field.to_string();
    }
    std::string time;
    if (own == VT_DATE || own == VT_BSTR) {
        // A duration as it is written, or a time of day ole_date reads
        // ("3:15 PM"): never a date's day.
        time = text;
        // Text that is not already a time value is read as a date, and only a pure time of day is
        // kept.
        if (!sql_is_time_value(time)) {
            const ole_date date(text);
            time = date.is_valid() && date.kind == ole_date::kind_time ? tk_to_utf8(date.to_wstring(6)) : "";
        }
    } else if (sql_is_number(text)) {
        // A number of days, as a workbook counts elapsed time.
        const double days = std::strtod(text.c_str(), nullptr);
        // For example, 0.5 days is 43200 seconds, a whole number, so it is formatted as a
        // duration. 0.1234567 days is 10666.65888 seconds, which is not whole, so it fails.
        const double seconds = days * 86400.0;
        time = std::fabs(seconds - std::round(seconds)) < 1e-6 ? platform::dao::format_duration(days) : "";
    }
    // A fraction beyond the type's digits would be cut away, in the text
    // as written too: read as a time of day, 12:00:00.1234567 is rounded
    // and -00:00:00.0000004 loses its sign.
    const sql_value_check check(type);
    // Both the converted time and the original text are checked. Text whose fraction would be cut
    // fails even when its converted form fits.
    if (time.empty() || !sql_is_time_value(time) || check.changes("'" + time + "'") ||
        check.changes("'" + text + "'"))
        throw sql_conversion_failure(field.name, column_type(), platform::from_utf8(text));
    static_cast<ole_variant&>(field) = ole_variant(platform::from_utf8(time));
}

// ---- table change

sql_table_mutator::sql_table_mutator(const std::wstring& new_name_) : new_name(new_name_)
{
    tk_logger::wlog(1, L"udb_table_mutator::ctor(%s)", new_name.c_str());
}

void sql_table_mutator::set_new_name(const std::wstring& name)
{
    tk_logger::wlog(1, L"udb_table_mutator::set_new_name(%s)", name.c_str());
    new_name = name;
}

// Does nothing for an unknown name. Entries in fields_by_new_name that point to the change are
// removed first, since the change is destroyed with its map entry.
void sql_table_mutator::remove_field(const std::wstring& old_name)
{
    const auto found = fields.find(old_name);
    if (found == fields.end())
        return;
    std::erase_if(fields_by_new_name, [&found](const auto& entry) { return entry.second == found->second.get(); });
    fields.erase(found);
}

// Looks up by the exact source name only.
udb_properties* sql_table_mutator::find_mutator(const std::wstring& name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : found->second.get();
}

// Searches by destination name: resolved columns first, by their new name when renamed and
// otherwise by the column name, then the new-name index.
udb_properties* sql_table_mutator::find_mutator2(const std::wstring& name)
{
    for (const auto& [column, change] : resolved)
        if ((change->renames() ? change->new_name : column) == name)
            return change;
    const auto found = fields_by_new_name.find(name);
    return found == fields_by_new_name.end() ? nullptr : found->second;
}

// The tie made by resolve comes first, so a loosely matched column finds its change. Otherwise
// only an exact source name matches.
const sql_field_mutator* sql_table_mutator::field_of(const std::wstring& name) const
{
    if (const auto tied = resolved.find(name); tied != resolved.end())
        return tied->second;
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : found->second.get();
}

namespace {

// Only spaces are stripped: "  ab " gives "ab", and a name of blanks only gives an empty view.
std::wstring_view without_end_blanks(std::wstring_view name)
{
    const size_t first = name.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return {};
    return name.substr(first, name.find_last_not_of(L' ') - first + 1);
}

} // namespace

// Compares the two names without case and without leading or trailing spaces.
bool loosely_same_name(std::wstring_view users, std::wstring_view source)
{
    return platform::equal_no_case(without_end_blanks(users), without_end_blanks(source));
}

// Rebuilds resolved and unmatched from scratch on each call. Each change is tied to at most one
// column, and each column to at most one change.
void sql_table_mutator::resolve(const udb_schema& schema)
{
    resolved.clear();
    unmatched.clear();
    std::set<const sql_field_mutator*> used;
    // Exact names first, so a loose match never takes a column's own change.
    for (const std::shared_ptr<t_ftd>& column : schema)
        if (const auto found = fields.find(column->name); found != fields.end()) {
            resolved.emplace(column->name, found->second.get());
            used.insert(found->second.get());
        }
    // In the loose pass, a column takes the first unused change whose name matches loosely, in the
    // map's iteration order.
    for (const std::shared_ptr<t_ftd>& column : schema) {
        if (resolved.count(column->name) != 0)
            continue;
        for (const auto& [source, change] : fields)
            if (used.count(change.get()) == 0 && loosely_same_name(source, column->name)) {
                resolved.emplace(column->name, change.get());
                used.insert(change.get());
                break;
            }
    }
    // A change for a new column is never reported as unmatched, since no source column is expected
    // for it.
    for (const auto& [source, change] : fields)
        if (used.count(change.get()) == 0 && change->status != udb_mutators::created)
            unmatched.push_back(source);
}

// Drops unmatched changes and renames the keys of loosely matched ones to the schema's exact
// column names. A change that did not rename its column now renames it to that exact name, and the
// new-name index is rebuilt from the result.
void sql_table_mutator::adopt(const udb_schema& schema)
{
    resolve(schema);
    for (const std::wstring& source : std::vector<std::wstring>(unmatched))
        remove_field(source);
    unmatched.clear();
    for (const auto& [column, change] : resolved) {
        if (change->source_name == column)
            continue;
        // Extracting the node and reinserting it under the new key moves the change without
        // copying it, so pointers held in resolved stay valid.
        auto node = fields.extract(change->source_name);
        if (node.empty() || fields.count(column) != 0)
            continue;  // (resolve ties a column by its exact name first)
        if (!change->renames())
            change->new_name = column;
        change->source_name = column;
        node.key() = column;
        fields.insert(std::move(node));
    }
    // If two changes share a new name, try_emplace keeps the first one in map order.
    fields_by_new_name.clear();
    for (const auto& [source, change] : fields)
        fields_by_new_name.try_emplace(change->new_name, change.get());
}

// Creates the change only on the first call for a source name. Later calls overwrite the type and
// new name on the same change. The status stays as it was, and type.length is rewritten for the
// caller.
sql_field_mutator* sql_table_mutator::update_field(const std::wstring& old_name, const std::wstring& new_name_,
                                                   sql_field_type& type)
{
    tk_logger::wlog(2, L"udb_table_mutator::update_field(old_name=%s,new_name=%s,native_type=%s,length=%d)",
                    old_name.c_str(), new_name_.c_str(), type.type.c_str(), static_cast<int>(type.length));
    // The map's operator[] inserts an empty slot for a new name; that slot is filled just below.
    std::unique_ptr<sql_field_mutator>& change = fields[old_name];
    if (change == nullptr) {
        tk_logger::wlog(1, L"create_field_mutator(%s)", new_name_.c_str());
        change = std::make_unique<sql_field_mutator>(new_name_, type, udb_mutators::changed);
        change->source_name = old_name;
    }
    fields_by_new_name.try_emplace(new_name_, change.get());
    uint32_t size = type.length;
    change->vartype = get_vartype_by_name(type.type, size);
    // A BIT's length is the number of its bits the user gave, not the byte
    // its name tells, and its values may need all 64 of them.
    if (sql_type_size(type.type) == sql_size_key::bits)
        change->vartype = VT_UI8;
    else
        type.length = size;
    // The date writers read the kind of a date column from its mark.
    change->dw_reserved = change->vartype != VT_DATE ? 0 : type.type == L"TIME" ? 3 : 2;
    change->new_name = new_name_;
    change->type = type;
    return change.get();
}

// Leaves the schema untouched when there are no field changes, and returns the table's new name,
// which may be empty.
std::wstring sql_table_mutator::modify1(udb_schema& schema)
{
    tk_logger::log(1, "udb_table_mutator::modify1()");
    if (!fields.empty()) {
        tk_logger::log(1, "create_modified_copy2");
        udb_schema copy;
        // Columns without a change are copied, and deleted ones are dropped. Changed ones are
        // copied by create2, with the mapped native type when their type changes.
        for (const std::shared_ptr<t_ftd>& column : schema) {
            const sql_field_mutator* change = field_of(column->name);
            if (change == nullptr)
                copy.push_back(std::make_shared<t_ftd>(*column));
            else if (change->status != udb_mutators::deleted)
                copy.push_back(change->create2(column.get()));
        }
        tk_logger::log(1, "create_modified_copy2 - END");
        // Looked up by the source names, before any column takes its new one.
        for (const std::shared_ptr<t_ftd>& column : copy) {
            const sql_field_mutator* change = field_of(column->name);
            if (change != nullptr && change->status == udb_mutators::changed)
                change->modify1(*column);
        }
        for (const auto& [name, change] : fields)
            if (change->status == udb_mutators::created)
                tk_logger::log(1, "udb_field_mutator::create1");
        // The whole schema is replaced by the rebuilt copy.
        schema = copy;
    }
    tk_logger::wlog(1, L"returning new_name=%s", new_name.c_str());
    return new_name;
}

// Deleted columns are removed from each index first. The remaining ones then take their new names,
// both steps looked up by source name.
void sql_table_mutator::modify3(udb_indexes& indexes) const
{
    tk_logger::log(1, "udb_table_mutator::modify3()");
    for (udb_index& index : indexes) {
        std::erase_if(index.fields, [this](const std::wstring& name) {
            const sql_field_mutator* change = field_of(name);
            return change != nullptr && change->status == udb_mutators::deleted;
        });
        for (std::wstring& name : index.fields) {
            const sql_field_mutator* change = field_of(name);
            if (change != nullptr && change->renames())
                name = change->new_name;
        }
    }
}

// The returned record is a member rebuilt on each call, so it stays valid only until the next
// call. If a conversion throws, it is left partly filled.
const udb_record& sql_table_mutator::modify2(const udb_record& record)
{
    tk_logger::log(1, "udb_table_mutator::modify2()");
    if (fields.empty()) {
        tk_logger::log(1, "field_mutators.size == 0, nothing to do");
        return record;
    }
    tk_logger::log(1, "create_modified_copy1");
    last_record.reset();
    for (const std::unique_ptr<udb_field>& field : record) {
        tk_logger::wlog(1, L"Field name='%s'", field->name.c_str());
        const sql_field_mutator* change = field_of(field->name);
        if (change == nullptr) {
            tk_logger::log(1, "Failed to find field");
            last_record.push_back(std::make_unique<udb_field>(*field));
        } else if (change->status == udb_mutators::deleted) {
            tk_logger::log(1, "status == udb_mutators::deleted, cotinue");
        } else {
            tk_logger::log(1, "udb_field_mutator::create1");
            auto changed = std::make_unique<sql_field>(*field);
            change->modify2(*changed);
            last_record.push_back(std::move(changed));
        }
    }
    tk_logger::log(1, "create_modified_copy1 - END");
    for (const auto& [name, change] : fields)
        if (change->status == udb_mutators::created)
            change->create2(nullptr);
    tk_logger::log(1, "udb_table_mutator::modify2 - END");
    return last_record;
}

// ---- database change

sql_db_mutator::~sql_db_mutator() { clear(); }

void sql_db_mutator::clear() { tables.clear(); }

// An existing change keeps its field changes and only takes the new name.
sql_table_mutator* sql_db_mutator::get_table_mutator2(const std::wstring& table, const std::wstring& new_name)
{
    tk_logger::wlog(1, L"get_table_mutator2(%s,%s)", table.c_str(), new_name.c_str());
    std::unique_ptr<sql_table_mutator>& change = tables[table];
    if (change != nullptr) {
        change->set_new_name(new_name);
        return change.get();
    }
    change = std::make_unique<sql_table_mutator>(new_name);
    return change.get();
}

sql_table_mutator* sql_db_mutator::get_table_mutator3(const std::wstring& table) const
{
    tk_logger::wlog(1, L"get_table_mutator3(%s)", table.c_str());
    const auto found = tables.find(table);
    return found == tables.end() ? nullptr : found->second.get();
}

// Rekeys each table change whose name matches a source table only loosely onto that source's exact
// name. It returns the names of changes that match no source.
std::vector<std::wstring> sql_db_mutator::adopt_tables(const std::vector<std::wstring>& sources)
{
    const auto is_source = [&sources](const std::wstring& name) {
        return std::find(sources.begin(), sources.end(), name) != sources.end();
    };
    // Exact names first, so a loose match never takes a table's own change.
    std::set<std::wstring> tied;
    for (const auto& [name, change] : tables)
        if (is_source(name))
            tied.insert(name);
    std::vector<std::pair<std::wstring, std::wstring>> moves;  // (the change's name, the table's)
    std::vector<std::wstring> unmatched;
    // Each source is tied at most once, so two loosely equal changes cannot claim the same table.
    for (const auto& [name, change] : tables) {
        if (is_source(name))
            continue;
        const auto source = std::find_if(sources.begin(), sources.end(), [&](const std::wstring& table) {
            return tied.count(table) == 0 && loosely_same_name(name, table);
        });
        if (source == sources.end()) {
            unmatched.push_back(name);
            continue;
        }
        tied.insert(*source);
        moves.emplace_back(name, *source);
    }
    // The moves are applied after the loop because rekeying the map while iterating over it would
    // invalidate the iteration.
    for (const auto& [name, table] : moves) {
        auto node = tables.extract(name);
        // A new name that only repeats the change's own spelling is none:
        // the table keeps the name the source gives it, as a column does.
        if (node.mapped()->new_name == name)
            node.mapped()->new_name = table;
        node.key() = table;
        tables.insert(std::move(node));
    }
    return unmatched;
}

// Linear search by destination name; a table without a new name is found by its own name.
udb_properties* sql_db_mutator::find_mutator2(const std::wstring& name)
{
    for (const auto& [source, change] : tables)
        if (destination_name(source) == name)
            return change.get();
    return nullptr;
}

// An empty new name means the table keeps its source name.
std::wstring sql_db_mutator::destination_name(const std::wstring& table) const
{
    const sql_table_mutator* change = get_table_mutator3(table);
    return change == nullptr || change->new_name.empty() ? table : change->new_name;
}

namespace {

// The first two of the tables whose destination names (destination(i)) are
// one table name where at least one of them is not the table's own name.
template <class F>
std::optional<table_name_clash> find_name_clash(const std::vector<std::wstring>& tables, F destination)
{
    std::vector<std::wstring> names;
    for (size_t i = 0; i < tables.size(); ++i)
        names.push_back(destination(i));
    // Only pairs where at least one table is renamed are checked. So "a" and "A" kept as they are
    // never clash, but "b" renamed to "a" clashes with a kept "a" when equal_table_names says the
    // names are equal.
    for (size_t i = 0; i < tables.size(); ++i)
        for (size_t j = i + 1; j < tables.size(); ++j)
            if ((names[i] != tables[i] || names[j] != tables[j]) && platform::equal_table_names(names[i], names[j]))
                return table_name_clash{tables[i], tables[j], names[i]};
    return std::nullopt;
}

} // namespace

std::optional<table_name_clash> sql_db_mutator::first_name_clash(const std::vector<std::wstring>& tables) const
{
    return find_name_clash(tables, [&](size_t i) { return destination_name(tables[i]); });
}

// Checks a proposed rename of one table before it is stored; an empty proposal means that table
// keeps its own name.
std::optional<table_name_clash> sql_db_mutator::first_name_clash(const std::vector<std::wstring>& tables,
                                                                 const std::wstring& table,
                                                                 const std::wstring& new_name) const
{
    return find_name_clash(tables, [&](size_t i) {
        if (tables[i] != table)
            return destination_name(tables[i]);
        return new_name.empty() ? table : new_name;
    });
}

// The types are checked before the indexes and schema are touched, so a bad mapping throws with
// both unchanged. Tables with no change come back under their own name.
std::wstring sql_db_mutator::modify1(const std::wstring& table, udb_schema& schema, udb_indexes& indexes)
{
    tk_logger::wlog(1, L"udb_db_mutator::modify1(%s)", table.c_str());
    sql_table_mutator* change = get_table_mutator3(table);
    if (change == nullptr)
        return table;
    // A table that arrived with no columns is not refused; only one whose columns were all deleted
    // is.
    const bool had_columns = !schema.empty();
    change->resolve(schema);
    check_types(table, *change);
    change->modify3(indexes);
    const std::wstring new_name = change->modify1(schema);
    if (had_columns && schema.empty())
        throw tk_exception(L"Every field of the table '" + table +
                               L"' is deleted by the type mapping: the server creates no table without columns.",
                           0);
    // An empty name must never reach CREATE TABLE.
    return new_name.empty() ? table : new_name;
}

// The character set is taken from the type, else from the engine when one exists, else left empty.
// An empty result means the type is accepted.
std::wstring sql_field_type_failure(const sql_field_type& type, int64_t length, int64_t precision, int64_t scale)
{
    const sql_engine* engine = sql_engine::try_instance();
    const std::wstring char_set = !type.character_set.empty() ? type.character_set
                                  : engine != nullptr          ? engine->get_char_set()
                                                               : std::wstring();
    return sql_user_type_failure(type.type, length, precision, scale, type.default_value, char_set);
}

// Only changed columns with a type given are checked. The first failure throws, with its first
// letter in upper case.
void sql_db_mutator::check_types(const std::wstring& table, const sql_table_mutator& change) const
{
    for (const auto& [column, field] : change.get_fields()) {
        const sql_field_type& type = field->type;
        if (field->status != udb_mutators::changed || type.type.empty())
            continue;
        const std::wstring failure = sql_field_type_failure(type, type.length, type.precision, type.scale);
        if (!failure.empty()) {
            std::wstring text = sql_column_type_failure(table, column, field->column_type(), failure);
            text[0] = static_cast<wchar_t>(std::towupper(text[0]));
            throw tk_exception(text, 0);
        }
    }
}

bool sql_db_mutator::has_field_changes(const std::wstring& table) const
{
    const sql_table_mutator* change = get_table_mutator3(table);
    return change != nullptr && change->has_field_changes();
}

// Tables without field changes pass their records through unchanged.
const udb_record& sql_db_mutator::modify2(const std::wstring& table, const udb_record& record)
{
    if (!has_field_changes(table)) {
        tk_logger::wlog(2, L"Not found: '%s'", table.c_str());
        return record;
    }
    return get_table_mutator3(table)->modify2(record);
}

// One flag per column, in column order, found by destination name; all flags are false when the
// table has no change.
std::vector<bool> sql_db_mutator::user_typed(const std::wstring& table, const udb_schema& columns) const
{
    std::vector<bool> typed(columns.size(), false);
    sql_table_mutator* change = get_table_mutator3(table);
    for (size_t i = 0; change != nullptr && i < columns.size(); ++i) {
        const auto* field = static_cast<const sql_field_mutator*>(change->find_mutator2(columns[i]->name));
        typed[i] = field != nullptr && field->status == udb_mutators::changed && field->retypes();
    }
    return typed;
}

void sql_db_mutator::describe_field(t_ftd& column, sql_field_type& type) const
{
    const sql_engine* engine = sql_engine::try_instance();
    type.type = get_sql_native_type2(&column, true, engine != nullptr ? engine->get_char_set() : std::wstring());
    type.length = column.size;
    type.default_value = make_mysql_def_val(&column);
    if (column.vartype == VT_DECIMAL) {
        // The decimal's reserved value packs scale in its low byte and precision in the next:
        // 0x0A02 gives scale 2 and precision 10.
        type.scale = column.reserved & 0xFF;
        type.precision = (column.reserved >> 8) & 0xFF;
    }
    column.native_type = get_sql_native_type1(type);
}

// Always an empty set, held static so the returned reference stays valid.
const std::set<std::wstring>& sql_db_mutator::get_excluded_types()
{
    static const std::set<std::wstring> none;
    return none;
}
