// The last page of ravelin: the run's outcome in the words of its source,
// what it dropped and skipped, and where every file the run wrote is, or
// that nothing was written.
#pragma once

#include "GUI2/g_finish.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_shel/rs_prog.hpp"

#include <string>

// The heading and first sentence follow the converter's account of the
// run (its outcome()), from which the program's exit code comes too.
class finish_page : public gui_finish_page_t<ravelin_converter, finish_page_id> {
public:
    finish_page();

    int page_init() override;
    // The help of the result: what the headings and lines mean.
    void on_help() override;
};

// A path as the user finds it again: absolute, from the program's working
// folder.
std::wstring full_path(const std::wstring& path);
// The table the run was writing when it ended: a worksheet's, or the CSV
// file's as the user's changes name it; empty before any.
std::wstring table_in_hand(const ravelin_converter& converter);
// A run that never reached its destination: the sentence that says so.
std::wstring nothing_written(const ravelin_converter& converter);
// A server run that changed nothing there (changed_nothing()): the
// console's sentence for it, and what the tables hold.
std::wstring left_unchanged(const ravelin_converter& converter);
// What the run dropped on the server and the existing tables it left alone,
// one sentence each; empty when there were none.
std::wstring dropped_and_skipped(const ravelin_converter& converter);
// What the run left behind: the dump's full path, the database, or that
// nothing was written; what was dropped and skipped; and the log file.
// Empty lines are left out.
std::wstring written_note(const ravelin_converter& converter, run_outcome outcome);
