#include "haiku/HaikuOverlayView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

#include "ScriptedLanguageModel.h"
#include "core/Easing.h"
#include "haiku/HaikuGenerator.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

using testing::ScriptedLanguageModel;

bool isStoredFor(SceneKind scene, const std::string& haiku) {
    const auto row = fallbackHaiku(scene);
    return std::find(row.begin(), row.end(), haiku) != row.end();
}

// Virtual time in quarter seconds (every moment of the cycle falls on one); after each step, a
// request whose answer is on its way from the generator's thread is let in before time moves on.
class HaikuCycleTest : public ::testing::Test {
protected:
    void show(SceneKind scene) {
        view.emplace(scene, clock, queue, model.model());
        view->setShown(true);
    }

    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            queue.runDue();
            if (!view || !view->fetching() || model.holding()) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the generator never answered";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Real time, for a worker thread to get somewhere.
    template <typename Predicate>
    static bool eventually(Predicate predicate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    void run(double seconds) {
        for (int steps = static_cast<int>(std::lround(seconds * 4)); steps > 0; --steps) {
            queue.advance(0.25);
            settle();
        }
    }

    void runUntil(double t) { run(t - clock.now()); }

    double opacity(double at) const { return view->opacity(at); }

    ManualClock clock;
    ManualMainQueue queue{clock};
    ScriptedLanguageModel model;
    std::optional<HaikuOverlayView> view;
};

TEST_F(HaikuCycleTest, ACardFadesInAfterTheWaitHoldsAndFadesOutForTheNext) {
    model.script(ScriptedLanguageModel::text("One\nTwo\nThree"));
    model.script(ScriptedLanguageModel::text("Four\nFive\nSix"));
    show(SceneKind::deepOcean);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(0), 0);

    runUntil(1.25);
    EXPECT_EQ(view->currentHaiku(), "");  // absent for the first 1.5 s
    EXPECT_EQ(model.prompts().size(), 0u);
    runUntil(1.5);
    EXPECT_EQ(view->currentHaiku(), "One\nTwo\nThree");
    ASSERT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(model.prompts()[0], HaikuGenerator::prompt(SceneKind::deepOcean));
    EXPECT_NE(model.threads()[0], std::this_thread::get_id());
    // Fade in over 2 s, easing in.
    EXPECT_DOUBLE_EQ(opacity(1.5), 0);
    EXPECT_DOUBLE_EQ(opacity(2.5), ease(Curve::easeIn, 0.5));
    EXPECT_DOUBLE_EQ(opacity(3.5), 1);

    // Held for 30 s from its arrival, then faded out over 1 s, easing out; the next arrives 1.5 s on.
    runUntil(31.25);
    EXPECT_DOUBLE_EQ(opacity(31.25), 1);
    EXPECT_EQ(model.prompts().size(), 1u);
    runUntil(31.5);
    EXPECT_DOUBLE_EQ(opacity(32.0), 1 - ease(Curve::easeOut, 0.5));
    EXPECT_DOUBLE_EQ(opacity(32.5), 0);
    runUntil(32.75);
    EXPECT_EQ(view->currentHaiku(), "One\nTwo\nThree");  // kept, invisible, until the next arrives
    runUntil(33.0);
    EXPECT_EQ(view->currentHaiku(), "Four\nFive\nSix");
    EXPECT_EQ(model.sessionsMade(), 2);  // a fresh generator and session per haiku
}

TEST_F(HaikuCycleTest, AnEmptyReplyShowsNoCardAndTheNextRoundAsksAgain) {
    model.script(ScriptedLanguageModel::text(" \n\t "));
    model.script(ScriptedLanguageModel::text("Back\nagain\nnow"));
    show(SceneKind::retroGarden);
    runUntil(20);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(view->accessibilityLabel(), "");
    runUntil(33);
    EXPECT_EQ(model.prompts().size(), 2u);
    EXPECT_EQ(view->currentHaiku(), "Back\nagain\nnow");
}

