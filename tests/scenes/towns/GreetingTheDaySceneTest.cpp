/*
 * Checks GreetingTheDayScene: a seeded first city of eight buildings with clouds and birds, and a
 * timer on the MainQueue that adds one building every 3.5 s up to 80. It covers clicks that add
 * buildings even before appear(), the end of the timer when the scene is destroyed, and the rule
 * for late ticks. Pure helpers for sun progress, growth, window warmth, trains and cars are
 * checked directly. In the fixture, ManualMainQueue runs scheduled blocks only when advance()
 * moves the ManualClock, so every tick happens at an exact time.
 */
#include "scenes/towns/GreetingTheDayScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "canvas/Surface.h"
#include "core/MainQueue.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = GreetingTheDayScene;
using Style = Scene::BuildingStyle;

// The scene on a virtual clock whose main queue runs only when the test advances it.
class GreetingTheDayTest : public ::testing::Test {
protected:
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    // Holding the scene in a unique_ptr lets a test destroy it while a queued block still refers
    // to it. It is built after the three members it takes.
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(interaction, clock, queue);

    // The location does not matter, because every click asks for one building.
    void click() { interaction.registerTap({10, 10}); }
};

TEST_F(GreetingTheDayTest, SetupDrawsCloudsBirdsAndEightBuildingsFromOneStream) {
    scene->appear();
    ASSERT_EQ(scene->clouds().size(), 8u);
    ASSERT_EQ(scene->birds().size(), 5u);
    ASSERT_EQ(scene->buildings().size(), 8u);
    const auto& c0 = scene->clouds()[0];
    EXPECT_DOUBLE_EQ(c0.x, 1.0367813345168273);
    EXPECT_DOUBLE_EQ(c0.y, 0.16790684598536426);
    EXPECT_DOUBLE_EQ(c0.width, 126.7344955216218);
    EXPECT_EQ(c0.puffs, 6);
    EXPECT_DOUBLE_EQ(scene->clouds()[7].x, -0.061834543998364355);
    EXPECT_DOUBLE_EQ(scene->birds()[4].yBase, 0.27626937819078107);

    const auto& b0 = scene->buildings()[0];
    EXPECT_EQ(b0.id, 0);
    EXPECT_EQ(b0.style, Style::skyscraper);
    EXPECT_DOUBLE_EQ(b0.width, 43.95558600755476);
    EXPECT_DOUBLE_EQ(b0.targetHeight, 158.32919438729982);
    EXPECT_EQ(b0.floors, 11);
    EXPECT_EQ(b0.windowRows, 11);
    EXPECT_DOUBLE_EQ(b0.x, 0.4495177105772747);
    EXPECT_EQ(b0.windowCols, 2);
    EXPECT_TRUE(b0.hasAntenna);
    EXPECT_FALSE(b0.hasRoofGarden);
    const Style styles[] = {Style::skyscraper, Style::apartment, Style::apartment, Style::office,
                            Style::warehouse,  Style::office,    Style::warehouse, Style::apartment};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(scene->buildings()[i].style, styles[i]) << i;
    // The tenth draw only for the styles that use it: building 3's garden, then building 7's last value.
    EXPECT_TRUE(scene->buildings()[3].hasRoofGarden);
    EXPECT_DOUBLE_EQ(scene->buildings()[7].brightness, 0.2086000631266904);
    EXPECT_EQ(scene->buildings()[7].windowCols, 4);
    // Ids 0 to 7 are used, so the next building gets 8.
    EXPECT_EQ(scene->buildingIdCounter(), 8);

    scene->appear();  // one city per view: a second appearance adds nothing
    EXPECT_EQ(scene->buildings().size(), 8u);
}

