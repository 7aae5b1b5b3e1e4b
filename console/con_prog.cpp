/*
 * Draws one status line on standard error from a thread of its own: every 200 ms the drawer asks
 * status, then writes under terminal_lock. hold_terminal clears any drawn line and hands that lock
 * to a printer, so no drawing happens while it is held. The destructor sets stopping, wakes and
 * joins the drawer, then clears the line.
 */
#include "console/con_prog.hpp"

#include "platform/text/pl_utf8.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace {

std::mutex terminal_lock;
bool drawn = false;  // a status line stands on the terminal; under terminal_lock

constexpr char clear_line[] = "\r\033[K";

void write_error(const std::string& text)
{
    // Loops over partial writes; a write returning zero or less ends it.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// A line longer than the terminal wraps, and the next one would not draw
// over it.
std::wstring fitted(std::wstring text)
{
    winsize size{};
    // Falls back to 80 columns; a 100-character line on 80 columns is cut to 79.
    const size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
    if (text.size() >= columns)
        text.resize(columns - 1);
    return text;
}

} // namespace

console_progress::console_progress(std::function<std::wstring()> status_)
    : status(std::move(status_)), drawer([this] { draw_until_stopped(); })
{
}

console_progress::~console_progress()
{
    {
        std::lock_guard<std::mutex> held(wake_lock);
        stopping = true;
    }
    wake.notify_all();
    // Joined before clearing, so nothing is drawn after the clear.
    drawer.join();
    hold_terminal();
}

bool console_progress::wanted() { return ::isatty(STDERR_FILENO) == 1; }

std::unique_lock<std::mutex> console_progress::hold_terminal()
{
    std::unique_lock<std::mutex> held(terminal_lock);
    if (drawn)
        write_error(clear_line);
    drawn = false;
    return held;
}

void console_progress::draw_until_stopped()
{
    std::unique_lock<std::mutex> held(wake_lock);
    while (!wake.wait_for(held, std::chrono::milliseconds(200), [this] { return stopping; })) {
        const std::wstring line = status();
        std::lock_guard<std::mutex> terminal(terminal_lock);
        // An empty status writes only to clear a drawn line.
        if (line.empty() && !drawn)
            continue;
        write_error("\r" + platform::to_utf8(fitted(line)) + "\033[K");
        drawn = !line.empty();
    }
}
