// A dump file told in a few lines: each table's columns and types, its row
// count, and per column the NULLs, a digest of every value in row order and
// the first value; other statements than the dump writer's usual ones are
// named. Small enough to keep in the tree for every corpus file, and any
// change to a value still changes its column's line.
#pragma once

#include <string>
#include <string_view>

// The summary of a dump's text, one line per table and per column.
std::string summarize_dump(std::string_view dump);
