// The account of a run's result. Both programs read it once the run is
// over: the wizard's window thread as soon as `done` says so, which is why
// the answer is stored before `done` is set and never after.
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_conv/rvl_errh.hpp"

std::function<void()> ravelin_converter::before_answer_stored;

int exit_code_of(run_outcome outcome)
{
    switch (outcome) {
    case run_outcome::completed:
        return 0;
    case run_outcome::completed_with_errors:
        return 1;
    case run_outcome::failed:
    case run_outcome::nothing_written:
        break;
    }
    return run_failure_code;
}

namespace {

int failures_counted()
{
    const error_handler* errors = error_handler::try_instance();
    return errors == nullptr ? 0 : errors->error_count();
}

} // namespace

void ravelin_converter::count_failures_from_now() { failures_before = failures_counted(); }

void ravelin_converter::store_answer(uint32_t answered)
{
    if (before_answer_stored)
        before_answer_stored();
    // A stop that came once the run had gone past its last step that can be
    // undone changed nothing of what it did: it went to its end.
    stop_unheeded.store(stop_requested() && !went_past_stop(), std::memory_order_relaxed);
    // What is reported after the run (a profile that cannot be saved) is no
    // failure of it.
    failures_of_run.store(failures_counted() - failures_before, std::memory_order_relaxed);
    answer.store(static_cast<int>(answered), std::memory_order_release);
}

run_outcome ravelin_converter::outcome() const
{
    const int answered = answer.load(std::memory_order_acquire);
    if (answered != 0 || was_interrupted() || stop_unheeded.load(std::memory_order_relaxed))
        return destination_reached() ? run_outcome::failed : run_outcome::nothing_written;
    // A run may go to its end without reaching its destination (an empty
    // CSV file makes no table): its failures were reported, and the run went
    // as far as there was to go.
    return failures_of_run.load(std::memory_order_relaxed) == 0 ? run_outcome::completed
                                                                : run_outcome::completed_with_errors;
}
