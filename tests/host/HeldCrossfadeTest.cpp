#include <gtest/gtest.h>

#include "HostFixture.h"
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas/Surface.h"

namespace quelm::testing {
namespace {

using K = SceneKind;

constexpr double kGrey = 0.5;

// A flat scene: its picture, a mid grey, from its first frame.
class GreyView final : public SceneView {
public:
    void appear() override {}
    void setViewSize(Size) override {}
    void render(Surface& target, double) override { target.clear(Color::grey(kGrey)); }
};

// A diorama as the window draws it: black until its first frame is drawn, `late` seconds after it was
// first asked for one, then the same grey as the flat scenes.
class LateView final : public SceneView {
public:
    LateView(const Clock& clock, double late) : clock_(clock), late_(late) {}
    void appear() override {}
    void setViewSize(Size) override {}
    void render(Surface& target, double) override {
        if (!askedAt_) askedAt_ = clock_.now();
        target.clear(hasFrame(target.width(), target.height()) ? Color::grey(kGrey) : Color::black());
    }
    bool hasFrame(int, int) const override { return askedAt_ && clock_.now() >= *askedAt_ + late_; }
    bool startsWithoutFrame() const override { return true; }

private:
    const Clock& clock_;
    double late_;
    std::optional<double> askedAt_;
};

bool isDiorama(SceneKind kind) {
    return kind == K::medievalVillage3D || kind == K::lateNightRerun3D || kind == K::jeonjuNight3D;
}

// A host whose dioramas show their first frame `late` seconds after they are first drawn, and whose
// every picture is the same grey: a crossfade between two pictures never shows much less than it.
struct LateDioramas : HostFixture {
    static constexpr double kFrame = 1.0 / 30;

    explicit LateDioramas(double late) : HostFixture(false) {
        host = std::make_unique<ContentView>(
            HostEnvironment{clock, queue, wall, audio, sharing, notifications,
                            [late](SceneKind kind, InteractionState&, const Clock& c) -> std::unique_ptr<SceneView> {
                                if (isDiorama(kind)) return std::make_unique<LateView>(c, late);
                                return std::make_unique<GreyView>();
                            },
                            nullptr});
        host->setViewSize({320, 240});
        host->appear();
        advanceTo(20);  // the launch glow and the first picker are gone
        host->render(frame);
    }

    // Draws the window's frames for `seconds`; returns the darkest middle seen, as a share of the grey.
    double framesFor(double seconds) {
        double darkest = 1;
        for (double end = clock.now() + seconds; clock.now() < end - 1e-9;) {
            advance(kFrame);
            host->render(frame);
            darkest = std::min(darkest, double(frame.pixel(160, 120).r) / kGrey);
        }
        return darkest;
    }

    // Presses the picker's orb for `kind`, as a click or a screen reader does.
    void pickOrb(SceneKind kind) {
        host->showPickerBriefly(4.5);
        for (const AccessibleElement& e : host->accessibleElements()) {
            if (e.key == "orb/" + std::string(kind.rawValue())) e.press();
        }
    }

    Surface frame{320, 240};
};

// Both pictures at full strength show 0.375 of their grey at the crossfade's middle (each layer is laid
// over the window's black); black shows none.
constexpr double kDarkestCrossfade = 0.7;

TEST(HeldCrossfade, NoFrameOfAChangeIntoOrBetweenDioramasIsBlack) {
    struct Step {
        double after;  // seconds after the step before
        std::function<void(LateDioramas&)> change;
    };
    struct Path {
        std::string name;
        std::vector<Step> steps;
    };
    auto left = [](LateDioramas& f) { f.h().keyPressed(HostKey::leftArrow); };
    const Path paths[] = {
        // The street, the bedroom, the village, then a flat scene again.
        {"arrow keys", {{0, left}, {4, left}, {4, left}, {4, left}, {4, nullptr}}},
        // Pressed faster than a diorama's first frame comes: the first scene's picture holds throughout.
        {"quick arrow keys", {{0, left}, {0.3, left}, {0.3, left}, {4.5, nullptr}}},
        {"picker",
         {{0, [](LateDioramas& f) { f.pickOrb(K::lateNightRerun3D); }},
          {4, [](LateDioramas& f) { f.pickOrb(K::medievalVillage3D); }},
          {4.5, nullptr}}},
        {"received scene",
         {{0, [](LateDioramas& f) { f.sharing.receive("jeonjuNight3D"); }},
          {4, [](LateDioramas& f) { f.sharing.receive("medievalVillage3D"); }},
          {4.5, nullptr}}},
        // The clean-up of the change before comes while the diorama still has no frame.
        {"clean-up while waiting",
         {{0, [](LateDioramas& f) { f.h().transitionToScene(K::gouraudSolarSystem); }},
          {1.2, [](LateDioramas& f) { f.h().keyPressed(HostKey::rightArrow); }},
          {4.5, nullptr}}},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        LateDioramas f(1.5);
        for (const Step& step : path.steps) {
            EXPECT_GE(f.framesFor(step.after), kDarkestCrossfade) << "before t = " << f.clock.now();
            if (step.change) step.change(f);
        }
        EXPECT_EQ(f.h().outgoingView(), nullptr);  // every crossfade has run out
        EXPECT_DOUBLE_EQ(f.h().crossfadeShown(), 1);
    }
}

TEST(HeldCrossfade, StartsWithTheScenesFirstFrameAndRunsItsTwoSeconds) {
    LateDioramas f(0.8);
    f.h().keyPressed(HostKey::leftArrow);  // the street
    const SceneView* street = f.h().currentView();
    f.framesFor(0.8 - 1e-6);
    EXPECT_DOUBLE_EQ(f.h().crossfadeShown(), 0);  // the first scene's picture holds
    EXPECT_NE(f.h().outgoingView(), nullptr);
    f.framesFor(2 * LateDioramas::kFrame);  // the first frame is there: the crossfade begins
    f.framesFor(1);
    EXPECT_GT(f.h().crossfadeShown(), 0.3);
    EXPECT_LT(f.h().crossfadeShown(), 0.7);
    f.framesFor(0.9);
    EXPECT_NE(f.h().outgoingView(), nullptr);  // still fading out, past two seconds from the key
    f.framesFor(0.2);
    EXPECT_EQ(f.h().outgoingView(), nullptr);

    // The street fades out as the view it was, not a copy made afresh with no frame.
    f.h().keyPressed(HostKey::leftArrow);
    EXPECT_EQ(f.h().outgoingView(), street);
    EXPECT_EQ(f.h().previousScene(), K::jeonjuNight3D);
}

}  // namespace
}  // namespace quelm::testing
