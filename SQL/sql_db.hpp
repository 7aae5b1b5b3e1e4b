// One database of the connected MySQL server, on the engine's one connection
// (borrowed, never closed here). It keeps the table list read when it was
// opened and updates it itself on create and drop, and the views it had when
// opened; it creates tables, drops and empties them, opens them for writing
// (sql_table), runs single statements and adds foreign keys and views. Every statement goes with its length (mysql_real_query), so a
// NUL byte inside a value cannot cut it short.
#pragma once

#include "SQL/sql_recs.hpp"
#include "UDB/udb_db.hpp"

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class sql_table_lock;
class udb_field;
class udb_validator;

class sql_database : public udb_database {
public:
    sql_database(const std::wstring& name, MYSQL* connection, uint32_t mode);
    // Lets go of the stand-in names it claimed.
    ~sql_database() override;

    // An existing table (by the list, ignoring case) is opened with mode 8
    // and nothing is sent; else CREATE TABLE, then the new table with mode 2.
    std::unique_ptr<udb_recordset> create_table(const std::wstring& name, const udb_schema& schema,
                                                const udb_indexes& indexes) override;
    bool delete_tab(const std::wstring& name) override;

    // A table is replaced without being lost when its replacement fails:
    // the new table `name` is created under a stand-in name (a name of
    // new_standin_name) with everything else as create_table makes it, is
    // filled there, and takes the name by put_all_in_place (or copy_in_place)
    // once it holds its rows.
    void create_standin(const std::wstring& standin, const std::wstring& name, const udb_schema& schema,
                        const udb_indexes& indexes);
    // A name nothing of the database has (no table, view or sequence), 64
    // characters at most, unique to this connection on the server.
    std::wstring new_standin_name();
    // A new stand-in name marked as this run's while the connection lives
    // (the server's named lock on it): other runs tell a live run's
    // stand-ins from leftovers by the mark.
    std::wstring claim_standin_name();
    // The name is a stand-in's ("rvl_standin_..."): a run's work, never the
    // user's table.
    static bool is_standin(const std::wstring& name);
    // A stand-in that a run which ended without cleaning up left in the
    // database (no session holds its mark), with its rows (-1 when they
    // cannot be counted).
    struct leftover {
        std::wstring name;
        int64_t rows;
    };
    std::vector<leftover> leftover_standins();
    // The rows the table holds, waiting as set_table_wait says; -1 when they
    // cannot be counted.
    int64_t count_rows(const std::wstring& table);
    // The same for a user who may not rename: once the old table is dropped
    // (drop_waiting), the new one is made like the stand-in and given its
    // rows, and the stand-in dropped: false when it could not be, and stays.
    bool copy_in_place(const std::wstring& standin, const std::wstring& name);
    // Drops the table, when there is one, waiting as set_table_wait says.
    void drop_waiting(const std::wstring& table);
    // How long the statements that replace, drop and append to tables wait
    // for another session's hold on a table (seconds); `waiting` is told
    // once per statement that waits a second, with the cause where the
    // server shows one (else empty), `between` is called between
    // two tries of it, a fraction of a second apart (a stop request ends
    // the wait by raising there). A wait that runs out is a level-0
    // tk_exception naming the table.
    void set_table_wait(unsigned seconds, std::function<void(const std::wstring&, const std::wstring&)> waiting,
                        std::function<void()> between);
    // Runs `attempt` (statements on the table) until no other session's
    // hold on the table (an open transaction, LOCK TABLES) refuses it, as
    // set_table_wait says; `not_done` ends the message of a wait that ran
    // out ("the table is not replaced."). Any other failure passes on.
    void wait_for_table(const std::wstring& table, const std::wstring& not_done, const std::function<void()>& attempt);
    // The same for statements on several tables: the notice and the
    // message name the one another session holds (the first when none can
    // be told).
    // `cause`: why the statement can wait, where the statement itself
    // tells it (a new table's name no session can hold).
    void wait_for_tables(const std::vector<std::wstring>& tables, const std::wstring& not_done,
                         const std::function<void()>& attempt, const std::wstring& cause = std::wstring());
    // The same for one statement.
    void send_waiting(const std::wstring& statement, const std::wstring& table,
                      const std::wstring& not_done = L"the table is not replaced.");
    void send_waiting(const std::wstring& statement, const std::vector<std::wstring>& tables,
                      const std::wstring& not_done = L"the table is not replaced.");
    // While it lives, the session's statements give up at once where
    // another session holds their table or row (waits_off), as
    // wait_for_table's tries do; a scope within another changes nothing.
    class quick_waits {
    public:
        explicit quick_waits(sql_database& database_);
        ~quick_waits();
        quick_waits(const quick_waits&) = delete;
        quick_waits& operator=(const quick_waits&) = delete;
        // The server gives up at once now (not before 5.5.3).
        bool on() const { return database.waits_quick; }