TEST_F(GreetingTheDayTest, TimerAddsSeededBuildingsEveryThreeAndAHalfSecondsUpToEighty) {
    scene->appear();
    // The first tick is due at 3.5 s, so nothing is added at 3.49 s and building 8 arrives 0.01 s
    // later.
    queue.advance(3.49);
    EXPECT_EQ(scene->buildings().size(), 8u);
    queue.advance(0.01);
    ASSERT_EQ(scene->buildings().size(), 9u);
    const auto& b8 = scene->buildings()[8];
    EXPECT_EQ(b8.id, 8);
    EXPECT_EQ(b8.style, Style::house);
    EXPECT_DOUBLE_EQ(b8.x, 0.3887071514443988);
    EXPECT_DOUBLE_EQ(b8.width, 37.5611682667577);
    EXPECT_EQ(b8.windowCols, 5);
    // The birth time is the clock time of the tick, not of appear().
    EXPECT_DOUBLE_EQ(b8.birthTime, 3.5);
    // The ticks at 7 and 10.5 s bring the total to 11.
    queue.advance(7);
    ASSERT_EQ(scene->buildings().size(), 11u);
    EXPECT_EQ(scene->buildings()[9].style, Style::warehouse);
    EXPECT_EQ(scene->buildings()[10].style, Style::skyscraper);
    EXPECT_DOUBLE_EQ(scene->buildings()[10].x, 0.2602451379570523);

    // Eighty buildings need 72 ticks, and 72 · 3.5 = 252 s. At 251.9 s only 71 ticks have run,
    // which gives 79.
    queue.advance(252 - 10.5 - 0.1);
    EXPECT_EQ(scene->buildings().size(), 79u);
    queue.advance(0.1);
    EXPECT_EQ(scene->buildings().size(), 80u);
    EXPECT_EQ(queue.pending(), 0u);  // a full city stops growing: the timer has ended
    // Neither a huge advance nor a click passes 80, and no id is used up.
    queue.advance(1e15);
    click();
    EXPECT_EQ(scene->buildings().size(), 80u);
    EXPECT_EQ(scene->buildingIdCounter(), 80);
}

TEST_F(GreetingTheDayTest, ClicksAddBuildingsWithoutWaitingForReadyButTicksDoNot) {
    // Before appear() no timer is running, so advancing adds nothing.
    queue.advance(3.5);
    EXPECT_TRUE(scene->buildings().empty());
    click();
    ASSERT_EQ(scene->buildings().size(), 1u);
    EXPECT_EQ(scene->buildings()[0].id, 0);
    EXPECT_GE(scene->buildings()[0].x, 0.3);
    EXPECT_LE(scene->buildings()[0].x, 0.7);
    // appear() still adds the eight setup buildings after the clicked one, with ids 1 to 8.
    scene->appear();
    EXPECT_EQ(scene->buildings().size(), 9u);
    EXPECT_EQ(scene->buildings().back().id, 8);

    // Clicks count toward the same 80 cap as the timer, so the second of the last two clicks adds
    // nothing.
    for (int i = 0; i < 70; ++i) click();
    EXPECT_EQ(scene->buildings().size(), 79u);
    click();
    click();
    EXPECT_EQ(scene->buildings().size(), 80u);
    // Building n lies within min(0.1 + 0.015·n, 0.4) of the middle, so n = 10 allows 0.25 and from
    // n = 20 the limit is 0.4. Shops have one floor, only skyscrapers have antennas, and only
    // apartments and offices have roof gardens.
    for (std::size_t n = 1; n < 80; ++n) {
        const auto& b = scene->buildings()[n];
        EXPECT_LE(std::abs(b.x - 0.5), std::min(0.1 + 0.015 * double(n), 0.4) + 1e-12) << n;
        EXPECT_TRUE(b.style != Style::shop || b.floors == 1) << n;
        EXPECT_TRUE(b.style == Style::skyscraper || !b.hasAntenna) << n;
        EXPECT_TRUE(b.style == Style::apartment || b.style == Style::office || !b.hasRoofGarden) << n;
    }
}

