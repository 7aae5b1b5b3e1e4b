/*
 * Provides the wizard page for the source, destination and log paths. It relabels its fields for
 * the chosen kinds (workbook or CSV source, dump file or server database) and suggests a
 * destination from the source. On Next it stores the fields in the converter and checks them in
 * order: required fields and that the source exists, then that a workbook opens or that a CSV file
 * is not a workbook, then the destination. A database's destination check covers its name and
 * whether it exists; a dump's covers overwriting an existing file. suggested remembers the last
 * suggestion so that a typed destination is not replaced. replace_agreed remembers the dump path
 * the save dialog already agreed to overwrite. A thrown tk_exception is shown and keeps the page.
 */
#include "rvl_shel/rs_file.hpp"

#include "DAO/dao_db.hpp"
#include "DAO/dao_engi.hpp"
#include "GUI2/g_f_dlg.hpp"
#include "GUI2/g_guard.hpp"
#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_sh.hpp"
#include "TK/tk_errco.hpp"
#include "TK/tk_files.hpp"
#include "TK/tk_fname.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "common/over_dlg.hpp"
#include "platform/files/pl_fname.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_conv/rvl_errt.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

ravelin_converter& converter() { return ravelin_converter::instance(); }

// The messages of the engines' failures, by code: the server's, DAO's, and
// the first two of the workbook's.
std::string known_message(const tk_exception& e, bool with_server)
{
    // The DAO table is loaded first, then only the workbook table's first two entries, then the
    // server table when asked for. An empty conversion falls back to the exception's own text.
    tk_error_converter messages(dao_err_map_size, dao_err_map);
    messages.load_map(2, xls_err_map);
    if (with_server)
        messages.load_map(mysql_err_map_size, mysql_err_map);
    const std::string known = messages.convert(e.get_code());
    return known.empty() ? std::string(e.what()) : known;
}

std::wstring name_part(const std::wstring& path) { return tk_file_wname(path).name; }

// A workbook that does not open: the known message of its failure, else that
// the file is no readable workbook, with the reader's cause.
std::wstring unreadable_workbook(const tk_exception& e, const std::wstring& path)
{
    const std::string known = known_message(e, false);
    // known differs from what() only when a table supplied a message; otherwise the generic
    // sentence is built with the reader's text as its cause.
    if (known != e.what())
        return tk_to_unicode(known);
    return L"The file '" + path + L"' is not a readable MS Excel workbook.\nCause: " + tk_to_unicode(known);
}

} // namespace

bool is_plain_file(const std::wstring& path)
{
    std::error_code failed;
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    return std::filesystem::is_regular_file(platform::file_path(path), failed);
}

namespace {

// Each Browse button has a key of its own, none of the page's labels' nor
// the wizard's buttons'.
QPushButton* browse_button(QWidget* parent, const char* text, const char* name)
{
    return named(new QPushButton(QString::fromLatin1(text), parent), name);
}

} // namespace

std::wstring make_dest_file_name(const std::wstring& path, const std::wstring& name, const std::wstring& ext)
{
    // The path's other parts are kept while its name and extension are replaced; ext is given
    // without its dot, so "sql" becomes ".sql".
    tk_file_wname file(path);
    file.name = name;
    file.ext = L"." + ext;
    return file.make_path();
}

