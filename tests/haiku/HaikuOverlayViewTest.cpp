#include "haiku/HaikuOverlayView.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// Forwards to a manual queue and, after each block, lets a generator that has just been asked
// answer before virtual time moves on: so an answer given at once is always collected at the
// first look for it, one poll interval after the request.
class SettlingQueue final : public MainQueue {
public:
    SettlingQueue(ManualMainQueue& queue, std::function<void()> settle) : queue_(queue), settle_(std::move(settle)) {}

    void after(double delaySeconds, std::function<void()> block) override {
        queue_.after(delaySeconds, [this, block = std::move(block)] {
            block();
            settle_();
        });
    }

private:
    ManualMainQueue& queue_;
    std::function<void()> settle_;
};

// Real time, for a worker thread to get somewhere.
template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class HaikuCycleTest : public ::testing::Test {
protected:
    static constexpr double kPoll = HaikuOverlayView::answerPollInterval;
    static constexpr double kFirst = 1.5 + kPoll;        // the first haiku's arrival, answered at once
    static constexpr double kPeriod = 30 + 1.5 + kPoll;  // from one arrival to the next

    void show(SceneKind scene) {
        view.emplace(scene, clock, settling, model.model());
        view->setShown(true);
    }

    void settle() {
        if (view) {
            EXPECT_TRUE(eventually([&] { return !view->awaitingAnswer() || model.holding(); }));
        }
    }

    void runUntil(double t) { queue.advance(t - clock.now()); }

    double opacity(double at) const { return view->opacity(at); }

    ManualClock clock;
    ManualMainQueue queue{clock};
    SettlingQueue settling{queue, [this] { settle(); }};
    ScriptedLanguageModel model;
    std::optional<HaikuOverlayView> view;
};

TEST_F(HaikuCycleTest, ACardFadesInAfterTheWaitHoldsAndFadesOutForTheNext) {
    model.script(ScriptedLanguageModel::text("One\nTwo\nThree"));
    model.script(ScriptedLanguageModel::text("Four\nFive\nSix"));
    show(SceneKind::deepOcean);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(0), 0);

    runUntil(1.49);
    EXPECT_EQ(model.prompts().size(), 0u);  // asked only after 1.5 s
    runUntil(1.5);
    ASSERT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(model.prompts()[0], HaikuGenerator::prompt(SceneKind::deepOcean));
    EXPECT_NE(model.threads()[0], std::this_thread::get_id());
    EXPECT_EQ(view->currentHaiku(), "");  // absent until the answer is collected
    runUntil(kFirst);
    EXPECT_EQ(view->currentHaiku(), "One\nTwo\nThree");
    // Fade in over 2 s, easing in.
    EXPECT_DOUBLE_EQ(opacity(kFirst), 0);
    EXPECT_DOUBLE_EQ(opacity(kFirst + 1), ease(Curve::easeIn, 0.5));
    EXPECT_DOUBLE_EQ(opacity(kFirst + 2), 1);

    // Held for 30 s from its arrival, then faded out over 1 s, easing out; the next comes 1.5 s on.
    runUntil(kFirst + 29.9);
    EXPECT_DOUBLE_EQ(opacity(clock.now()), 1);
    runUntil(kFirst + 30);
    EXPECT_DOUBLE_EQ(opacity(kFirst + 30.5), 1 - ease(Curve::easeOut, 0.5));
    EXPECT_DOUBLE_EQ(opacity(kFirst + 31), 0);
    runUntil(kFirst + 31.4);
    EXPECT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(view->currentHaiku(), "One\nTwo\nThree");  // kept, invisible, until the next arrives
    runUntil(kFirst + kPeriod);
    EXPECT_EQ(view->currentHaiku(), "Four\nFive\nSix");
    EXPECT_EQ(model.sessionsMade(), 2);  // a fresh generator and session per haiku
}

TEST_F(HaikuCycleTest, AnEmptyReplyShowsNoCardAndTheNextRoundAsksAgain) {
    model.script(ScriptedLanguageModel::text(" \n\t "));
    model.script(ScriptedLanguageModel::text("Back\nagain\nnow"));
    show(SceneKind::retroGarden);
    runUntil(20);
    EXPECT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(view->accessibilityLabel(), "");
    runUntil(kFirst + kPeriod);
    EXPECT_EQ(model.prompts().size(), 2u);
    EXPECT_EQ(view->currentHaiku(), "Back\nagain\nnow");
}

