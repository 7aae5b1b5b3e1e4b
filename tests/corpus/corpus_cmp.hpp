// Two summaries of one corpus file compared line by line where the line
// stands (its run, its table, its column), so a difference is told as "run
// --extr_fn, table `Sheet1`, column `A`" with the kept and the new line.
#pragma once

#include <string>
#include <vector>

struct summary_difference {
    std::string where; // "run --extr_fn, table `Sheet1`, column `A`"
    std::string kept;  // "(none)" for a line the kept summary lacks
    std::string now;
};

std::vector<summary_difference> compare_summaries(const std::string& kept, const std::string& now);
