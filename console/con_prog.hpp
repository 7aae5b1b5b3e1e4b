// The run's progress on a terminal. While standard error is a terminal, one
// status line there ("people.csv: 1,200 rows, 35% of the file"; "Worksheet
// 'Data': row 1,200 of 5,000, 24%"), drawn in place every 200 ms, cleared
// when the run ends and before any other line is printed, so the lines of
// the run stand as they would without it. Standard output never carries it,
// nor does standard error when it is a file or a pipe.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class console_progress {
public:
    // status: the line to show, asked on the drawing thread; empty shows none.
    explicit console_progress(std::function<std::wstring()> status);
    // Stops drawing and clears the line.
    ~console_progress();
    console_progress(const console_progress&) = delete;
    console_progress& operator=(const console_progress&) = delete;

    // True when standard error is a terminal.
    static bool wanted();
    // While the lock is held the status line is cleared and not drawn: hold
    // it to print a line of the run's own.
    static std::unique_lock<std::mutex> hold_terminal();

private:
    void draw_until_stopped();

    std::function<std::wstring()> status;
    std::mutex wake_lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread drawer;
};
