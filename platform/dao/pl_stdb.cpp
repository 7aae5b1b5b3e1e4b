// The store's databases as DAO-like objects: the database, its table and
// query definitions, detached definitions (tables, fields, indexes,
// relations) that are checked when appended, and the registry of the
// databases made in this process.
#include "platform/dao/pl_store.hpp"

#include "platform/dao/pl_daosq.hpp"
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

namespace platform::dao {

// temporary_query compares a query's SQL with this text exactly: only this wording reaches
// MSysRelationships without dao_parse_select, and any other spelling of it is parsed like every
// other select.
const wchar_t dao_relations_statement[] = L"SELECT szRelationship, szColumn, szObject, szReferencedObject, "
                                          L"szReferencedColumn, grbit FROM MSysRelationships ORDER BY szRelationship";

namespace {

// A process-wide switch set by dao_set_relations_readable. table_query::OpenRecordset reads it for
// every table marked dbSystemObject, not for one table by name, and being atomic it needs no lock.
std::atomic<bool> relations_readable{true};

// The text of a VARIANT name argument; false when it is none.
bool name_of(const VARIANT& v, std::wstring& out)
{
    // An omitted argument counts as an empty name, which CreateQueryDef reads as a request for a
    // temporary query.
    if (v.vt == VT_EMPTY) {
        out.clear();
        return true;
    }
    // Any other type, a number included, is refused rather than converted to text.
    if (v.vt != VT_BSTR)
        return false;
    out = std::wstring(bstr_view(v.bstrVal));
    return true;
}

// What the objects over one database share: reaching it, closed or not.
template <class Itf> class store_object : public dao_object<Itf> {
public:
    store_object(dao_session_ptr session, store_database_ptr db, const IID* iid = nullptr)
        : dao_object<Itf>(std::move(session), iid), db(std::move(db)) {}

protected:
    // The same store_database the registry and every other object over this database hold, so all
    // of them see one set of tables and queries.
    store_database_ptr db;
};

// --- fields ----------------------------------------------------------------

// A field made by CreateField: a column of a table, a field of an index, or
// a column pair of a relation, until it is appended.
class field_def : public dao_object<_DAOField> {
public:
    field_def(dao_session_ptr session, store_column column)
        : dao_object(std::move(session), &IID_DAOField), column(std::move(column))
    {
        // Text and memo columns are marked variable and every other type fixed, replacing whatever
        // attributes the column came with; put_Attributes may change this afterwards.
        this->column.attributes = this->column.type == dbText || this->column.type == dbMemo ? dbVariableField : dbFixedField;
    }

    HRESULT get_Name(BSTR* out) override { return put_text(column.name, out); }
    HRESULT get_Type(int16_t* out) override { return put(column.type, out); }
    HRESULT get_Size(int32_t* out) override { return put(column.size, out); }
    // A definition is no row, so reading its value fails rather than giving an empty one.
    HRESULT get_Value(VARIANT*) override { return fail(err_invalid_operation, L"A field definition holds no value."); }
    HRESULT get_Attributes(int32_t* out) override { return put(column.attributes, out); }
    HRESULT put_Attributes(int32_t value) override { return set(column.attributes, value); }
    HRESULT get_Required(VARIANT_BOOL* out) override { return put(flag(column.required), out); }
    HRESULT put_Required(VARIANT_BOOL value) override { return set(column.required, value != VARIANT_FALSE); }
    HRESULT get_DefaultValue(VARIANT* out) override;
    HRESULT put_DefaultValue(VARIANT value) override;
    HRESULT get_AllowZeroLength(VARIANT_BOOL* out) override { return put(flag(column.allow_zero_length), out); }
    HRESULT put_AllowZeroLength(VARIANT_BOOL value) override { return set(column.allow_zero_length, value != VARIANT_FALSE); }
    // foreign_name matters only to relation_fields::Append, which keeps it beside the column name
    // as the other side of the pair.
    HRESULT get_ForeignName(BSTR* out) override { return put_text(foreign_name, out); }
    HRESULT put_ForeignName(BSTR value) override { return set(foreign_name, std::wstring(bstr_view(value))); }
    HRESULT get_Properties(DAOProperties**) override { return not_supported(); }

