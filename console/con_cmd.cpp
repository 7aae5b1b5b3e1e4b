/*
 * Turns the console program's arguments into settings on a ravelin_converter. parse_cmd_line walks
 * argv through ansi_cmd_line and apply_option, which writes some settings straight into the
 * converter and gathers others in parsed_options. Those gathered settings are applied only after
 * every option, any --profile= included, has been read. It then refuses unknown arguments and
 * checks that a source and a destination are given, plus, for CSV, a table name and a delimiter.
 * It also picks the default mode and the worksheet selection, and stores the server settings
 * unless a profile supplied them. refuse_unchosen_mode runs later, on a connected server, with the
 * profile name that parse_cmd_line handed back.
 */
#include "console/con_cmd.hpp"

#include "SQL/sql_vali.hpp"
#include "TK/tk_cmdli.hpp"
#include "TK/tk_files.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "console/con_rep.hpp"
#include "platform/files/pl_files.hpp"
#include "platform/files/pl_fname.hpp"
#include "platform/text/pl_format.hpp"
#include "rvl_conv/rvl_conv.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Ids of the options: apply_option switches on them, and parse_cmd_line compares against opt_pswd
// to blank that option's value in argv.
enum option_id : int32_t {
    opt_charset,
    opt_csv_delim,
    opt_dest,
    opt_dump,
    opt_engine,
    opt_extr_fn,
    opt_from_csv,
    opt_help,
    opt_logfile,
    opt_host,
    opt_mode,
    opt_no_refine,
    opt_port,
    opt_profile,
    opt_pswd,
    opt_silent,
    opt_skip_empty,
    opt_src,
    opt_tab_file,
    opt_tab_name,
    opt_user,
};

// Each option text paired with its id; the texts ending in '=' are the ones whose value
// apply_option reads, and the others are flags whose value is never used.
const cmd_line_option option_table[] = {
    {opt_charset, "--charset="},   {opt_csv_delim, "--csv_delim="}, {opt_dest, "--dest="},
    {opt_dump, "--dump"},          {opt_engine, "--engine="},       {opt_extr_fn, "--extr_fn"},
    {opt_from_csv, "--from_csv"},  {opt_help, "--help"},            {opt_logfile, "--logfile="},
    {opt_host, "--host="},         {opt_mode, "--mode="},           {opt_no_refine, "--no_refine"},
    {opt_port, "--port="},         {opt_profile, "--profile="},     {opt_pswd, "--pswd="},
    {opt_silent, "--silent"},      {opt_skip_empty, "--skip_empty"}, {opt_src, "--src="},
    {opt_tab_file, "--tab_file="}, {opt_tab_name, "--tab_name="},   {opt_user, "--user="},
    {0, ""},
};

// printf-style text for usage_text: the two %d take the version numbers passed there and %s the
// name from program_name.
const char usage_format[] =
    "MORVANTE v%d.%d\n"
    "Usage: %s OPTIONS\n"
    "\n"
    "   --charset=...   MySQL character set (the server lists its own:\n"
    "                   SHOW CHARACTER SET; see docs/console.md)\n"
    "   --csv_delim=... select the delimiter that separates CSV field\n"
    "                   (0 - tab, 1 - semicolon, 2 - comma, 3 - space)\n"
    "   --dest=...      MySQL database name (with --dump: the dump file)\n"
    "   --dump          write an SQL dump file (of a workbook or a CSV file)\n"
    "                   instead of writing into a server\n"
    "   --engine=...    MySQL storage engine of the new tables (InnoDB by\n"
    "                   default; the server lists its own: SHOW ENGINES)\n"
    "   --extr_fn       extract field names from the first row\n"
    "   --from_csv      data source is a CSV file (MS Excel spreadsheet by default)\n"
    "   --help          display this help message and exit\n"
    "   --logfile=...   path to the file the execution trace is appended to\n"
    "   --host=...      MySQL server IP address or network name\n"
    "   --mode=...      how to process an existing MySQL database:\n"
    "                   0 - overwrite the entire database,\n"
    "                   1 - overwrite existing tables only,\n"
    "                   2 - skip existing worksheet tables; a CSV file's rows\n"
    "                       are appended to an existing table,\n"
    "                   3 - merge: append rows to existing tables\n"
    "   --no_refine     disable improving type conversion\n"
    "   --port=...      MySQL port\n"
    "   --profile=...   path to the file to load conversion settings from;\n"
    "                   its server settings and worksheets stand over --host,\n"
    "                   --port, --user, --pswd and --tab_file\n"
    "   --pswd=...      MySQL user password\n"
    "   --silent        print nothing but internal errors\n"
    "   --skip_empty    do not convert empty rows\n"
    "   --src=...       CSV file or MS Excel spreadsheet name\n"
    "   --tab_file=...  file containing the list of tables to convert\n"
    "                   (one table name per line)\n"
    "   --tab_name=...  MySQL table name (when converting from CSV file)\n"
    "   --user=...      MySQL user name\n"
    "\n"
    "NOTES:\n"
    "   1) You can omit 'host' parameter to connect local MySQL server.\n"
    "   2) It is necessary to specify 'port' parameter only if it differs from\n"
    "      the default MySQL port 3306.\n"
    "   3) If you omit 'tab_file' parameter, all worksheets will be converted.\n"
    "   4) If you omit 'mode' parameter, default mode will be used\n"
    "      (it is 'overwrite the entire database' when converting xls file or\n"
    "      'overwrite existing tables only' when converting csv file)\n"
    "   5) Command line parameters that contain spaces must be enclosed in quotes\n"
    "      (for example --dest=\"my database\")\n"
    "   6) The password, a socket and TLS can also come from the group\n"
    "      [BV MySQL Lib] of an option file such as ~/.my.cnf.\n"
    "   7) docs/console.md tells every option and message in full.";

