// The haiku card when memory runs out on the generator's thread, where the model's reply is trimmed and
// the card's fonts are found: at whichever allocation it happens, the app goes on, with the model's
// haiku on the card or, where the reply itself was lost, a stored one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "FailingAllocations.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "core/MainQueue.h"
#include "haiku/HaikuOverlayView.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

using testing::FailingAllocations;

constexpr SceneKind kScene = SceneKind::nightTrain;
const std::string kModelsHaiku = "Moonlit fields roll by\nWarm windows hum through the dark\nThe train rocks us home";

// A model that answers once the test lets it, and from then on, on its own thread, lets only
// `succeeding` more allocations succeed until the test says memory is back. Everything that thread
// does with the answer (trimming it, finding the card's fonts) is under that limit; the test's thread
// meanwhile only waits, allocating nothing.
struct FailingAfterAnswer {
    std::atomic<bool> answer{false};
    long succeeding = 0;
    std::optional<FailingAllocations> failing;

    LanguageModel model() {
        return [this] { return std::make_unique<Session>(*this); };
    }

    class Session final : public LanguageModelSession {
    public:
        explicit Session(FailingAfterAnswer& owner) : owner_(owner), reply_(kModelsHaiku) {}
        std::string respond(const std::string&, const GenerationOptions&, std::stop_token) override {
            while (!owner_.answer) std::this_thread::sleep_for(std::chrono::microseconds(100));
            owner_.failing.emplace(owner_.succeeding);
            return std::move(reply_);
        }

    private:
        FailingAfterAnswer& owner_;
        std::string reply_;
    };
};

bool isStored(const std::string& haiku) {
    const auto row = fallbackHaiku(kScene);
    return std::find(row.begin(), row.end(), haiku) != row.end();
}

// One round of the card whose generator's thread may make `succeeding` allocations once the model
// has answered: the haiku the card then shows, drawn on the test's thread as the window would.
std::string roundWith(long succeeding) {
    ManualClock clock;
    ManualMainQueue queue(clock);
    FailingAfterAnswer model;
    model.succeeding = succeeding;
    HaikuOverlayView view(kScene, clock, queue, model.model());
    view.setShown(true);
    queue.advance(HaikuOverlayView::fetchDelay);
    model.answer = true;
    for (int i = 0; i < 100'000 && view.awaitingAnswer(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    model.failing.reset();
    EXPECT_FALSE(view.awaitingAnswer());
    queue.advance(HaikuOverlayView::answerPollInterval + HaikuOverlayView::fadeInDuration);
    Surface window(320, 240, 1);
    GraphicsContext ctx = window.context();
    view.draw(ctx, {320, 240}, clock.now());
    return view.currentHaiku();
}

TEST(HaikuWhenMemoryRunsOut, AFailureOnTheGeneratorsThreadLeavesAStoredHaikuOnTheCard) {
    // The card's fonts found and its glyphs drawn once, as in a window that has shown a card (the
    // text engine's own first loading fails as an allocation; the canvas's tests see to that).
    EXPECT_EQ(roundWith(1'000'000'000), kModelsHaiku);
    // How many allocations the generator's thread makes with the answer.
    testing::countAllocations(true);
    EXPECT_EQ(roundWith(1'000'000'000), kModelsHaiku);
    const long made = testing::allocationsCounted();
    testing::countAllocations(false);
    ASSERT_GT(made, 0);

    for (long succeeding = 0; succeeding < made; ++succeeding) {
        SCOPED_TRACE(::testing::Message() << "allocation " << succeeding + 1 << " of " << made << " fails");
        const std::string shown = roundWith(succeeding);
        EXPECT_TRUE(shown == kModelsHaiku || isStored(shown)) << shown;
    }
}

}  // namespace
}  // namespace quelm