    store_column column;
    std::wstring foreign_name;

private:
    static VARIANT_BOOL flag(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }
    template <class T, class V> HRESULT set(T& member, V value)
    {
        member = std::move(value);
        return S_OK;
    }
};

HRESULT field_def::get_DefaultValue(VARIANT* out)
{
    // Always hands out a BSTR, an empty one when no default was set, because put_DefaultValue
    // keeps every default as text.
    if (out == nullptr)
        return bad_argument();
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(column.default_value.data(), static_cast<uint32_t>(column.default_value.size()));
    return S_OK;
}

// Kept as text, as written.
HRESULT field_def::put_DefaultValue(VARIANT value)
{
    // held_variant starts empty; when the value given is empty or null no conversion runs, and the
    // stored default becomes empty text.
    held_variant text;
    // With flags 0 the usual conversion rules apply, so a VT_I4 of 5 is kept as "5"; a value that
    // will not convert fails with err_conversion and the old default stays.
    if (value.vt != VT_EMPTY && value.vt != VT_NULL && FAILED(VariantChangeType(&text.v, &value, 0, VT_BSTR)))
        return fail(err_conversion, L"The default value cannot be written as text.");
    column.default_value = text.v.vt == VT_BSTR ? std::wstring(bstr_view(text.v.bstrVal)) : std::wstring();
    return S_OK;
}

// Accepts 1 through 12 and 15. create_field refuses every other value with err_bad_field_type
// before field_size sees it.
bool known_type(int32_t type) { return (type >= 1 && type <= 12) || type == 15; }

// The size a field of that type has: a fixed type's own, a text's as asked
// (255 when none), none for a memo or long binary.
int32_t field_size(int16_t type, int32_t asked)
{
    // A size asked for a fixed type is ignored: type 4 asked 100 gives 4, dbText asked 0 gives
    // 255, and dbText asked 50 gives 50. Type 9 keeps the size asked, 0 included; every other type
    // gets 0.
    switch (type) {
    case 1: case 2: return 1;
    case 3: return 2;
    case 4: case 6: return 4;
    case 5: case 7: case 8: return 8;
    case 15: return 16;
    case dbText: return asked == 0 ? 255 : asked;
    case 9: return asked;
    default: return 0;
    }
}

// The objects that make fields: CreateField's arguments are a name, and for
// a column its type and size.
template <class Itf> class field_maker : public dao_object<Itf> {
public:
    using dao_object<Itf>::dao_object;

protected:
    HRESULT create_field(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) const
    {
        store_column column;
        int32_t kind = 0, bytes = 0;
        // dbText and 0 are what an omitted type and an omitted size become, so CreateField given
        // only a name makes a text field of 255. A name that is not text, or a type or size that
        // is no integer, is a bad argument.
        if (out == nullptr || !name_of(name, column.name) || !dao_integer(type, dbText, kind) ||
            !dao_integer(size, 0, bytes))
            return this->bad_argument();
        if (!known_type(kind))
            return this->fail(err_bad_field_type, L"The field type is not one the database knows.");
        column.type = static_cast<int16_t>(kind);
        column.size = field_size(column.type, bytes);
        // No table, index or relation refers to the new field; a later Append reads its column, or
        // only its name and foreign name.
        return dao_make<field_def>(this->session, std::move(column)).hand_out(out);
    }
};

// Fields of a table: its columns; fields appended while the table is only a
// definition become its columns.
class table_fields : public dao_object<DAOFields> {
public:
    table_fields(dao_session_ptr session, store_table_ptr table) : dao_object(std::move(session)), table(std::move(table)) {}
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(table->columns.size()), out); }
    HRESULT get_Item(VARIANT key, _DAOField** out) override
    {
        // A new fields collection over the table is made for each lookup and asked in turn, so
        // lookups follow dao_make_fields' rules; guarded turns a failure inside into the returned
        // HRESULT.
        return guarded([&] { return dao_make_fields(session, table, nullptr)->get_Item(key, out); });
    }
    HRESULT Append(IUnknown* object) override;

private:
    store_table_ptr table;
};

