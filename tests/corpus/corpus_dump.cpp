/*
 * Reads an SQL dump and turns it into a short text summary. For each table the summary gives its
 * options and row count, and for each column its declared type, NULL count, a digest of all its
 * values and its first non-NULL value; statements it does not recognize get lines of their own.
 * summarize_dump cuts the dump into statements with a scanner, and summary runs a second scanner
 * over each CREATE TABLE or INSERT INTO statement. Tables and columns are kept in first-seen order
 * and looked up by name, so rows for a table with no CREATE, or for columns absent from it, are
 * still counted and marked.
 */
#include "corpus_dump.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// What a column's line tells of its values.
struct column_sum {
    std::string name;
    std::string type;
    uint64_t nulls = 0;
    uint64_t digest = 14695981039346656037ull; // FNV-1a
    std::string first;
    bool has_first = false;

    // literal is the value's raw text as the dump writes it, quotes and escapes kept, so only an
    // unquoted NULL counts as NULL; every value, NULL included, goes into the digest, so the
    // digest changes with the values' order and with where the NULLs fall.
    void add(std::string_view literal)
    {
        if (literal == "NULL")
            ++nulls;
        else if (!has_first) {
            first = literal;
            has_first = true;
        }
        // The length goes first, so values cannot run into each other.
        const uint64_t size = literal.size();
        // The length goes in as eight bytes, low byte first: a length of 3 mixes 3, then seven
        // zeros.
        for (int i = 0; i < 8; ++i)
            mix(static_cast<unsigned char>(size >> (8 * i)));
        for (const char c : literal)
            mix(static_cast<unsigned char>(c));
    }
    void mix(unsigned char byte)
    {
        digest ^= byte;
        digest *= 1099511628211ull;
    }
};

struct table_sum {
    std::string name;
    std::string options;
    bool created = false;
    uint64_t rows = 0;
    // Held by pointer so that references from column() stay valid as the vector grows; insert
    // keeps such pointers while adding more columns.
    std::vector<std::unique_ptr<column_sum>> columns;

    column_sum& column(const std::string& column_name)
    {
        for (const auto& c : columns)
            if (c->name == column_name)
                return *c;
        columns.push_back(std::make_unique<column_sum>());
        columns.back()->name = column_name;
        // The type tells whether the column first showed up after the table's CREATE TABLE or in a
        // table that has none; create overwrites it for the columns it lists.
        columns.back()->type = created ? "(not in CREATE TABLE)" : "(no CREATE TABLE)";
        return *columns.back();
    }
};

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Reads the text of a dump statement by statement, and the parts of one.
class scanner {
public:
    explicit scanner(std::string_view text_) : text(text_) {}

    bool at_end() const { return pos >= text.size(); }

    void skip_space()
    {
        while (pos < text.size() && is_space(text[pos]))
            ++pos;
    }
    // Consumes the word when the text goes on with it (after blanks).
    bool take(std::string_view word)
    {
        // The comparison is exact, case included; blanks stay skipped even when the word is not
        // there.
        skip_space();
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }
    // The next statement up to its ';' (left out), with '#' comment lines
    // before it passed over; empty at the end.
    std::string_view statement()
    {
        // Only whole '#' lines before the statement are passed over, one after another.
        for (;;) {
            skip_space();
            if (pos >= text.size() || text[pos] != '#')
                break;
            while (pos < text.size() && text[pos] != '\n')
                ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && text[pos] != ';')
            skip_token();
        const std::string_view whole = text.substr(start, pos - start);
        // Steps past the ';'; text with no final ';' is returned as one last statement.
        if (pos < text.size())
            ++pos;
        return whole;
    }
    // A backquoted name, its doubled backquotes made single.
    std::string identifier()
    {
        std::string name;
        skip_space();
        if (pos >= text.size() || text[pos] != '`')
            return name;
        // A doubled backquote adds one backquote to the name; a name with no closing quote runs to
        // the end.
        for (++pos; pos < text.size(); ++pos) {
            if (text[pos] == '`') {
                if (pos + 1 < text.size() && text[pos + 1] == '`')
                    ++pos;
                else {
                    ++pos;
                    break;
                }
            }
            name += text[pos];
        }
        return name;
    }
    // The text up to the next ',' or ')' outside quotes and parentheses,
    // trimmed; the ',' or ')' is left to read.
    std::string_view item()
    {
        skip_space();
        const size_t start = pos;
        // depth keeps "decimal(10,2)" as one item; a ')' at depth 0 stops the scan before it can
        // lower depth.
        size_t depth = 0;
        while (pos < text.size()) {
            const char c = text[pos];
            if (depth == 0 && (c == ',' || c == ')'))
                break;
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            skip_token();
        }
        size_t end = pos;
        while (end > start && is_space(text[end - 1]))
            --end;
        return text.substr(start, end - start);
    }
    char peek()
    {
        skip_space();
        return pos < text.size() ? text[pos] : '\0';
    }
    void advance() { ++pos; }

private:
    // One character, or a whole quoted text or comment.
    void skip_token()
    {
        const char c = text[pos];
        // Inside '' or "" a backslash skips the next character, so 'it\'s' is passed over whole.
        if (c == '\'' || c == '"' || c == '`') {
            for (++pos; pos < text.size() && text[pos] != c; ++pos)
                if (text[pos] == '\\' && c != '`')
                    ++pos;
            ++pos;
        } else if (text.substr(pos, 2) == "/*") {
            const size_t end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 2;
        } else
            ++pos;
    }