    private:
        sql_database& database;
        bool turned;
    };
    // The statements that make the server give up at once where another
    // session holds a statement's table, and after a second where another
    // transaction holds a row it writes (a server with InnoDB); and wait as
    // it did before: the session's lock_wait_timeout, a day unless set, and
    // innodb_lock_wait_timeout. Servers before 5.5.3 have no such setting.
    static bool lock_wait_settable();
    const char* waits_off();
    const char* waits_back();
    // Reads the table list anew, for tables another session made or dropped.
    void reread_tables();
    // What the user may do here: drop a table (DROP), rename one (ALTER,
    // DROP, CREATE and INSERT), insert rows (INSERT). The grants are read
    // first: a DDL statement, even one that changes nothing, goes to every
    // replica and cluster node, where its failure is an error. Only a grant
    // the catalogue does not show is asked of the server with a statement
    // on a name nothing has, which the server refuses before it is sent on
    // when the privilege is wanting.
    bool may_drop();
    bool may_rename();
    bool may_insert();
    // The user may drop the table `table` and make it anew with rows
    // (ALTER, DROP, CREATE and INSERT on it), asked as above.
    bool may_replace_itself(const std::wstring& table);
    // For a user who may make no stand-in: the table `table` may take the
    // run's rows in place of its own in one transaction (begin_refill). The
    // user may delete and insert its rows, no trigger runs for them, its
    // engine has transactions and is the one the run would make it with,
    // and its columns are those the run would make of `schema`: names,
    // order, types and character sets as the server reports them.
    bool may_refill(const std::wstring& table, const udb_schema& schema, const udb_indexes& indexes);
    // The table holds no more than the run would make of `schema`, so it
    // takes the rows such a table would: NOT NULL, defaults and
    // AUTO_INCREMENT of its columns, its keys, and no CHECK nor foreign key
    // of its own, as the server reports them.
    bool holds_what_run_makes(const std::wstring& table, const udb_schema& schema, const udb_indexes& indexes);
    // A foreign key the catalogue hides from the user may reference the
    // table: it has an index (a key
    // references one) and the user holds no privilege but SELECT on every
    // table of the server (*.*), with which the catalogue would show every
    // foreign key.
    bool may_be_referenced_unseen(const std::wstring& table);
    // The table's rows deleted in a transaction that only commit_refill
    // ends, with the rows sent meanwhile: until then the old rows stay (a
    // ROLLBACK, a lost connection). check_refill, before it, raises a
    // level-0 tk_exception when the server ended the transaction itself;
    // a COMMIT the server refuses is rolled back before its failure passes
    // on, and autocommit is on again; rollback_refill only logs a failure
    // (false).
    void begin_refill(const std::wstring& table);
    void check_refill(const std::wstring& table);
    void commit_refill();
    bool rollback_refill() noexcept;
    // Drops a table the run made, on the paths that give up: a failure is
    // only logged, since the first failure is the one to report; false
    // when the table may still be there.
    bool drop_quietly(const std::wstring& name) noexcept;
    // The kind of what the database holds under `name` ("table", "view",
    // "sequence", "system-versioned table"), empty for nothing.
    std::wstring object_kind(const std::wstring& name);
    // "trigger 'db.tr'" for each trigger of the table.
    std::vector<std::wstring> triggers_of(const std::wstring& table);
    // The foreign keys of other tables (of any database) that reference the
    // table, one text each; for an empty name, those that would outlive
    // every table of this one but the stand-ins: keys of tables of other
    // databases, and of stand-ins on tables that are none.
    std::vector<std::wstring> references_to(const std::wstring& table);
    // What the database holds besides `kept` and the stand-ins, as the
    // server lists it now.
    struct held_object {
        std::wstring name;
        std::wstring kind;
    };
    std::vector<held_object> objects_but(const std::vector<std::wstring>& kept);
    // What dropping the object takes, one text each: "table 'db.t'" and the
    // table's triggers ("trigger 'db.tr'"), "view 'db.v'".
    std::vector<std::wstring> what_goes_with(const held_object& object);
    // Each stand-in takes its table's name in one RENAME TABLE (all or
    // nothing); what had such a name (a table, a view, a sequence) moves to a
    // stand-in name of its own in the same statement. Waits as
    // set_table_wait says; a refusal changes nothing.
    struct placement {
        std::wstring standin;
        std::wstring name;
    };
    struct moved_aside {
        held_object object;              // as it was named
        std::wstring aside;              // its name now
        std::vector<std::wstring> goes;  // what_goes_with the object, as it was named
    };
    std::vector<moved_aside> put_all_in_place(const std::vector<placement>& places);
    // Drops the objects in one statement: views alone, or tables and
    // sequences alone (the server takes every table's lock before it drops
    // any), waiting as set_table_wait says.
    void drop_together(const std::vector<held_object>& objects);

    void empty_table(const std::wstring& name) override;
    std::unique_ptr<udb_recordset> get_query(const std::wstring& name, const std::wstring& sql,
                                             uint32_t mode) override;
    // The table opened for writing; one not in the list is an internal error.
    std::unique_ptr<udb_recordset> get_table(const std::wstring& name, uint32_t mode) override;
    // A recordset over the statement's result, or null when it has none.
    std::unique_ptr<udb_recordset> query(const std::wstring& statement) override;
    bool test_query(const std::wstring& statement) override;

