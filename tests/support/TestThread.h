// Helpers for tests of concurrent code: a Thread that runs a lambda, and polling with a deadline.
//
// A TestThread is a Thread like any other: hold it in a Ptr, start it, join it. Starting one
// makes the process multi-threaded for good.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "lang/String.h"
#include "lang/Thread.h"

class TestThread : public Thread {
public:
    explicit TestThread(std::function<void()> body, const char* name = "test")
        : Thread(CString(name)), _body(std::move(body)) {}

    void run() override { _body(); }

    // A started thread running body.
    static Ptr<Thread> start(std::function<void()> body, const char* name = "test") {
        Ptr<Thread> thread(new TestThread(std::move(body), name));
        thread->start();
        return thread;
    }

private:
    std::function<void()> _body;
};

// Polls condition every millisecond until it holds or the time-out passes; tells which.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Milliseconds of the steady clock since start.
inline long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}