// The value as wide text; false when it cannot be converted.
bool to_wide(const char* value, std::wstring& out)
{
    std::unique_ptr<wchar_t[]> wide;
    // On a failed conversion the callers leave the setting as it was and go on, rather than ending
    // the program.
    if (!tk_ansi_to_unicode(value, wide))
        return false;
    out = wide.get();
    return true;
}

// Numeric options are read whole: the exact decimal text of 0 to 3 (--mode=,
// --csv_delim=), so that 2abc is no 2.
bool parse_choice(const char* value, int32_t& choice)
{
    // The round trip through to_string rejects what atoi reads loosely: "02", "+2", " 2" and
    // "2abc" all differ from "2". "-1" passes the text test, but its unsigned cast is huge, so
    // only 0, 1, 2 and 3 are taken.
    const int n = std::atoi(value);
    if (std::to_string(n) != value || static_cast<unsigned>(n) > 3)
        return false;
    choice = n;
    return true;
}

// The argument as the log may show it: never a password.
const char* loggable(const char* argument)
{
    return std::string_view(argument).starts_with("--pswd=") ? "--pswd=***" : argument;
}

// What parse_cmd_line gathers besides the converter's own settings.
struct parsed_options {
    std::string program;  // as it was called, for the usage text
    // Server settings kept as text; parse_cmd_line hands them to store_mysql_settings only when no
    // profile was loaded.
    std::string host, user, password, port;
    // Worksheet names from the last --tab_file=; they are used only for a workbook source when no
    // profile is loaded.
    std::vector<std::wstring> tables;
    // The mode, CSV table name, delimiter and --skip_empty given here stand
    // over a profile's, wherever --profile= stands.
    std::optional<int32_t> mode;
    std::optional<std::wstring> tab_name;
    std::optional<int32_t> csv_delim;
    // A plain flag, since --skip_empty can only switch the setting on, never off.
    bool skip_empty = false;
    // The last --profile= applied, empty for none: its server settings and
    // worksheet selection stand over the command line's.
    std::wstring profile;
};