HRESULT table_fields::Append(IUnknown* object)
{
    // Only a field_def made by create_field passes; any other object, even one that implements
    // _DAOField, fails the cast and is a bad argument.
    const auto* field = dynamic_cast<field_def*>(object);
    if (field == nullptr)
        return bad_argument();
    // A non-null owner is what tabledefs::Append also reads as a table already in a database, so
    // only a definition not yet appended takes columns.
    if (table->owner != nullptr)
        return fail(err_invalid_operation, L"Columns are added to a table only before it is appended.");
    return guarded([&] {
        // The table's add_column decides whether the column fits; if it throws, guarded turns that
        // into the failure Append returns.
        table->add_column(field->column);
        return S_OK;
    });
}

// --- indexes -----------------------------------------------------------------

using index_ptr = std::shared_ptr<store_index>;

// The fields of one index, kept as bare column names. appendable is true only for an index made by
// CreateIndex and false for one read back from a table.
class index_fields : public dao_object<DAOIndexFields> {
public:
    index_fields(dao_session_ptr session, index_ptr index, bool appendable)
        : dao_object(std::move(session), &IID_DAOIndexFields), index(std::move(index)), appendable(appendable) {}
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(index->fields.size()), out); }
    HRESULT get_Item(VARIANT key, VARIANT* out) override;
    HRESULT Append(IUnknown* object) override
    {
        const auto* field = dynamic_cast<field_def*>(object);
        if (field == nullptr)
            return bad_argument();
        if (!appendable)
            return fail(err_invalid_operation, L"The fields of an appended index cannot change.");
        // Only the name is kept: a field's type and size play no part in an index, and the name is
        // not checked against any table here.
        index->fields.push_back(field->column.name);
        return S_OK;
    }

private:
    index_ptr index;
    bool appendable;
};

HRESULT index_fields::get_Item(VARIANT key, VARIANT* out)
{
    size_t at = 0;
    if (out == nullptr)
        return bad_argument();
    if (!dao_find_item(key, index->fields.size(), index->fields, at))
        return not_found();
    // Each lookup makes a new field_def that holds only the name, with the default type and size,
    // and hands it out as VT_DISPATCH in the VARIANT with its reference passed to the caller.
    store_column column;
    column.name = index->fields[at];
    _DAOField* field = nullptr;
    dao_make<field_def>(session, std::move(column)).hand_out(&field);
    VariantInit(out);
    out->vt = VT_DISPATCH;
    out->punkVal = field;
    return S_OK;
}

// Works on a store_index shared through index_ptr. While appendable, the fields collection and the
// Primary and Unique setters all change that one store_index, which table_indexes::Append later
// passes to the table.
class index_object : public field_maker<_DAOIndex> {
public:
    index_object(dao_session_ptr session, index_ptr index, bool appendable)
        : field_maker(std::move(session)), index(std::move(index)), appendable(appendable) {}
    HRESULT get_Name(BSTR* out) override { return put_text(index->name, out); }
    HRESULT get_Primary(VARIANT_BOOL* out) override { return put(index->primary ? VARIANT_TRUE : VARIANT_FALSE, out); }
    HRESULT put_Primary(VARIANT_BOOL value) override { return set(index->primary, value); }
    HRESULT get_Unique(VARIANT_BOOL* out) override { return put(index->unique ? VARIANT_TRUE : VARIANT_FALSE, out); }
    HRESULT put_Unique(VARIANT_BOOL value) override { return set(index->unique, value); }
    HRESULT get_Foreign(VARIANT_BOOL* out) override { return put(index->foreign ? VARIANT_TRUE : VARIANT_FALSE, out); }
    HRESULT get_Fields(VARIANT* out) override
    {
        if (out == nullptr)
            return bad_argument();
        DAOIndexFields* fields = nullptr;
        // The collection shares both the index and the appendable flag, so its fields follow the
        // same rule as Primary and Unique.
        dao_make<index_fields>(session, index, appendable).hand_out(&fields);
        VariantInit(out);
        out->vt = VT_DISPATCH;
        out->punkVal = fields;
        return S_OK;
    }
    HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override
    {
        return create_field(name, type, size, out);
    }

