// How a conversion run ended, one account for both programs: the console's
// exit code and the wizard's finish heading and exit code are read from it,
// so the same conversion ends the same way whichever program ran it.
#pragma once

enum class run_outcome {
    completed,              // to its end, nothing reported (exit 0)
    completed_with_errors,  // to its end, failures reported on the way (exit 1)
    failed,                 // a failure, Abort or a stop ended it (255)
    nothing_written,        // one did before it reached its destination (255)
};

inline constexpr int run_failure_code = 255;  // -1 as the shell sees it

// 0, 1 or run_failure_code, as each program ends.
int exit_code_of(run_outcome outcome);
