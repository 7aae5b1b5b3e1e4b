/*
 * Reads option files line by line, following include directives, and builds two things at once:
 * the timeouts and TLS settings from the engine's own group, and a rewritten option text holding
 * the lines of the client library's groups. option_reader keeps the group name and the options
 * being built. read_file tracks which group each line sits in and passes every option line through
 * parse_option to hand_to_library, and lines of the engine's group also to take. sql_read_options
 * runs one reader over the files in order, so later values override earlier ones, and
 * sql_option_file places the finished text in a memory file the library opens by path.
 */
#include "SQL/sql_optf.hpp"

#include "TK/tk_log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Top-level files are read at depth 0 and anything deeper than 10 is dropped, so a file that
// includes itself is read at most 11 times.
constexpr int include_depth = 10;  // a file including itself ends here

// The groups the client library reads besides the engine's.
const char* const library_groups[] = {"client", "client-server", "client-mariadb"};

// The flags the client library takes: it reads their values as numbers, so
// it is handed 1 or 0.
const char* const library_flags[] = {"compress",      "pipe",         "ssl-verify-server-cert", "local-infile",
                                     "secure-auth",   "reconnect",    "report-data-truncation", "ssl-enforce"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII only, with no locale involved.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_no_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The line up to a "#" that stands outside quotes; a backslash inside quotes
// keeps the next character from closing them.
std::string_view without_comment(std::string_view line)
{
    char quote = 0;
    bool escaped = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == '\'' || c == '"') && !escaped)
            quote = quote == 0 ? c : quote == c ? 0 : quote;
        if (quote == 0 && c == '#')
            return line.substr(0, i);
        // escaped holds only for the character right after an unescaped backslash inside quotes.
        // So in 'a\\' the pair cancels and the final quote still closes.
        escaped = quote != 0 && c == '\\' && !escaped;
    }
    return line;
}

// A value without its blanks, one pair of matching quotes and its escapes.
std::string unquoted(std::string_view value)
{
    value = trimmed(value);
    // Quotes are stripped only when both ends carry the same one: 'abc" keeps both characters.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A trailing lone backslash is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char c = value[++i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 's': out += ' '; break;
        case '"':
        case '\'':
        case '\\': out += c; break;
        // An unknown escape keeps both characters: \x stays \x.
        default: out += '\\'; out += c;
        }
    }
    return out;
}

// 1, on, true and 0, off, false in any case; none for any other word.
std::optional<bool> flag_word(const std::string& value)
{
    for (const char* on : {"1", "on", "true"})
        if (equal_no_case(value, on))
            return true;
    for (const char* off : {"0", "off", "false"})
        if (equal_no_case(value, off))
            return false;
    return std::nullopt;
}

bool positive(const std::string& text, unsigned& value)
{
    // At most 9 digits, so the number stays below 10^9 and fits a 32-bit unsigned. "", "-5", "1e3"
    // and "0" are refused, and value keeps its earlier setting.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number == 0)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

// One line of a group: the key as the tools name it, and its value. A flag
// given as "skip-x" is "x" turned off.
struct option_line {
    std::string written;  // the line as the file has it, without its comment
    std::string key;
    bool has_value = false;
    std::string value;
    bool negated = false;  // skip-, disable-
};

bool is_flag(const std::string& key)
{
    return key == "ssl" ||
           std::find(std::begin(library_flags), std::end(library_flags), key) != std::end(library_flags);
}

option_line parse_option(std::string_view line)
{
    option_line option;
    option.written = std::string(trimmed(line));
    // The key ends at the first '=' on the line, even one inside quotes.
    const size_t equal = line.find('=');
    option.key = std::string(trimmed(line.substr(0, equal)));
    // This makes read_timeout and read-timeout the same key.
    std::replace(option.key.begin(), option.key.end(), '_', '-');
    // loose- goes first, so loose-skip-ssl still becomes ssl negated.
    if (option.key.starts_with("loose-"))
        option.key.erase(0, 6);
    for (const char* prefix : {"skip-", "disable-", "enable-"}) {
        const std::string_view p(prefix);
        // A prefix is stripped only when the rest is a known flag. skip-ssl becomes ssl, turned
        // off, but skip-column-names keeps its whole key.
        if (option.key.starts_with(p) && is_flag(option.key.substr(p.size()))) {
            option.negated = p != "enable-";
            option.key.erase(0, p.size());
            break;
        }
    }
    // "key=" counts as a value, an empty one.
    option.has_value = equal != std::string_view::npos;
    if (option.has_value)
        option.value = unquoted(line.substr(equal + 1));
    return option;
}

// The value of a flag: bare is on; a word that is none of the flag words is
// none (the client tools warn and take it as off).
std::optional<bool> flag_value(const option_line& option)
{
    // skip-ssl is bare, so true, then negated to false. skip-ssl=0 becomes true. ssl=yes gives
    // none whether negated or not.
    std::optional<bool> on = option.has_value ? flag_word(option.value) : std::optional<bool>(true);
    if (on && option.negated)
        on = !*on;
    return on;
}

// A value written so that the client library's reader gives it back as it
// is: quoted, its backslashes and quotes escaped.
std::string library_value(const std::string& value)
{
    // This undoes what unquoted() decodes, so the library gets back the exact characters read
    // here.
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        default: out += c;
        }
    }
    return out + '"';
}

