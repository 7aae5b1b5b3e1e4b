/*
 * Turns the corpus manifest into runs, then runs the program once per run, several at a time. Each
 * run gets its own folder, a fixed environment and a time bound. A run's summary holds its
 * options, its exit status or signal, its normalized stdout and stderr lines, and the files it
 * left, with any dump summarized. run_corpus hands out runs in cost order from one shared atomic
 * index, and each worker writes only the outcome slots it takes.
 */
#include "corpus_run.hpp"

#include "corpus_dump.hpp"
#include "test_dir.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#ifndef MORVANTE_PATH
#error MORVANTE_PATH must name the built program
#endif

namespace fs = std::filesystem;

namespace {

// Maps the manifest's delimiter word to the number given as --csv_delim. corpus_runs reads it with
// at(), so an unknown word throws out of corpus_runs.
const std::map<std::string, std::string> delimiter_option = {
    {"tab", "0"}, {"semicolon", "1"}, {"comma", "2"}, {"space", "3"}};

// std::getline yields no empty field after a trailing separator, so one is added: "a\t" splits
// into {"a", ""}. An empty line gives no parts.
std::vector<std::string> split(const std::string& line, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, by);)
        parts.push_back(part);
    if (!line.empty() && line.back() == by)
        parts.emplace_back();
    return parts;
}

// One run's folder: `cwd`, where the program runs, shows the corpus's two
// folders through links, so the program is given and names the file by its
// path in the corpus wherever the tree stands; its own files (settings,
// temporary files, output) stay beside it.
struct run_place {
    fs::path cwd, out, err, config, tmp;

    run_place(const fs::path& root, const fs::path& corpus)
        : cwd(root / "cwd"), out(root / "stdout"), err(root / "stderr"), config(root / "config"), tmp(root / "tmp")
    {
        for (const fs::path& dir : {cwd, config, tmp})
            fs::create_directories(dir);
        for (const char* sub : {"csv", "workbooks"})
            fs::create_directory_symlink(corpus / sub, cwd / sub);
    }
};

// Starts the program; every string is made before the fork, as the child
// of a process with threads may only call what is safe after it.
pid_t start(const run_place& place, const std::vector<std::string>& args)
{
    // HOME is the run's root folder, the parent of cwd. The locale and time zone are fixed so
    // messages and times read the same on every machine.
    std::vector<std::string> env = {"HOME=" + place.cwd.parent_path().string(),
                                    "XDG_CONFIG_HOME=" + place.config.string(), "TMPDIR=" + place.tmp.string(),
                                    "LC_ALL=C.UTF-8", "TZ=UTC"};
    // A sanitizer's settings reach the program as they reach the test.
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(passed))
            env.push_back(std::string(passed) + "=" + value);
    // argv[0] is the program's path. The pointers point into `args` and `env`, which the child
    // holds through its copy of this frame up to execve.
    std::vector<char*> argv{const_cast<char*>(MORVANTE_PATH)}, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = place.cwd.string(), out = place.out.string(), err = place.err.string();
    const pid_t pid = ::fork();
    // In the child, failing to open an output file or to enter cwd exits with 127, the same code
    // as a failed execve. Stdin comes from /dev/null, so any read of it ends at once.
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || nothing < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::dup2(nothing, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(MORVANTE_PATH, argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the program up to the bound; the wait status, or nothing when
// the bound passed (the program is then killed).
std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds bound)
{
    bool killed = false;
    // A pidfd becomes readable when the process ends. If poll returns 0, the bound has passed and
    // the process is killed. If kill fails because the process ended meanwhile, its status is
    // still returned. If pidfd_open fails, the wait has no bound.
    if (const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        killed = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) == 0 &&
                 ::kill(pid, SIGKILL) == 0;
        ::close(fd);
    }
    // waitpid also reaps a killed child, so none is left behind as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (killed)
        return std::nullopt;
    return status;
}

// Only one final newline is dropped, so "a\n\nb\n" gives the lines a, an empty one, and b, each
// under the label.
void add_lines(std::string& summary, const char* label, std::string text)
{
    if (text.empty())
        return;
    if (text.back() == '\n')
        text.pop_back();
    for (const std::string& line : split(text, '\n'))
        summary += std::string(label) + ": " + line + "\n";
}

std::string join(const std::vector<std::string>& options)
{
    std::string out;
    for (const std::string& o : options)
        out += (out.empty() ? "" : " ") + o;
    return out.empty() ? "(no options)" : out;
}

