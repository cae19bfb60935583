#include "diorama/WindowPriority.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quelm::diorama::window_priority {

namespace {

struct Chores {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> waiting;
    bool running = false;  // a chore is under way
    bool started = false;
    bool stopping = false;
    std::thread thread;

    void loop() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return stopping || !waiting.empty(); });
            if (waiting.empty()) return;
            std::function<void()> chore = std::move(waiting.front());
            waiting.pop_front();
            running = true;
            guard.unlock();
            chore();
            guard.lock();
            running = false;
            changed.notify_all();
        }
    }

    // Runs what is left, then ends the thread: no chore may be half done while the process exits.
    void stop() {
        {
            const std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
};

// Never destroyed: chores may be posted after the thread has stopped at exit.
Chores& chores() {
    static auto* all = new Chores();
    return *all;
}

}  // namespace

bool start() noexcept {
    Chores& c = chores();
    {
        const std::lock_guard<std::mutex> guard(c.lock);
        if (c.started) return true;
        try {
            c.thread = std::thread([&c] { c.loop(); });
        } catch (const std::exception&) {
            return false;  // no thread, or no memory for one: chores run where they are posted
        }
        c.started = true;
    }
    std::atexit([] { chores().stop(); });
    return true;
}

void post(std::function<void()> chore) {
    Chores& c = chores();
    {
        const std::lock_guard<std::mutex> guard(c.lock);
        if (c.started && !c.stopping) {
            c.waiting.push_back(std::move(chore));
            c.changed.notify_all();
            return;
        }
    }
    chore();
}

void wait() {
    Chores& c = chores();
    std::unique_lock<std::mutex> guard(c.lock);
    c.changed.wait(guard, [&c] { return c.waiting.empty() && !c.running; });
}

}  // namespace quelm::diorama::window_priority