    index_ptr index;

private:
    // Hides the base class's setter for these flags: an index read back from a table refuses every
    // change with err_invalid_operation.
    HRESULT set(bool& member, VARIANT_BOOL value)
    {
        if (!appendable)
            return fail(err_invalid_operation, L"An appended index cannot change.");
        member = value != VARIANT_FALSE;
        return S_OK;
    }

    bool appendable;
};

class table_indexes : public dao_object<DAOIndexes> {
public:
    table_indexes(dao_session_ptr session, store_table_ptr table) : dao_object(std::move(session)), table(std::move(table)) {}
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(table->indexes.size()), out); }
    HRESULT get_Item(VARIANT key, _DAOIndex** out) override
    {
        // Names are rebuilt from the table's indexes, in stored order, on each lookup.
        std::vector<std::wstring> names;
        for (const store_index& index : table->indexes)
            names.push_back(index.name);
        size_t at = 0;
        if (out == nullptr)
            return bad_argument();
        if (!dao_find_item(key, names.size(), names, at))
            return not_found();
        // A copy of the stored index is wrapped and marked not appendable, so the table's own
        // index is never changed through it.
        return dao_make<index_object>(session, std::make_shared<store_index>(table->indexes[at]), false).hand_out(out);
    }
    HRESULT Append(IUnknown* object) override
    {
        // Only an index_object passes. Its index goes to the table's add_index, and a throw from
        // that becomes the failure Append returns.
        const auto* index = dynamic_cast<index_object*>(object);
        if (index == nullptr)
            return bad_argument();
        return guarded([&] {
            table->add_index(*index->index);
            return S_OK;
        });
    }

private:
    store_table_ptr table;
};

// --- tables --------------------------------------------------------------------

class tabledef : public field_maker<_DAOTableDef> {
public:
    tabledef(dao_session_ptr session, store_table_ptr table) : field_maker(std::move(session)), table(std::move(table)) {}
    HRESULT get_Name(BSTR* out) override { return put_text(table->name, out); }
    HRESULT get_Attributes(int32_t* out) override { return put(table->attributes, out); }
    // Counted from the table each time it is read, so rows added since are included.
    HRESULT get_RecordCount(int32_t* out) override { return put(static_cast<int32_t>(table->rows()), out); }
    HRESULT get_Fields(DAOFields** out) override
    {
        return out == nullptr ? bad_argument() : dao_make<table_fields>(session, table).hand_out(out);
    }
    HRESULT get_Indexes(DAOIndexes** out) override
    {
        return out == nullptr ? bad_argument() : dao_make<table_indexes>(session, table).hand_out(out);
    }
    HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override
    {
        return create_field(name, type, size, out);
    }
    HRESULT CreateIndex(VARIANT name, _DAOIndex** out) override
    {
        // The new index is empty and appendable. It is not tied to this tabledef's table; it joins
        // a table only through table_indexes::Append.
        auto index = std::make_shared<store_index>();
        if (out == nullptr || !name_of(name, index->name))
            return bad_argument();
        return dao_make<index_object>(session, std::move(index), true).hand_out(out);
    }

    store_table_ptr table;
};

class tabledefs : public store_object<DAOTableDefs> {
public:
    using store_object::store_object;
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(db->tables.size()), out); }
    HRESULT get_Item(VARIANT key, _DAOTableDef** out) override
    {
        // Names are rebuilt from the database's tables, in stored order, on each lookup.
        std::vector<std::wstring> names;
        for (const auto& t : db->tables)
            names.push_back(t->name);
        size_t at = 0;
        if (out == nullptr)
            return bad_argument();
        if (!dao_find_item(key, names.size(), names, at))
            return not_found();
        return dao_make<tabledef>(session, db->tables[at]).hand_out(out);
    }
    HRESULT Append(IUnknown* object) override
    {
        const auto* table = dynamic_cast<tabledef*>(object);
        if (table == nullptr)
            return bad_argument();
        // A tabledef from get_Item wraps a table already in the database, so appending it again is
        // refused here, before append_table sees it.
        if (table->table->owner != nullptr)
            return fail(err_table_exists, L"The table is already in a database.");
        return guarded([&] {
            // append_table is given the shared table that the caller's tabledef holds, not a copy
            // of its contents.
            db->append_table(table->table);
            return S_OK;
        });
    }
    HRESULT Delete(BSTR name) override
    {
        return guarded([&] {
            // The name is passed as a view of the BSTR. Whether such a table exists is for
            // delete_table to say, and a throw from it becomes the returned failure.
            db->delete_table(bstr_view(name));
            return S_OK;
        });
    }
};