// What a finished run left in its folder: the dump, or the work file a
// failed one kept, each summarized; any other file named.
void add_files(std::string& summary, const run_place& place)
{
    // The csv and workbooks links are skipped. Names are sorted so that directory order cannot
    // change the summary.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(place.cwd))
        if (!e.is_symlink())
            names.push_back(e.path().filename().string());
    for (const fs::directory_entry& e : fs::directory_iterator(place.tmp))
        names.push_back("(temporary folder) " + e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        summary += "no dump\n";
    for (const std::string& name : names) {
        // The work file a failed run keeps, "dump.sql.~<pid>.<n>.part", counts as a dump too. Its
        // name is normalized so the process number never reaches the summary.
        const bool dump = name == "dump.sql" || (name.starts_with("dump.sql.~") && name.ends_with(".part"));
        summary += (dump ? "dump: " : "left: ") + normalized_messages(name) + "\n";
        if (dump)
            summary += summarize_dump(test_dir::read((place.cwd / name).string()));
    }
}

corpus_outcome run_one(const fs::path& corpus, const corpus_run& run, std::chrono::seconds bound)
{
    const test_dir root;
    const run_place place(root.path(), corpus);
    std::vector<std::string> args = {"--src=" + run.file, "--dump", "--dest=dump.sql"};
    args.insert(args.end(), run.options.begin(), run.options.end());
    corpus_outcome outcome;
    outcome.summary = "== run: " + join(run.options) + "\n";
    const pid_t pid = start(place, args);
    // A failed fork is taken as a finished run with status -1, not as a hang.
    const std::optional<int> status = pid > 0 ? wait_bounded(pid, bound) : std::optional<int>(-1);
    // A run past the bound keeps finished false. Its summary is only its heading and this line,
    // with no messages or files.
    if (!status) {
        outcome.summary += "did not finish within " + std::to_string(bound.count()) + " s\n";
        return outcome;
    }
    outcome.finished = true;
    if (WIFEXITED(*status))
        outcome.summary += "exit: " + std::to_string(WEXITSTATUS(*status)) + "\n";
    else
        outcome.summary += "killed by signal " + std::to_string(WTERMSIG(*status)) + "\n";
    add_lines(outcome.summary, "out", normalized_messages(test_dir::read(place.out.string())));
    add_lines(outcome.summary, "err", normalized_messages(test_dir::read(place.err.string())));
    add_files(outcome.summary, place);
    return outcome;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Replaces the run of digits at `at` with `with`; the position after it.
size_t replace_digits(std::string& text, size_t at, const std::string& with)
{
    size_t end = at;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    if (end == at)
        return at;
    text.replace(at, end - at, with);
    return at + with.size();
}

} // namespace

// For "dump.sql.~4242.17.part", the digits after ".~" become PID. Because a '.' follows, the next
// digits become N. In "a.~b" no digit follows ".~", so the text is unchanged.
std::string normalized_messages(std::string text)
{
    // A dump's work file: <dest>.~<pid>.<n>.part
    for (size_t at = text.find(".~"); at != std::string::npos; at = text.find(".~", at + 1)) {
        size_t after = replace_digits(text, at + 2, "PID");
        if (after < text.size() && text[after] == '.')
            replace_digits(text, after + 1, "N");
    }
    return text;
}

std::vector<corpus_run> corpus_runs(const fs::path& corpus)
{
    // A missing manifest leaves the stream failed, so no runs are returned.
    std::ifstream in(corpus / "manifest.tsv");
    std::vector<corpus_run> runs;
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split(line, '\t');
        // Lines with fewer than five cells, or with no file name, are skipped.
        if (cells.size() < 5 || cells[0].empty())
            continue;
        const std::string& file = cells[0];
        // An empty delimiter cell marks a workbook, which gets two runs.
        if (cells[3].empty()) {
            runs.push_back({file, {}});
            runs.push_back({file, {"--extr_fn"}});
            continue;
        }
        // The table is named after the file's stem, so "csv/c.csv" gives "c".
        corpus_run run{file, {"--from_csv", "--csv_delim=" + delimiter_option.at(cells[3]),
                              "--tab_name=" + fs::path(file).stem().string()}};
        // Only the exact word "header" adds --extr_fn. Any other value adds nothing.
        if (cells[4] == "header")
            run.options.push_back("--extr_fn");
        runs.push_back(run);
    }
    return runs;
}

std::vector<corpus_outcome> run_corpus(const fs::path& corpus, const std::vector<corpus_run>& runs, unsigned workers,
                                       std::chrono::seconds bound)
{
    // The longest runs first, so that none starts last.
    std::vector<size_t> order(runs.size());
    // The pairs compare cells first, then file size. A path whose size cannot be read counts as
    // size 0.
    std::vector<std::pair<uint64_t, uintmax_t>> cost(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        order[i] = i;
        std::error_code not_a_file;
        const uintmax_t size = fs::file_size(corpus / runs[i].file, not_a_file);
        cost[i] = {runs[i].cells, not_a_file ? 0 : size};
    }
    // The sort is stable, so runs of equal cost keep their manifest order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
    // Outcomes are indexed by a run's position in `runs`, not by the order they start in.
    std::vector<corpus_outcome> outcomes(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    // At least one worker runs, even when zero are asked for.
    for (unsigned w = 0; w < std::max(1u, workers); ++w)
        pool.emplace_back([&] {
            // Each atomic increment hands out each position once, so no two threads ever write the
            // same outcome.
            for (size_t k; (k = next++) < order.size();)
                try {
                    outcomes[order[k]] = run_one(corpus, runs[order[k]], bound);
                } catch (const std::exception& e) {
                    // If setting up a run's folder throws, the run gets this summary and its
                    // finished flag stays false.
                    outcomes[order[k]].summary = "== run: " + join(runs[order[k]].options) + "\ncould not run: " + e.what() + "\n";
                }
        });
    for (std::thread& t : pool)
        t.join();
    return outcomes;
}

unsigned usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // hardware_concurrency may return 0, hence the floor of 1.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}
