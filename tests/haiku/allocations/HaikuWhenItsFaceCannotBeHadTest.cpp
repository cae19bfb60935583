// A model's haiku in a writing whose face cannot be had when it arrives (no room to map the face's
// file, no descriptor free to open it, or the open of that one file refused): the card keeps the model's
// words, leaves them out while the face cannot be had and lays them out once it can. A failure that may
// pass is not the model's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "../ScriptedLanguageModel.h"
#include "FailingAllocations.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"
#include "core/MainQueue.h"
#include "haiku/HaikuCard.h"
#include "haiku/HaikuOverlayView.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

using testing::ScriptedLanguageModel;

constexpr SceneKind kScene = SceneKind::shimizuEvening;
constexpr Size kArea{1024, 768};
// Soft rain falls / leaves sway in the wind / the heart at peace.
const std::string kThaiHaiku =
    "\u0E1D\u0E19\u0E1E\u0E23\u0E33\u0E40\u0E1A\u0E32\u0E40\u0E1A\u0E32\n"
    "\u0E43\u0E1A\u0E44\u0E21\u0E49\u0E44\u0E2B\u0E27\u0E43\u0E19\u0E2A\u0E32\u0E22\u0E25\u0E21\n"
    "\u0E43\u0E08\u0E2A\u0E07\u0E1A\u0E40\u0E22\u0E47\u0E19";

enum class Want { room, descriptor, thaiFile };

// While one exists, the faces not yet opened cannot be had: their files, some 40 KB, cannot be mapped
// or opened; or only the Thai faces' files cannot be opened.
class FacesCannotBeHad {
public:
    explicit FacesCannotBeHad(Want want) {
        switch (want) {
            case Want::room: room_.emplace(std::size_t(16) << 10); break;
            case Want::descriptor: descriptor_.emplace(); break;
            case Want::thaiFile: thaiFile_.emplace("Thai"); break;
        }
    }

private:
    std::optional<testing::FailingLargeBlocks> room_;
    std::optional<testing::NoDescriptorFree> descriptor_;
    std::optional<testing::RefusedFiles> thaiFile_;
};

// A window's haiku card, this thread the window's: the model answers `reply` to the first request.
struct CardWindow {
    explicit CardWindow(const std::string& reply) {
        model.script(ScriptedLanguageModel::text(reply));
        view.setShown(true);
    }

    // Until the model's answer is on the card, faded in.
    void answer() {
        queue.advance(HaikuOverlayView::fetchDelay);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (view.awaitingAnswer() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(view.awaitingAnswer());
        queue.advance(HaikuOverlayView::answerPollInterval + HaikuOverlayView::fadeInDuration);
    }

    std::optional<Rect> card() {
        GraphicsContext ctx = surface.context();
        view.draw(ctx, kArea, clock.now());
        return view.cardFrame(ctx, kArea);
    }

    ManualClock clock;
    ManualMainQueue queue{clock};
    TextLeftOutWhileUnavailable leftOut{clock};
    ScriptedLanguageModel model;
    HaikuOverlayView view{kScene, clock, queue, model.model()};
    Surface surface{static_cast<int>(kArea.width), static_cast<int>(kArea.height)};
};

class HaikuWhenItsFaceCannotBeHad : public ::testing::TestWithParam<Want> {};

// Each case runs in a process of its own, whose text engine starts in it.
TEST_P(HaikuWhenItsFaceCannotBeHad, TheModelsHaikuIsKeptAndLaidOutOnceItsFaceCanBeHad) {
#if defined(__SANITIZE_ADDRESS__)
    // Its check of an object's dynamic type opens a pipe (see src/sharing/CMakeLists.txt).
    if (GetParam() == Want::descriptor) GTEST_SKIP() << "the sanitizer needs a descriptor free";
#endif
    CardWindow window(kThaiHaiku);
    {
        // The card's Latin faces opened and drawn, as in a window that has shown a stored haiku.
        GraphicsContext ctx = window.surface.context();
        haikuCard::draw(ctx, kArea, fallbackHaiku(kScene)[0], 1);
    }
    std::uint64_t leftOut = 0;
    {
        const FacesCannotBeHad shortage(GetParam());
        window.answer();
        EXPECT_EQ(window.view.currentHaiku(), kThaiHaiku) << "a stored haiku took the model's place";
        const std::uint64_t before = textsLeftOut();
        window.card();
        leftOut = textsLeftOut() - before;
    }
    EXPECT_GT(leftOut, 0u) << "the card's text was laid out with its face out of reach";

    window.queue.advance(10);  // past the wait: the face is asked for again
    const std::optional<Rect> laidOut = window.card();
    EXPECT_EQ(window.view.currentHaiku(), kThaiHaiku);

    CardWindow unhindered(kThaiHaiku);
    unhindered.answer();
    ASSERT_TRUE(laidOut.has_value()) << "no card once the face can be had";
    EXPECT_EQ(laidOut, unhindered.card());
}

INSTANTIATE_TEST_SUITE_P(RoomDescriptorOrFile, HaikuWhenItsFaceCannotBeHad,
                         ::testing::Values(Want::room, Want::descriptor, Want::thaiFile),
                         [](const ::testing::TestParamInfo<Want>& info) {
                             return std::string(info.param == Want::room         ? "room"
                                                : info.param == Want::descriptor ? "descriptor"
                                                                                 : "thaiFile");
                         });

}  // namespace
}  // namespace quelm
