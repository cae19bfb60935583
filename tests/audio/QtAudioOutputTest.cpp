#include <gtest/gtest.h>

#include <memory>

#include "audio/AmbientAudioEngine.h"
#include "audio/QtAudioOutput.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

// After the engine's header: Qt's `emit` keyword macro would otherwise rewrite Signal::emit.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

namespace quelm {
namespace {

struct SystemEngine {
    ManualClock clock;
    ManualMainQueue queue{clock};
    int attempts = 0;
    AmbientAudioEngine engine{queue, [this] {
                                  ++attempts;
                                  return makeSystemAudioOutput();
                              }};
};

// Without a sound device (as on a build machine) a start fails silently and is retried only for a
// different mood; with one, the engine plays and stops cleanly.
void checkSystemOutput() {
    SystemEngine system;
    AmbientAudioEngine& engine = system.engine;
    const bool hasDevice = QCoreApplication::instance() != nullptr && !QMediaDevices::defaultAudioOutput().isNull();
    engine.start("cosmic");
    EXPECT_EQ(system.attempts, 1);
    EXPECT_EQ(engine.currentMood()->name, "cosmic");
    if (hasDevice) {
        EXPECT_TRUE(engine.isPlaying());
        engine.stop();
        EXPECT_FALSE(engine.isPlaying());
        return;
    }
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.graph(), nullptr);
    EXPECT_EQ(system.queue.pending(), 0u);
    engine.changeMood("cosmic");
    EXPECT_EQ(system.attempts, 1);
    engine.setMuted(true);
    engine.changeMood("warm");
    EXPECT_EQ(system.attempts, 2);
    EXPECT_EQ(engine.currentMood()->name, "warm");
    EXPECT_FALSE(engine.isPlaying());
}

TEST(QtAudioOutput, WithoutAnApplicationTheStartFailsSilently) {
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "an application already exists in this process";
    checkSystemOutput();
}

TEST(QtAudioOutput, OnTheDefaultDeviceOrSilentWithoutOne) {
    static int argc = 1;
    static char name[] = "test_audio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    checkSystemOutput();
}

}  // namespace
}  // namespace quelm
