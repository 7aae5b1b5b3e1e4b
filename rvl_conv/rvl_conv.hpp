// The converter: the one object of a process that holds every setting of a
// conversion and runs it, from a CSV file (or a workbook) into a MySQL
// database or an SQL dump file. Both programs build the same class; what the
// user sees of a run goes through the front end's hooks, and the settings the
// program keeps in the registry depend on the front end's form.
//
// The run executes on one thread (the wizard's worker, the console's main
// thread) while another may poll get_progress(); the run checks the stop
// request of tk_thread_functor before each record and each worksheet.
#pragma once

#include "SQL/sql_util.hpp"
#include "TK/tk_seria.hpp"
#include "TK/tk_singl.hpp"
#include "TK/tk_tmpf.hpp"
#include "rvl_conv/rvl_hook.hpp"
#include "rvl_conv/rvl_mcnv.hpp"
#include "rvl_conv/rvl_mut.hpp"
#include "rvl_conv/rvl_rslt.hpp"
#include "rvl_conv/rvl_stop.hpp"
#include "rvl_conv/rvl_ucnv.hpp"
#include "rvl_conv/rvl_xls.hpp"
#include "platform/files/pl_files.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class csv_file;
class dao_database;
class dao_engine;
class sql_database;
class sql_field_upsizer;
class sql_table_lock;
class udb_validator;

enum class converter_form {
    wizard,   // loads and stores every setting in the registry
    console,  // loads only the character set, storage engine and dump options; never stores
};

