/*
 * Tests InteractionState's change notifications, ManualMainQueue's timed blocks under a
 * ManualClock, and the easing curves with Animation. The tap tests subscribe to changed() and
 * record what the state reads at each notification, which shows the order of writes inside
 * registerTap. The queue test schedules blocks with after() and steps the clock with advance(),
 * checking the order of the blocks and the time each one sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Easing.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"

namespace quelm {
namespace {

TEST(InteractionState, TapWritesLocationThenCount) {
    InteractionState state;
    EXPECT_FALSE(state.tapLocation().has_value());
    EXPECT_EQ(state.tapCount(), 0);

    std::vector<std::string> log;
    state.changed().subscribe([&](InteractionState::Field field) {
        if (field == InteractionState::Field::tapLocation) {
            // At the location notification the count still holds its old value, so the first tap
            // logs "location 12.000000 count 0". std::to_string writes the coordinate with six
            // decimals.
            log.push_back("location " + std::to_string(state.tapLocation()->x) + " count " +
                          std::to_string(state.tapCount()));
        } else {
            log.push_back("count " + std::to_string(state.tapCount()));
        }
    });
    state.registerTap({12, 34});
    state.registerTap({5, 6});
    // Each registerTap gives two notifications, location first and then count, with the count
    // going 0, 1, 2.
    const std::vector<std::string> expected{"location 12.000000 count 0", "count 1", "location 5.000000 count 1",
                                            "count 2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(*state.tapLocation(), (Point{5, 6}));
}

TEST(InteractionState, ObserversMayLeaveDuringNotification) {
    InteractionState state;
    int first = 0, second = 0;
    Signal<InteractionState::Field>::Id secondId = 0;
    state.changed().subscribe([&](InteractionState::Field) {
        ++first;
        state.changed().unsubscribe(secondId);
    });
    secondId = state.changed().subscribe([&](InteractionState::Field) { ++second; });
    // The test expects the removal to take effect within this same notification, so the second
    // observer is never called.
    state.setTapCount(3);
    state.setTapCount(4);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    // Only the first subscription remains after the second notification tries to remove the id
    // again.
    EXPECT_EQ(state.changed().size(), 1u);
}

TEST(ManualMainQueue, RunsBlocksInDueOrderAtTheirTimes) {
    // The clock starts at 100, so each due time is 100 plus its delay.
    ManualClock clock(100);
    ManualMainQueue queue(clock);
    std::vector<std::pair<std::string, double>> ran;
    queue.after(2.5, [&] { ran.push_back({"cleanup", clock.now()}); });
    queue.after(0.5, [&] {
        ran.push_back({"warm", clock.now()});
        // This block is scheduled at 100.5 from inside a running block. It falls due at 101.0 and
        // still runs within the same advance.
        queue.after(0.5, [&] { ran.push_back({"nested", clock.now()}); });
    });
    // It is due at the same time as "warm" but scheduled later. The expected log runs it second,
    // so ties run in the order they were scheduled.
    queue.after(0.5, [&] { ran.push_back({"second at 0.5", clock.now()}); });

    queue.advance(0.4);
    EXPECT_TRUE(ran.empty());
    // The clock moves from 100.4 to 102.4. The cleanup block, due at 102.5, stays pending.
    queue.advance(2.0);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], (std::pair<std::string, double>{"warm", 100.5}));
    EXPECT_EQ(ran[1].first, "second at 0.5");
    EXPECT_EQ(ran[2], (std::pair<std::string, double>{"nested", 101.0}));
    EXPECT_DOUBLE_EQ(clock.now(), 102.4);
    queue.advance(0.1);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3].first, "cleanup");
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(Easing, CurvesAndAnimations) {
    for (Curve c : {Curve::linear, Curve::easeIn, Curve::easeOut, Curve::easeInOut}) {
        EXPECT_DOUBLE_EQ(ease(c, 0), 0);
        EXPECT_DOUBLE_EQ(ease(c, 1), 1);
        // Inputs outside 0...1 are clamped for every curve: -1 gives 0 and 2 gives 1.
        EXPECT_DOUBLE_EQ(ease(c, -1), 0);
        EXPECT_DOUBLE_EQ(ease(c, 2), 1);
    }
    EXPECT_NEAR(ease(Curve::easeInOut, 0.5), 0.5, 1e-9);
    EXPECT_LT(ease(Curve::easeIn, 0.3), 0.3);
    EXPECT_GT(ease(Curve::easeOut, 0.3), 0.3);
    // Monotonic over the whole range.
    double last = 0;
    // Samples run from 0.001 to 1 in steps of 0.001. ASSERT stops at the first value that falls.
    for (int i = 1; i <= 1000; ++i) {
        const double v = ease(Curve::easeInOut, i / 1000.0);
        ASSERT_GE(v, last);
        last = v;
    }
    // The checks read this as 0 to 1, starting at 10, for 2 seconds. At 11, half-way in time,
    // easeInOut's 0.5 gives half the value.
    const Animation a{0, 1, 10, 2, Curve::easeInOut};
    EXPECT_EQ(a.valueAt(9), 0);
    EXPECT_NEAR(a.valueAt(11), 0.5, 1e-9);
    EXPECT_EQ(a.valueAt(12), 1);
    EXPECT_TRUE(a.finishedAt(12));
}

}  // namespace
}  // namespace quelm