// Applies the one option the command line currently points at. Settings that a profile must not
// override wait in got; the rest are written into conv or errors as they are met.
void apply_option(const ansi_cmd_line& line, ravelin_converter& conv, error_handler& errors, parsed_options& got)
{
    const char* value = line.get_value();
    std::wstring wide;
    switch (line.get_id()) {
    case opt_charset:
        if (to_wide(value, wide)) {
            tk_logger::wlog(1, L"parse_cmd_line - got charset '%s'", wide.c_str());
            // An empty value passes unchecked; any other must be a plain name, or the program
            // ends.
            if (!wide.empty() && !sql_is_plain_name(wide))
                print_fatal_and_exit("Invalid character set");
            conv.engine.set_char_set(wide);
        }
        break;
    case opt_csv_delim: {
        tk_logger::log(2, "\tgot CSV delimiter %s", value);
        int32_t n = -1;
        // A delimiter outside the table counts as not given.
        got.csv_delim = parse_choice(value, n) ? n : -1;
        break;
    }
    case opt_dest:
        {
            wide = platform::file_name_to_wide(value);
            tk_logger::wlog(2, L"\tgot dest %s", wide.c_str());
            conv.set_dest(wide);
        }
        break;
    case opt_dump:
        tk_logger::log(2, "\tconvert into dump files");
        conv.direct = false;
        break;
    case opt_engine:
        if (to_wide(value, wide)) {
            tk_logger::wlog(1, L"parse_cmd_line - got engine '%s'", wide.c_str());
            if (!wide.empty() && !sql_is_plain_name(wide))
                print_fatal_and_exit("Invalid storage engine");
            conv.engine.set_tab_type(wide);
        }
        break;
    case opt_extr_fn:
        tk_logger::log(2, "\textract fld.names from 1st row");
        conv.x_fnames = true;
        break;
    case opt_from_csv:
        tk_logger::log(2, "\tconvert from CSV");
        conv.from_xls = false;
        break;
    case opt_help:
        // Asked for: the answer, not a failure.
        if (!conv.is_silent())
            std::cout << usage_text(got.program) << std::endl;
        // Thrown from inside the loop, so options after --help are never applied while those
        // before it count: with --silent --help nothing is printed, with --help --silent the text
        // is.
        throw console_exit{0};
    case opt_logfile:
        tk_logger::log(1, "parse_cmd_line - got logfile %s", value);
        conv.set_logfile(value);
        break;
    case opt_host:
        got.host = value;
        break;
    case opt_mode: {
        int32_t mode = 0;
        if (!parse_choice(value, mode))
            print_fatal_and_exit("Invalid merge/overwrite mode");
        tk_logger::log(2, "\tgot mode %d", mode);
        got.mode = mode;
        break;
    }
    case opt_no_refine:
        tk_logger::log(2, "\tdo not refine types mapping");
        conv.refine_types = false;
        break;
    case opt_port:
        got.port = value;
        break;
    case opt_profile:
        {
            wide = platform::file_name_to_wide(value);
            tk_logger::wlog(1, L"parse_cmd_line - got profile %s", wide.c_str());
            // Going on without it would run another conversion than the one
            // the profile holds, with the command line's settings alone.
            if (!conv.load_profile(wide))
                print_fatal_and_exit(console_text(conv.profile_unread));
            // A second --profile= replaces the name kept here; parse_cmd_line uses it to choose
            // the server settings, the sheet selection and unchosen_profile.
            got.profile = wide;
        }
        break;
    case opt_pswd:
        got.password = value;
        break;
    case opt_silent:
        tk_logger::log(1, "parse_cmd_line - silent mode is ON");
        conv.set_silent(true);
        errors.set_quiet(true);
        break;
    case opt_skip_empty:
        tk_logger::log(1, "Skip empty rows is ON");
        got.skip_empty = true;
        break;
    case opt_src:
        {
            wide = platform::file_name_to_wide(value);
            tk_logger::wlog(2, L"\tgot src %s", wide.c_str());
            conv.set_src(wide);
        }
        break;
    case opt_tab_file:
        tk_logger::log(2, "\tgot tab_file %s", value);
        // Recorded before process_tab_file runs, since that function may end the program on a
        // missing, folder or empty list.
        conv.note_file_read(L"table list", platform::file_name_to_wide(value));
        // A later --tab_file= replaces the earlier list rather than adding to it.
        got.tables = process_tab_file(value);
        break;
    case opt_tab_name:
        if (to_wide(value, wide)) {
            tk_logger::wlog(2, L"\tgot tab_name %s", wide.c_str());
            got.tab_name = wide;
        }
        break;
    case opt_user:
        got.user = value;
        break;
    default:
        break;  // unknown: refused once every option is applied
    }
}

