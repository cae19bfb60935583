// A window whose text cannot be laid out now: no room to map its fonts, or no descriptor free when the text
// engine first starts (fontconfig's files cannot be opened), as for a process whose table a listener has filled.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../canvas/allocations/FailingAllocations.h"
#include "../HostFixture.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"

namespace quelm {
namespace {

// Where the screen reader finds the invitation card's panel and buttons: laid out from its texts' sizes.
std::vector<Rect> cardFrames(ContentView& host) {
    std::vector<Rect> frames;
    for (const AccessibleElement& e : host.accessibleElements()) {
        if (e.role != AccessibleElement::Role::dialog) continue;
        frames.push_back(e.frame);
        for (const AccessibleElement& button : e.children) frames.push_back(button.frame);
    }
    return frames;
}

enum class Want { room, descriptor };

// Lays the window's frame and its card out while `want` is short.
void frameShortOf(Want want, testing::HostFixture& f, Surface& frame) {
    if (want == Want::room) {
        const testing::FailingLargeBlocks noRoom(std::size_t(8) << 20);  // the CJK collections, 16-28 MB
        f.h().render(frame);
        cardFrames(f.h());
    } else {
        const testing::NoDescriptorFree noDescriptor;
        f.h().render(frame);
        cardFrames(f.h());
    }
}

// The frame is drawn without the text rather than the app ending; the engine is asked again only once a
// wait on the window's clock has passed, not at every text of every frame; then the card is laid out
// again with its text, as a window that never lacked anything lays it out. Each case runs in a process of
// its own, whose text engine starts in it.
class TextUnavailable : public ::testing::TestWithParam<Want> {};

TEST_P(TextUnavailable, TheWindowDrawsItsFramesWithoutTheTextAndLaysItOutOnceItCan) {
#if defined(__SANITIZE_ADDRESS__)
    // Its check of an object's dynamic type opens a pipe (see src/sharing/CMakeLists.txt).
    if (GetParam() == Want::descriptor) GTEST_SKIP() << "the sanitizer needs a descriptor free";
#endif
    testing::HostFixture f;
    Surface frame(1024, 768);
    f.sharing.invite();
    f.advance(2);
    const std::uint64_t before = textsLeftOut();
    frameShortOf(GetParam(), f, frame);
    ASSERT_GT(textsLeftOut(), before) << "the text was laid out with nothing short";

    const std::uint64_t waiting = textsLeftOut();
    f.h().render(frame);
    EXPECT_GT(textsLeftOut(), waiting) << "the engine was asked again before its wait had passed";

    f.advance(10);
    const std::uint64_t back = textsLeftOut();
    f.h().render(frame);
    const std::vector<Rect> laidOut = cardFrames(f.h());
    EXPECT_EQ(textsLeftOut(), back);

    testing::HostFixture unhindered;
    unhindered.sharing.invite();
    unhindered.advance(2);
    ASSERT_FALSE(laidOut.empty());
    EXPECT_EQ(laidOut, cardFrames(unhindered.h()));
    EXPECT_GT(laidOut.front().height, 100) << "the card's texts have no height";
}

INSTANTIATE_TEST_SUITE_P(RoomOrDescriptor, TextUnavailable, ::testing::Values(Want::room, Want::descriptor));

}  // namespace
}  // namespace quelm
