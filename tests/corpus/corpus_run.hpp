// Runs MORVANTE over corpus files, several at once, each run in a folder of
// its own and bounded in time, and tells what each run became.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One run of the program over one corpus file into a dump.
struct corpus_run {
    std::string file;                // its path under the corpus folder, "csv/a.csv"
    std::vector<std::string> options; // besides --src and --dump --dest
    uint64_t cells = 0;               // what its file became before, to start the longest runs first
};

struct corpus_outcome {
    bool finished = false; // false: the bound passed and the run was killed
    std::string summary;   // exit code, messages, files left, the dump's summary
};

// The runs of each manifest line: a workbook without and with --extr_fn, a
// CSV file with its delimiter and header.
std::vector<corpus_run> corpus_runs(const std::filesystem::path& corpus);

// Runs them `workers` at once, those of the most cells first, then those of
// the biggest files; a run past `bound` is killed.
std::vector<corpus_outcome> run_corpus(const std::filesystem::path& corpus, const std::vector<corpus_run>& runs,
                                       unsigned workers, std::chrono::seconds bound);

// The run's messages as kept: the process number in a dump's work file name
// and the like made the same from run to run.
std::string normalized_messages(std::string text);

// The processors this process may run on.
unsigned usable_processors();