// --- queries -------------------------------------------------------------------

// A saved query: its SQL is kept as text and never run here.
class saved_query : public dao_object<_DAOQueryDef> {
public:
    saved_query(dao_session_ptr session, std::wstring name, std::wstring sql)
        : dao_object(std::move(session)), name(std::move(name)), sql(std::move(sql)) {}
    HRESULT get_Name(BSTR* out) override { return put_text(name, out); }
    HRESULT get_SQL(BSTR* out) override { return put_text(sql, out); }
    HRESULT get_Fields(DAOFields**) override { return not_run(); }
    HRESULT OpenRecordset(VARIANT, VARIANT, DAORecordset**) override { return not_run(); }

private:
    // One message for both members that would need the query to run, since its SQL is never parsed
    // here.
    HRESULT not_run() const { return fail(err_not_supported, L"Saved queries are kept as text and not run here."); }

    std::wstring name, sql;
};

class querydefs : public store_object<DAOQueryDefs> {
public:
    using store_object::store_object;
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(db->queries.size()), out); }
    HRESULT get_Item(VARIANT key, _DAOQueryDef** out) override
    {
        // queries holds name and SQL pairs. A lookup lists the names, then gives the found pair's
        // two texts to a new saved_query.
        std::vector<std::wstring> names;
        for (const auto& q : db->queries)
            names.push_back(q.first);
        size_t at = 0;
        if (out == nullptr)
            return bad_argument();
        if (!dao_find_item(key, names.size(), names, at))
            return not_found();
        return dao_make<saved_query>(session, db->queries[at].first, db->queries[at].second).hand_out(out);
    }
};

// A temporary query over one table: its rows, or their count.
class table_query : public dao_object<_DAOQueryDef> {
public:
    table_query(dao_session_ptr session, store_table_ptr table, std::wstring sql, bool count)
        : dao_object(std::move(session)), table(std::move(table)), sql(std::move(sql)), count(count) {}
    // A temporary query has no name, so Name reads as empty text.
    HRESULT get_Name(BSTR* out) override { return put_text(L"", out); }
    HRESULT get_SQL(BSTR* out) override { return put_text(sql, out); }
    HRESULT get_Fields(DAOFields** out) override
    {
        // Built over the same rows OpenRecordset reads: the table's own, or dao_count_rows over
        // them for a count query.
        return out == nullptr ? bad_argument() : dao_make_fields(session, rows(), nullptr).hand_out(out);
    }
    HRESULT OpenRecordset(VARIANT type, VARIANT options, DAORecordset** out) override;

private:
    // For a count query the rows are wrapped anew on each call, so the count reflects the table at
    // that moment; otherwise the table itself serves as the rows.
    dao_rows_ptr rows() const { return count ? dao_count_rows(table->rows()) : dao_rows_ptr(table); }

    store_table_ptr table;
    std::wstring sql;
    bool count;
};

// A system table, a count and a read-only recordset are only read.
HRESULT table_query::OpenRecordset(VARIANT type, VARIANT options, DAORecordset** out)
{
    int32_t kind = 0, flags = 0;
    // An omitted type means dbOpenDynaset and omitted options mean 0. Only dynaset, snapshot and
    // forward-only are accepted; any other kind is a bad argument.
    if (out == nullptr || !dao_integer(type, dbOpenDynaset, kind) || !dao_integer(options, 0, flags) ||
        (kind != dbOpenDynaset && kind != dbOpenSnapshot && kind != dbOpenForwardOnly))
        return bad_argument();
    // Reading a system table is allowed only while relations_readable is set; other tables are
    // never refused here.
    if ((table->attributes & dbSystemObject) && !relations_readable.load())
        return fail(err_not_readable, L"There is no permission to read table '" + table->name + L"'.");
    // Writable only when all three hold: not a count, dbReadOnly not asked, not a system table. A
    // plain select on a user table with options 0 gets the table as its writer, while dbReadOnly
    // gives a null writer.
    const bool writable = !count && (flags & dbReadOnly) == 0 && (table->attributes & dbSystemObject) == 0;
    return guarded([&] {
        // The table also serves as the dao_writer, so changes through a writable recordset go
        // straight to the store's table. dbAppendOnly is passed on separately and does not affect
        // writable.
        return dao_make_recordset(session, rows(), (flags & dbAppendOnly) != 0,
                                  writable ? std::shared_ptr<dao_writer>(table) : nullptr)
            .hand_out(out);
    });
}

