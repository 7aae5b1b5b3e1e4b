/*
 * Turns two summary texts into (place, value) pairs and reports each place whose value differs,
 * appears or vanishes. A place is built from the latest "== run: " header, the current table line
 * and the line's own kind. A map of the old places finds each new line's counterpart, and each
 * matched entry is erased, so whatever remains afterwards is a line the new summary lacks.
 * Differences come out in the new summary's order, followed by vanished lines in the old summary's
 * order.
 */
#include "corpus_cmp.hpp"

#include <map>
#include <sstream>
#include <utility>

namespace {

// The backquoted name at `at` with its quotes, doubled backquotes kept.
std::string quoted_name(const std::string& line, size_t at)
{
    // end starts just past the opening backquote; a doubled backquote is stepped over as part of
    // the name and a single one stops the scan, so "`a``b` x" at 0 gives "`a``b`"; without a
    // closing quote the rest of the line is taken.
    size_t end = at + 1;
    while (end < line.size()) {
        if (line[end] == '`') {
            if (end + 1 < line.size() && line[end + 1] == '`')
                ++end;
            else
                break;
        }
        ++end;
    }
    return line.substr(at, end + 1 - at);
}

std::string after(const std::string& line, size_t at)
{
    // Drops one blank after the name; a line ending at the name gives an empty value.
    return at >= line.size() ? "" : line.substr(at + (line[at] == ' ' ? 1 : 0));
}

// Each line under a name telling where it stands, in the summary's order.
class placed_lines {
public:
    explicit placed_lines(const std::string& summary)
    {
        // place keeps run and table state between lines, so lines must go in in their order.
        std::istringstream in(summary);
        for (std::string line; std::getline(in, line);)
            place(line);
    }
    std::vector<std::pair<std::string, std::string>> lines;

private:
    void place(const std::string& line)
    {
        // A run header resets the table and the out/err counters, so output lines are numbered
        // from 1 in each run; "== run: --extr_fn" gives the place "run --extr_fn".
        if (line.starts_with("== run: ")) {
            run = "run " + line.substr(8);
            table.clear();
            counts.clear();
            add(run, "");
        } else if (line.starts_with("dump: ")) {
            // Clearing the table keeps column lines after a dump line from being placed under the
            // previous table.
            table.clear();
            add(run + ", dump", line.substr(6));
        } else if (line.starts_with("table `")) {
            const std::string name = quoted_name(line, 6);
            table = run + ", table " + name;
            add(table, after(line, 6 + name.size()));
        } else if (line.starts_with("  column `")) {
            const std::string name = quoted_name(line, 9);
            add(table + ", column " + name, after(line, 9 + name.size()));
        } else if (line.starts_with("out: "))
            add(run + ", standard output line " + std::to_string(++counts["out"]), line.substr(5));
        else if (line.starts_with("err: "))
            add(run + ", standard error line " + std::to_string(++counts["err"]), line.substr(5));
        else {
            // Other lines are placed by their text before ": "; a line without ": " is its own
            // place with an empty value.
            const size_t colon = line.find(": ");
            add(run + ", " + line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        }
    }
    void add(std::string where, std::string value)
    {
        // A repeated place gets " (2)", " (3)" and so on, so the places of one summary are unique
        // keys.
        if (const int n = ++seen[where]; n > 1)
            where += " (" + std::to_string(n) + ")";
        lines.emplace_back(std::move(where), std::move(value));
    }

    std::string run, table;
    std::map<std::string, int> counts, seen;
};

} // namespace

std::vector<summary_difference> compare_summaries(const std::string& kept, const std::string& now)
{
    const placed_lines old_lines(kept), new_lines(now);
    // Places are unique, so building the map drops no line.
    std::map<std::string, std::string> old_by_place(old_lines.lines.begin(), old_lines.lines.end());
    std::vector<summary_difference> found;
    for (const auto& [where, value] : new_lines.lines) {
        const auto old = old_by_place.find(where);
        if (old == old_by_place.end())
            found.push_back({where, "(none)", value});
        else {
            if (old->second != value)
                found.push_back({where, old->second, value});
            // Erasing the matched entry leaves only unmatched old places for the second loop.
            old_by_place.erase(old);
        }
    }
    // Walks the old list rather than the map to keep the old summary's order.
    for (const auto& [where, value] : old_lines.lines)
        if (old_by_place.count(where))
            found.push_back({where, value, "(none)"});
    return found;
}
