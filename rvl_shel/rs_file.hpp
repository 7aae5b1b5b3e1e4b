// The file page: the source, the destination (a database name or a dump
// file) and the log file. Next checks them and asks about a destination that
// exists; the answer is only recorded, the run carries it out.
#pragma once

#include "GUI2/g_wiz_pg.hpp"
#include "rvl_shel/rs_form.hpp"

#include <optional>
#include <string>

class QLabel;
class QPushButton;

// Only a plain file is read on the pages: a named pipe or a device gives its
// bytes once, and they belong to the run.
bool is_plain_file(const std::wstring& path);

// The path with the name and extension replaced, made absolute (an empty
// path stands for the program's own file).
std::wstring make_dest_file_name(const std::wstring& path, const std::wstring& name, const std::wstring& ext);

// Asks whether the run may create the missing database `name`; No is the
// default.
bool agree_to_create_database(const std::wstring& name);

// The workbook's destination database exists: asks what the run does with
// it, opening on the mode chosen before, else on keeping every table. False
// when the user cancelled; else the mode is set, as the user's choice.
bool ask_database_mode(QWidget* owner);

class sel_file_page : public wizard_page<file_page_id, wiz_back_next, psp_hashelp> {
public:
    sel_file_page();
    ~sel_file_page() override;

    int page_init() override;
    void on_help() override;
    int on_next() override;
    int on_back() override;

    // True when the workbook opens; else the reason in an error box.
    static bool check_xls(const std::wstring& path);

    QLabel* intro;
    QLabel* src_label;
    QLabel* dest_label;
    QLineEdit* src;
    QLineEdit* dest;
    QLineEdit* log;
    QPushButton* browse_src;
    QPushButton* browse_dest;
    QPushButton* browse_log;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void store();
    // The destination named after the source; a destination the user typed
    // is kept.
    void suggest_dest(const std::wstring& source);
    std::wstring dest_value() const;
    void show_dest(const std::wstring& value);
    int check_fields();
    int check_server_dest();
    int check_dump_dest();
    void on_browse_src();
    void on_browse_dest();

    std::wstring suggested;  // what the destination field was last given
    // The existing dump the user agreed to replace in the file dialog; empty
    // once the field is typed in.
    std::wstring replace_agreed;
    // The kinds of source and destination the page last showed.
    std::optional<bool> shown_xls;
    std::optional<bool> shown_direct;
};
