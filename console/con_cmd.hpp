// The console program's command line: the options, applied in the order
// given, the checks of what a conversion needs, the usage text and the
// table-list file.
#pragma once

#include <string>
#include <vector>

class ravelin_converter;
class error_handler;

// The program's name as it was called: the base name of argv[0].
std::string program_name(const char* argv0);
// The usage text, with the program's version and name filled in.
std::string usage_text(const std::string& program);

// Applies every option to the converter and the error handler; false when an
// argument is unknown (each is named on standard error, "Unknown option
// '--foo'.", and the caller prints the usage text). A missing setting
// or a refused value ends the program with its message. The value of
// --pswd= is overwritten in argv once read, so that other users' process
// listings no longer show it.
// `unchosen_profile` is the profile loaded when neither it nor --mode= names
// a mode, else empty.
bool parse_cmd_line(int argc, char* const* argv, ravelin_converter& converter, error_handler& errors,
                    std::wstring& unchosen_profile);

// On a connected server: a profile that names no mode runs in the default
// mode only where that mode drops or replaces nothing that exists (the
// profile never saw it); else a level-1 tk_exception names what exists and
// asks for a mode, before anything is changed.
void refuse_unchosen_mode(ravelin_converter& converter, const std::wstring& unchosen_profile);

// The names of the table-list file, one a line, UTF-8 after a byte-order mark
// and the ANSI code page otherwise; empty lines are skipped. A file that
// names none ends the program with its message.
std::vector<std::wstring> process_tab_file(const std::string& path);

// Text of the ANSI code page as wide text; a level-0 tk_exception_ex when it
// cannot be converted.
std::wstring ansi_to_wstring(const std::string& text);