TEST_F(GreetingTheDayTest, TheTimerStopsWithItsView) {
    scene->appear();
    queue.advance(3.5);
    // After the first tick, only the block for the next tick is queued.
    EXPECT_EQ(queue.pending(), 1u);
    scene.reset();
    queue.advance(10);  // the pending block finds the view gone and schedules nothing more
    EXPECT_EQ(queue.pending(), 0u);
}

// A main queue that hands its one pending block to the test, which runs it whenever it likes.
class HeldQueue final : public MainQueue {
public:
    // Each call replaces the held block and records its delay.
    void after(double delaySeconds, std::function<void()> block) override {
        delay = delaySeconds;
        pending = std::move(block);
    }
    void runAt(ManualClock& clock, double seconds) {
        clock.set(seconds);
        // The block is moved out before it runs, so an after() inside it can store the next block
        // in pending without replacing the one that is running.
        const std::function<void()> block = std::move(pending);
        block();
    }

    double delay = -1;
    std::function<void()> pending;
};

TEST(GreetingTheDayTimer, LateTicksKeepTheTimersGrid) {
    ManualClock clock(0);
    HeldQueue queue;
    InteractionState interaction;
    Scene scene(interaction, clock, queue);
    scene.appear();
    // appear() schedules the first tick 3.5 s ahead.
    EXPECT_EQ(queue.delay, 3.5);
    queue.runAt(clock, 3.8);  // 0.3 s late: the next tick is still due at 7 s
    EXPECT_EQ(scene.buildings().size(), 9u);
    // The next tick stays on the 3.5 s grid: 7 − 3.8 = 3.2.
    EXPECT_NEAR(queue.delay, 3.2, 1e-12);
    queue.runAt(clock, 11);  // a stall past the ticks due at 7 and 10.5: one tick, the next at 14 s
    EXPECT_EQ(scene.buildings().size(), 10u);
    // Missed ticks add no buildings, and the delay is 14 − 11 = 3.
    EXPECT_NEAR(queue.delay, 3, 1e-12);
}

TEST(GreetingTheDayCopies, TwoCopiesBuildTheSameSequenceOnTheirOwnClocks) {
    ManualClock clock(0);
    ManualMainQueue queue(clock);
    InteractionState interaction;
    Scene first(interaction, clock, queue);
    first.appear();
    queue.advance(2);
    Scene second(interaction, clock, queue);
    second.appear();
    // At 8 s, the first scene has had ticks at 3.5 and 7, which makes 10. The second started at 2
    // s and has had one tick at 5.5, which makes 9.
    queue.advance(6);
    ASSERT_EQ(first.buildings().size(), 10u);
    ASSERT_EQ(second.buildings().size(), 9u);
    // Each scene draws its timed buildings from its own stream, so building 8 matches across the
    // two copies.
    EXPECT_EQ(second.buildings()[8].style, first.buildings()[8].style);
    EXPECT_EQ(second.buildings()[8].width, first.buildings()[8].width);
    EXPECT_EQ(first.buildings()[8].birthTime, 3.5);
    EXPECT_EQ(second.buildings()[8].birthTime, 3.5);  // seconds since its own start date
}

TEST(GreetingTheDayClock, SunProgressAndGrowth) {
    // Progress is linear over 120 s and stays at 1 after that.
    EXPECT_EQ(Scene::sunProgress(60), 0.5);
    EXPECT_EQ(Scene::sunProgress(120), 1);
    EXPECT_EQ(Scene::sunProgress(500), 1);
    Scene::BuildingData b{};
    b.birthTime = 10;
    struct Case {
        double t, height, progress;
    };
    // Growth runs over 1.5 s from birth. Height leads progress, at 0.875 when progress is halfway,
    // and both are 0 before birth.
    for (const Case c : {Case{10, 0, 0}, Case{10.75, 0.875, 0.5}, Case{11.5, 1, 1}, Case{30, 1, 1}, Case{9, 0, 0}}) {
        const Scene::Growth g = Scene::growth(b, c.t);
        EXPECT_NEAR(g.heightFactor, c.height, 1e-12) << c.t;
        EXPECT_NEAR(g.progress, c.progress, 1e-12) << c.t;
    }
}

