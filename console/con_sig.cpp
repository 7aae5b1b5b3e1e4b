#include "console/con_sig.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// A signal handler may only touch lock-free atomics and call
// async-signal-safe functions (sem_post among them).
std::atomic<tk_thread_functor*> stop_target{nullptr};
static_assert(std::atomic<tk_thread_functor*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// From the program's start: a stop before the run exists waits for it.
std::atomic<bool> stop_asked{false};
// The run has told its last words: a stop has nothing left to stop.
std::atomic<bool> run_over{false};

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
// A signal ignored when the program started (SIGHUP under nohup) stays
// ignored: whoever started it asked for that.
bool ignored_at_start[std::size(stop_signals)];

extern "C" void ask_to_stop(int number)
{
    if (run_over.load())
        return;
    if (stop_asked.exchange(true)) {
        // The second stop, of whichever kind, takes its default action: it is
        // blocked while this handler runs, and taken when it returns.
        struct sigaction fall_back{};
        fall_back.sa_handler = SIG_DFL;
        sigemptyset(&fall_back.sa_mask);
        sigaction(number, &fall_back, nullptr);
        raise(number);
        return;
    }
    if (tk_thread_functor* run = stop_target.load())
        run->request_stop();
}

} // namespace

void catch_stop_signals()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int number : stop_signals)
        sigaddset(&blocked, number);
    struct sigaction action{};
    action.sa_handler = ask_to_stop;
    // A stop signal that comes while the handler runs waits until it has
    // returned. No SA_RESTART: a blocked call returns EINTR.
    action.sa_mask = blocked;
    action.sa_flags = 0;
    for (size_t i = 0; i < std::size(stop_signals); ++i) {
        struct sigaction before{};
        sigaction(stop_signals[i], nullptr, &before);
        ignored_at_start[i] = before.sa_handler == SIG_IGN;
        if (!ignored_at_start[i])
            sigaction(stop_signals[i], &action, nullptr);
    }
    // Ignored to the end of the process, as the stops are handled to it.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

console_stop_signals::console_stop_signals(tk_thread_functor& run)
{
    stop_target.store(&run);
    // A stop that came before the run existed is the run's: it stops before
    // it begins. One that comes meanwhile asks the run itself; asking twice
    // is asking once.
    if (stop_asked.load())
        run.request_stop();
}

console_stop_signals::~console_stop_signals()
{
    // The handlers stay: the default action put back now would let a stop
    // end the process by its signal between the run's last words and the
    // exit code it told.
    run_over.store(true);
    stop_target.store(nullptr);
}

void hold_for_test(const char* point)
{
    if (const char* held = std::getenv("RVL_TEST_HOLD"); held != nullptr && std::strcmp(held, point) == 0)
        raise(SIGSTOP);
}
