// Views on the live server: the views the database already has, read when
// it is opened, and views made from the source's SELECT queries, their text
// rewritten into MySQL's dialect.
#include "SQL/sql_db.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_view.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_rprt.hpp"
#include "TK/tk_utils.hpp"
#include "UDB/udb_vali.hpp"

// Reads the current database's views from information_schema and keeps each one with its
// definition rewritten by refine_view_out. A null recordset leaves the list as it was.
void sql_database::init_views()
{
    tk_logger::log(2, "sql_database::init_views");
    // The definitions are long texts, which the server describes as BLOBs.
    const sql_blob_as_text definitions_as_text;
    const std::unique_ptr<udb_recordset> rows = query(
        tk_to_unicode("SELECT table_name, view_definition FROM information_schema.views WHERE " +
                      names("table_schema", name)));
    for (; rows && !rows->is_eof(); rows->next()) {
        const udb_record& row = *rows->get_item();
        const std::wstring view_name = row.at(0)->to_wstring();
        tk_logger::wlog(2, L"Got query name: '%s'", view_name.c_str());
        const std::wstring definition = row.at(1)->to_wstring();
        tk_logger::wlog(2, L"Got query SQL: '%s'", definition.c_str());
        views.emplace_back(view_name, refine_view_out(definition));
    }
}

std::wstring sql_database::refine_view_out(const std::wstring& sql) const
{
    tk_logger::wlog(2, L"sql_database::refine_view_out(%s)", sql.c_str());
    return sql_view_converter::refine_view_out(name, sql);
}

// Outgoing text is rewritten against this database's name. Incoming text is rewritten against
// names_map, the same map that create_view hands to make_view_name.
std::wstring sql_database::refine_view_in(const std::wstring& sql) const
{
    tk_logger::wlog(2, L"sql_database::refine_view_in(%s)", sql.c_str());
    return sql_view_converter::refine_view_in(names_map, sql);
}

// Every source view name seeds the validator first, so each name it makes stays apart from them.
// When one view fails, the failure is logged and reported under that view's name, and the
// remaining views are still made.
void sql_database::create_views(const udb_views& source_views)
{
    tk_logger::log(2, "sql_database::create_views");
    std::vector<std::wstring> names;
    for (const auto& view : source_views)
        names.push_back(view.first);
    const std::unique_ptr<udb_validator> validator = sql_engine::instance().create_tn_validator(names, {});
    for (const auto& [view_name, sql] : source_views) {
        try {
            create_view(*validator, view_name, sql);
        } catch (const tk_exception& e) {
            tk_logger::log(2, "Error while creating view:\n%s\n", e.what());
            tk_reporter& handler = tk_reporter::current();
            handler.set_context(L"View '" + view_name + L"'");
            handler.handle(e, false);
        }
    }
}

void sql_database::create_view(udb_validator& validator, const std::wstring& source_name, const std::wstring& sql)
{
    tk_logger::wlog(2, L"Processing '%s'", source_name.c_str());
    tk_logger::wlog(2, L"\t'%s'", sql.c_str());
    // Only SELECT queries become views. Any other query is skipped with just a log line, so the
    // user hears nothing of it.
    if (!sql_view_converter::is_select(sql)) {
        tk_logger::log(2, "Skip non-select query");
        return;
    }
    // The server name is made first through the validator and names_map. CREATE is then sent with
    // the text rewritten into MySQL's dialect, and any tk_exception goes up to create_views.
    const std::wstring view_name =
        sql_view_converter::make_view_name(validator, names_map, source_name, L"Store generated view name '%s'");
    query(sql_view_converter::create_statement(view_name, refine_view_in(sql)));
}
