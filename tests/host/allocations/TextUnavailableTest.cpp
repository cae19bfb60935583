// A window whose text cannot be laid out now: no room to map its fonts, or no descriptor free when the text
// engine first starts (fontconfig's files cannot be opened), as for a process whose table a listener has filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../canvas/allocations/FailingAllocations.h"
#include "../HostFixture.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"

namespace quelm {
namespace {

enum class Want { room, descriptor };

// While one exists, what the text engine has not yet opened cannot be had.
class Short {
public:
    explicit Short(Want want) {
        if (want == Want::room) {
            room_.emplace(std::size_t(8) << 20);  // the CJK collections, 16-28 MB
        } else {
            descriptor_.emplace();
        }
    }

private:
    std::optional<testing::FailingLargeBlocks> room_;
    std::optional<testing::NoDescriptorFree> descriptor_;
};

// Where the screen reader finds a card's panel and buttons: laid out from its texts' sizes.
std::vector<Rect> cardFrames(ContentView& host) {
    std::vector<Rect> frames;
    for (const AccessibleElement& e : host.accessibleElements()) {
        if (e.role != AccessibleElement::Role::dialog) continue;
        frames.push_back(e.frame);
        for (const AccessibleElement& button : e.children) frames.push_back(button.frame);
    }
    return frames;
}

bool drawn(const ContentView& host, CardKind card) {
    const HostLayer layer = card == CardKind::invitation ? HostLayer::invitationCard : HostLayer::consentCard;
    const std::vector<HostLayer> layers = host.visibleLayers();
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

// What asks for the card: a nearby machine's invitation, or the share command.
void ask(testing::HostFixture& f, CardKind card) {
    if (card == CardKind::invitation) {
        f.sharing.invite();
    } else {
        f.h().keyPressed(HostKey::character, U's');
    }
}

// A click every 8 points over the whole window, each a click of its own, and the keys that answer a card.
void clickAndPressEverywhere(testing::HostFixture& f) {
    f.h().setMultiClick(0, 0);
    for (double y = 4; y < 768; y += 8) {
        for (double x = 4; x < 1024; x += 8) f.click({x, y});
    }
    f.h().keyPressed(HostKey::enter);
    f.h().keyPressed(HostKey::escape);
}

// A window asked for `card` while its text cannot be laid out; its first frame drawn meanwhile.
void askWhileShort(Want want, CardKind card, testing::HostFixture& f, Surface& frame) {
    const Short shortage(want);
    ask(f, card);
    f.h().render(frame);
}

struct Case {
    Want want;
    CardKind card;
};

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.want == Want::room ? "room" : "descriptor") +
           (info.param.card == CardKind::invitation ? "Invitation" : "Consent");
}

// Each case runs in a process of its own, whose text engine starts in it.
class TextUnavailable : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // Its check of an object's dynamic type opens a pipe (see src/sharing/CMakeLists.txt).
        if (GetParam().want == Want::descriptor) GTEST_SKIP() << "the sanitizer needs a descriptor free";
#endif
    }
};

// A card that asks for an answer is not shown without its words: while they are left out it waits unshown,
// and no click, key or screen reader reaches it; the frames are drawn meanwhile rather than the app ending,
// and the engine is asked again only once a wait on the window's clock has passed, not at every frame; then
// the card comes up, laid out as a window that never lacked anything lays it out.
TEST_P(TextUnavailable, ACardThatAsksForAnAnswerWaitsUnshownUntilItsWordsCanBeLaidOut) {
    const auto [want, card] = GetParam();
    testing::HostFixture f;
    Surface frame(1024, 768);
    f.advance(2);
    const std::uint64_t before = textsLeftOut();
    askWhileShort(want, card, f, frame);
    ASSERT_GT(textsLeftOut(), before) << "the text was laid out with nothing short";
    EXPECT_FALSE(drawn(f.h(), card)) << "the card was drawn without its words";
    EXPECT_TRUE(cardFrames(f.h()).empty()) << "a screen reader found the card without its words";

    const std::uint64_t waiting = textsLeftOut();
    f.h().render(frame);
    EXPECT_GT(textsLeftOut(), waiting) << "the engine was asked again before its wait had passed";
    clickAndPressEverywhere(f);
    EXPECT_EQ(f.count("accept") + f.count("decline") + f.count("startSharing"), 0u) << "the card was answered unseen";
    EXPECT_FALSE(drawn(f.h(), card));

    f.advance(10);
    f.h().render(frame);
    EXPECT_TRUE(drawn(f.h(), card)) << "the card did not come up once its words could be laid out";
    const std::vector<Rect> laidOut = cardFrames(f.h());

    testing::HostFixture unhindered;
    unhindered.advance(2);
    ask(unhindered, card);
    ASSERT_FALSE(laidOut.empty());
    EXPECT_EQ(laidOut, cardFrames(unhindered.h()));
    EXPECT_GT(laidOut.front().height, 100) << "the card's texts have no height";
}

INSTANTIATE_TEST_SUITE_P(RoomOrDescriptor, TextUnavailable,
                         ::testing::Values(Case{Want::room, CardKind::invitation},
                                           Case{Want::descriptor, CardKind::invitation},
                                           Case{Want::room, CardKind::consent},
                                           Case{Want::descriptor, CardKind::consent}),
                         nameOf);

// An invitation that the sharing layer's own timeout ends while its words are left out ends unanswered, as
// any invitation nobody answers, and was never shown.
class InvitationWhileTextUnavailable : public TextUnavailable {};

TEST_P(InvitationWhileTextUnavailable, ThatEndsUnshownEndsUnanswered) {
    testing::HostFixture f;
    Surface frame(1024, 768);
    f.advance(2);
    askWhileShort(GetParam().want, CardKind::invitation, f, frame);
    EXPECT_FALSE(drawn(f.h(), CardKind::invitation));
    f.sharing.expire();
    f.advance(10);
    f.h().render(frame);
    EXPECT_FALSE(drawn(f.h(), CardKind::invitation));
    EXPECT_TRUE(cardFrames(f.h()).empty());
    EXPECT_EQ(f.count("accept") + f.count("decline"), 0u);
}

INSTANTIATE_TEST_SUITE_P(RoomOrDescriptor, InvitationWhileTextUnavailable,
                         ::testing::Values(Case{Want::room, CardKind::invitation},
                                           Case{Want::descriptor, CardKind::invitation}),
                         nameOf);

}  // namespace
}  // namespace quelm