    // Foreign keys between tables already on the server, each with a
    // supporting index where no index starts with its columns. Nothing is
    // sent before 3.23.44 or for a database opened with the mode 8 (append).
    // A relationship that fails is reported to the error handler and the
    // next one is made; the tables locked for one are unlocked after it.
    void create_relationships(const udb_relationships& relationships) override;
    // Drops the constraint from the table that holds it (the child).
    void delete_fk(const udb_relationship& relationship) override;
    // A view per SELECT query, its text in MySQL's dialect; a view that fails
    // is reported to the error handler and the next one is made.
    void create_views(const udb_views& views) override;
    std::wstring refine_view_in(const std::wstring& sql) const;
    std::wstring refine_view_out(const std::wstring& sql) const;

    // Sends a statement already in UTF-8 whose result is not wanted.
    void query_append(const std::string& statement);
    // Sends an INSERT or REPLACE whose long values stand as "?": each given
    // field, in placeholder order, goes as long data in pieces. Text goes as
    // its UTF-8 bytes (MYSQL_TYPE_STRING), binary values as their own bytes
    // (MYSQL_TYPE_BLOB). Gives the rows it affected.
    uint64_t prepared_statement(const std::string& statement, const std::vector<const udb_field*>& long_fields,
                                int64_t row_size);
    // Sends a statement and takes its result (null for none); sql_exception
    // when the server refuses it.
    sql_result_ptr use_result(const std::string& statement);
    // The condition that the information_schema column (TABLE_NAME,
    // TABLE_SCHEMA...) names `object` as the server tells table and database
    // names apart: exactly where it keeps their case, by its lower case where
    // it folds them. The catalogue compares its columns without regard to
    // case or accents, which would take `people` for `People`.
    std::string names(const char* column, const std::wstring& object) const;

    MYSQL* get_connection() const { return connection; }

    // The server's foreign-key checks are off while this lives: dropping a
    // table that others reference needs it. Rows always go in with the
    // checks on, so they end with the scope.
    class fk_checks_off {
    public:
        explicit fk_checks_off(sql_database& database_);
        ~fk_checks_off();
        fk_checks_off(const fk_checks_off&) = delete;
        fk_checks_off& operator=(const fk_checks_off&) = delete;

    private:
        sql_database& database;
    };

private:
    void init_tables();
    // Reads the database's views into the view list.
    void init_views();
    void create_relationship(const udb_relationship& relationship, udb_validator& validator);
    void create_fk_index_if(const std::wstring& table, const std::vector<std::wstring>& fields);
    void create_view(udb_validator& validator, const std::wstring& name, const std::wstring& sql);
    // A statement whose failure is only logged with this format ("...%s").
    void query_logged(const std::wstring& statement, const char* failure_format);
    // The destination name of a source table, spelt as the table list has
    // it; a tk_exception (level 0) when it is not in the list.
    std::wstring existing_table(const std::wstring& source, const char* log_format);
    // A listed table as the table list spells it (the server knows a table
    // only by its own spelling on case-sensitive file systems).
    std::wstring listed_name(const std::wstring& table) const;

    // Runs `step`, again when a stop ended its statement (up to three
    // times); a failure is only logged with the format ("...%s"): false.
    bool through_stop(const std::function<void()>& step, const char* failure_format) noexcept;
    // The table of `tables` another session holds, asked of the server;
    // the first when none can be told.
    std::wstring held_of(const std::vector<std::wstring>& tables);
    // Why the server holds a statement back, where it shows it (a cluster
    // node cut off from the others); else the cause `known`, which may be
    // empty.
    std::wstring wait_cause(const std::wstring& known);
    // The message of a wait for the table `table` that ran out.
    std::wstring wait_ran_out(const std::wstring& table, const std::wstring& not_done, const std::wstring& known);
    // Sends CREATE TABLE for the table `table` under the name `created`.
    void send_create(const std::wstring& created, const std::wstring& table, const udb_schema& schema,
                     const udb_indexes& indexes);
    // The catalogue shows the user (or its role in force) holding every one
    // of `privileges` on the database, or on its table `table`.
    bool granted(const std::vector<const char*>& privileges, const std::wstring& table = std::wstring());
    // True when the server refused the statement for want of a privilege.
    bool access_denied(const std::wstring& statement);
    // The rows of a statement's result, each field as text.
    std::vector<std::vector<std::wstring>> rows_of(const std::string& statement);

    MYSQL* connection;
    unsigned standins = 0;
    std::vector<std::unique_ptr<sql_table_lock>> claims;
    unsigned wait_seconds = 0;
    std::function<void(const std::wstring&, const std::wstring&)> on_wait;
    std::function<void()> between_waits;
    bool waits_quick = false;  // within quick_waits
    std::optional<bool> row_locks;  // the server has InnoDB's, asked once
};