sel_file_page::sel_file_page()
    : intro(named(new QLabel(this), "intro")),
      src_label(named(new QLabel(this), "src_label")),
      dest_label(named(new QLabel(this), "dest_label")),
      src(named(new QLineEdit(this), "src")),
      dest(named(new QLineEdit(this), "dest")),
      log(named(new QLineEdit(this), "log")),
      browse_src(browse_button(this, "B&rowse...", "browse_src")),
      browse_dest(browse_button(this, "Br&owse...", "browse_dest")),
      browse_log(browse_button(this, "Bro&wse...", "browse_log"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    auto* grid = new QGridLayout;
    grid->addWidget(src_label, 0, 0, 1, 2);
    grid->addWidget(src, 1, 0);
    grid->addWidget(browse_src, 1, 1);
    grid->addWidget(dest_label, 2, 0, 1, 2);
    grid->addWidget(dest, 3, 0);
    grid->addWidget(browse_dest, 3, 1);
    auto* log_label = new QLabel(QStringLiteral("&Log file (leave blank to disable logging):"), this);
    src_label->setBuddy(src);
    dest_label->setBuddy(dest);
    log_label->setBuddy(log);
    grid->addWidget(log_label, 4, 0, 1, 2);
    grid->addWidget(log, 5, 0);
    grid->addWidget(browse_log, 5, 1);
    layout->addLayout(grid);
    layout->addStretch();
    // Each field's Browse button comes right after it.
    setTabOrder(src, browse_src);
    setTabOrder(browse_src, dest);
    setTabOrder(dest, browse_dest);
    setTabOrder(browse_dest, log);
    setTabOrder(log, browse_log);
    // Focus entering the destination or log field reaches eventFilter, which refreshes the
    // destination suggestion.
    dest->installEventFilter(this);
    log->installEventFilter(this);
    connect(browse_src, &QPushButton::clicked, this, [this] { ui_guard([this] { on_browse_src(); }); });
    connect(browse_dest, &QPushButton::clicked, this, [this] { ui_guard([this] { on_browse_dest(); }); });
    // The run appends to an existing log, never empties it: nothing to ask.
    connect(browse_log, &QPushButton::clicked, this, [this] {
        ui_guard([this] {
            append_file_dialog dialog(this, {{L"Log Files (.log)", L"*.log"}}, L"Select Log File",
                                      file_name_of(log), L"log");
            if (dialog.show())
                log->setText(qname(dialog.get_path()));
        });
    });
    // A path typed after the dialog's answer is not the one answered for.
    connect(dest, &QLineEdit::textEdited, this, [this] { replace_agreed.clear(); });
}

// Focus moves while the fields are destroyed; the page is half gone then.
sel_file_page::~sel_file_page()
{
    dest->removeEventFilter(this);
    log->removeEventFilter(this);
}

int sel_file_page::page_init()
{
    tk_logger::log(1, "sel_file_page::page_init");
    const ravelin_converter& c = converter();
    tk_logger::log(1, "wizard_page::show_ctrl(%d=%d)", 1104, c.direct ? 0 : 1);
    // A server database has no file to browse for, so its Browse button is hidden.
    browse_dest->setVisible(!c.direct);
    const QString target = c.direct ? QStringLiteral("target MySQL database") : QStringLiteral("target dump file");
    intro->setText(c.from_xls ? QStringLiteral("Select source MS Excel spreadsheet and %1.\n"
                                               "Click 'Browse' to find MS Excel file through directory tree.")
                                    .arg(target)
                              : QStringLiteral("Select source CSV file, %1 and log file.\n"
                                               "Click 'Browse' to find CSV file through directory tree.")
                                    .arg(target));
    src_label->setText(c.from_xls ? QStringLiteral("MS &Excel spreadsheet name:")
                                  : QStringLiteral("&Comma separated values (CSV) file name:"));
    dest_label->setText(c.direct ? QStringLiteral("MySQL &database name:") : QStringLiteral("&Dump file path:"));
    // A field whose kind changed shows that kind's value, empty or not,
    // never the other kind's.
    const bool src_kind_changed = shown_xls && *shown_xls != c.from_xls;
    const bool dest_kind_changed = shown_direct && *shown_direct != c.direct;
    shown_xls = c.from_xls;
    shown_direct = c.direct;
    // An empty stored source leaves the field's text alone, unless the source kind changed.
    if (!c.get_src().empty() || src_kind_changed)
        src->setText(qname(c.get_src()));
    if (!c.get_dest().empty()) {
        show_dest(c.get_dest());
    } else if (!c.get_src().empty()) {
        // For a server the suggestion is the source's name part. For a dump it is the source path
        // with its extension replaced by .sql.
        suggested = c.direct ? name_part(c.get_src()) : make_dest_file_name(c.get_src(), name_part(c.get_src()), L"sql");
        show_dest(suggested);
    } else if (dest_kind_changed) {
        dest->clear();
    }
    // Empty included: a profile without a log runs without one.
    log->setText(qname(platform::file_name_to_wide(c.get_logfile())));
    return 1;
}

void sel_file_page::on_help() { wizard_shell::display_help(1015); }

bool sel_file_page::eventFilter(QObject* watched, QEvent* event)
{
    // Only a non-empty source field triggers this, so a source typed by hand, not browsed, still
    // gets a suggestion when the user moves on.
    if (event->type() == QEvent::FocusIn && (watched == dest || watched == log) && !src->text().isEmpty())
        ui_guard([this] { suggest_dest(file_name_of(src)); });
    return wizard_page::eventFilter(watched, event);
}

void sel_file_page::suggest_dest(const std::wstring& source)
{
    const ravelin_converter& c = converter();
    // Only a workbook source is re-suggested on focus or browse; a CSV source gets only
    // page_init's suggestion.
    if (!c.from_xls)
        return;
    const std::wstring typed = dest_value();
    // A destination the user typed that differs from the last suggestion is kept; an empty one, or
    // the suggestion itself, is replaced.
    if (!typed.empty() && typed != suggested)
        return;
    // A dump named after the source goes beside it, as the page first
    // shows it, never beside the program.
    suggested = c.direct ? name_part(source) : make_dest_file_name(source, name_part(source), L"sql");
    show_dest(suggested);
}

// A dump's path is a file name; a server's database name is text.
std::wstring sel_file_page::dest_value() const
{
    return converter().direct ? text_of(dest) : file_name_of(dest);
}

void sel_file_page::show_dest(const std::wstring& value)
{
    dest->setText(converter().direct ? qwide(value) : qname(value));
}

void sel_file_page::on_browse_src()
{
    const ravelin_converter& c = converter();
    const file_filter filter = c.from_xls ? file_filter{{L"MS Excel Workbooks (.xls;.xlsx;.xlsm)", L"*.xls;*.xlsx;*.xlsm"}}
                                          : file_filter{{L"Comma separated values (.csv)", L"*.csv"}};
    open_file_dialog dialog(this, filter, L"Select data source to convert", file_name_of(src));
    if (!dialog.show())
        return;
    src->setText(qname(dialog.get_path()));
    // Browsing suggests a destination at once instead of waiting for a focus change.
    suggest_dest(dialog.get_path());
}

void sel_file_page::on_browse_dest()
{
    save_file_dialog dialog(this, {{L"MySQL Dump Files (.sql)", L"*.sql"}}, L"Select Dump File", file_name_of(dest),
                            L"sql");
    if (!dialog.show())
        return;
    dest->setText(qname(dialog.get_path()));
    // Remembered only when the save dialog itself got the overwrite agreement; otherwise it is
    // cleared, so check_dump_dest asks.
    replace_agreed = dialog.replace_agreed() ? dialog.get_path() : std::wstring();
}

void sel_file_page::store()
{
    ravelin_converter& c = converter();
    c.set_src(file_name_of(src));
    c.set_dest(dest_value());
    c.set_logfile(platform::file_name_bytes(file_name_of(log)));
}

int sel_file_page::on_back()
{
    // Back stores the fields too, so coming back to this page shows what was typed; a failing
    // store keeps the page.
    try {
        store();
    } catch (const tk_exception& e) {
        wizard_shell::error(std::string(e.what()));
        return wiz_stay;
    }
    // Back leads to the settings page for a server destination, otherwise to the dump page.
    return static_cast<int>(converter().direct ? settings_page_id : dump_page_id);
}

bool sel_file_page::check_xls(const std::wstring& path)
{
    tk_logger::log(1, "sel_file_page::check_xls");
    std::unique_ptr<dao_engine> engine = xls_reader::create_dao_engine();
    // A missing engine is thrown rather than shown, so on_next shows it through known_message and
    // keeps the page.
    if (!engine)
        throw tk_exception(dao_missing_message, 1);
    try {
        // Only whether the workbook opens matters here; a DAO failure is shown with the workbook's
        // message and keeps the page.
        xls_reader::open_xls(*engine, path, converter().x_fnames);
    } catch (const dao_exception& e) {
        wizard_shell::error(unreadable_workbook(e, path));
        return false;
    }
    return true;
}

int sel_file_page::on_next()
{
    tk_logger::log(1, "sel_file_page::on_next");
    try {
        // Storing comes first because every check below reads the converter's values, not the
        // fields.
        store();
        tk_logger::log(1, "is_direct=%d", converter().direct ? 1 : 0);
        if (check_fields() == wiz_stay)
            return wiz_stay;
        converter().refuse_same_files();
        // The destination checks run only after the fields pass, and they differ by destination
        // kind.
        return converter().direct ? check_server_dest() : check_dump_dest();
    } catch (const tk_exception& e) {
        wizard_shell::error(known_message(e, true));
        return wiz_stay;
    }
}

int sel_file_page::check_fields()
{
    const ravelin_converter& c = converter();
    // The source, then its existence, then the destination: the first failure shown is the first
    // of these that fails.
    if (c.get_src().empty()) {
        wizard_shell::message(L"You should enter the source file name");
        return wiz_stay;
    }
    if (!tk_is_file_exist2(c.get_src(), tk_exist_not_folder)) {
        wizard_shell::error(L"Source file '" + c.get_src() +
                            L"' does not exist.\r\nPlease verify the correct file name was given.");
        return wiz_stay;
    }
    if (c.get_dest().empty()) {
        wizard_shell::message(c.direct ? L"You should enter MySQL database name" : L"You should enter dump file name");
        return wiz_stay;
    }
    // A path that is not a regular file skips both content checks below.
    const bool plain = is_plain_file(c.get_src());
    if (c.from_xls && plain && !check_xls(c.get_src()))
        return wiz_stay;
    // Only a CSV source that is a regular file is tested for being a workbook; a non-empty failure
    // text keeps the page and tells the user to pick the workbook source.
    if (const std::wstring failure = c.from_xls || !plain ? std::wstring() : workbook_as_csv_failure(c.get_src());
        !failure.empty()) {
        wizard_shell::error(failure + L"\nChoose \"MS Excel spreadsheet\" as the source on the first page.");
        return wiz_stay;
    }
    return wiz_order;
}

int sel_file_page::check_server_dest()
{
    ravelin_converter& c = converter();
    c.check_mysql_db_name(c.get_dest());
    // Only a workbook source is asked about the database here; a CSV source passes with no
    // question on this page.
    if (c.from_xls && c.is_mysql_base_exist(c.get_dest())) {
        if (!ask_database_mode(this))
            return wiz_stay;
    } else if (c.from_xls) {
        if (!agree_to_create_database(c.get_dest()))
            return wiz_stay;
        // Nothing exists to choose about: no mode is the user's.
        c.mode_chosen = false;
    }
    return static_cast<int>(conversion_page_id);
}

bool ask_database_mode(QWidget* owner)
{
    ravelin_converter& c = converter();
    tk_logger::log(1, "MySQL DB exists...");
    overwrite_dlg2 dialog(owner, wizard_shell::instance().get_title(),
                          L"The destination database '" + c.get_dest() +
                              L"' already exists. Select one of the\noptions below. Click 'Help' button for "
                              L"more information.",
                          1019, [](uint32_t topic) { wizard_shell::display_help(topic); },
                          c.mode_chosen ? static_cast<uint32_t>(c.get_mode()) : overwrite_dlg2::skip);
    // Cancelling keeps the page and leaves the stored mode and mode_chosen untouched.
    if (ui().exec(dialog) != QDialog::Accepted)
        return false;
    // Mode 0 drops the database when the run starts, not before.
    c.set_mode(static_cast<int32_t>(dialog.get_mode()));
    c.mode_chosen = true;
    return true;
}

bool agree_to_create_database(const std::wstring& name)
{
    tk_logger::log(1, "MySQL DB not exists...");
    // The answer alone decides: no answers Next with the page kept.
    return wizard_shell::question(L"Destination database '" + name + L"' doesn't exist. Create it?");
}

int sel_file_page::check_dump_dest()
{
    const ravelin_converter& c = converter();
    common_check_dest(c.get_dest());
    // The run replaces an existing file only once the new dump is complete.
    // The user who agreed to replace it in the file dialog is not asked again.
    if (tk_is_file_exist2(c.get_dest(), tk_exist_not_folder) && c.get_dest() != replace_agreed &&
        !wizard_shell::question(L"Destination file '" + c.get_dest() + L"' already exists. Overwrite?"))
        return wiz_stay;
    return static_cast<int>(conversion_page_id);
}
