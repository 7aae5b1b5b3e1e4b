// Foreign keys in a dump: for each relationship an index on the child's key
// columns unless the child was created with one, then the constraint, all
// with foreign-key checks off, under LOCK TABLES when the dump locks tables.
#include "SQL/sql_dump.hpp"

#include "SQL/sql_engi.hpp"
#include "SQL/sql_fkb.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_rprt.hpp"
#include "UDB/udb_vali.hpp"
#include "platform/text/pl_case.hpp"

namespace {

// Why a relationship cannot be written so that the dump loads; empty when
// it can.
std::wstring unwritable(const udb_relationship& relationship)
{
    // Child columns pair with the parent's key columns by position, so the counts must match; 2
    // columns against a 3-column key, for example, is refused with this message.
    if (relationship.fk_flds.size() != relationship.pk_flds.size())
        return L"Foreign key '" + relationship.name + L"' has " + std::to_wstring(relationship.fk_flds.size()) +
               L" columns but its key has " + std::to_wstring(relationship.pk_flds.size()) + L".";
    // The rule text in properties must be one that sql_fk_is_rule accepts as a referential action.
    if (!sql_fk_is_rule(relationship.properties))
        return L"Foreign key rule '" + relationship.properties + L"' is not a referential action.";
    return {};
}

} // namespace

void dmp_database::create_relationships(const udb_relationships& relationships)
{
    tk_logger::log(2, "dmp_database::create_relationships(rels.size=%d)", static_cast<int>(relationships.size()));
    sql_engine& engine = sql_engine::instance();
    // When b_new_ver is off, nothing is written at all, not even the SET lines.
    if (!options.b_new_ver) {
        tk_logger::log(3, "This version of MySQL (%08X) doesn't support Foreign Keys", engine.get_version());
        return;
    }
    // A lock still held from writing table data is released before the key statements take locks
    // of their own.
    unlock_tables("dmp_database::create_relationships - right before unlock tables");
    write_line("");
    write_line("SET FOREIGN_KEY_CHECKS = 0;");
    // A single validator, seeded with an empty index list, serves the whole loop, so every
    // constraint name is made against it.
    const std::unique_ptr<udb_validator> validator = engine.create_in_validator(udb_indexes());
    for (const udb_relationship& relationship : relationships) {
        // Table names are written as the dump maps them, not as the source gives them.
        const std::wstring child = names_map.get_tn_mapped_name(relationship.child_table, false);
        const std::wstring parent = names_map.get_tn_mapped_name(relationship.parent_table, false);
        tk_logger::wlog(2, L"Processing FK '%s', properties=%s", relationship.name.c_str(),
                        relationship.properties.c_str());
        const std::wstring reason = unwritable(relationship);
        // A relationship that cannot be written is reported through the current reporter and
        // skipped; the loop goes on with the next one.
        if (!reason.empty()) {
            tk_logger::wlog(3, L"Skip FK: %s", reason.c_str());
            tk_reporter& reporter = tk_reporter::current();
            reporter.set_context(L"Foreign key '" + relationship.name + L"'");
            reporter.handle(tk_exception(reason, 0), false);
            continue;
        }

        const auto recorded = table_indexes.find(child);
        // An index that the child table already has on these columns, as recorded in
        // table_indexes, makes an extra index needless.
        if (recorded != table_indexes.end() && recorded->second.has_index_on_fields(relationship.fk_flds, false)) {
            tk_logger::wlog(2, L"Child index for table '%s' exists", child.c_str());
        } else {
            if (options.b_lock_write) {
                // The index statement touches only the child, so only the child is locked for it.
                note_lock({child});
                write_wline(sql_fk_lock_statement(child, child, false) + L";");
            }
            write_wline(sql_fk_index_statement(names_map, child, relationship.fk_flds) + L";");
        }
        if (options.b_lock_write) {
            // A relationship of a table to itself, with names compared without case, needs only
            // one lock entry.
            if (platform::equal_no_case(child, parent))
                note_lock({child});
            else
                note_lock({child, parent});
            write_wline(sql_fk_lock_statement(child, parent, false) + L";");
        }

        const std::wstring constraint = sql_fk_constraint_name(*validator, relationship.name);
        write_wline(sql_fk_constraint_statement(names_map, relationship, child, parent, constraint) + L";");
    }
    // Key checks come back on only after all the relationships have been written.
    write_line("SET FOREIGN_KEY_CHECKS = 1;");
}