// --- relations -----------------------------------------------------------------

using relation_ptr = std::shared_ptr<store_relation>;

// Items cannot be read back. Append pushes the field's name and its foreign name together, so
// entry i of fields and entry i of foreign_fields form one pair.
class relation_fields : public dao_object<DAOFields> {
public:
    relation_fields(dao_session_ptr session, relation_ptr relation)
        : dao_object(std::move(session)), relation(std::move(relation)) {}
    HRESULT get_Count(int16_t* out) override { return put(static_cast<int16_t>(relation->fields.size()), out); }
    HRESULT get_Item(VARIANT, _DAOField**) override { return not_supported(); }
    HRESULT Append(IUnknown* object) override
    {
        const auto* field = dynamic_cast<field_def*>(object);
        if (field == nullptr)
            return bad_argument();
        relation->fields.push_back(field->column.name);
        relation->foreign_fields.push_back(field->foreign_name);
        return S_OK;
    }

private:
    relation_ptr relation;
};

class relation_def : public field_maker<_DAORelation> {
public:
    relation_def(dao_session_ptr session, relation_ptr relation)
        : field_maker(std::move(session)), relation(std::move(relation)) {}
    HRESULT get_Fields(DAOFields** out) override
    {
        return out == nullptr ? bad_argument() : dao_make<relation_fields>(session, relation).hand_out(out);
    }
    HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override
    {
        return create_field(name, type, size, out);
    }

    relation_ptr relation;
};

// Only Append is given. It passes append_relation the store_relation built through CreateRelation
// and its fields, and a throw becomes the returned failure.
class relations : public store_object<DAORelations> {
public:
    using store_object::store_object;
    HRESULT Append(IUnknown* object) override
    {
        const auto* relation = dynamic_cast<relation_def*>(object);
        if (relation == nullptr)
            return bad_argument();
        return guarded([&] {
            db->append_relation(*relation->relation);
            return S_OK;
        });
    }
};

// --- the database ----------------------------------------------------------------

class database : public store_object<DAODatabase> {
public:
    using store_object::store_object;

    // Each read makes a new collection that holds the shared store. Collections made before Close
    // keep working, because only this object's closed flag is checked.
    HRESULT get_TableDefs(DAOTableDefs** out) override { return open(out, [&] { return make<tabledefs>(out); }); }
    HRESULT get_QueryDefs(DAOQueryDefs** out) override { return open(out, [&] { return make<querydefs>(out); }); }
    HRESULT get_Relations(DAORelations** out) override { return open(out, [&] { return make<relations>(out); }); }
    HRESULT CreateQueryDef(VARIANT name, VARIANT sql, _DAOQueryDef** out) override;
    HRESULT CreateTableDef(VARIANT name, VARIANT attributes, VARIANT, VARIANT, _DAOTableDef** out) override;
    HRESULT CreateRelation(VARIANT name, VARIANT table, VARIANT foreign_table, VARIANT attributes,
                           _DAORelation** out) override;
    HRESULT Close() override
    {
        // Close marks only this object: the store_database stays in the registry, so
        // dao_open_store can reach it again, and a second Close reports the object closed.
        if (closed)
            return object_closed();
        closed = true;
        return S_OK;
    }

    // dao_set_column_property reaches the store through this after casting a DAODatabase pointer.
    store_database* store() const { return db.get(); }

private:
    template <class T, class F> HRESULT open(T* out, F&& body)
    {
        // The checks run in this order: a closed database fails before a null out pointer is
        // noticed.
        if (closed)
            return object_closed();
        return out == nullptr ? bad_argument() : body();
    }
    template <class Made, class T> HRESULT make(T** out) { return dao_make<Made>(session, db).hand_out(out); }
    HRESULT temporary_query(const std::wstring& sql, _DAOQueryDef** out);