TEST(GreetingTheDayWindows, HashesDecideWarmWindowsAsTheSunClimbs) {
    EXPECT_TRUE(Scene::windowIsWarm(0, 0, 0, 0));      // u ≈ 0.883
    EXPECT_FALSE(Scene::windowIsWarm(0, 1, 0, 1));     // u ≈ 0.033
    // The first three arguments fix the hashed value, so only the fourth changes the result here,
    // between 0.33 and 0.34.
    EXPECT_FALSE(Scene::windowIsWarm(0, 0, 1, 0.33));  // u ≈ 0.5666
    EXPECT_TRUE(Scene::windowIsWarm(0, 0, 1, 0.34));
    EXPECT_FALSE(Scene::windowIsWarm(12, 0, 5, 1));  // hash 1205, u ≈ 0.273
}

TEST(GreetingTheDayStreet, TrainsJoinAsTheCityGrowsAndCarsKeepTheirCycle) {
    struct Case {
        std::size_t n;
        int trains;
        bool elevated;
    };
    // Commuter trains begin at 3 buildings and reach 2 at 12, 3 at 24 and 4 at 36, where they
    // stay. The elevated train appears from 15.
    for (const Case c :
         {Case{2, 0, false}, Case{3, 1, false}, Case{11, 1, false}, Case{12, 2, false}, Case{14, 2, false},
          Case{15, 2, true}, Case{24, 3, true}, Case{36, 4, true}, Case{80, 4, true}}) {
        EXPECT_EQ(Scene::commuterTrainCount(c.n), c.trains) << c.n;
        EXPECT_EQ(Scene::showsElevatedTrain(c.n), c.elevated) << c.n;
    }
    // At time 0 no car is on the street.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(Scene::carPosition(i, 1024, 0)) << i;
    // Car 11 is absent at 33 s and again 36 s later, yet present at 34 s.
    EXPECT_FALSE(Scene::carPosition(11, 1024, 33));
    EXPECT_FALSE(Scene::carPosition(11, 1024, 33 + 36));
    // Car 11 drives left at 40 + 30·0.000254 points a second, from 1024 + its length.
    const auto car11 = Scene::carPosition(11, 1024, 34);
    ASSERT_TRUE(car11);
    // One second into its run, car 11 has moved one second's speed left from the right edge plus
    // its length of 18 + 14·u.
    EXPECT_NEAR(*car11, 1024 + 18 + 14 * 0.6475174577991648 - (40 + 30 * 0.00025399136648396325), 1e-9);
    // Car 0 drives right.
    const auto car0 = Scene::carPosition(0, 1024, 2);
    ASSERT_TRUE(car0);
    // Car 0 starts its length off the left edge and after 2 s has moved twice its speed to the
    // right.
    EXPECT_NEAR(*car0, -(18 + 14 * 0.27860113025513866) + (40 + 30 * 0.1599103928769201) * 2, 1e-9);
}

TEST_F(GreetingTheDayTest, BuildingsRiseOutOfTheBaseLine) {
    // The view size is set before appear(), so the layout uses 400×300.
    scene->setViewSize({400, 300});
    scene->appear();
    // Building 0 stands at x ≈ 0.4495 · 400 with its base on 225; at its birth it has no height.
    Surface atBirth(400, 300), grown(400, 300);
    scene->render(atBirth, 0);
    scene->render(grown, 2);
    // The pixel lies inside building 0 just above its base. By 2 s growth is complete, so the
    // pixel differs from the frame at birth.
    EXPECT_GT(std::abs(testing::brightnessAt(grown, 172, 200) - testing::brightnessAt(atBirth, 172, 200)), 0.05f);
}

}  // namespace
}  // namespace quelm
