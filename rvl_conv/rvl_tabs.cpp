// The tables a run will write, known before it starts: the pages ask about
// an existing table by the name the run writes, and the finish page names
// what was made.
#include "rvl_conv/rvl_conv.hpp"

#include "TK/tk_log.hpp"
#include "UDB/udb_vali.hpp"

#include <set>

std::map<std::wstring, std::wstring> ravelin_converter::workbook_tables() const
{
    // Every worksheet the workbook lists, and those a profile names without
    // a listing, in the run's order.
    std::set<std::wstring> sheets(listed_tables.begin(), listed_tables.end());
    for (const auto& entry : worksheets)
        sheets.insert(entry.first);
    const std::vector<std::wstring> sheet_tables(sheets.begin(), sheets.end());
    // A name the server cannot take, or one an earlier worksheet's table
    // took, is made safe and unique; the worksheets' own names are taken, so
    // a name made safe never takes the name of a worksheet that comes later.
    const std::unique_ptr<udb_validator> validator = engine.create_tn_validator(sel_tables, sheet_tables);
    std::map<std::wstring, std::wstring> tables;
    for (const std::wstring& sheet : sheet_tables) {
        std::wstring name = destination_name(sheet);
        if (!validator->is_acceptable(name)) {
            name = validator->get_safe_name(name);
            tk_logger::wlog(2, L"Store generated table name '%s'", name.c_str());
            validator->add_existing_name(name);
        }
        validator->restricted_names.push_back(name);
        tables.emplace(sheet, name);
    }
    return tables;
}

udb_properties* ravelin_converter::find_mutator2(const std::wstring& name)
{
    if (from_xls) {
        for (const auto& [sheet, table] : run_tables)
            if (table == name && get_table_mutator3(sheet) != nullptr)
                return get_table_mutator3(sheet);
    } else if (get_table_mutator3(tab_name) != nullptr && csv_dest_table() == name) {
        return get_table_mutator3(tab_name);
    }
    return sql_db_mutator::find_mutator2(name);
}

std::vector<std::pair<std::wstring, std::wstring>> ravelin_converter::sheet_dest_tables() const
{
    const std::map<std::wstring, std::wstring> names = workbook_tables();
    std::vector<std::pair<std::wstring, std::wstring>> tables;
    for (const auto& entry : worksheets)
        tables.emplace_back(entry.first, names.at(entry.first));
    return tables;
}