    std::string_view text;
    size_t pos = 0;
};

std::string backquoted(const std::string& name)
{
    std::string out = "`";
    for (const char c : name) {
        out += c;
        if (c == '`')
            out += '`';
    }
    return out + "`";
}

// Blanks and line ends of a statement's part become single spaces.
std::string one_line(std::string_view text)
{
    // Runs of blanks become one space, with none left at either end.
    std::string out;
    for (const char c : text)
        if (!is_space(c))
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A value as the summary shows it: at most 32 bytes, cut before a UTF-8
// character's continuation, control characters as \xNN.
std::string shown(std::string_view literal)
{
    constexpr size_t most = 32;
    size_t cut = std::min(literal.size(), most);
    // Steps back while the byte at cut is a UTF-8 continuation byte, so a 3-byte character at
    // bytes 31 to 33 is cut before byte 31 and left out whole.
    while (cut > 0 && cut < literal.size() && (static_cast<unsigned char>(literal[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out;
    for (const char c : literal.substr(0, cut)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else
            out += c;
    }
    // "..." marks only text that was actually cut.
    return cut < literal.size() ? out + "..." : out;
}

class summary {
public:
    void statement(std::string_view text)
    {
        scanner s(text);
        if (s.take("CREATE TABLE"))
            create(s);
        else if (s.take("INSERT INTO"))
            insert(s);
        else if (!usual(text))
            others.push_back("statement: " + shown_statement(text));
    }

    std::string text() const
    {
        std::string out;
        for (const auto& t : tables) {
            const std::string set = common_set(*t);
            out += "table " + backquoted(t->name) + (t->created ? "" : " (no CREATE TABLE)");
            if (!t->options.empty())
                out += " " + t->options;
            if (!set.empty())
                out += ", text" + set;
            out += ": " + std::to_string(t->rows) + (t->rows == 1 ? " row\n" : " rows\n");
            for (const auto& c : t->columns)
                out += column_line(*c, set);
        }
        for (const std::string& line : others)
            out += line + "\n";
        return out;
    }

private:
    // The statements every dump has around its tables and rows.
    static bool usual(std::string_view text)
    {
        // An empty statement, such as the text after a dump's last ';', also counts as usual.
        for (const std::string_view head : {"SET ", "/*!", "DROP TABLE IF EXISTS ", "LOCK TABLES ", "UNLOCK TABLES"})
            if (text.substr(0, head.size()) == head)
                return true;
        return text.empty();
    }

    static std::string shown_statement(std::string_view text)
    {
        const std::string line = one_line(text);
        return line.size() > 120 ? line.substr(0, 120) + "..." : line;
    }

    // The character set every text column of the table names, told once on
    // the table's line: " CHARACTER SET utf8mb4"; empty when they differ.
    static std::string common_set(const table_sum& t)
    {
        std::string set;
        for (const auto& c : t.columns) {
            // own runs from the blank before "CHARACTER" to the next blank after the set's name,
            // so "varchar(9) CHARACTER SET utf8mb4 COLLATE x" gives " CHARACTER SET utf8mb4";
            // columns that name no set do not stop a common one.
            const size_t at = c->type.find(set_word);
            if (at == std::string::npos)
                continue;
            const size_t end = c->type.find(' ', at + set_word.size());
            const std::string own = c->type.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!set.empty() && own != set)
                return "";
            set = own;
        }
        return set;
    }

    static std::string column_line(const column_sum& c, const std::string& table_set)
    {
        std::string type = c.type;
        // Takes the table's set out of the column's type so it is shown only once, on the table's
        // line.
        if (const size_t at = table_set.empty() ? std::string::npos : type.find(table_set); at != std::string::npos)
            type.erase(at, table_set.size());
        // 48 bits of the digest, its bits mixed first so that columns of
        // like values do not get like digests: a changed column keeps its
        // old digest once in 2^48 changes.
        uint64_t mixed = c.digest;
        // Mixes the digest's bits with xor-shifts and multiplies; the top 48 bits are then printed
        // as 12 hex digits, with the thirteenth byte for the terminator.
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
        mixed ^= mixed >> 31;
        char digest[13];
        std::snprintf(digest, sizeof digest, "%012llx", static_cast<unsigned long long>(mixed >> 16));
        std::string line = "  column " + backquoted(c.name) + " " + type + ": digest " + digest;
        if (c.nulls > 0)
            line += ", " + std::to_string(c.nulls) + " NULL";
        if (c.has_first)
            line += ", first " + shown(c.first);
        return line + "\n";
    }

    static constexpr std::string_view set_word = " CHARACTER SET ";

    table_sum& table(const std::string& name)
    {
        for (const auto& t : tables)
            if (t->name == name)
                return *t;
        tables.push_back(std::make_unique<table_sum>());
        tables.back()->name = name;
        return *tables.back();
    }

    void create(scanner& s)
    {
        s.take("IF NOT EXISTS");
        table_sum& t = table(s.identifier());
        // Marked before its columns are read, so a column that first appears later in an INSERT
        // gets "(not in CREATE TABLE)".
        t.created = true;
        if (s.peek() != '(')
            return;
        s.advance();
        // Column definitions are read while the next part starts with a backquote; each type is
        // the text up to the next top-level comma.
        while (s.peek() == '`') {
            const std::string name = s.identifier();
            t.column(name).type = one_line(s.item());
            if (s.peek() != ',')
                break;
            s.advance();
        }
        // Keys and checks: none today; named should they come.
        while (s.peek() != ')' && !s.at_end()) {
            others.push_back("in " + backquoted(t.name) + ": " + one_line(s.item()));
            if (s.peek() == ',')
                s.advance();
        }
        // Steps over the closing ')'; the rest of the statement is kept as the table's options.
        s.advance();
        t.options = one_line(s.item());
    }

    void insert(scanner& s)
    {
        table_sum& t = table(s.identifier());
        // order maps each value's position to its column; with no column list it stays empty, and
        // every value goes to the "(beyond the column list)" column.
        std::vector<column_sum*> order;
        if (s.peek() == '(') {
            s.advance();
            while (s.peek() == '`') {
                order.push_back(&t.column(s.identifier()));
                if (s.peek() == ',')
                    s.advance();
            }
            s.advance();
        }
        // The table() call has already recorded the table, so an INSERT without VALUES still lists
        // it, with no rows.
        if (!s.take("VALUES"))
            return;
        while (s.peek() == '(') {
            s.advance();
            // Values past the column list all go into one shared column.
            for (size_t i = 0;; ++i) {
                const std::string_view value = s.item();
                if (i < order.size())
                    order[i]->add(value);
                else
                    t.column("(beyond the column list)").add(value);
                if (s.peek() != ',')
                    break;
                s.advance();
            }
            s.advance();
            ++t.rows;
            // Row tuples are separated by commas; anything else ends the statement.
            if (s.peek() != ',')
                break;
            s.advance();
        }
    }

    std::vector<std::unique_ptr<table_sum>> tables;
    std::vector<std::string> others;
};

} // namespace

std::string summarize_dump(std::string_view dump)
{
    summary sum;
    scanner s(dump);
    // Every piece, empty ones included, goes to statement, which counts empty ones as usual.
    while (!s.at_end())
        sum.statement(s.statement());
    return sum.text();
}
