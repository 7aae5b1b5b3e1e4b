/*
 * Builds the SQL text that adds or drops a foreign key, and checks a rule text before it goes into
 * that SQL. The index and constraint statements both name their columns through sql_fk_columns,
 * which maps each field to its table's column and quotes it. sql_fk_constraint_name changes the
 * validator it is given, so each call affects the names that later calls get. sql_fk_is_rule
 * splits the rule on whitespace and accepts only ON DELETE or ON UPDATE followed by one action,
 * repeated any number of times.
 */
#include "SQL/sql_fkb.hpp"

#include "SQL/sql_engi.hpp"
#include "TK/tk_log.hpp"
#include "UDB/udb_nmap.hpp"
#include "UDB/udb_rel.hpp"
#include "UDB/udb_vali.hpp"
#include "platform/text/pl_case.hpp"

#include <sstream>

std::wstring sql_fk_columns(const udb_names_map& names, const std::wstring& table,
                            const std::vector<std::wstring>& fields)
{
    std::wstring columns;
    for (const std::wstring& field : fields) {
        // The separator goes only between names, so fields {a, b} give "a, b" (each quoted), and
        // no fields give an empty string.
        if (!columns.empty())
            columns += L", ";
        columns += sql_engine::get_safe_name(names.get_fn_mapped_name(table, field, true));
    }
    return columns;
}

std::wstring sql_fk_index_statement(const udb_names_map& names, const std::wstring& table,
                                    const std::vector<std::wstring>& fields)
{
    return L"ALTER TABLE " + sql_engine::get_safe_name(table) + L" ADD INDEX (" +
           sql_fk_columns(names, table, fields) + L")";
}

std::wstring sql_fk_lock_statement(const std::wstring& first, const std::wstring& second, bool exact_names)
{
    std::wstring statement = L"LOCK TABLES " + sql_engine::get_safe_name(first) + L" WRITE";
    // Case matters only when exact_names is set: with "People" and "people", true locks two
    // tables, while false locks one.
    if (exact_names ? first != second : !platform::equal_table_names(first, second))
        statement += L", " + sql_engine::get_safe_name(second) + L" WRITE";
    return statement;
}

std::wstring sql_fk_constraint_name(udb_validator& validator, const std::wstring& name)
{
    std::wstring constraint = name;
    // A name the validator refuses is replaced by the validator's safe form, which is then
    // registered as existing so later generated names avoid it.
    if (!validator.is_acceptable(constraint)) {
        constraint = validator.get_safe_name(constraint);
        tk_logger::wlog(2, L"Store generated index name '%s'", constraint.c_str());
        tk_logger::wlog(1, L"udb_validator::add_existing_name(%s)", constraint.c_str());
        validator.add_existing_name(constraint);
    }
    // Both accepted and generated names are restricted, so the validator treats them as taken from
    // here on.
    validator.restricted_names.push_back(constraint);
    return constraint;
}

std::wstring sql_fk_constraint_statement(const udb_names_map& names, const udb_relationship& relationship,
                                         const std::wstring& child, const std::wstring& parent,
                                         const std::wstring& constraint)
{
    std::wstring statement = L"ALTER TABLE " + sql_engine::get_safe_name(child) + L" ADD CONSTRAINT " +
                             sql_engine::get_safe_name(constraint) + L" FOREIGN KEY(" +
                             sql_fk_columns(names, child, relationship.fk_flds) + L") REFERENCES " +
                             sql_engine::get_safe_name(parent) + L"(" +
                             sql_fk_columns(names, parent, relationship.pk_flds) + L")";
    // The rule text is appended as it stands; create_relationship checks it with sql_fk_is_rule
    // before this is called.
    if (!relationship.properties.empty())
        statement += L" " + relationship.properties;
    return statement;
}

std::wstring sql_fk_drop_statement(const std::wstring& table, const std::wstring& constraint)
{
    return L"ALTER TABLE " + sql_engine::get_safe_name(table) + L" DROP FOREIGN KEY " +
           sql_engine::get_safe_name(constraint);
}

namespace {

bool word_is(const std::wstring& word, const wchar_t* expected)
{
    return platform::equal_no_case(word, expected);
}

// One action after ON DELETE or ON UPDATE; advances past it.
bool read_action(const std::vector<std::wstring>& words, size_t& i)
{
    if (i >= words.size())
        return false;
    if (word_is(words[i], L"RESTRICT") || word_is(words[i], L"CASCADE")) {
        ++i;
        return true;
    }
    // The check on i + 1 comes first, so a lone trailing SET or NO is refused and nothing past the
    // end is read.
    if (i + 1 < words.size() && ((word_is(words[i], L"SET") && (word_is(words[i + 1], L"NULL") ||
                                                                  word_is(words[i + 1], L"DEFAULT"))) ||
                                 (word_is(words[i], L"NO") && word_is(words[i + 1], L"ACTION")))) {
        i += 2;
        return true;
    }
    return false;
}

} // namespace

bool sql_fk_is_rule(const std::wstring& rule)
{
    std::wistringstream stream(rule);
    std::vector<std::wstring> words;
    // An empty or all-space rule gives no words, so the loop is skipped and the rule is accepted.
    for (std::wstring word; stream >> word;)
        words.push_back(word);
    size_t i = 0;
    while (i < words.size()) {
        // Worked example: for "ON DELETE CASCADE ON UPDATE SET NULL", i goes 0→2→3, then 3→5→7,
        // which equals the word count, so the rule is accepted. "ON DELETE" alone fails in
        // read_action.
        if (i + 1 >= words.size() || !word_is(words[i], L"ON") ||
            !(word_is(words[i + 1], L"DELETE") || word_is(words[i + 1], L"UPDATE")))
            return false;
        i += 2;
        if (!read_action(words, i))
            return false;
    }
    return true;
}