// Names each argument no option takes, before the caller prints the usage
// text: in a long command line a typo is otherwise hard to find. A value is
// not shown, as the usage text shows none (--password=secret is no option,
// and its value stays off the screen and out of the log).
void refuse_unknown(const std::vector<const char*>& unknown)
{
    // --password=secret gives equal at 10, name "--password=" and the message Unknown option
    // '--password=...'. An argument with no '=', such as --foo, gives Unknown option '--foo'.
    for (const char* argument : unknown) {
        const std::string_view text(argument);
        const size_t equal = text.find('=');
        const std::string name(equal == std::string_view::npos ? text : text.substr(0, equal + 1));
        const std::string message = "Unknown option '" + name + (equal == std::string_view::npos ? "'." : "...'.");
        tk_logger::log(3, "%s", message.c_str());
        // The log receives the message even in silent mode; only the screen copy is held back.
        if (!console_silent())
            std::cerr << message << std::endl;
    }
}

} // namespace

std::string program_name(const char* argv0)
{
    // For /usr/local/bin/morv the name is morv. A null argv0, or a path ending in a separator and
    // so having no file name, falls back to the fixed name.
    const std::string name = argv0 == nullptr ? std::string() : std::filesystem::path(argv0).filename().string();
    return name.empty() ? "MORVANTE" : name;
}

std::string usage_text(const std::string& program) { return platform::format(usage_format, 7, 1, program.c_str()); }

std::wstring ansi_to_wstring(const std::string& text)
{
    std::unique_ptr<wchar_t[]> wide;
    // Used for each line of a list file without the mark, so a single line that the code page
    // cannot convert ends the whole list read with this exception.
    if (!tk_ansi_to_unicode(text.c_str(), wide))
        throw tk_exception_ex("Cannot convert to UNICODE string: ", 0);
    return wide.get();
}

std::vector<std::wstring> process_tab_file(const std::string& path)
{
    tk_logger::log(1, "process_tab_file(%s)", path.c_str());
    std::ifstream in;
    // Opened only when the path names something other than a folder; otherwise the status check
    // below tells a folder from a missing file, so the message can say which.
    if (tk_is_file_exist1(path, tk_exist_not_folder))
        in.open(path);
    platform::file_status status;
    if (!in.is_open() && platform::get_file_status(path, status) && status.directory)
        print_fatal_and_exit("Table names file '" + path + "' is a folder, not a file.\nPlease name the list's file.");
    if (!in.is_open())
        print_fatal_and_exit("Table names file '" + path +
                             "' does not exist.\nPlease verify the correct path/name was given.");
    std::vector<std::wstring> names;
    bool utf8 = false;
    std::string line;
    while (std::getline(in, line)) {
        // The carriage return of a CRLF line is stripped before the empty test, so a blank Windows
        // line is skipped and no name ends in it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        tk_logger::log(1, "Got tab_file item: '%s'", line.c_str());
        // The mark is looked for only on the first non-empty line; once found, it makes every
        // later line UTF-8 too. It is cut before conversion so the first name does not begin with
        // it.
        if (names.empty() && line.starts_with("\xEF\xBB\xBF")) {
            utf8 = true;
            line.erase(0, 3);
        }
        names.push_back(utf8 ? tk_to_unicode(line) : ansi_to_wstring(line));
    }
    // An empty list would select every worksheet, and in mode 0 drop every
    // other table: the opposite of a list.
    if (names.empty())
        print_fatal_and_exit("Table names file '" + path +
                             "' names no worksheet.\nName one a line, or leave out --tab_file to convert every "
                             "worksheet.");
    return names;
}

namespace {

// A file with no NUL byte in its first 4 KiB is text: no workbook format is.
bool is_text_file(const std::wstring& path)
{
    // An empty or unreadable file reads zero bytes and counts as not text, so list_sheets then
    // rethrows the original error.
    std::ifstream file(platform::file_path(path), std::ios::binary);
    char head[4096];
    file.read(head, sizeof head);
    return file.gcount() > 0 && std::find(head, head + file.gcount(), '\0') == head + file.gcount();
}

// Lists the source's worksheets into all. A tk_exception from a text file is rethrown at level 1
// with a hint to add --from_csv; any other is rethrown unchanged.
bool list_sheets(ravelin_converter& conv, std::vector<std::wstring>& all)
{
    try {
        return conv.get_all_sheets(all);
    } catch (const tk_exception& e) {
        // A workbook is the default source: a CSV file given without
        // --from_csv is read as one and fails as no workbook does.
        if (!is_text_file(conv.source_to_read()))
            throw;
        throw tk_exception(e.get_message() + " The file is text, not a workbook: if it is a CSV file, add --from_csv "
                                             "(with --csv_delim= and --tab_name=) to read it as one.",
                           1);
    }
}

} // namespace

