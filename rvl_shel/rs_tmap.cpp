#include "rvl_shel/rs_tmap.hpp"

#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_sh.hpp"
#include "common/map_list.hpp"
#include "TK/tk_log.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_shel/rs_file.hpp"

#include <QApplication>

#include <optional>

namespace {

// The columns of a source table; none when it cannot be read now (the run
// and the editor say why).
std::optional<udb_schema> source_columns(ravelin_converter& c, const std::wstring& table)
{
    try {
        return c.get_schema(table);
    } catch (const tk_exception&) {
        return std::nullopt;
    }
}

std::wstring change_text(const std::wstring& column, const sql_field_mutator& change)
{
    if (change.status == udb_mutators::deleted)
        return column + L" (left out)";
    if (change.renames())
        return column + L" (renamed " + change.new_name + L")";
    return column + L" (type changed)";
}

// The column changes of one table that match no column, by the run's own
// rule (sql_table_mutator::resolve), dropped; their words. The others are
// held under the columns' names as the source has them now.
std::wstring drop_unmatched(ravelin_converter& c, const std::wstring& table)
{
    sql_table_mutator* change = c.get_table_mutator3(table);
    const std::optional<udb_schema> columns = source_columns(c, table);
    if (change == nullptr || !columns)
        return {};
    change->resolve(*columns);
    std::wstring words;
    for (const std::wstring& column : change->get_unmatched()) {
        tk_logger::wlog(2, L"Column change of %s.%s dropped: no such column", table.c_str(), column.c_str());
        words += (words.empty() ? L"" : L", ") + change_text(column, *change->get_fields().at(column));
    }
    change->adopt(*columns);
    return words.empty() ? words : table + L": " + words;
}

} // namespace

void open_types_editor(QWidget* owner, const std::wstring& table,
                       std::vector<std::pair<std::wstring, std::wstring>> taken)
{
    QWidget* active = QApplication::activeWindow();
    types_map_dlg<ravelin_converter, 1022> dialog(
        active != nullptr ? active : owner, table,
        [](bool error, const std::wstring& text) { error ? wizard_shell::error(text) : wizard_shell::message(text); },
        [](uint32_t topic) { wizard_shell::display_help(topic); });
    dialog.taken_names = std::move(taken);
    ui().exec(dialog);
}

void drop_unmatched_changes()
{
    ravelin_converter& c = ravelin_converter::instance();
    // A pipe's bytes are the run's, read once.
    if (!is_plain_file(c.get_src()))
        return;
    // A CSV file's changes are those of its table's name.
    std::vector<std::wstring> tables;
    for (const auto& [table, change] : c.get_tables())
        if (change->has_field_changes() && (c.from_xls || table == c.tab_name))
            tables.push_back(table);
    std::wstring dropped;
    for (const std::wstring& table : tables)
        if (const std::wstring words = drop_unmatched(c, table); !words.empty())
            dropped += L"\n" + words;
    if (!dropped.empty())
        wizard_shell::message(L"These changes made in \"Edit Table\" name columns the source no longer has "
                              L"(\"Extract field names from the first row\" or the file changed), and were "
                              L"dropped:" + dropped + L"\nOpen \"Edit Table\" to make them again.");
}
