#include "rvl_conv/rvl_errh.hpp"

#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/text/pl_format.hpp"

error_handler::error_handler(size_t n, const tk_error_row* table) : messages(n, table)
{
    tk_logger::log(2, "error_handler::ctor");
}

error_handler::~error_handler() = default;

void error_handler::load_err_map(size_t n, const tk_error_row* table)
{
    tk_logger::log(2, "error_handler::load_err_map");
    messages.load_map(n, table);
}

void error_handler::set_record_context(const std::wstring& table, int record)
{
    // Converted like set_context: table "T" with record 5 gives the prefix "T, record #5".
    context = tk_to_ansi(platform::format(L"%s, record #%d", table.c_str(), record), tk_cp_thread_acp);
}

std::string error_handler::make_message(const tk_exception& e) const
{
    std::string message = context.empty() ? std::string() : context + ": ";
    // An empty text means the table has none for the code, so the exception's own text is used.
    const std::string friendly = messages.convert(e.get_code());
    message += friendly.empty() ? std::string(e.what()) : friendly;
    return shown_text(std::move(message));
}

std::string error_handler::shown_text(std::string message) const
{
    // Each substitution runs only after its setter gave a non-empty text to find.
    if (!read_path.empty())
        tk_string::replace_all(message, read_path, shown_path);
    if (!docs_name.empty())
        tk_string::replace_all(message, "the product documentation", docs_name);
    if (!standin_name.empty())
        tk_string::replace_all(message, standin_name, table_name);
    return message;
}
