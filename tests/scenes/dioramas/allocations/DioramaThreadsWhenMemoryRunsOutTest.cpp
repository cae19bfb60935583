// The dioramas' threads when memory runs out on one of them: a change to a graph that fails leaves the
// graph as it was for the changes after it, a frame a tool waits for fails in the tool, and the window's
// diorama thread goes on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocations.h"
#include "core/Clock.h"
#include "diorama/Scene.h"

namespace quelm {
namespace {

using namespace diorama;
using testing::FailingAllocations;

// Holds a graph on a thread of its own, as the diorama thread does while it draws, until let go.
class HeldElsewhere {
public:
    explicit HeldElsewhere(SharedGraph& graph)
        : thread_([this, &graph] {
              const SharedGraph::Held held = graph.hold();
              std::unique_lock<std::mutex> guard(lock_);
              holding_ = true;
              changed_.notify_all();
              changed_.wait(guard, [this] { return letGo_; });
          }) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return holding_; });
    }
    ~HeldElsewhere() { letGo(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    void letGo() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            letGo_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false, letGo_ = false;
    std::thread thread_;
};

struct Graph {
    ManualClock clock{0};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(clock);
    SharedGraph shared{scene};
    // What the changes saw: which ran, and the graph's time as each did.
    std::vector<std::pair<std::string, double>> seen;

    SharedGraph::Change noting(const std::string& name) {
        return [this, name](Scene& s) { seen.emplace_back(name, s.now()); };
    }
};

TEST(DioramaThreadsWhenMemoryRunsOut, AChangeThatFailsLeavesTheGraphsTimeAndTheChangesAfterIt) {
    Graph g;
    {
        HeldElsewhere held(g.shared);
        g.clock.set(1);
        g.shared.change([](Scene& s) {
            const FailingAllocations failing(0, FailingAllocations::Only::onceOnThisThread);
            s.root().addChild(Node::make());
        });
        g.clock.set(2);
        g.shared.change(g.noting("after"));
    }
    g.clock.set(5);
    EXPECT_THROW(static_cast<void>(g.shared.hold()), std::bad_alloc);
    EXPECT_EQ(g.scene->now(), 5);
    EXPECT_TRUE(g.scene->root().children().empty());
    // The change handed over after the one that failed is still applied, at its own moment.
    static_cast<void>(g.shared.hold());
    EXPECT_EQ(g.seen, (std::vector<std::pair<std::string, double>>{{"after", 2}}));
    EXPECT_EQ(g.scene->now(), 5);
}

TEST(DioramaThreadsWhenMemoryRunsOut, AChangeHandedOverFromInsideAChangeWaitsItsTurn) {
    Graph g;
    {
        HeldElsewhere held(g.shared);
        g.clock.set(1);
        g.shared.change([&g](Scene& s) {
            g.seen.emplace_back("first", s.now());
            g.shared.change(g.noting("from inside the first"));
            g.seen.emplace_back("first, done", s.now());
        });
        g.clock.set(2);
        g.shared.change(g.noting("second"));
    }
    g.clock.set(5);
    static_cast<void>(g.shared.hold());
    EXPECT_EQ(g.seen, (std::vector<std::pair<std::string, double>>{
                          {"first", 1}, {"first, done", 1}, {"second", 2}, {"from inside the first", 1}}));
    EXPECT_EQ(g.scene->now(), 5);
}

}  // namespace
}  // namespace quelm