class ravelin_converter : public xls_reader,
                          public mysql_converter_impl,
                          public sql_db_mutator,
                          public tk_singleton<ravelin_converter>,
                          public tk_serializer {
public:
    // hooks: not owned; lives as long as the converter.
    ravelin_converter(converter_form form, converter_hooks& hooks);
    ~ravelin_converter() override;

    // The run: the whole conversion once, every failure reported through the
    // error handler or the hooks, its answer stored and then `done` set at
    // its end. Answers 0 when the conversion went to its end (failures of
    // single records, tables and worksheets included) or a stop request
    // ended it (the caller tells which by stop_requested()), 1 when a
    // failure ended it.
    uint32_t operator()() override;

    // How the last run ended (rvl_rslt.cpp), from its stored answer, a stop
    // that ended it, whether it reached its destination, and the failures
    // reported of the conversion. A run that gave no answer (it never
    // started, or what it does not catch left it) ended early. Read once
    // `done` is set or the run's thread has ended.
    run_outcome outcome() const;
    // The failures reported from now on are the conversion's. They count
    // from the converter's making, so that what a profile's preparation
    // reports (a worksheet the workbook lacks) is the run's, as the console
    // and a quick launch have it; the wizard's pages call this as their run
    // starts, for what they reported before is not the run's.
    void count_failures_from_now();
    // For tests: called on the run's thread just before the run stores its
    // answer, so a test can hold it there.
    static std::function<void()> before_answer_stored;

    // The source as the run reads it (rvl_src.cpp): src itself, up to its
    // size when the run began, or the private copy of a source that can be
    // read only once (a pipe, a device), taken at the first call, before
    // anything else reads it. Front ends that look into the source (the
    // worksheet listing) read it through this path.
    const std::wstring& source_to_read() override;

    // Percentage for the progress display: worksheets done of a workbook run,
    // else the bytes read of the CSV file, as far as its last reading went
    // once that has ended (a failure included).
    int get_progress() const;

    // The registry settings of the converter's form; false when the key
    // cannot be opened or a value is missing or cannot be written.
    bool serialize(bool store);

    // Applies the profile file's settings. False when the file cannot be
    // read (nothing applied; profile_unread says why). A profile that cannot
    // be used (profile_failure) raises a level-1 tk_exception naming the
    // profile and the line, and changes nothing: a run with half of it would
    // be no run the user asked for.
    bool load_profile(const std::wstring& path);
    // "The profile ... cannot be read: " and the reason the profile's load
    // gave.
    static std::wstring unreadable_profile(const std::wstring& path, const udb_profile& profile);
    std::wstring profile_unread;
    // Writes every setting and the table and field changes to the file.
    bool store_profile(const std::wstring& path) const;
    // Why the profile read from `path` cannot be used, naming the profile and
    // the line, or empty when it can: its "Type Mappings" has a line out of
    // place, or a line names a storage engine, character set or type that is
    // no plain name.
    static std::string profile_failure(udb_profile& profile, const std::wstring& path);
    // Applies a profile that profile_failure accepts. The wizard's converter
    // first takes the defaults of what a profile may leave out
    // (take_profile_defaults).
    void load_from_profile(udb_profile& profile);
    // Every storage engine and character set the profile named is one the
    // connected server lists (for a dump, every character set is one a
    // server may have), else a level-1 failure naming the line.
    void check_profile_names();
    // The character set of the run's tables is one the connected server
    // lists (for a dump, one a server may have), else a level-1 failure
    // naming it.
    void check_char_set();
    // A character set the connected server lists; for a dump, one a MySQL
    // or MariaDB server has.
    bool knows_char_set(const std::wstring& name);
    // On a connected server: the storage engine of the run's tables is one
    // the server lists as supported, else a level-1 failure naming it.
    void check_storage_engine();
    bool store_to_profile(udb_profile& profile) const;

    // Before the run: the source must be readable (every selected worksheet
    // of a workbook is read once, and the workbook stays open for the run);
    // then the destination is checked. Nothing is dropped here: what modes 0
    // and 1 replace on a server goes in the run (make_table), and an
    // existing dump file is replaced only when the new one is complete.
    void check_dest();
    // What a server run in its default mode (0 for a workbook, 1 for a CSV
    // file) would drop or replace of what the database holds now, each as
    // "table 'keepme'" ("view 'v'", "sequence 's'"): every object of the
    // database, or what stands under the CSV file's table name. Empty where
    // nothing does, or the database does not exist.
    std::vector<std::wstring> held_for_default_mode();
    // The files the run writes (a dump destination, the log file) must be
    // none of the files it reads (the source, the settings store, profiles,
    // a table list) nor each other: two that are one (compared as files,
    // links followed) raise a level-1 tk_exception naming both, before
    // anything is written. A log file named is switched off first, so the
    // report does not go into it.
    void refuse_same_files() const;
    // A file the run reads besides the source, named in messages as `what`.
    void note_file_read(const std::wstring& what, const std::wstring& path) { files_read.push_back({what, path}); }
    // The columns of a source table as they are read now: the CSV file, or
    // the workbook's worksheet of that table name. A source that cannot be
    // read, or a worksheet no longer in the workbook, raises a level-1
    // tk_exception.
    udb_schema get_schema(const std::wstring& table);
    // Opens or creates the run's destination database.
    std::unique_ptr<udb_database> get_dest_base();
    // After a run that did not go to its end: the file holding the dump
    // written so far (its work file "<dest>.~<pid>.<n>.part"), or empty
    // when there is none.
    std::wstring unfinished_dump() const;
    // The run was ended by a stop request or the user's Abort, not by
    // itself; any thread.
    bool was_interrupted() const { return interrupted.load(std::memory_order_acquire); }
    // Makes a stop request end every wait of the run (a read, a write, an
    // open, the server's answer) within about a second: the run watches
    // itself; a front end watches what it does beyond the run on its thread
    // (the console: the connection and the destination check).
    run_watchdog watchdog{*this, [this] { engine.interrupt_statement(); }};
    // The run opened or created its destination: before that, nothing was
    // written or dropped.
    bool destination_reached() const { return dest_reached; }
    static std::wstring get_title();
    // What the last run did to a server destination, for the words that end
    // it; each begins empty with the run. Dropped: one text per thing the run
    // dropped ("table 'shop.t1'", "view 'shop.v'"). Skipped: the tables a
    // workbook run left alone because they existed (mode 2). Written: a
    // database it created, and each table that holds rows of the run, with
    // how many ("table 'shop.t' (3 rows)", "... (2 rows appended before the
    // failure)").
    std::vector<std::wstring> dropped_items() const { return dropped; }
    std::vector<std::wstring> skipped_tables() const { return skipped; }
    std::vector<std::wstring> written_items() const;
    // "table 'db.name'", as the run's reports name a server table.
    std::wstring table_text(const std::wstring& name) const;
    // Kept: the tables whose replacement was given up, left as they were.
    std::vector<std::wstring> kept_items() const { return kept; }
    // The last run changed nothing on the server: nothing dropped, written
    // or left behind.
    bool changed_nothing() const;
    // The run went past the last point where it heeds a stop (a dump took
    // its name, mode 0's tables took their places, its last table was
    // written): a stop that came later changed nothing of what it did.
    bool went_past_stop() const { return past_stop.load(std::memory_order_acquire); }
    // The source tables (a worksheet's, the CSV file's) whose own failure
    // the run reported: none of them was written whole.
    std::vector<std::wstring> failed_tables() const { return failed; }
    // What a server table held of the run when its copy ended.
    struct table_outcome {
        std::wstring name;
        uint64_t rows = 0;      // the rows of the run the server took
        bool at_least = false;  // the server may have taken more (an answer was lost)
        bool appended = false;  // it was there before the run and keeps its rows
        bool failed = false;    // a failure ended its copy
        bool kept = false;      // the table of that name stands as it was before the run
    };
    const std::vector<table_outcome>& table_outcomes() const { return outcomes; }
    // What the run's server tables hold, a sentence each: "Written: ..."
    // (written_items), the tables made without rows, the tables left as
    // they were, what mode 0 could not drop after its tables took their
    // places, and the run's own stand-ins it could not drop. For a dump,
    // once it has its name: "Written: dump file 'out.sql': table 't' (2
    // rows)."; none before.
    std::vector<std::wstring> tables_held() const;
    // How long a run waits for another run to finish with its destination
    // table before it gives that table up.
    unsigned table_lock_seconds = 120;
    // Memory ran out: "Not enough memory" with what was being read (the
    // source file, the table in hand, the record when one is given, counted
    // from 1), as a level-1 failure that ends the run.
    tk_exception memory_failure(uint64_t record = 0) const;
    // The settings are not written back at the end: the program ends by an
    // internal error, or the settings in hand are not the user's.
    void forget_settings() { store_settings = false; }

    void convert_from_xls();
    void convert_from_csv();
    // Copies one table's records, each through the user's changes of the
    // source table `cur_table`; widen: CSV columns are widened as long values
    // come (their widths were not settled before).
    void convert_step(udb_recordset* source, udb_recordset* destination, udb_database* database, bool widen);
    // Reads a source table once before its table is created and settles the
    // types of `columns`, the table's columns as the user's changes make
    // them: refinement from all the values and, for a CSV file, the text
    // types of its long values. A record the copy would fail on ends the
    // reading, so the types fit the records the copy writes; with `refuse`
    // (the table replaces one, which must stay when the new one cannot be
    // made whole) it fails the table instead, as does a value the type the
    // user gave cannot hold, before anything is created. Returns the
    // columns to make text after the copy (mysql_refine_types). A CSV
    // source is given as lines too: while the user left its columns alone,
    // the types come from the texts of its lines, no record built.
    std::vector<text_later> settle_types(udb_recordset& source, udb_schema& columns, csv_file* lines,
                                         bool refuse = false);
    // Whether a table's records are to be read before anything of it is
    // written, when no settling of its types reads them: a type the user
    // gave may not take a value. `columns`: as the user's changes make them.
    bool needs_value_check(const std::wstring& table, const udb_schema& columns) const;
    // That reading: the first value a type the user gave cannot take fails
    // the table, naming its record, as settle_types does.
    void check_values(udb_recordset& source, const udb_schema& columns);
    // The reading of a worksheet whose types are not refined: its cells keep
    // their types, and a date or time column in which a value has a
    // fraction of a second keeps milliseconds; the values are checked as
    // check_values does.
    void keep_fractions(udb_recordset& source, udb_schema& columns);
    // Ends the copy into a table: the rows still gathered are written and
    // the table closed, then the columns of `later` are made text.
    // existed: the table was there before the run.
    void finish_table(udb_database& database, std::unique_ptr<udb_recordset> table, bool existed,
                      const std::vector<text_later>& later);

    // Types are settled from the values for a table the run creates with
    // refinement on and rows to copy, whatever the mode (a dump's table
    // too: its CREATE TABLE IF NOT EXISTS makes the table where none is);
    // never for a table that was there before, unless the run replaces it
    // (modes 0 and 1).
    bool settles_types(udb_database& database, const std::wstring& table);
    // The part of that rule that holds for every table of the run.
    bool refines_types() const { return refine_types && !tab_def; }

    // The table a CSV run writes as the user's changes name it, made safe
    // as the run makes it: the one an overwrite drops.
    std::wstring csv_dest_table() const;
    // The selected worksheets' tables in the run's order: each worksheet's
    // table name with the table the run writes for it, made safe and kept
    // apart from the others as the run does.
    std::vector<std::pair<std::wstring, std::wstring>> sheet_dest_tables() const;
    // The same for the source table `table` (a worksheet's table name).
    std::wstring dest_table_of(const std::wstring& table) const;
    // Every worksheet of the workbook (listed_tables, and those worksheets
    // holds besides) with the table the run writes for it: the names are
    // made among them all, whatever is selected.
    std::map<std::wstring, std::wstring> workbook_tables() const;
    // The change of the source table the run writes under this name, which
    // may be its name made safe for the server: the back ends find a
    // table's engine and character sets by it.
    udb_properties* find_mutator2(const std::wstring& name) override;

    // Ties the user's table changes to the source's tables (adopt_tables):
    // its worksheets, listed or chosen, or the table a CSV file is read as.
    // Answers the changes that meet none. The pages call it once they know
    // the source's tables, so Edit Table shows each change the run applies.
    std::vector<std::wstring> adopt_table_changes();
    // The table a CSV file gets when the user named none: its base name,
    // made safe.
    std::wstring default_csv_table() const;
    // The log file stopped taking lines during this process (the user was
    // told by a notice): it does not hold the run's log.
    bool log_lost() const { return log_failed.load(std::memory_order_acquire); }

    // The CSV delimiter of n_comma: tab, ";", ",", " ".
    const wchar_t* get_delimiter() const;

    // The run prepares its destination first (check_dest): the wizard's
    // pages only record what the user chose for an existing destination.
    bool check_dest_in_run = false;
    int32_t n_comma = 1;  // 0 tab, 1 ";", 2 ",", 3 space; -1 not given
    std::wstring tab_name;
    // The CSV file tab_name was given for (typed, loaded from a profile, or
    // the last run's): another file gets a name of its own.
    std::wstring tab_name_for;
    bool from_xls = true;
    bool x_fnames = true;
    bool direct = true;
    bool skip_empty_rows = true;
    bool refine_types = true;

protected:
    void sheet_not_found(const std::wstring& name) override;
    // The wizard's page asks for another name; a run from the command line
    // goes on without a log, with a notice, as it does when the log stops
    // taking lines.
    void refuse_logfile(const std::string& reason) override;

private:
    // The settings a profile may leave out, as MORVANTE's run has them
    // before its options: no source or destination, the kinds of source and
    // destination, "Extract field names", "Skip empty rows", "Refine type
    // conversion" and "Do not migrate the data", and no server user or port
    // (the client library's option group's, else the login name and 3306).
    // A profile without one of them runs the same conversion in either
    // program (or in neither), as the same account on the same server,
    // never one of the last session's.
    void take_profile_defaults();
    // The character set the user chose (the pages, a profile, --charset),
    // empty when none: what the settings store and a profile keep. The
    // engine's fallback (utf8 until a server or dump tells utf8mb4) is no
    // choice; kept, it would pin utf8mb3 on later runs that can hold every
    // character.
    std::wstring chosen_char_set() const;
    // A table the run fills under a stand-in name, for the table `name` it
    // replaces. It takes that place (place_standin, or mode 0's one step)
    // only once its copy went to its end; on every other way out it is
    // dropped, and what stood stays as it was. One that cannot be dropped
    // (the connection is gone) is noted to be dropped later or named.
    struct standin_fill {
        explicit standin_fill(ravelin_converter& converter_) : converter(converter_) {}
        ~standin_fill();
        standin_fill(const standin_fill&) = delete;
        standin_fill& operator=(const standin_fill&) = delete;
        ravelin_converter& converter;
        sql_database* database = nullptr;
        std::wstring standin;  // empty once in place, or when there is none
        std::wstring name;
        // The table's own rows are replaced in one open transaction
        // (refill_table), rolled back unless committed.
        bool refilling = false;
    };
    // One worksheet of a workbook run into its table; its failures are
    // reported with the table's name and end only that worksheet.
    // The source's current record after the user's changes; null for an
    // empty worksheet row that is passed over.
    const udb_record* record_to_copy(udb_recordset& source, const std::wstring& table);
    // The types of the columns the user typed whose values a server may
    // refuse, parsed; empty when there is none.
    // A notice (a failure of the run) for each change of the table's
    // columns that its last modify1 tied to no column.
    void tell_unmatched_changes(const std::wstring& table);
    // adopt_table_changes, and a notice (a failure of the run) for each
    // table change that meets no table of the source.
    void tell_unmatched_tables();
    std::vector<std::optional<sql_type_text>> value_checks(const std::wstring& table,
                                                          const udb_schema& columns) const;
    // record_to_copy for the readings before a table is written: a value a
    // type the user gave cannot take fails the table, naming its record
    // (`number`: the records handed out so far).
    const udb_record* checked_record(udb_recordset& source, const std::wstring& table, const udb_schema& columns,
                                     const std::vector<std::optional<sql_type_text>>& types, uint64_t& number);
    // convert_step's loop over the records of one table.
    void copy_records(udb_recordset& source, udb_recordset& destination, sql_field_upsizer& upsizer,
                      const std::wstring& table, bool widen);
    // The run's named lock on its server table `name`; none for a dump.
    std::unique_ptr<sql_table_lock> lock_table(udb_database& database, const std::wstring& name);
    // The run's table `name` takes the place of something on the server:
    // mode 1's table of that name, or every table of mode 0, which replaces
    // the whole database (replace_database).
    bool replaces(udb_database& database, const std::wstring& name);
    // Creates the run's table `name`, or opens the one there to append to
    // (modes 2 and 3). Where mode 1 replaces the table of that name, the
    // old goes only once the server has taken the new one: nothing is
    // dropped for a table the server refuses.
    // The table to fill is then a stand-in (fill), which place_standin puts
    // in place.
    std::unique_ptr<udb_recordset> make_table(udb_database& database, const std::wstring& name,
                                              const udb_schema& columns, const udb_indexes& indexes,
                                              standin_fill& fill);
    std::unique_ptr<udb_recordset> replace_table(sql_database& database, const std::wstring& name,
                                                 const udb_schema& columns, const udb_indexes& indexes,
                                                 standin_fill& fill);
    // The rows go into `fill`'s stand-in from now on; its reports name the
    // table the user knows.
    void fill_now(const standin_fill& fill);
    // For a user who may make no stand-in, where nothing but the rows would
    // change (sql_database::may_refill): the table's rows are deleted and
    // the new ones go in within one transaction, committed by
    // place_standin; until then the old rows stay.
    std::unique_ptr<udb_recordset> refill_table(sql_database& database, const std::wstring& name,
                                                standin_fill& fill);
    void commit_refill(standin_fill& fill);
    // Begins filling a new stand-in for the table `name`.
    void begin_fill(standin_fill& fill, sql_database& database, const std::wstring& name, const udb_schema& columns,
                    const udb_indexes& indexes);
    // The filled stand-in, if any, takes its table's place; the old table
    // and its triggers are dropped.
    void place_standin(standin_fill& fill);
    // Mode 0 on a server, where the database is the unit: the run's tables
    // each under their named locks and stand-ins.
    struct database_swap;
    // Mode 0's run, the same from a workbook and a CSV file: fill_tables
    // fills every table of the run under its stand-in (fill_under_standin)
    // and answers false once one of them failed (reported); then, unless a
    // table failed or a stop came, the tables take their places in one
    // step and all else the database held but stand-ins is dropped. Until
    // that step the database stays as it was.
    void replace_database(sql_database& database, const std::function<bool(database_swap&)>& fill_tables);
    std::unique_ptr<udb_recordset> fill_under_standin(database_swap& swap, const std::wstring& name,
                                                      const udb_schema& columns, const udb_indexes& indexes);
    // The one step, then the drops.
    void swap_database(database_swap& swap);
    // "database 'd'", as the reports name the run's database.
    std::wstring database_text() const;
    // The stand-ins a lost connection kept the run from dropping: dropped
    // through a new connection when the server answers, else named.
    void drop_standins_left();
    // The run made its database (CREATE DATABASE).
    bool made_database() const;
    // A database the run made and left holding nothing (every table of the
    // run refused, failed or stopped before it was made, or dropped with its
    // stand-in) is nothing the user asked for: it is dropped again, told,
    // unless something was put in it meanwhile; one that cannot be dropped
    // stays, told, and is still named as written.
    void drop_database_made();
    // A level-0 failure naming `replaced` unless the user may drop tables
    // and insert rows. Where the user's privileges are on the table `table`
    // alone (the server's own rule), no stand-in can be made: the failure
    // says so and which privileges would let the run keep the old table
    // until the new one holds its rows.
    void refuse_unless_permitted(sql_database& database, const std::wstring& replaced,
                                 const std::wstring& table = std::wstring());
    // A level-1 failure naming the foreign keys of other tables that
    // reference one of `tables` (none: any table of the database from
    // another database): replacing a table would leave them pointing at no
    // table.
    void refuse_referenced(sql_database& database, const std::vector<std::wstring>& tables);
    // A level-1 failure where a foreign key the user cannot see may
    // reference the table the run would refill in place.
    void refuse_unseen_references(sql_database& database, const std::wstring& name);
    // A level-0 failure when the name is a view's or a sequence's, not a
    // table's: the server would only say that "the table" exists.
    void refuse_other_object(sql_database& database, const std::wstring& name);
    // The database as the run opened it: its waits for other sessions are
    // told and bounded, and stand-ins runs left behind are named.
    void meet_server_database(sql_database& database);
    void bound_waits(sql_database& database);
    // The engine's statements on the whole database (CREATE DATABASE, its
    // drop again) waited for as a table's, with `between` between two tries.
    void bound_database_waits(std::function<void()> between);
    // Runs the step; a server's refusal in it says that `replaced` was
    // left as it was.
    void keeping(const std::wstring& replaced, const std::function<void()>& step);
    // The table `name` created under a stand-in name, which it answers.
    std::wstring make_standin(sql_database& database, const std::wstring& name, const udb_schema& columns,
                              const udb_indexes& indexes);
    // The stand-in takes the old table's place in one RENAME and `standin`
    // is emptied; answers the name the old table was moved to, to be
    // dropped (empty when there was none).
    std::wstring rename_standin(sql_database& database, std::wstring& standin, const std::wstring& name);
    // For a user who may not rename, once nothing stands under `name`: a
    // table like the stand-in takes its rows there, and `standin` is
    // emptied. No stop cuts it short; a failure leaves the rows in the
    // stand-in, named (note_rows_aside).
    void copy_from_standin(sql_database& database, std::wstring& standin, const std::wstring& name);
    // The copy from the stand-in went to its end, but the stand-in stays.
    void note_standin_kept(const std::wstring& name, const std::wstring& standin);
    void note_rows_aside(sql_database& database, const std::wstring& name, const std::wstring& standin);
    // A stop request ends the run here, unless a step that must go to its
    // end is under way (run_watchdog::shield).
    void heed_stop() const;
    // What the table holds now that its copy ended; a failed copy's rows
    // still gathered are dropped first. A stand-in's rows are counted as its
    // table's.
    void note_outcome(udb_recordset& table, bool failed);
    std::vector<std::wstring> dump_held() const;
    // A replacement given up: its table holds what it held before the run,
    // or is not there at all; `standin_left`: its stand-in, when it could
    // not be dropped.
    void note_given_up(const std::wstring& name, bool present, const std::wstring& standin_left);
    // One worksheet of a workbook run: what the run knows of it before its
    // table is created.
    struct sheet_plan;
    // The run's workbook_tables(), made once as it begins.
    std::map<std::wstring, std::wstring> run_tables;
    // Reads the worksheet as far as the run reads it before creating its
    // table; false when mode 2 skips it. `database` is null while the
    // database the run makes is not made yet: it holds no table.
    bool plan_sheet(dao_database& workbook, udb_database* database, sheet_plan& plan);
    // Plans every worksheet in turn; false, after the first one that failed.
    bool plan_sheets(dao_database& workbook, udb_database* database, std::vector<sheet_plan>& plans);
    void copy_sheet(udb_database& database, sheet_plan& plan, std::unique_ptr<udb_recordset> destination,
                    standin_fill& fill);
    // Runs one worksheet's step: its failures are reported with the table's
    // name and end only that worksheet; false when it failed.
    bool sheet_step(const std::wstring& table, const std::function<void()>& step);
    // Mode 0 on a server: the worksheets' tables filled for replace_database.
    // A null `database` is made once every worksheet is planned.
    void convert_replacing(dao_database& workbook, std::unique_ptr<udb_database>& database);
    // The end of both roads: the last point where the run heeds a stop,
    // then the destination closed (a dump takes its name).
    void finish_run(std::unique_ptr<udb_database> database);
    // A null `database` is made once the worksheet is planned.
    void convert_sheet(dao_database& workbook, std::unique_ptr<udb_database>& database,
                       const std::wstring& table, const std::wstring& sheet);
    // After a failure that ended the run: true, the run marked interrupted,
    // when a stop was requested.
    bool ended_by_stop();
    void apply_defaults();
    bool serialize_all(bool store);
    bool serialize_console();
    bool serialize_engine_texts(bool store);
    // False, with a notice, for a stored catalogue name (char_set, tab_type)
    // that is not a plain name.
    bool accepts_stored_name(const wchar_t* value_name, const std::wstring& value);
    bool serialize_dump_options(bool store);
    // The source opened for reading; a level-1 tk_exception when it cannot be.
    std::unique_ptr<csv_file> open_csv_source();
    // take_source() begins a run (rvl_src.cpp): a plain file is looked at
    // anew, the copy of a source read once is kept; a source that cannot be
    // copied raises a level-1 tk_exception_ex naming it, or
    // tk_final_exception when a stop request interrupted the copy.
    void take_source();
    void take_copy();
    // Messages that name the copy name the source instead (error_handler).
    void name_copy_as_source() const;
    // The bytes of a plain-file source to read, -1 for all.
    int64_t source_read_limit() const;
    // After the copy: a plain-file source whose size or modification time
    // changed since the run began is reported (a notice, counted as a
    // failure), with the bytes `reader` read of it and the line its new end
    // cut, when it was cut short.
    void report_changed_source(const csv_file& reader);
    // The workbook of src, opened anew into xls_book.
    void open_xls_source();
    // Every worksheet the run converts, read once; a failure names the
    // worksheet and leaves the destination untouched.
    void read_selected_sheets();
    // A worksheet too wide for the server fails alone when the run reaches
    // it, and the others are converted; when every selected worksheet is
    // too wide the run would only drop or replace its destination, so it is
    // refused (level 0, naming the first) before anything is.
    void refuse_sheets_all_too_wide();
    // Two worksheets of the run that the user's new names give one table
    // (first_name_clash): a level-1 tk_exception naming both, before
    // anything is written.
    void refuse_table_name_clash() const;
    // The worksheets of the run when none were chosen: every one of the
    // workbook for the console, else the names of sel_queries.
    void settle_worksheets(dao_database& workbook);
    // The selected queries: each a notice that it was not converted, and a
    // failure of the run.
    void report_queries();
    // The table a CSV run writes: the user's name for tab_name made safe the
    // same way in every run, so that each run meets the same table.
    std::wstring csv_table_name(udb_schema& columns, udb_indexes& indexes);
    // The CSV file's one table is one the server cannot create (a
    // sql_column_count_failure): a level-0 tk_exception naming the file.
    // Nothing for an empty failure.
    void refuse_csv_table(const std::wstring& failure) const;
    std::wstring safe_table_name(const std::wstring& name) const;
    // A CSV profile's table name and delimiter; a profile written before
    // they were kept names the table after its CSV file.
    void load_csv_settings(const udb_profile& profile);

    const converter_form form;
    converter_hooks& hooks;
    // What note_file_read named: what the file is, its path.
    std::vector<std::pair<std::wstring, std::wstring>> files_read;
    // The workbook check_dest read, open until the run has converted it: its
    // worksheets are read once. The engine outlives the workbook.
    std::unique_ptr<dao_engine> xls_engine;
    std::unique_ptr<dao_database> xls_book;
    bool store_settings = true;
    // The reader of a running CSV conversion, for the progress display; set
    // and cleared under the lock so a poll never reaches a deleted reader.
    struct published;
    mutable std::mutex csv_reader_mutex;
    const csv_file* csv_reader = nullptr;
    // The percentage the last reader had read when it was withdrawn; all of
    // it before any run.
    std::atomic<int> csv_read_last{100};
    static int percent_read(const csv_file& reader);
    std::wstring dump_written;  // where this run's dump is written, once created
    std::wstring source_of;     // the src that the two below describe
    std::unique_ptr<tk_temp_copy> source_copy;
    std::optional<platform::file_stamp> source_stamp;
    bool dest_reached = false;
    // The whole run once: operator() without the storing of its answer.
    uint32_t convert_once();
    void store_answer(uint32_t answered);
    // operator()'s answer, -1 until it gave one.
    std::atomic<int> answer{-1};
    // A stop was asked for that the run did not heed, and it had not gone
    // past its last point where it heeds one: taken with the answer.
    std::atomic<bool> stop_unheeded{false};
    // The failures the error handler had counted when the conversion's
    // account began, and those it counted from then to the run's end.
    int failures_before = 0;
    std::atomic<int> failures_of_run{0};
    std::atomic<bool> interrupted{false};
    std::atomic<bool> log_failed{false};
    // The run went past the last point where it heeds a stop: what it did
    // stands, and it goes to its end.
    std::atomic<bool> past_stop{false};
    bool dump_closed = false;  // the run's dump was written whole and has its name
    std::vector<std::wstring> dropped;
    std::vector<std::wstring> skipped;
    std::vector<std::wstring> written;  // the database and the tables the run created
    std::vector<table_outcome> outcomes;
    // Tables whose replacement did not go to its end: they hold what they
    // held before the run.
    std::vector<std::wstring> kept;
    // What mode 0 meant to drop after its tables took their places and
    // left: "view 'd.v'", "table 'd.t' (now 'd.rvl_standin_...')".
    std::vector<std::wstring> not_dropped;
    // The worksheets a run ended early never came to: "worksheet 'C'".
    std::vector<std::wstring> not_converted;
    // Stand-ins of this run that are still on the server, with the rows the
    // server took.
    struct left_standin {
        std::wstring name;
        uint64_t rows = 0;
        bool at_least = false;
    };
    std::vector<left_standin> standins_left;
    // Stand-ins that hold the only copy of their table's rows: the old
    // table was dropped and the copy into its place failed.
    struct rows_left_aside {
        std::wstring table;
        left_standin standin;
    };
    std::vector<rows_left_aside> rows_aside;
    std::vector<std::wstring> failed;
    void note_failed(const std::wstring& table);
    // The stand-in whose rows go in now: they are its table's only once it
    // is in place.
    const standin_fill* filling = nullptr;
};

// Why the file cannot be a CSV run's source: its content is a workbook's (a
// zip package or a compound file), whatever its name. Empty when it is not.
std::wstring workbook_as_csv_failure(const std::wstring& path);
// The dump file checks: the path names a file (not a folder, not read-only)
// in an existing folder the user may write to; level-1 tk_exception if not.
void common_check_dest(const std::wstring& path);
