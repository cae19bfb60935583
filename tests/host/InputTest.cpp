/*
 * Drives the host through clicks, key presses, pointer moves, wheel scrolls and sharing-service
 * events, then checks what it shows, logs and exposes to a screen reader. Most tests start from
 * Settled, a fixture moved past the launch sequence so the picker is hidden again; PickerKeys
 * builds on that by pressing space. Time moves only where a test calls advance or advanceTo, so
 * the multi-click interval, card fades and picker timeouts can be checked to the hundredth or
 * thousandth of a second. The fixture's log and count record the sharing and mute calls.
 * accessibleElements gives the tree a screen reader reads, with a card's buttons and texts as its
 * children.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "canvas/Surface.h"
#include "host/AboutCard.h"
#include "host/ScenePicker.h"

namespace quelm::testing {
namespace {

using L = HostLayer;

using K = SceneKind;

// A host after the launch sequence, the picker hidden again.
struct Settled : HostFixture {
    // Twenty seconds is past the launch showing of the picker, which ends at 11 s in the launch
    // test, so each test here starts with the picker hidden and the glow gone.
    Settled() { advanceTo(20); }

    // Builds the picker geometry with all weight on the current scene's orb and zero scroll, then
    // returns the centre of the given orb. Clicks aimed at this point hit only while the row is
    // unscrolled, which is why the wheel test recomputes the geometry after scrolling.
    Point orbCenter(K kind) {
        // Value-initialised, so every orb except the current one has weight zero.
        OrbWeights w{};
        w[h().currentScene().index()] = 1;
        return pickerGeometry(h().viewSize(), w, 0).orbs[kind.index()].center();
    }
    // Searches the top-level elements and one level of their children for the first label that
    // matches. Returns nullptr when nothing matches, so a caller that dereferences the result is
    // relying on the card being up.
    const AccessibleElement* element(const std::string& label) {
        // The elements are stored in a member so that the returned pointer stays valid until the
        // next call replaces them.
        elements = h().accessibleElements();
        for (const auto& e : elements) {
            if (e.label == label) return &e;
            for (const auto& c : e.children) {
                if (c.label == label) return &c;
            }
        }
        return nullptr;
    }
    // Holds the elements behind the pointers that element returns; each call replaces it, which
    // invalidates earlier pointers.
    std::vector<AccessibleElement> elements;
};

// Clicks n times, 0.1 s and half a point apart, then waits. Each release is a tap, two clicks show
// the picker, and three or more show the haiku. The tap location is the last click, e.g. four
// clicks give x = 100 + 3 * 0.5 = 101.5.
TEST(Clicks, EachReleaseIsATapAndCountsChooseTheAction) {
    struct Case {
        int clicks;
        std::int64_t taps;
        bool picker;
        bool haiku;
    };
    const Case cases[] = {{1, 1, false, false}, {2, 2, true, false}, {3, 3, false, true}, {4, 4, false, true}};
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps taps and overlays from one case out of the next.
        Settled f;
        for (int i = 0; i < c.clicks; ++i) {
            // A shift of half a point keeps the clicks close enough to chain, while the
            // slow-or-distant test shows that 70 points does not.
            f.click({100 + i * 0.5, 200});
            f.advance(0.1);
        }
        // One extra second outlasts the multi-click interval, so the count's action has been
        // chosen by the time of the checks.
        f.advance(1);
        SCOPED_TRACE(c.clicks);
        EXPECT_EQ(f.h().interaction().tapCount(), c.taps);
        EXPECT_EQ(f.h().interaction().tapLocation(), (Point{100 + (c.clicks - 1) * 0.5, 200}));
        EXPECT_EQ(f.h().showPicker(), c.picker);
        EXPECT_EQ(f.h().showHaiku(), c.haiku);
        // Every live scene, warming copies included, sees every release.
        for (FakeScene* s : f.scenes) EXPECT_EQ(s->taps, c.taps);
    }
}

// The double click acts only after the interval that follows the second click: at 0.49 s the
// picker is still hidden, and at 0.51 s it is shown. The showing it starts is over 4.5 s later.
TEST(Clicks, ADoubleClickWaitsOutTheMultiClickInterval) {
    Settled f;
    f.click({10, 10});
    f.advance(0.1);
    f.click({10, 10});
    f.advance(0.39);
    EXPECT_FALSE(f.h().showPicker());
    f.advance(0.02);
    EXPECT_TRUE(f.h().showPicker());
    f.advance(4.5);
    EXPECT_FALSE(f.h().showPicker());
}

// The second click comes 0.5 s after the first and the third lands 70 points away, so each starts
// a new count: three single taps and no picker.
TEST(Clicks, SlowOrDistantClicksAreSingles) {
    Settled f;
    f.click({10, 10});
    f.advance(0.5);
    f.click({10, 10});
    f.advance(0.1);
    f.click({80, 10});
    f.advance(1);
    EXPECT_FALSE(f.h().showPicker());
    EXPECT_EQ(f.h().interaction().tapCount(), 3);
}

// A press, drag and release made without click() still counts as one tap, placed where the pointer
// was released rather than where it was pressed.
TEST(Clicks, APressDragAndReleaseIsOneTapAtTheReleasePoint) {
    Settled f;
    f.h().pointerPressed({10, 10});
    f.h().pointerMoved({300, 300}, true);
    f.h().pointerReleased({500, 400});
    EXPECT_EQ(f.h().interaction().tapCount(), 1);
    EXPECT_EQ(f.h().interaction().tapLocation(), (Point{500, 400}));
}

// Clicks made while the application is inactive are dropped, not queued: after reactivation a
// single click gives a count of 1, not 3.
TEST(Clicks, NoneCountWhileTheApplicationIsInactive) {
    Settled f;
    f.h().setApplicationActive(false);
    f.click({10, 10});
    f.click({10, 10});
    f.advance(1);
    EXPECT_EQ(f.h().interaction().tapCount(), 0);
    EXPECT_FALSE(f.h().showPicker());
    f.h().setApplicationActive(true);
    f.click({10, 10});
    EXPECT_EQ(f.h().interaction().tapCount(), 1);
}

// Expected results for each key from cosmicDrift. Arrows switch scene (left wraps to
// jeonjuNight3D) and show the picker; space only shows the picker; h, ? and s open the haiku,
// About and consent card in either case; m mutes; x is unhandled. No key starts sharing directly.
TEST(Keys, EachKeyHasItsAction) {
    struct Case {
        HostKey key;
        char32_t ch;
        bool handled;
        K scene;
        bool picker, haiku, about, consent;
        std::size_t mutes;
    };
    const Case cases[] = {
        {HostKey::leftArrow, 0, true, K::jeonjuNight3D, true, false, false, false, 0},
        {HostKey::rightArrow, 0, true, K::retroGarden, true, false, false, false, 0},
        {HostKey::space, 0, true, K::cosmicDrift, true, false, false, false, 0},
        {HostKey::character, U'h', true, K::cosmicDrift, false, true, false, false, 0},
        {HostKey::character, U'H', true, K::cosmicDrift, false, true, false, false, 0},
        {HostKey::character, U'?', true, K::cosmicDrift, false, false, true, false, 0},
        {HostKey::character, U's', true, K::cosmicDrift, false, false, false, true, 0},
        {HostKey::character, U'S', true, K::cosmicDrift, false, false, false, true, 0},
        {HostKey::character, U'm', true, K::cosmicDrift, false, false, false, false, 1},
        {HostKey::character, U'M', true, K::cosmicDrift, false, false, false, false, 1},
        {HostKey::character, U'x', false, K::cosmicDrift, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        Settled f;
        // Traces by code point; the arrow and space cases have ch 0, so they share the same trace
        // value.
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(f.h().keyPressed(c.key, c.ch), c.handled);
        EXPECT_EQ(f.h().currentScene(), c.scene);
        EXPECT_EQ(f.h().showPicker(), c.picker);
        EXPECT_EQ(f.h().showHaiku(), c.haiku);
        EXPECT_EQ(f.h().showAbout(), c.about);
        EXPECT_EQ(f.h().showShareConsent(), c.consent);
        EXPECT_EQ(f.count("mute"), c.mutes);
        EXPECT_EQ(f.count("startSharing"), 0u);
    }
}

// Three right arrows step cosmicDrift, retroGarden, deepOcean, desertStarscape. Two h presses
// toggle the haiku back off, and m followed by M toggles mute back, so the last logged call is
// unmute.
TEST(Keys, RepeatsActAgain) {
    Settled f;
    for (int i = 0; i < 3; ++i) f.h().keyPressed(HostKey::rightArrow);
    EXPECT_EQ(f.h().currentScene(), K::desertStarscape);
    f.h().keyPressed(HostKey::character, U'h');
    f.h().keyPressed(HostKey::character, U'h');
    EXPECT_FALSE(f.h().showHaiku());
    f.h().keyPressed(HostKey::character, U'm');
    f.h().keyPressed(HostKey::character, U'M');
    EXPECT_EQ(f.log.back(), "unmute");
}

// Runs once by key and once by the menu's notification. The same command first opens the consent
// card without sharing; once Share has started sharing, it stops sharing and leaves the card
// closed.
TEST(Sharing, SAndTheMenuCommandOpenTheCardOrStopSharing) {
    for (bool byMenu : {false, true}) {
        Settled f;
        auto command = [&] {
            if (byMenu) {
                f.notifications.post(NotificationCenter::toggleSharing);
            } else {
                f.h().keyPressed(HostKey::character, U's');
            }
        };
        command();
        EXPECT_TRUE(f.h().showShareConsent());
        EXPECT_EQ(f.count("startSharing"), 0u);
        const AccessibleElement* share = f.element("Share");
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(share->hint, "Begin sharing your scene with nearby devices");
        // Presses Share by clicking the centre of its frame, as a pointer would.
        f.click(share->frame.center());
        EXPECT_EQ(f.count("startSharing"), 1u);
        EXPECT_FALSE(f.h().showShareConsent());
        command();
        EXPECT_EQ(f.count("stopSharing"), 1u);
        EXPECT_FALSE(f.h().showShareConsent());
    }
}

// Whether closed by a backdrop click or by Not now, the card fades out over 0.35 s, starts
// nothing, and the click still counts as one scene tap.
TEST(Sharing, ConsentCardClosesByBackdropOrNotNowWithoutSharing) {
    for (bool backdrop : {true, false}) {
        Settled f;
        f.h().keyPressed(HostKey::character, U'S');
        f.advance(1);
        // The point (5, 5) lies outside the card, on its backdrop.
        const Point at = backdrop ? Point{5, 5} : f.element("Not now")->frame.center();
        f.click(at);
        EXPECT_FALSE(f.h().showShareConsent());
        EXPECT_GT(f.h().layerOpacity(L::consentCard), 0.99);  // fading out over 0.35 s
        f.advance(0.35);
        EXPECT_EQ(f.h().layerOpacity(L::consentCard), 0);
        EXPECT_EQ(f.count("startSharing"), 0u);
        // The card's click is the scenes' tap too, but not the host's double click.
        EXPECT_EQ(f.h().interaction().tapCount(), 1);
    }
}

// The invitation card ignores backdrop clicks and records accept or decline only through its
// buttons. Stopping sharing drops it unanswered.
TEST(Sharing, InvitationCardAnswersOnlyByItsButtons) {
    Settled f;
    f.sharing.invite();
    f.click({5, 5});
    EXPECT_TRUE(f.sharing.invitation);
    f.click(f.element("Accept")->frame.center());
    EXPECT_EQ(f.count("accept"), 1u);
    f.sharing.invite();
    f.click(f.element("Decline")->frame.center());
    EXPECT_EQ(f.count("decline"), 1u);
    f.sharing.invite();
    f.h().keyPressed(HostKey::character, U's');  // sharing is off: the consent card opens beneath
    // Setting this directly on the fake service makes the next s a stop rather than an open.
    f.sharing.enabled = true;
    f.h().keyPressed(HostKey::character, U's');  // stopping drops the invitation unanswered
    const auto layers = f.h().visibleLayers();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), L::invitationCard), 0);
    EXPECT_EQ(f.count("accept") + f.count("decline"), 2u);
}

// A screen reader may press a button of a card it read before the card went: the press answers neither the
// invitation that ended nor the card shown in its place.
TEST(Sharing, AButtonAScreenReaderStillHoldsReachesOnlyTheCardShown) {
    // Each button is checked on its own fresh fixture.
    for (const std::string button : {"Accept", "Decline"}) {
        Settled f;
        f.sharing.invite();
        // The press callback is copied out before the invitation expires, so it outlives the
        // element it came from.
        const std::function<void()> press = f.element(button)->press;
        f.sharing.expire();
        // This press comes with no card showing; the second press comes after the consent card is
        // up, and neither may reach the sharing service.
        press();
        f.h().keyPressed(HostKey::character, U's');
        press();
        EXPECT_EQ(f.count("accept") + f.count("decline") + f.count("startSharing"), 0u) << button;
        // The consent card is still up, so the stale Accept or Decline press did not act as its
        // Share or Not now.
        EXPECT_TRUE(f.h().showShareConsent()) << button;
    }
}

// With About, consent and invitation all up, they are drawn in that order at the top of the
// layers, and only the topmost is exposed, as modal. Closing each card in turn exposes the one
// beneath it.
TEST(Cards, StackAboutThenConsentThenInvitation) {
    Settled f;
    f.h().keyPressed(HostKey::character, U'?');
    f.h().keyPressed(HostKey::character, U's');
    f.sharing.invite();
    f.advance(1);
    const auto layers = f.h().visibleLayers();
    // Only the last three layers are compared, so the scene layers beneath them do not affect the
    // check.
    EXPECT_EQ(std::vector<HostLayer>(layers.end() - 3, layers.end()),
              (std::vector<HostLayer>{L::aboutCard, L::consentCard, L::invitationCard}));
    const auto elements = f.h().accessibleElements();
    ASSERT_EQ(elements.size(), 1u);  // the topmost modal card hides the rest
    EXPECT_EQ(elements[0].label, "Someone Nearby");
    EXPECT_TRUE(elements[0].modal);
    f.click(f.element("Decline")->frame.center());
    EXPECT_EQ(f.h().accessibleElements()[0].label, "Share This Moment");
    // The backdrop click closes the consent card, the topmost at this point, and the About card
    // survives it; after the 0.5 s wait the About card is read again.
    f.click({5, 5});
    f.advance(0.5);
    EXPECT_EQ(f.h().accessibleElements()[0].label, "About Quelm");
}

// A backdrop click fades the opacity to 0 and moves the offset to 8 over 0.35 s. showAbout stays
// true until 0.4 s, so the close is a separate, later step from the fade.
TEST(About, BackdropClickFadesAndClosesAfterFourTenths) {
    Settled f;
    f.notifications.post(NotificationCenter::showAboutQuelm);
    f.advance(0.5);
    EXPECT_DOUBLE_EQ(f.h().aboutCardOpacity(), 1);
    EXPECT_DOUBLE_EQ(f.h().aboutCardOffset(), 0);
    f.click({5, 5});
    f.advance(0.35);
    EXPECT_TRUE(f.h().showAbout());
    EXPECT_DOUBLE_EQ(f.h().aboutCardOpacity(), 0);
    EXPECT_DOUBLE_EQ(f.h().aboutCardOffset(), 8);
    f.advance(0.05);
    EXPECT_FALSE(f.h().showAbout());
    const auto layers = f.h().visibleLayers();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), L::aboutCard), 0);
}

// A second backdrop click 0.2 s after the first must not restart the 0.4 s wait: the card closes
// 0.4 s after the first click.
TEST(About, ASecondBackdropClickDoesNotDelayTheClose) {
    Settled f;
    f.h().keyPressed(HostKey::character, U'?');
    f.advance(1);
    f.click({5, 5});
    f.advance(0.2);
    f.click({5, 5});
    // This is 0.2 + 0.199 = 0.399 s after the first click, one millisecond short of the close.
    f.advance(0.199);
    EXPECT_TRUE(f.h().showAbout());
    f.advance(0.001);
    EXPECT_FALSE(f.h().showAbout());
    f.h().keyPressed(HostKey::character, U'?');  // reopened before the second write runs
    f.advance(0.2);
    EXPECT_FALSE(f.h().showAbout());  // that write closes whatever it finds
}

// A click at the view's centre lands on the panel, and the menu command only opens, so neither
// closes the card. The ? key closes it at once, and the host fades the layer out over 0.5 s.
TEST(About, PanelClicksKeepItOpenAndTheMenuNeverCloses) {
    Settled f;
    f.h().keyPressed(HostKey::character, U'?');
    f.advance(1);
    // (512, 384) is the centre of the 1024 by 768 view, inside the panel.
    f.click({512, 384});
    f.notifications.post(NotificationCenter::showAboutQuelm);
    f.advance(1);
    EXPECT_TRUE(f.h().showAbout());
    f.h().keyPressed(HostKey::character, U'?');
    EXPECT_FALSE(f.h().showAbout());
    EXPECT_GT(f.h().layerOpacity(L::aboutCard), 0.99);  // the host's own fade, 0.5 s
    f.advance(0.5);
    EXPECT_EQ(f.h().layerOpacity(L::aboutCard), 0);
}

// Each showPickerBriefly call replaces the pending hide, whether that hide is sooner or later: the
// picker hides at the last call's start plus its duration. Examples: 2 + 4.5 = 6.5; 1 + 1 = 2,
// earlier than the first call's 6; 4.4 + 5 = 9.4.
TEST(Picker, TheLastCallWins) {
    struct Call {
        double at;
        double duration;
    };
    struct Case {
        std::vector<Call> calls;
        double hidesAt;
    };
    const Case cases[] = {
        {{{0, 6}, {2, 4.5}}, 6.5},
        {{{0, 6}, {1, 1}}, 2},
        {{{0, 4.5}, {4.4, 5}}, 9.4},
    };
    for (const Case& c : cases) {
        Settled f;
        // Call times and hide times are measured from the settled clock.
        const double t0 = f.clock.now();
        for (const Call& call : c.calls) {
            f.advanceTo(t0 + call.at);
            f.h().showPickerBriefly(call.duration);
        }
        f.advanceTo(t0 + c.hidesAt - 0.001);
        EXPECT_TRUE(f.h().showPicker());
        f.advanceTo(t0 + c.hidesAt);
        EXPECT_FALSE(f.h().showPicker());
    }
}

// The launch showing would end at 11 s; a transition at 7 s moves the hide to 7 + 4.5 = 11.5.
TEST(Picker, LaunchShowingIsExtendedByATransition) {
    HostFixture f;
    f.advanceTo(7);
    f.h().transitionToScene(K::deepOcean);
    f.advanceTo(11.49);
    EXPECT_TRUE(f.h().showPicker());
    f.advanceTo(11.5);
    EXPECT_FALSE(f.h().showPicker());
}

// Clicking the current scene's orb neither transitions nor re-arms, so the picker hides 4.5 s
// after it was shown (2 + 2.51 > 4.5). Clicking another orb transitions and starts a fresh 4.5 s
// showing from the click.
TEST(Picker, OrbClickTransitionsAndTheCurrentOrbDoesNothing) {
    Settled f;
    f.h().showPickerBriefly(4.5);
    f.advance(2);
    f.click(f.orbCenter(K::cosmicDrift));
    f.advance(2.51);
    EXPECT_FALSE(f.h().showPicker());  // not re-armed
    f.h().showPickerBriefly(4.5);
    f.advance(1);
    f.click(f.orbCenter(K::deepOcean));
    EXPECT_EQ(f.h().currentScene(), K::deepOcean);
    f.advance(4.49);
    EXPECT_TRUE(f.h().showPicker());
    EXPECT_EQ(f.h().interaction().tapCount(), 2);  // the orb's clicks are taps for the scenes too
}

// Hovering the current orb warms nothing. Hovering deepOcean warms it, and hovering it again after
// leaving does not warm a second copy. Choosing the orb empties the warming list.
TEST(Picker, HoverWarmsOtherScenesOnce) {
    Settled f;
    f.h().showPickerBriefly(4.5);
    f.h().pointerMoved(f.orbCenter(K::cosmicDrift), true);
    EXPECT_TRUE(f.h().warmingScenes().empty());
    f.h().pointerMoved(f.orbCenter(K::deepOcean), true);
    f.h().pointerMoved({5, 5}, true);
    f.h().pointerMoved(f.orbCenter(K::deepOcean), true);
    EXPECT_EQ(f.h().warmingScenes(), (std::vector<K>{K::deepOcean}));
    // Two fake scenes: the current one and the single warm copy.
    EXPECT_EQ(f.scenes.size(), 2u);
    f.click(f.orbCenter(K::deepOcean));
    EXPECT_TRUE(f.h().warmingScenes().empty());
}

// Unscrolled, the last orb's centre falls beyond the visible row, so a click there hits nothing.
// After a huge wheel delta, geometry recomputed with an equally huge scroll places the orb where
// the click reaches it, showing the scroll is clamped.
TEST(Picker, WheelScrollsTheRowWithinItsLength) {
    Settled f;
    f.h().showPickerBriefly(4.5);
    const Point last = f.orbCenter(K::jeonjuNight3D);
    f.click(last);  // beyond the 700-point row: nothing there
    EXPECT_EQ(f.h().currentScene(), K::cosmicDrift);
    f.h().scrolled(f.orbCenter(K::retroGarden), 0, 5000);
    OrbWeights w{};
    w[0] = 1;
    const PickerGeometry g = pickerGeometry(f.h().viewSize(), w, 1e9);
    // However large the wheel delta, the scroll stops at 788 points.
    EXPECT_DOUBLE_EQ(g.maxScroll, 1488 - 700);
    f.click(g.orbs[SceneKind(K::jeonjuNight3D).index()].center());
    EXPECT_EQ(f.h().currentScene(), K::jeonjuNight3D);
}

// Pointer moves show the picker only when they are strictly within 70 points of the bottom of the
// 768-point view and the window is key: 698 does not show it, 698.1 does. A move 4 s into the
// showing does not push the hide past 5 s.
TEST(BottomStrip, ShowsThePickerOnlyWithinSeventyPointsOfAKeyWindow) {
    struct Case {
        double y;
        bool key;
        bool shows;
    };
    const Case cases[] = {{768 - 70, true, false}, {768 - 69.9, true, true}, {767, false, false}, {10, true, false}};
    for (const Case& c : cases) {
        Settled f;
        f.h().pointerMoved({400, c.y}, c.key);
        EXPECT_EQ(f.h().showPicker(), c.shows) << c.y;
        if (!c.shows) continue;
        f.advance(4);
        f.h().pointerMoved({400, c.y}, c.key);  // moves while shown do not extend it
        f.advance(1);
        EXPECT_FALSE(f.h().showPicker());
    }
}

// With only the scene up, one element carries the scene's name, description and tap hint, and is
// marked as changing often. With the picker up and six peers there are the scene, 36 orb buttons
// and a peer label, which switches to the singular for one peer.
TEST(Accessibility, SceneAndOrbsCarryTheirTexts) {
    Settled f;
    auto elements = f.h().accessibleElements();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].label, "Cosmic Drift");
    EXPECT_EQ(elements[0].value, "Gentle nebulae and twinkling stars drifting through warm cosmic space");
    EXPECT_EQ(elements[0].hint, "Tap to send a ripple through the stars");
    EXPECT_TRUE(elements[0].updatesFrequently);
    f.h().showPickerBriefly(4.5);
    f.sharing.setPeers(6);
    elements = f.h().accessibleElements();
    // 1 scene, 36 orbs and 1 peer label.
    ASSERT_EQ(elements.size(), 1u + 36u + 1u);
    // The first orb button is the current scene, so it is selected and hinted as viewing.
    EXPECT_TRUE(elements[1].selected);
    EXPECT_EQ(elements[1].hint, "Currently viewing");
    EXPECT_EQ(elements[32].label, "Nonsense & Lullabies");
    EXPECT_EQ(elements[32].hint, "Switch to Nonsense & Lullabies");
    EXPECT_FALSE(elements[32].selected);
    EXPECT_EQ(elements.back().label, "6 nearby people sharing this moment");
    f.sharing.setPeers(1);
    EXPECT_EQ(f.h().accessibleElements().back().label, "1 nearby person sharing this moment");
}

}  // namespace
}  // namespace quelm::testing

namespace quelm::testing {
namespace {

// The keyboard alone answers the sharing cards: Tab moves between the two buttons, Enter or Space
// presses the focused one (the primary one when the card comes up), Escape presses the secondary.
TEST(Cards, TheKeyboardAnswersEveryCard) {
    struct Case {
        bool invitation;
        std::vector<HostKey> keys;
        const char* logged;  // what the sharing service was asked, or nothing
        bool sharingOn;
    };
    // With no Tab, the default button acts. Tab then Enter on the consent card presses Not now,
    // and Backtab then Tab lands back on Share. On the invitation, Tab reaches Decline, and Escape
    // declines.
    const Case cases[] = {
        {false, {HostKey::enter}, "startSharing", true},
        {false, {HostKey::space}, "startSharing", true},
        {false, {HostKey::tab, HostKey::enter}, nullptr, false},
        {false, {HostKey::backtab, HostKey::tab, HostKey::enter}, "startSharing", true},
        {false, {HostKey::escape}, nullptr, false},
        {true, {HostKey::enter}, "accept", false},
        {true, {HostKey::tab, HostKey::space}, "decline", false},
        {true, {HostKey::escape}, "decline", false},
    };
    for (const Case& c : cases) {
        Settled f;
        if (c.invitation) {
            f.sharing.invite();
        } else {
            f.h().keyPressed(HostKey::character, U's');
        }
        // Recorded so the test can confirm that card keys such as space never show or hide the
        // picker.
        const bool pickerBefore = f.h().showPicker();
        // Every key is claimed while a card is up.
        for (HostKey k : c.keys) EXPECT_TRUE(f.h().keyPressed(k));
        SCOPED_TRACE(c.invitation ? "invitation" : "consent");
        SCOPED_TRACE(c.keys.size());
        EXPECT_FALSE(f.h().showShareConsent());
        EXPECT_FALSE(f.sharing.hasPendingInvitation());
        if (c.logged) {
            EXPECT_EQ(f.count(c.logged), 1u);
        }
        EXPECT_EQ(f.count("startSharing") + f.count("accept") + f.count("decline"), c.logged ? 1u : 0u);
        EXPECT_EQ(f.sharing.isEnabled(), c.sharingOn);
        EXPECT_EQ(f.h().showPicker(), pickerBefore) << "a card's key never reaches the scene keys";
    }
}

// Share has focus when the consent card opens, and Tab moves it to Not now. An invitation arriving
// on top starts with Accept focused rather than taking over the consent card's focus.
TEST(Cards, TheFocusedButtonIsWhatAScreenReaderSeesAndComesBackToTheDefault) {
    Settled f;
    f.h().keyPressed(HostKey::character, U's');
    auto focused = [&] {
        std::vector<std::string> out;
        const std::vector<AccessibleElement> elements = f.h().accessibleElements();
        // Only the children of the first element, the topmost card, are searched.
        for (const AccessibleElement& b : elements.at(0).children) {
            if (b.focused) out.push_back(b.label);
        }
        return out;
    };
    EXPECT_EQ(focused(), std::vector<std::string>{"Share"});
    f.h().keyPressed(HostKey::tab);
    EXPECT_EQ(focused(), std::vector<std::string>{"Not now"});
    f.sharing.invite();  // a card on top starts on its own default
    EXPECT_EQ(focused(), std::vector<std::string>{"Accept"});
}

// While About is up, space and Tab are claimed without touching the picker, and Escape closes the
// card. After its 0.5 s fade, Escape and Tab return false.
TEST(About, EscapeClosesItAndItsKeysReachNothingBeneath) {
    Settled f;
    f.h().keyPressed(HostKey::character, U'?');
    ASSERT_TRUE(f.h().showAbout());
    const bool pickerBefore = f.h().showPicker();
    EXPECT_TRUE(f.h().keyPressed(HostKey::space));
    EXPECT_TRUE(f.h().keyPressed(HostKey::tab));
    EXPECT_EQ(f.h().showPicker(), pickerBefore);
    EXPECT_TRUE(f.h().keyPressed(HostKey::escape));
    f.advance(0.5);
    EXPECT_FALSE(f.h().showAbout());
    // With no card up, the card keys are not the host's.
    EXPECT_FALSE(f.h().keyPressed(HostKey::escape));
    EXPECT_FALSE(f.h().keyPressed(HostKey::tab));
}

// The About card by keyboard alone: each key moves its texts as the wheel does, so every text can
// be brought into the panel without one.
TEST(About, TheKeysScrollItAsTheWheelDoesAndReachEveryText) {
    // Two identical fixtures: one driven by keys, the other by wheel scrolls at the panel's
    // centre, compared after each step.
    Settled keys, wheel;
    for (Settled* f : {&keys, &wheel}) {
        f->h().keyPressed(HostKey::character, U'?');
        f->advance(0.6);
    }
    const auto tops = [](Settled& f) {
        std::vector<double> y;
        const std::vector<AccessibleElement> elements = f.h().accessibleElements();
        for (const AccessibleElement& text : elements.at(0).children) y.push_back(text.frame.y);
        return y;
    };
    const Rect panel = keys.h().accessibleElements().at(0).frame;
    // A page step is the panel's height less 40 points.
    const double page = panel.height - 40;
    struct Step {
        HostKey key;
        double wheel;  // the wheel's scroll that does the same, in points
    };
    // Wheel equivalents: arrows 40 points, the page keys and space one page, and End or Home a
    // delta large enough to reach that end.
    const Step steps[] = {
        {HostKey::downArrow, 40}, {HostKey::downArrow, 40}, {HostKey::upArrow, -40}, {HostKey::pageDown, page},
        {HostKey::space, page},   {HostKey::pageUp, -page}, {HostKey::end, 1e6},     {HostKey::upArrow, -40},
        {HostKey::home, -1e6},    {HostKey::upArrow, -40},
    };
    for (const Step& step : steps) {
        const std::vector<double> before = tops(keys);
        EXPECT_TRUE(keys.h().keyPressed(step.key));
        wheel.h().scrolled({panel.midX(), panel.midY()}, 0, step.wheel);
        EXPECT_EQ(tops(keys), tops(wheel)) << static_cast<int>(step.key);
        // The texts must move on every step except the final up arrow, which follows Home and so
        // starts already at the top.
        EXPECT_EQ(tops(keys) == before, step.key == HostKey::upArrow && &step == &steps[std::size(steps) - 1])
            << "every step moves the texts but the last, at the top already";
    }

    std::set<std::string> read;
    // Forty down-arrow presses walk the texts through the panel; each label seen not marked
    // offscreen is collected once in the set.
    for (int i = 0; i < 40; ++i) {
        const std::vector<AccessibleElement> elements = keys.h().accessibleElements();
        for (const AccessibleElement& text : elements.at(0).children) {
            if (!text.offscreen) read.insert(text.label);
        }
        keys.h().keyPressed(HostKey::downArrow);
    }
    // Every About text must have been in the panel at some step, with the card still open and the
    // picker untouched.
    EXPECT_EQ(read.size(), aboutTexts().size());
    EXPECT_TRUE(keys.h().showAbout());
    EXPECT_FALSE(keys.h().showPicker());
}

// Under a sharing card the About card keeps still: the keys are the card's.
TEST(About, ASharingCardAboveItTakesTheKeys) {
    // With an invitation above About, End and PageDown return false and do not scroll it. Escape
    // declines the invitation, and the first text is still where it was.
    Settled f;
    f.h().keyPressed(HostKey::character, U'?');
    f.advance(0.6);
    const Rect firstText = f.h().accessibleElements().at(0).children.front().frame;
    f.sharing.invite();
    EXPECT_FALSE(f.h().keyPressed(HostKey::end));
    EXPECT_FALSE(f.h().keyPressed(HostKey::pageDown));
    EXPECT_TRUE(f.h().keyPressed(HostKey::escape));  // declines the invitation
    ASSERT_TRUE(f.h().showAbout());
    EXPECT_EQ(f.h().accessibleElements().at(0).children.front().frame, firstText);
}

// Once space shows the picker, some orb buttons lie outside the row and are marked offscreen while
// others are not, and together they number SceneKind::count. Each About text sits below the one
// before it, and the first is onscreen.
TEST(Accessibility, OrbsOutsideThePickersRowAndAboutTextsOutsideThePanelAreOffscreen) {
    Settled f;
    f.h().keyPressed(HostKey::space);
    int offscreen = 0, onscreen = 0;
    for (const AccessibleElement& e : f.h().accessibleElements()) {
        // Only buttons are counted, which leaves out the scene element.
        if (e.role != AccessibleElement::Role::button) continue;
        (e.offscreen ? offscreen : onscreen) += 1;
    }
    EXPECT_GT(onscreen, 0);
    EXPECT_GT(offscreen, 0);
    EXPECT_EQ(onscreen + offscreen, static_cast<int>(SceneKind::count));

    f.h().keyPressed(HostKey::character, U'?');
    f.advance(0.6);
    const AccessibleElement about = f.h().accessibleElements().at(0);
    ASSERT_GE(about.children.size(), 10u);
    for (std::size_t i = 1; i < about.children.size(); ++i) {
        EXPECT_LT(about.children[i - 1].frame.y, about.children[i].frame.y) << "each text at its own place";
    }
    EXPECT_FALSE(about.children.front().offscreen);
}

}  // namespace
}  // namespace quelm::testing

namespace quelm::testing {
namespace {

// The picker by keyboard alone, from a picker just shown by space.
struct PickerKeys : Settled {
    // Space shows the picker without putting the keyboard in the row; a Tab or Backtab enters it.
    PickerKeys() { h().keyPressed(HostKey::space); }

    // The orbs the keyboard is on, as a screen reader sees them.
    std::vector<std::string> focusedOrbs() {
        // Labels of focused buttons among the top-level elements; empty while the keyboard is
        // outside the row.
        std::vector<std::string> out;
        for (const AccessibleElement& e : h().accessibleElements()) {
            if (e.role == AccessibleElement::Role::button && e.focused) out.push_back(e.label);
        }
        return out;
    }
};

// Tab and Backtab both enter on the current scene. Inside the row, Tab steps forward and Backtab
// steps back, wrapping to the last orb. Enter or space choose the focused orb and leave the row,
// Escape leaves and hides the picker, and arrows switch scenes without moving the focus.
TEST(PickerKeys, TabMovesAlongTheOrbsEnterOrSpaceChooseEscapeLeaves) {
    struct Case {
        std::vector<HostKey> keys;
        K scene;
        std::vector<std::string> focused;
        bool picker;
    };
    const Case cases[] = {
        {{HostKey::tab}, K::cosmicDrift, {"Cosmic Drift"}, true},  // enters on the current scene
        {{HostKey::tab, HostKey::tab}, K::cosmicDrift, {"Retro Garden"}, true},
        {{HostKey::backtab}, K::cosmicDrift, {"Cosmic Drift"}, true},
        {{HostKey::tab, HostKey::backtab}, K::cosmicDrift, {"Jeonju Night 3D"}, true},  // wraps
        {{HostKey::tab, HostKey::tab, HostKey::enter}, K::retroGarden, {}, true},
        {{HostKey::tab, HostKey::tab, HostKey::space}, K::retroGarden, {}, true},
        {{HostKey::tab, HostKey::escape}, K::cosmicDrift, {}, false},
        {{HostKey::escape}, K::cosmicDrift, {}, false},
        {{HostKey::tab, HostKey::rightArrow}, K::retroGarden, {"Cosmic Drift"}, true},  // arrows still switch
        {{HostKey::space}, K::cosmicDrift, {}, true},  // outside the row space only shows the picker
    };
    for (const Case& c : cases) {
        PickerKeys f;
        SCOPED_TRACE(c.keys.size());
        for (HostKey k : c.keys) EXPECT_TRUE(f.h().keyPressed(k));
        EXPECT_EQ(f.h().currentScene(), c.scene);
        EXPECT_EQ(f.focusedOrbs(), c.focused);
        EXPECT_EQ(f.h().showPicker(), c.picker);
    }
    // With the picker hidden the keys are not the host's: they move nothing.
    Settled hidden;
    EXPECT_FALSE(hidden.h().keyPressed(HostKey::tab));
    EXPECT_FALSE(hidden.h().keyPressed(HostKey::enter));
    EXPECT_FALSE(hidden.h().showPicker());
}

// While the keyboard is in the row the picker stays up, even 60 s later. Leaving decides what
// follows: Escape, or choosing the current scene, hides it at once, while choosing another scene
// shows it for a fresh 4.5 s.
TEST(PickerKeys, TheKeyboardHoldsThePickerUntilItLeaves) {
    struct Case {
        HostKey leave;
        bool onAnotherOrb;
        double hiddenAfter;  // once the keyboard has left the row
    };
    const Case cases[] = {
        {HostKey::escape, false, 0},
        {HostKey::enter, false, 0},   // the current scene: its time has run out, it hides now
        {HostKey::enter, true, 4.5},  // another scene: shown afresh after the change
        {HostKey::space, true, 4.5},
    };
    for (const Case& c : cases) {
        PickerKeys f;
        f.h().keyPressed(HostKey::tab);
        if (c.onAnotherOrb) f.h().keyPressed(HostKey::tab);
        f.advance(60);
        EXPECT_TRUE(f.h().showPicker()) << "held while the keyboard is in the row";
        f.h().keyPressed(c.leave);
        if (c.hiddenAfter > 0) {
            f.advance(c.hiddenAfter - 0.01);
            EXPECT_TRUE(f.h().showPicker());
            f.advance(0.01);
        }
        EXPECT_FALSE(f.h().showPicker());
    }
}

// Tab enters on cosmicDrift, then SceneKind::count Backtabs go to the last orb and walk back to
// the first. At each step the focused orb must lie fully inside the viewport and not be marked
// offscreen.
TEST(PickerKeys, TheRowScrollsToKeepTheFocusedOrbInViewAndItIsRingedOnScreen) {
    PickerKeys f;
    for (std::size_t step = 0; step < SceneKind::count + 1; ++step) {
        f.h().keyPressed(step == 0 ? HostKey::tab : HostKey::backtab);  // backwards: first to last at once
        for (const AccessibleElement& e : f.h().accessibleElements()) {
            if (!e.focused) continue;
            OrbWeights w{};
            w[0] = 1;
            const Rect viewport = pickerGeometry(f.h().viewSize(), w, 0).viewport;
            EXPECT_FALSE(e.offscreen) << e.label;
            EXPECT_GE(e.frame.minX(), viewport.minX()) << e.label;
            EXPECT_LE(e.frame.maxX(), viewport.maxX()) << e.label;
        }
    }
    EXPECT_EQ(f.focusedOrbs(), std::vector<std::string>{"Cosmic Drift"});

    // The ring is drawn around the focused orb and nowhere else.
    Surface plain(1024, 768), ringed(1024, 768);
    // Escape then space shows the picker afresh with nothing focused, so the plain render has no
    // ring.
    f.h().keyPressed(HostKey::escape);
    f.h().keyPressed(HostKey::space);
    f.advance(1);
    f.h().render(plain);
    f.h().keyPressed(HostKey::tab);
    f.h().keyPressed(HostKey::tab);
    // Two Tabs put the focus on Retro Garden, the only change between the two renders.
    f.h().render(ringed);
    const Rect orb = f.element("Retro Garden")->frame;
    int inside = 0, outside = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // Byte offset of a 4-byte pixel in the 1024-wide surface, e.g. x 10 and y 2 give (2 *
            // 1024 + 10) * 4 = 8232.
            const std::size_t i = (static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)) * 4;
            if (std::equal(plain.pixels() + i, plain.pixels() + i + 4, ringed.pixels() + i)) continue;
            // A differing pixel within 8 points horizontally or 11 points vertically of the orb's
            // frame counts as ring; any other differing pixel fails the test.
            const bool near =
                x >= orb.minX() - 8 && x <= orb.maxX() + 8 && y >= orb.minY() - 11 && y <= orb.maxY() + 11;
            (near ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}

// A haiku card whose haiku the test puts on it.
class FakeHaiku final : public HaikuOverlay {
public:
    // Scene changes and drawing are ignored; the test needs only the label and the publish.
    void setScene(SceneKind) override {}
    void draw(GraphicsContext&, Size, double) override {}
    std::string accessibilityLabel() const override { return label; }
    // Sets the label before publishing, so the host reads the new text when it is notified.
    void put(std::string text) {
        label = std::move(text);
        publishHaiku();
    }
    // Text returned as the accessibility label.
    std::string label;
};

// No haiku element exists until the card publishes one. Each publish alone raises exactly one
// accessibility change, and the element's label follows it. Closing the card with h announces a
// change and removes the element.
TEST(Accessibility, EachNewHaikuIsNewsForAScreenReaderAndGoesWithTheCard) {
    FakeHaiku* card = nullptr;
    HostFixture f(true, [&](SceneKind) {
        auto made = std::make_unique<FakeHaiku>();
        // Raw pointer taken before the card is handed over; it is used only while the card is up.
        card = made.get();
        return made;
    });
    f.advanceTo(20);
    int news = 0;
    // Counts every change notification; the count is reset before each step.
    f.h().accessibilityChanged().subscribe([&] { ++news; });
    auto haiku = [&]() -> std::optional<AccessibleElement> {
        for (AccessibleElement& e : f.h().accessibleElements()) {
            if (e.key == "haiku") return e;
        }
        return std::nullopt;
    };
    f.h().keyPressed(HostKey::character, U'h');
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(haiku()) << "no element before there is a haiku";
    for (const char* text : {"Haiku: Stars drift. Rivers. Dark", "Haiku: Nebula. Colors. Time"}) {
        news = 0;
        card->put(text);
        EXPECT_EQ(news, 1) << "without any other input";
        ASSERT_TRUE(haiku());
        EXPECT_EQ(haiku()->label, text);
        EXPECT_EQ(haiku()->role, AccessibleElement::Role::notification);
    }
    news = 0;
    f.h().keyPressed(HostKey::character, U'h');
    EXPECT_GE(news, 1);
    EXPECT_FALSE(haiku()) << "the element goes with the card";
}

}  // namespace
}  // namespace quelm::testing