TEST_F(HaikuCycleTest, AFailedModelGivesTheScenesStoredHaikuAndAllThreeAppear) {
    show(SceneKind::artDecoLA);  // the script is empty: every request fails
    std::set<std::string> seen;
    for (int round = 0; round < 60; ++round) {
        runUntil(kFirst + round * kPeriod + 1);
        ASSERT_TRUE(isStoredFor(SceneKind::artDecoLA, view->currentHaiku())) << view->currentHaiku();
        seen.insert(view->currentHaiku());
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(model.sessionsMade(), 60);  // one request per round, no retries
}

TEST_F(HaikuCycleTest, TheSystemModelFallsBackOnStoredHaiku) {
    view.emplace(SceneKind::saltLamp, clock, settling);
    view->setShown(true);
    runUntil(kFirst);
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
    runUntil(21.5);
    EXPECT_EQ(view->currentHaiku(), "Old\nscene\nhaiku");
    EXPECT_EQ(model.prompts().back(), HaikuGenerator::prompt(SceneKind::shimizuEvening));
    runUntil(21.5 + kPoll);
    EXPECT_TRUE(isStoredFor(SceneKind::shimizuEvening, view->currentHaiku()));
    // The old cycle's hold ends nowhere: the new one keeps its own timetable.
    runUntil(21.5 + kPoll + 31.4);
    EXPECT_EQ(model.prompts().size(), 2u);
    runUntil(21.5 + kPoll + 31.5);
    EXPECT_EQ(model.prompts().size(), 3u);
}

TEST_F(HaikuCycleTest, ASlowReplyCancelledByASceneChangeNeverReachesTheCard) {
    model.script(ScriptedLanguageModel::held());
    model.script(ScriptedLanguageModel::text("New\nscene\nhaiku"));
    show(SceneKind::jeonjuNight);
    runUntil(3);
    ASSERT_TRUE(model.holding());
    EXPECT_TRUE(view->awaitingAnswer());
    view->setScene(SceneKind::quietMeal);
    EXPECT_FALSE(view->awaitingAnswer());
    EXPECT_TRUE(eventually([&] { return model.cancelled() == 1; }));  // the cancellation reached the request
    runUntil(4.5);
    EXPECT_EQ(view->currentHaiku(), "");  // not a stored haiku of the old scene
    EXPECT_EQ(model.prompts().back(), HaikuGenerator::prompt(SceneKind::quietMeal));
    runUntil(4.5 + kPoll);
    EXPECT_EQ(view->currentHaiku(), "New\nscene\nhaiku");
}

TEST_F(HaikuCycleTest, HidingCancelsAndShowingAgainStartsFromAnEmptyCard) {
    model.script(ScriptedLanguageModel::text("First\nsecond\nthird"));
    model.script(ScriptedLanguageModel::held());
    show(SceneKind::lushRuins);
    runUntil(10);
    view->setShown(false);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(10), 0);
    runUntil(110);
    EXPECT_EQ(model.prompts().size(), 1u);  // nothing runs while hidden

    view->setShown(true);
    EXPECT_EQ(view->currentHaiku(), "");
    EXPECT_EQ(opacity(clock.now()), 0);
    runUntil(111.5);
    ASSERT_TRUE(model.holding());
    view->setShown(false);  // a request under way is told to stop; its answer goes nowhere
    EXPECT_TRUE(eventually([&] { return model.cancelled() == 1; }));
    runUntil(120);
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

// In a child process that may start no thread at all (the limit on a user's processes and threads, met
// as a user of its own when the test runs as the superuser, whom the limit spares): a round of the card
// whose generator's thread cannot start. The child's exit code says how the round ended.
int roundWithoutRoomForAThread() {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child > 0) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const rlimit none{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(3);
    if (::geteuid() == 0) {
        const uid_t user = 3'000'000'000u + static_cast<unsigned>(::getpid()) % 100'000;
        if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) ::_exit(3);
    }
    // Left without the test's clean-up, whatever happens: the leak checker would need a thread of its own.
    try {
        ManualClock clock;
        ManualMainQueue queue(clock);
        ScriptedLanguageModel model;
        model.script(ScriptedLanguageModel::text("Never\nasked\nfor"));
        HaikuOverlayView view(SceneKind::saltLamp, clock, queue, model.model());
        view.setShown(true);
        queue.advance(HaikuOverlayView::fetchDelay + HaikuOverlayView::answerPollInterval);
        ::_exit(isStoredFor(SceneKind::saltLamp, view.currentHaiku()) && model.sessionsMade() == 0 ? 0 : 1);
    } catch (...) {
        ::_exit(2);
    }
}

TEST(HaikuOverlayViewTest, AGeneratorsThreadThatCannotStartLeavesAStoredHaiku) {
    EXPECT_EQ(roundWithoutRoomForAThread(), 0)
        << "0: a stored haiku; 1: another; 2: an exception; 3: the limit could not be set; "
           "128 and more: ended by a signal";
}

TEST(HaikuOverlayViewTest, TheSpokenLabelReadsTheLinesAsSentences) {
    EXPECT_EQ(HaikuOverlayView::accessibilityLabel(
                  "Stars drift through the void\nSilent rivers of pale light\nBreathing with the dark"),
              "Haiku: Stars drift through the void. Silent rivers of pale light. Breathing with the dark");
    // Whichever character breaks a line, as the card breaks it.
    EXPECT_EQ(HaikuOverlayView::accessibilityLabel("Soft rain\rA lantern\r\nThe kettle\u2028Steam\u2029Night"),
              "Haiku: Soft rain. A lantern. The kettle. Steam. Night");
}

}  // namespace
}  // namespace quelm