    bool closed = false;
};

HRESULT database::CreateQueryDef(VARIANT name, VARIANT sql, _DAOQueryDef** out)
{
    return open(out, [&]() -> HRESULT {
        std::wstring query_name;
        // The SQL must already be a BSTR; any other type is a bad argument, even one that could be
        // converted to text.
        if (!name_of(name, query_name) || sql.vt != VT_BSTR)
            return bad_argument();
        std::wstring text(bstr_view(sql.bstrVal));
        // An omitted or empty name makes a temporary query, which is never stored in the database.
        if (query_name.empty())
            return temporary_query(text, out);
        return guarded([&] {
            // The query is saved before the object is made, so when the save throws nothing is
            // handed out.
            db->save_query(query_name, text);
            return dao_make<saved_query>(session, query_name, text).hand_out(out);
        });
    });
}

HRESULT database::temporary_query(const std::wstring& sql, _DAOQueryDef** out)
{
    dao_select select;
    // Only the exact relations statement skips the parser. For any other text, a nonzero code from
    // dao_parse_select becomes both the error number and, through dao_select_error, the message.
    if (sql == dao_relations_statement)
        select.table = L"MSysRelationships";
    else if (const int32_t error = dao_parse_select(sql, select))
        return fail(error, dao_select_error(error));
    // The table is looked up by the parsed name. The query keeps the caller's SQL text for
    // get_SQL, and select.count decides whether it counts.
    const store_table_ptr table = db->find_table(select.table);
    if (!table)
        return fail(err_input_table, L"The database has no table or query '" + select.table + L"' to read.");
    return dao_make<table_query>(session, table, sql, select.count).hand_out(out);
}

HRESULT database::CreateTableDef(VARIANT name, VARIANT attributes, VARIANT, VARIANT, _DAOTableDef** out)
{
    // The last two arguments are ignored. The table is made apart from the database and joins it
    // only through tabledefs::Append.
    return open(out, [&]() -> HRESULT {
        std::wstring table_name;
        int32_t bits = 0;
        if (!name_of(name, table_name) || !dao_integer(attributes, 0, bits))
            return bad_argument();
        return dao_make<tabledef>(session, std::make_shared<store_table>(table_name, bits)).hand_out(out);
    });
}

HRESULT database::CreateRelation(VARIANT name, VARIANT table, VARIANT foreign_table, VARIANT attributes,
                                 _DAORelation** out)
{
    // Omitted names become empty and omitted attributes 0. Nothing is checked against the
    // database's tables here; the relation is only handed to the store at relations::Append.
    return open(out, [&]() -> HRESULT {
        auto relation = std::make_shared<store_relation>();
        if (!name_of(name, relation->name) || !name_of(table, relation->table) ||
            !name_of(foreign_table, relation->foreign_table) || !dao_integer(attributes, 0, relation->attributes))
            return bad_argument();
        return dao_make<relation_def>(session, std::move(relation)).hand_out(out);
    });
}

// --- the registry ----------------------------------------------------------------

std::mutex registry_lock;
// A function-local static, so the map is built on first use. Every access in this file holds
// registry_lock, and nothing here ever removes an entry, so a database made once lasts for the
// rest of the process.
std::map<std::wstring, store_database_ptr>& registry()
{
    static std::map<std::wstring, store_database_ptr> databases;
    return databases;
}

std::wstring absolute_name(const std::wstring& name)
{
    // Registry keys are absolute, lexically normalised paths, so "a/../db.mdb" and "db.mdb" name
    // one database from the same working directory. No file on disk is created or checked.
    return file_path_name(std::filesystem::absolute(file_path(name)).lexically_normal());
}

// The value of option key in a text of ";key=value" parts.
std::wstring option(std::wstring_view text, std::wstring_view key)
{
    // Splits at each ';' and compares the part before its first '=' with the key, ignoring case;
    // the first match wins, so ";PWD=x;pwd=y" with key pwd gives "x". The value is everything
    // after that '=', up to the next ';'.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(L';', at);
        if (end == std::wstring_view::npos)
            end = text.size();
        const std::wstring_view part = text.substr(at, end - at);
        const size_t eq = part.find(L'=');
        if (eq != std::wstring_view::npos && equal_no_case(part.substr(0, eq), key))
            return std::wstring(part.substr(eq + 1));
        at = end + 1;
    }
    return {};
}