class option_reader {
public:
    // Every line handed on sits under this one header of the engine's group, whichever group it
    // was read from.
    explicit option_reader(const std::string& group_) : group(group_) { options.library_text = "[" + group + "]\n"; }
    sql_client_options options;

    void read_file(const std::filesystem::path& path, int depth)
    {
        std::ifstream in(path);
        // A missing or unreadable file, including any default one, is skipped without a message.
        if (!in || depth > include_depth)
            return;
        tk_logger::log(2, "Reading client options from %s", path.string().c_str());
        bool found_group = false;
        bool ours = false;
        bool library = false;
        for (std::string text; std::getline(in, text);) {
            const std::string_view line = trimmed(text);
            if (line.empty() || line[0] == '#' || line[0] == ';')
                continue;
            // Directives are followed wherever they stand, even before the first group.
            if (line[0] == '!') {
                include(line, depth);
                continue;
            }
            if (line[0] == '[') {
                const size_t end = line.find(']');
                if (end == std::string_view::npos)
                    return stop(path, "a group name without its ']'");
                // Blanks after the name go, those before it stay.
                std::string_view name = line.substr(1, end - 1);
                while (!name.empty() && is_blank(name.back()))
                    name.remove_suffix(1);
                found_group = true;
                // ours is the engine's group, compared without case.
                ours = equal_no_case(name, group);
                library = ours || std::any_of(std::begin(library_groups), std::end(library_groups),
                                              [&name](const char* g) { return equal_no_case(name, g); });
                continue;
            }
            if (!found_group)
                return stop(path, "an option before any group");
            // Lines of other groups are skipped, but their headers are still checked, so a later
            // library group is picked up again.
            if (!library)
                continue;
            const option_line option = parse_option(without_comment(line));
            // A line like "=value" has no key and is dropped.
            if (option.key.empty())
                continue;
            // Every line of a library group goes to the library text, and only the engine's group
            // also sets timeouts and TLS.
            hand_to_library(option);
            if (ours)
                take(option);
        }
    }

private:
    static void stop(const std::filesystem::path& path, const char* why)
    {
        // As the client tools do: the rest of that file is not read.
        tk_logger::log(3, "The option file %s holds %s: its other lines are not read", path.string().c_str(), why);
    }