bool parse_cmd_line(int argc, char* const* argv, ravelin_converter& conv, error_handler& errors,
                    std::wstring& unchosen_profile)
{
    tk_logger::log(2, "parse_cmd_line");
    // Every argument, argv[0] included, is logged with any --pswd= value masked, before the loop
    // below blanks that value in argv.
    for (int i = 0; i < argc; ++i)
        tk_logger::log(1, "parameter #%d: %s", i, loggable(argv[i]));
    parsed_options got;
    // Set before the loop so that --help, which ends parsing where it stands, can name the
    // program.
    got.program = program_name(argc > 0 ? argv[0] : nullptr);
    ansi_cmd_line line(argc, argv, option_table);
    for (; line.has_more(); line.next()) {
        apply_option(line, conv, errors, got);
        // The value points into argv, which is the caller's and writable.
        if (line.get_id() == opt_pswd)
            for (char* c = const_cast<char*>(line.get_value()); *c != '\0'; ++c)
                *c = 'x';
    }
    // Unknown arguments are refused only after all known ones are applied, so a --help or a fatal
    // value check anywhere in the line acts first.
    if (!line.get_unknown_args().empty()) {
        refuse_unknown(line.get_unknown_args());
        return false;
    }
    // Applied after the loop, so these values stand over any profile wherever --profile= came;
    // mode_chosen marks a mode that was given rather than defaulted.
    if (got.mode) {
        conv.set_mode(*got.mode);
        conv.mode_chosen = true;
    }
    if (got.tab_name)
        conv.tab_name = *got.tab_name;
    if (got.csv_delim)
        conv.n_comma = *got.csv_delim;
    if (got.skip_empty)
        conv.skip_empty_rows = true;
    if (conv.get_src().empty())
        print_fatal_and_exit("You should enter data source name");
    if (conv.get_dest().empty())
        print_fatal_and_exit("You should enter destination MySQL database name");
    if (conv.from_xls) {
        // The worksheets named by the profile, else by the table-list file.
        // An empty list selects nothing here: the run then takes every
        // worksheet. Without a DAO engine nothing is listed; the run says so.
        std::vector<std::wstring> all;
        if (!got.profile.empty())
            conv.select_profile_sheets();
        else if (list_sheets(conv, all))
            conv.set_sel_sheets1(got.tables);
        // The default mode depends on the source: 0 for a workbook, 1 for a CSV file, each applied
        // only when no mode was chosen.
        if (!conv.mode_chosen)
            conv.set_mode(0);
    } else {
        if (conv.tab_name.empty())
            print_fatal_and_exit("You should specify MySQL table name (use '--tab_name' option)");
        // -1 is also what an out-of-range --csv_delim= stored, so such a value ends the program
        // here.
        if (conv.n_comma == -1)
            print_fatal_and_exit("You should specify CSV delimiter (use '--csv_delim' option)");
        if (!conv.mode_chosen)
            conv.set_mode(1);
    }
    // With a profile its server settings stand, so the host, user, password and port given on the
    // command line are dropped.
    if (got.profile.empty())
        conv.store_mysql_settings(got.host, got.user, got.password, got.port);
    // Handed back only when the run fell to a default mode; a chosen mode gives an empty name,
    // which refuse_unchosen_mode takes as nothing to check.
    unchosen_profile = conv.mode_chosen ? std::wstring() : got.profile;
    return true;
}

// Returns at once without a profile name, or when the converter holds nothing for the default
// mode; otherwise it joins the held names, {a, b} giving "a, b", into a level-1 exception.
void refuse_unchosen_mode(ravelin_converter& conv, const std::wstring& profile)
{
    if (profile.empty())
        return;
    const std::vector<std::wstring> held = conv.held_for_default_mode();
    if (held.empty())
        return;
    std::wstring named;
    for (const std::wstring& object : held)
        named += (named.empty() ? L"" : L", ") + object;
    throw tk_exception(L"The profile '" + profile + L"' names no mode, and the database '" + conv.get_dest() +
                           L"' holds what it never saw: " + named +
                           L". Nothing was changed; give --mode= (0 overwrites the database, 1 the run's tables, 2 "
                           L"skips existing tables, 3 appends) or a mode= line in the profile.",
                       1);
}