// dao_is_store_connect compares this without case, and dao_open_store skips exactly this many
// characters to reach the password.
constexpr std::wstring_view password_prefix = L";pwd=";

} // namespace

bool dao_is_store_connect(std::wstring_view connect)
{
    // An empty connect string, or one that begins with ;pwd= in any case, belongs to the store:
    // ";PWD=abc" qualifies, "x;pwd=abc" does not.
    return connect.empty() ||
           (connect.size() >= password_prefix.size() && equal_no_case(connect.substr(0, password_prefix.size()), password_prefix));
}

dao_ref<DAODatabase> dao_create_store(dao_session_ptr session, const std::wstring& name, std::wstring_view locale)
{
    if (name.empty())
        store_fail(err_invalid_name, L"A database needs a file name.");
    // The path is made absolute before the lock is taken. The check for an existing entry and the
    // insertion then happen under one lock, so two callers with one name cannot both create it.
    const std::wstring path = absolute_name(name);
    const std::lock_guard<std::mutex> hold(registry_lock);
    auto& databases = registry();
    if (databases.count(path) != 0)
        store_fail(err_database_exists, L"A database '" + path + L"' has already been made.");
    // The password is the value of the first pwd option in locale, ending at the next ';'.
    auto made = std::make_shared<store_database>(path, option(locale, L"pwd"));
    databases.emplace(path, made);
    return dao_ref<DAODatabase>(new database(std::move(session), std::move(made)));
}

// Everything after "pwd=" is the password, so a ';' in it adds no option.
dao_ref<DAODatabase> dao_open_store(dao_session_ptr session, const std::wstring& name, std::wstring_view connect)
{
    // Expects a connect string that dao_is_store_connect accepted. A non-empty one has its prefix
    // skipped without another check, so ";pwd=secret" gives "secret", and an empty one gives an
    // empty password.
    const std::wstring password(connect.empty() ? std::wstring_view() : connect.substr(password_prefix.size()));
    store_database_ptr found;
    {
        const std::lock_guard<std::mutex> hold(registry_lock);
        const auto it = registry().find(absolute_name(name));
        // A name never made in this process gives an empty reference rather than a failure.
        if (it == registry().end())
            return {};
        // The shared pointer is copied out, so the password check and the new object need no lock.
        found = it->second;
    }
    // Compared exactly, case included, so a database made with no password opens only with an
    // empty one.
    if (password != found->password)
        store_fail(err_bad_password, L"The password does not open database '" + found->path + L"'.");
    return dao_ref<DAODatabase>(new database(std::move(session), std::move(found)));
}

bool dao_set_column_property(DAODatabase* given, const std::wstring& table, const std::wstring& column,
                             const std::wstring& property, const std::wstring& value)
{
    const auto* opened = dynamic_cast<database*>(given);
    // Only Description and Format, in any case, are kept. The result is false for any other
    // property, for a DAODatabase not made here, and for a table or column that is not found.
    if (opened == nullptr || !(equal_no_case(property, L"Description") || equal_no_case(property, L"Format")))
        return false;
    const store_table_ptr found = opened->store()->find_table(table);
    // A missing table is folded into npos, the value find_column gives for no such column.
    const size_t at = found ? found->find_column(column) : std::wstring::npos;
    if (at == std::wstring::npos)
        return false;
    auto& properties = found->columns[at].properties;
    // An existing property of that name, matched in any case, gets the new value and keeps its
    // first spelling; otherwise the property is added as spelled.
    for (auto& p : properties)
        if (equal_no_case(p.first, property)) {
            p.second = value;
            return true;
        }
    properties.emplace_back(property, value);
    return true;
}

// Takes effect for every later OpenRecordset on a system table anywhere in the process, including
// recordsets over databases already open.
void dao_set_relations_readable(bool readable) { relations_readable.store(readable); }

} // namespace platform::dao