    void include(std::string_view line, int depth)
    {
        // The directive and its path are split at the first blank, so a bare "!include" is
        // ignored, as is any unknown directive.
        const size_t blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos)
            return;
        const std::string_view directive = line.substr(0, blank);
        const std::filesystem::path target = std::string(trimmed(line.substr(blank)));
        if (directive == "!include") {
            read_file(target, depth + 1);
        } else if (directive == "!includedir") {
            std::error_code ec;
            std::vector<std::filesystem::path> files;
            // The error_code form means a missing directory just yields no entries instead of
            // throwing.
            for (const auto& entry : std::filesystem::directory_iterator(target, ec))
                if (entry.path().extension() == ".cnf")
                    files.push_back(entry.path());
            // Sorting by path gives name order. Each included file starts with no group of its
            // own, so it needs its own header.
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                read_file(file, depth + 1);
        }
    }

    void hand_to_library(const option_line& option)
    {
        std::string& text = options.library_text;
        text += option.key;
        // Flags are always written as =1 or =0: ssl=yes arrives as ssl=0.
        if (is_flag(option.key)) {
            // A word the client tools do not take is off to them.
            text += flag_value(option).value_or(false) ? "=1\n" : "=0\n";
            return;
        }
        // A bare non-flag key is written bare, and any value is written quoted.
        if (option.has_value)
            text += "=" + library_value(option.value);
        text += '\n';
    }

    void take(const option_line& option)
    {
        const std::string& key = option.key;
        sql_client_timeouts& timeouts = options.timeouts;
        // positive() writes only on success. A bad timeout keeps the earlier value and falls
        // through to take_tls, which ignores it.
        if (key == "read-timeout" && positive(option.value, timeouts.read))
            tk_logger::log(2, "read-timeout=%d", static_cast<int>(timeouts.read));
        else if (key == "write-timeout" && positive(option.value, timeouts.write))
            tk_logger::log(2, "write-timeout=%d", static_cast<int>(timeouts.write));
        else
            take_tls(option);
    }

    void take_tls(const option_line& option)
    {
        const std::string& key = option.key;
        sql_client_tls& tls = options.tls;
        if (key == "ssl" || key == "ssl-verify-server-cert") {
            const std::optional<bool> on = flag_value(option);
            if (!on) {
                // Only the first refused line is kept.
                if (options.refused_line.empty())
                    options.refused_line = option.written;
                return;
            }
            if (key == "ssl") {
                // Both fields change together, so a later ssl undoes an earlier skip-ssl, and the
                // reverse.
                tls.asked = *on;
                tls.off = !*on;
            } else {
                tls.verify = *on;
            }
        } else if (key == "ssl-ca") {
            tls.ca = option.value;
        } else if (key == "ssl-capath") {
            tls.capath = option.value;
        } else if (key == "ssl-cert") {
            tls.cert = option.value;
        } else if (key == "ssl-key") {
            tls.key = option.value;
        } else {
            // Other keys are left to the library and not logged.
            return;
        }
        tk_logger::log(2, "TLS option %s", key.c_str());
    }

    std::string group;
};

std::vector<std::string> default_files()
{
    // MARIADB_HOME, when set, wins over MYSQL_HOME, and ~/.my.cnf comes last so it overrides the
    // others.
    std::vector<std::string> files{"/etc/my.cnf", "/etc/mysql/my.cnf"};
    const char* home = std::getenv("MARIADB_HOME");
    if (home == nullptr)
        home = std::getenv("MYSQL_HOME");
    if (home != nullptr)
        files.push_back(std::string(home) + "/my.cnf");
    if (const char* user_home = std::getenv("HOME"))
        files.push_back(std::string(user_home) + "/.my.cnf");
    return files;
}

} // namespace

sql_option_file::sql_option_file(const std::string& text)
{
    // An anonymous file in memory. MFD_CLOEXEC keeps it from being inherited across exec.
    fd = ::memfd_create("client-options", MFD_CLOEXEC);
    if (fd < 0) {
        tk_logger::log(2, "No option file for the client library: %s", std::strerror(errno));
        return;
    }
    // The loop handles partial writes and retries after EINTR without advancing.
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // On failure the name stays empty, so path() reports no file.
        if (wrote <= 0 && errno != EINTR) {
            tk_logger::log(2, "No option file for the client library: %s", std::strerror(errno));
            return;
        }
        done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
    }
    // Opening this path opens the same memory file anew, reading from its start, while the
    // descriptor stays open.
    name = "/proc/self/fd/" + std::to_string(fd);
}

// Once the descriptor is closed, path() names nothing the library can open.
sql_option_file::~sql_option_file()
{
    if (fd >= 0)
        ::close(fd);
}

sql_client_options sql_read_options(const std::string& group, const std::vector<std::string>& files)
{
    option_reader reader(group);
    // One reader for all the files, so the library text gathers every file's lines, and later
    // timeouts and TLS settings override earlier ones.
    for (const std::string& file : files)
        reader.read_file(file, 0);
    return reader.options;
}

sql_client_options sql_read_options(const std::string& group)
{
    return sql_read_options(group, default_files());
}