TEST_F(HaikuCycleTest, AFailedModelGivesTheScenesStoredHaikuAndAllThreeAppear) {
    show(SceneKind::artDecoLA);  // the script is empty: every request fails
    std::set<std::string> seen;
    for (int round = 0; round < 60; ++round) {
        runUntil(1.5 + 31.5 * round);
        ASSERT_TRUE(isStoredFor(SceneKind::artDecoLA, view->currentHaiku())) << view->currentHaiku();
        seen.insert(view->currentHaiku());
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(model.sessionsMade(), 60);  // one request per round, no retries
}

TEST_F(HaikuCycleTest, TheSystemModelFallsBackOnStoredHaiku) {
    view.emplace(SceneKind::saltLamp, clock, queue);
    view->setShown(true);
    runUntil(1.5);
    EXPECT_TRUE(isStoredFor(SceneKind::saltLamp, view->currentHaiku())) << view->currentHaiku();
}

TEST_F(HaikuCycleTest, ASceneChangeWhileHeldFadesOutAndBringsTheNewScenesHaiku) {
    model.script(ScriptedLanguageModel::text("Old\nscene\nhaiku"));
    show(SceneKind::nightTrain);
    runUntil(20);
    view->setScene(SceneKind::nightTrain);  // the same scene changes nothing
    EXPECT_DOUBLE_EQ(opacity(20.5), 1);

    view->setScene(SceneKind::shimizuEvening);
    EXPECT_DOUBLE_EQ(opacity(20.5), 1 - ease(Curve::easeOut, 0.5));
    EXPECT_DOUBLE_EQ(opacity(21), 0);
    runUntil(21.25);
    EXPECT_EQ(view->currentHaiku(), "Old\nscene\nhaiku");
    runUntil(21.5);
    EXPECT_TRUE(isStoredFor(SceneKind::shimizuEvening, view->currentHaiku()));
    EXPECT_EQ(model.prompts().back(), HaikuGenerator::prompt(SceneKind::shimizuEvening));
    // The old cycle's hold ends nowhere: the new one runs on its own timetable.
    runUntil(52.75);
    EXPECT_EQ(model.prompts().size(), 2u);
    runUntil(53);
    EXPECT_EQ(model.prompts().size(), 3u);
}

TEST_F(HaikuCycleTest, ASlowReplyCancelledByASceneChangeNeverReachesTheCard) {
    model.script(ScriptedLanguageModel::held());
    model.script(ScriptedLanguageModel::text("New\nscene\nhaiku"));
    show(SceneKind::jeonjuNight);
    runUntil(1.5);
    ASSERT_TRUE(model.holding());
    runUntil(3);
    view->setScene(SceneKind::quietMeal);
    EXPECT_TRUE(eventually([&] { return model.cancelled() == 1; }));  // the cancellation reached the request
    runUntil(4.25);
    EXPECT_FALSE(view->fetching());
    EXPECT_EQ(view->currentHaiku(), "");  // not a stored haiku of the old scene
    runUntil(4.5);
    EXPECT_EQ(view->currentHaiku(), "New\nscene\nhaiku");
    EXPECT_EQ(model.prompts().back(), HaikuGenerator::prompt(SceneKind::quietMeal));
}

TEST_F(HaikuCycleTest, HidingCancelsAndShowingAgainStartsFromAnEmptyCard) {
    model.script(ScriptedLanguageModel::text("First\nsecond\nthird"));
    model.script(ScriptedLanguageModel::held());
    show(SceneKind::lushRuins);
    runUntil(10);
    view->setShown(false);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(10), 0);
    run(100);
    EXPECT_EQ(model.prompts().size(), 1u);  // nothing runs while hidden

    view->setShown(true);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(clock.now()), 0);
    run(1.5);
    ASSERT_TRUE(model.holding());
    view->setShown(false);  // a request under way is told to stop; its answer goes nowhere
    EXPECT_TRUE(eventually([&] { return model.cancelled() == 1; }));
    run(5);
    EXPECT_EQ(view->currentHaiku(), "");
}

TEST_F(HaikuCycleTest, RemovalWhileAskingStopsTheRequestAndLeavesNothingBehind) {
    model.script(ScriptedLanguageModel::held());
    show(SceneKind::floatingKingdom);
    runUntil(1.5);
    ASSERT_TRUE(model.holding());
    view.reset();  // returns once the request has stopped
    EXPECT_EQ(model.cancelled(), 1);
    queue.advance(100);  // blocks left behind run harmlessly
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(HaikuOverlayViewTest, TheSpokenLabelReadsTheLinesAsSentences) {
    EXPECT_EQ(HaikuOverlayView::accessibilityLabel(
                  "Stars drift through the void\nSilent rivers of pale light\nBreathing with the dark"),
              "Haiku: Stars drift through the void. Silent rivers of pale light. Breathing with the dark");
}

}  // namespace
}  // namespace quelm
