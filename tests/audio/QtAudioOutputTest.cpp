#include <gtest/gtest.h>

#include <memory>

#include "audio/AmbientAudioEngine.h"
#include "audio/QtAudioOutput.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

// After the engine's header: Qt's `emit` keyword macro would otherwise rewrite Signal::emit.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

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

struct StreamCase {
    int rate;
    int channels;
    QAudioFormat::SampleFormat sampleFormat;
    double scale;      // full scale of one sample
    double offset;     // the value of silence
    double tolerance;  // quantisation, and interpolation between the graph's frames
};

double readSample(const char* at, QAudioFormat::SampleFormat format) {
    switch (format) {
        case QAudioFormat::UInt8: return static_cast<unsigned char>(*at);
        case QAudioFormat::Int16: {
            qint16 v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case QAudioFormat::Int32: {
            qint32 v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case QAudioFormat::Float: {
            float v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        default: return 0;
    }
}

// A held 441 Hz tone, dry and at full volume, read in whatever format a device asks for: every
// sample is the tone at that sample's own time, in every channel, whatever the rate.
TEST(QtAudioOutput, TheStreamSpeaksTheDevicesFormat) {
    const StreamCase cases[] = {
        {44100, 2, QAudioFormat::Float, 1, 0, 1e-7},          {44100, 2, QAudioFormat::Int16, 32767, 0, 1.0 / 32767},
        {44100, 1, QAudioFormat::Int32, 2147483647, 0, 1e-7}, {48000, 2, QAudioFormat::Float, 1, 0, 3e-4},
        {22050, 6, QAudioFormat::Int16, 32767, 0, 1e-3},      {96000, 1, QAudioFormat::UInt8, 127, 128, 1.0 / 127},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, format " << c.sampleFormat);
        VoiceTable voices;
        voices.vFreq[0] = 441;
        voices.vAmp[0] = 0.5;
        VoiceExchange exchange;
        AudioGraph graph(voices, exchange, 0, 0, 1);
        QAudioFormat format;
        format.setSampleRate(c.rate);
        format.setChannelCount(c.channels);
        format.setSampleFormat(c.sampleFormat);
        const auto stream = makeGraphStream(graph, format);

        const int frames = 3000;  // several of the stream's blocks, read in odd pieces
        std::vector<char> bytes(static_cast<std::size_t>(frames * format.bytesPerFrame()));
        qint64 done = 0;
        for (qint64 piece : {1, 777, 5000, 100000}) {
            const qint64 want =
                std::min<qint64>(piece * format.bytesPerFrame(), static_cast<qint64>(bytes.size()) - done);
            if (want <= 0) break;
            ASSERT_EQ(stream->read(bytes.data() + done, want), want);
            done += want;
        }
        for (int j = 0; j < frames; ++j) {
            const double t = static_cast<double>(j) / c.rate;
            const double expected = std::tanh(0.8 * 0.5 * std::sin(2 * std::numbers::pi * 441 * t));
            for (int channel = 0; channel < c.channels; ++channel) {
                const char* at = bytes.data() + j * format.bytesPerFrame() + channel * format.bytesPerSample();
                const double value = (readSample(at, c.sampleFormat) - c.offset) / c.scale;
                ASSERT_NEAR(value, channel < 2 ? expected : 0.0, c.tolerance)
                    << "frame " << j << " channel " << channel;
            }
        }
    }
}

}  // namespace
}  // namespace quelm
