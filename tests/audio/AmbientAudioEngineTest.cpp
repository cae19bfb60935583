/*
 * Runs the ambient engine against a hand-stepped clock and main queue, with an output factory
 * whose outputs log their lifecycle and expose the graph they were given. Each test pulls audio by
 * calling `render` on that graph, so time in the voices moves only by frames pulled, and time in
 * the note timer moves only by `queue.advance`. Checks read the voice table, the graph's mix,
 * volume and brightness, the count of queued timers, and the log of starts, stops and releases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/AmbientAudioEngine.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

namespace quelm {
namespace {

// An output that the test pulls by hand, logging its life so the order of stop and release shows.
class RecordingOutput final : public AudioOutput {
public:
    // `live` and `log` are references into the fixture; they are declared before `engine` there,
    // so they outlive the engine and every output it owns.
    RecordingOutput(bool fail, AudioGraph*& live, std::vector<std::string>& log)
        : fail_(fail), live_(live), log_(log) {}
    ~RecordingOutput() override { log_.push_back("released"); }
    // On failure it logs and returns false without publishing the graph, so `live` stays null and
    // a later `render` fails its assertion.
    bool start(AudioGraph& graph) override {
        log_.push_back(fail_ ? "start failed" : "started");
        if (!fail_) live_ = &graph;
        return !fail_;
    }
    // Clearing `live` makes any pull after stop fail the non-null assertion in `render`, so a test
    // cannot keep rendering a stopped graph by accident.
    void stop() override {
        log_.push_back("stopped");
        live_ = nullptr;
    }

private:
    bool fail_;
    AudioGraph*& live_;
    std::vector<std::string>& log_;
};

class EngineTest : public testing::Test {
protected:
    ManualClock clock;
    ManualMainQueue queue{clock};
    std::vector<std::string> log;
    AudioGraph* live = nullptr;
    bool failStarts = false;
    // The factory reads `failStarts` each time it is called, not when the engine is built, so a
    // test can flip it between starts.
    std::unique_ptr<AmbientAudioEngine> engine = std::make_unique<AmbientAudioEngine>(
        queue, [this] { return std::make_unique<RecordingOutput>(failStarts, live, log); }, 2024);
    std::vector<float> buffer;

    const VoiceTable& voices() const { return engine->voices(); }

    // The buffer holds two floats per frame. `render(0)` moves no frame, and the tests use it to
    // let the graph take up queued notes and mood changes without moving any envelope.
    void render(std::size_t frames) {
        buffer.resize(2 * frames);
        ASSERT_NE(live, nullptr);
        live->render(buffer.data(), frames);
    }

    // Plays in 10 ms steps: render, let the note timer run, and take any new note at once so that
    // `onNote` sees which voice it went to and the voices as they stood when it was chosen.
    template <typename OnNote>
    void play(double seconds, OnNote onNote) {
        // 441 frames is 10 ms at 44100 Hz, and the step count is rounded: `play(0.5)` runs 50
        // steps, 22050 frames.
        for (int step = 0; step < static_cast<int>(std::lround(seconds * 100)); ++step) {
            render(441);
            // The snapshot is taken before the timer runs, so `onNote` sees the voices as they
            // stood when the engine chose one.
            const VoiceTable before = voices();
            queue.advance(0.01);
            // Pulls no frames, only lets the graph take up a note the timer just queued.
            render(0);
            for (std::size_t k = 0; k < voiceCount; ++k) {
                // A note just taken sits at exactly 0.0001 with phase 0 and a positive target; one
                // rendered frame later its amplitude has gained the attack delta, so the same note
                // is never reported twice.
                if (voices().vAmp[k] == 0.0001 && voices().vPhase[k] == 0 && voices().vTarget[k] > 0) {
                    onNote(k, before);
                }
            }
        }
    }
    void play(double seconds) {
        play(seconds, [](std::size_t, const VoiceTable&) {});
    }

    // Counts both "started" and "start failed", that is, every call to an output's `start`.
    std::size_t starts() const {
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("start"); }));
    }
};

TEST_F(EngineTest, ANewEngineIsSilentAndBuildsNothing) {
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(engine->isMuted());
    EXPECT_EQ(engine->currentMood(), nullptr);
    EXPECT_EQ(engine->graph(), nullptr);
    EXPECT_EQ(AmbientAudioEngine::voiceCount, 8u);
    EXPECT_EQ(AmbientAudioEngine::sampleRate, 44100);
    for (std::size_t k = 0; k < voiceCount; ++k) {
        EXPECT_EQ(voices().vFreq[k] + voices().vPhase[k] + voices().vAmp[k] + voices().vTarget[k] +
                      voices().vAttackDelta[k] + voices().vReleaseDelta[k],
                  0);
    }
    // No note timer is armed and no output is built until a mood starts.
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(EngineTest, StartBuildsTheMoodsGraphAndSoundsTheFirstNoteAtOnce) {
    engine->start("warm");
    ASSERT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->currentMood()->name, "warm");
    ASSERT_NE(engine->graph(), nullptr);
    EXPECT_EQ(engine->graph()->wetDryMix(), 75);
    EXPECT_EQ(engine->graph()->outputVolume(), 0.14f);
    EXPECT_EQ(engine->graph()->brightness(), 0.20);
    // The one pending item is the timer for the next note; the first note needs no timer.
    EXPECT_EQ(queue.pending(), 1u);

    render(1);
    const double peak = voices().vTarget[0];
    EXPECT_GE(peak, 0.06);
    EXPECT_LE(peak, 0.11);
    // From these deltas, warm attacks over 1.2 s and releases over 5 s of frames.
    EXPECT_EQ(voices().vAttackDelta[0], peak / (1.2 * 44100));
    EXPECT_EQ(voices().vReleaseDelta[0], peak / (5 * 44100));
    EXPECT_EQ(voices().vAmp[0], 0.0001 + voices().vAttackDelta[0]);
    bool isWarmPitch = false;
    // Warm's pitches are base 55 plus a pentatonic interval, in one of three octaves; for example
    // 55 + 7 − 12 = 50 gives 440 · 2^(−19/12) ≈ 146.8 Hz.
    for (int interval : {0, 2, 4, 7, 9}) {
        for (int octave : {-2, -1, 0}) {
            const int note = 55 + interval + 12 * octave;
            isWarmPitch |= voices().vFreq[0] == 440 * std::pow(2.0, (note - 69) / 12.0);
        }
    }
    EXPECT_TRUE(isWarmPitch) << voices().vFreq[0];
    for (std::size_t k = 1; k < voiceCount; ++k) EXPECT_EQ(voices().vAmp[k], 0);
}

TEST_F(EngineTest, ANoteRisesInItsAttackTimeAndFallsInItsReleaseTime) {
    engine->start("earthy");  // attack 1.0 s, release 4 s
    std::size_t frames = 0;
    render(1);
    const double peak = voices().vTarget[0];
    // The target drops to 0 when the attack reaches its peak, so this counts attack frames. Rising
    // from 0.0001 by peak/44100 a frame takes 44100·(1 − 0.0001/peak) frames; with a peak of 0.08
    // that is about 44045.
    for (frames = 1; voices().vTarget[0] > 0; ++frames) render(1);
    EXPECT_EQ(voices().vAmp[0], peak);
    EXPECT_LE(frames, 44100u);
    EXPECT_GE(frames, static_cast<std::size_t>(44100 * (1 - 0.0001 / peak)) - 1);
    std::size_t falling = 0;
    for (; voices().vAmp[0] > 0.0001; ++falling) render(1);
    // The release falls from the peak to 0.0001 at peak/(4·44100) a frame, so it lasts four times
    // the attack's frame count.
    EXPECT_NEAR(static_cast<double>(falling), 4 * 44100 * (1 - 0.0001 / peak), 2);
    EXPECT_GT(voices().vAmp[0], 0);  // the residue stays
}

TEST_F(EngineTest, NotesComeAtTheMoodsSpacingOnTheQuietestVoice) {
    engine->start("earthy");  // spacing 3...8 s
    std::vector<double> times{0};
    std::vector<std::size_t> used(voiceCount, 0);
    play(300, [&](std::size_t voice, const VoiceTable& before) {
        std::size_t quietest = 0;
        for (std::size_t k = 1; k < voiceCount; ++k) {
            if (before.vAmp[k] < before.vAmp[quietest]) quietest = k;
        }
        EXPECT_EQ(voice, quietest) << "at " << clock.now();
        ++used[voice];
        times.push_back(clock.now());
    });
    ASSERT_GT(times.size(), 35u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double spacing = times[i] - times[i - 1];
        EXPECT_GE(spacing, 3 - 1e-9);
        // The extra 0.01 allows for `play` noticing a note only at the end of its 10 ms step.
        EXPECT_LE(spacing, 8 + 0.01 + 1e-9);
    }
    for (std::size_t k = 0; k < voiceCount; ++k) EXPECT_GT(used[k], 0u) << k;
}

// Before anything renders, the quietest voice is told from what the engine itself has written:
// a note not yet taken counts at 0.0001, so notes spread over the voices, and ties go to the
// lowest index, so the ninth takes voice 0 over.
TEST_F(EngineTest, NotesNotYetRenderedSpreadThenTheLowestIndexIsTakenOver) {
    engine->start("earthy");
    std::vector<std::size_t> order;
    std::array<double, voiceCount> peaks{};
    while (order.size() < 9) {
        render(0);  // takes new notes without moving any voice
        for (std::size_t k = 0; k < voiceCount; ++k) {
            if (voices().vTarget[k] != peaks[k]) order.push_back(k);
            // A note the graph has taken but not yet rendered sits at exactly 0.0001, and a voice
            // never used stays at 0.
            EXPECT_EQ(voices().vAmp[k], voices().vTarget[k] > 0 ? 0.0001 : 0);
        }
        // A new note is seen as a change in a voice's target from the last round.
        peaks = voices().vTarget;
        queue.advance(0.01);
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(EngineTest, UnknownMoodNamesAreIgnored) {
    engine->start("loud");
    // Mood lookup is by exact name: case and trailing spaces count, so "Warm" and "cosmic " match
    // nothing.
    engine->changeMood("Warm");
    EXPECT_EQ(engine->currentMood(), nullptr);
    EXPECT_TRUE(log.empty());

    engine->start("cool");
    play(3);
    const VoiceTable running = voices();
    const AudioGraph* graph = engine->graph();
    engine->start("");
    engine->changeMood("cosmic ");
    EXPECT_EQ(engine->graph(), graph);
    EXPECT_EQ(engine->currentMood()->name, "cool");
    render(0);
    // The ignored calls neither rebuilt the graph nor faded any voice.
    EXPECT_EQ(voices().vAmp, running.vAmp);
    EXPECT_EQ(voices().vReleaseDelta, running.vReleaseDelta);
    EXPECT_EQ(starts(), 1u);
}

TEST_F(EngineTest, ChangingToTheCurrentMoodTouchesNothing) {
    engine->start("dreamy");
    play(2);
    const VoiceTable running = voices();
    engine->changeMood("dreamy");
    render(0);
    EXPECT_EQ(voices().vTarget, running.vTarget);
    EXPECT_EQ(voices().vReleaseDelta, running.vReleaseDelta);
    // The graph keeps dreamy's mix and volume; nothing was reapplied.
    EXPECT_EQ(engine->graph()->wetDryMix(), 80);
    EXPECT_EQ(engine->graph()->outputVolume(), 0.12f);
}

TEST_F(EngineTest, AMoodChangeFadesSoundingVoicesOverTwoSeconds) {
    engine->start("warm");
    render(400);  // voice 0 has just begun to rise: about 0.0006
    engine->changeMood("mystical");
    play(0.5);  // until voice 0 is well up; other notes may have started meanwhile
    // Takes the last voice above 0.02, one well past its start, so the fade rather than its own
    // envelope governs it.
    std::size_t loud = voiceCount;
    for (std::size_t k = 0; k < voiceCount; ++k) {
        if (voices().vAmp[k] > 0.02) loud = k;
    }
    ASSERT_LT(loud, voiceCount);

    engine->changeMood("warm");
    engine->changeMood("cosmic");  // two changes before the next render: one fade covers both
    EXPECT_EQ(engine->currentMood()->name, "cosmic");
    EXPECT_EQ(engine->graph()->wetDryMix(), 92);
    EXPECT_EQ(engine->graph()->outputVolume(), 0.09f);
    EXPECT_EQ(engine->graph()->brightness(), 0.20);  // the timbre keeps the starting mood's

    render(0);
    const double amplitude = voices().vAmp[loud];
    EXPECT_EQ(voices().vTarget[loud], 0);
    // 88200 frames is two seconds at 44100 Hz. For an amplitude of 0.03 the fall crosses 0.0001
    // after 88200·(1 − 0.0001/0.03) − 1 = 87905 frames.
    EXPECT_EQ(voices().vReleaseDelta[loud], amplitude / 88200);
    // Silence is at or below 0.0001, which the straight fall from `amplitude` crosses just
    // before the two seconds are out.
    const auto audible = static_cast<std::size_t>(88200 * (1 - 0.0001 / amplitude)) - 1;
    render(audible);
    EXPECT_GT(voices().vAmp[loud], 0.0001);
    render(88200 - audible);
    EXPECT_LE(voices().vAmp[loud], 0.0001);
    EXPECT_EQ(voices().vTarget[loud], 0);
}

TEST_F(EngineTest, AVoiceJustBegunKeepsItsOwnEnvelopeThroughAMoodChange) {
    engine->start("warm");
    render(400);
    const double amplitude = voices().vAmp[0];
    // A voice still under 0.001 is left to finish its own attack, so it gains its attack delta on
    // the next frame as before.
    ASSERT_LT(amplitude, 0.001);
    const VoiceTable before = voices();
    engine->changeMood("cool");
    render(1);
    EXPECT_EQ(voices().vTarget[0], before.vTarget[0]);
    EXPECT_EQ(voices().vReleaseDelta[0], before.vReleaseDelta[0]);
    EXPECT_EQ(voices().vAmp[0], amplitude + before.vAttackDelta[0]);
}

TEST_F(EngineTest, AfterAMoodChangeTheNextNoteStillComesAtTheOldSpacing) {
    engine->start("earthy");       // 3...8 s
    engine->changeMood("cosmic");  // 5...16 s
    std::vector<double> times{0};
    play(40, [&](std::size_t, const VoiceTable&) { times.push_back(clock.now()); });
    ASSERT_GE(times.size(), 3u);
    // The timer armed under earthy keeps its delay, so the first gap is within earthy's 8 s; later
    // gaps follow cosmic's 5 s minimum.
    EXPECT_LE(times[1] - times[0], 8.01);
    for (std::size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 5 - 1e-9);
}

TEST_F(EngineTest, ChangingMoodBeforeAnyStartStartsIt) {
    engine->changeMood("cool");
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->currentMood()->name, "cool");
    EXPECT_EQ(engine->graph()->wetDryMix(), 88);
    EXPECT_EQ(starts(), 1u);
}

TEST_F(EngineTest, AFailedStartStaysSilentAndRetriesOnlyForAnotherMood) {
    failStarts = true;
    engine->start("warm");
    EXPECT_FALSE(engine->isPlaying());
    // A failed start still records the mood, which is why changing to the same mood does not try
    // again.
    EXPECT_EQ(engine->currentMood()->name, "warm");
    EXPECT_EQ(engine->graph(), nullptr);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ((std::vector<std::string>{"start failed", "released"}), log);

    engine->changeMood("warm");
    EXPECT_EQ(starts(), 1u);
    engine->changeMood("nowhere");
    EXPECT_EQ(starts(), 1u);
    engine->changeMood("cool");
    EXPECT_EQ(starts(), 2u);
    EXPECT_EQ(engine->currentMood()->name, "cool");

    failStarts = false;  // a device appears
    // Even with a working device, asking for the mood that failed is not a retry; only another
    // mood is.
    engine->changeMood("cool");
    EXPECT_FALSE(engine->isPlaying());
    engine->changeMood("dreamy");
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(queue.pending(), 1u);
}

TEST_F(EngineTest, MuteIsTheOutputVolumeAndNotesGoOn) {
    std::vector<AmbientAudioEngine::Field> changes;
    engine->changed().subscribe([&](AmbientAudioEngine::Field f) { changes.push_back(f); });

    // With no graph the flag alone changes, and `start` applies it to the new graph's volume.
    engine->setMuted(true);  // no graph yet: only the flag
    EXPECT_TRUE(engine->isMuted());
    EXPECT_EQ(engine->graph(), nullptr);
    engine->start("earthy");
    EXPECT_EQ(engine->graph()->outputVolume(), 0);
    play(30);
    for (float s : buffer) ASSERT_EQ(s, 0.0f);
    // A frequency on voice 2 shows that at least three notes were taken while muted.
    EXPECT_GT(voices().vFreq[2], 0);  // notes kept coming while muted

    engine->toggleMuted();
    EXPECT_FALSE(engine->isMuted());
    EXPECT_EQ(engine->graph()->outputVolume(), 0.13f);
    engine->changeMood("cool");
    EXPECT_EQ(engine->graph()->outputVolume(), 0.11f);
    engine->setMuted(true);
    EXPECT_EQ(engine->graph()->outputVolume(), 0);
    engine->changeMood("cosmic");
    // A mood change while muted keeps the volume at 0, and unmuting restores the current mood's
    // volume, here cosmic's 0.09.
    EXPECT_EQ(engine->graph()->outputVolume(), 0);
    engine->setMuted(false);
    EXPECT_EQ(engine->graph()->outputVolume(), 0.09f);

    using F = AmbientAudioEngine::Field;
    // Mood changes and stop-free starts publish no change here; only mute changes and the first
    // start do.
    EXPECT_EQ(changes, (std::vector<F>{F::isMuted, F::isPlaying, F::isMuted, F::isMuted, F::isMuted}));
}

TEST_F(EngineTest, StopSilencesEverythingAndTheTimerDies) {
    engine->start("warm");
    play(20);
    engine->stop();
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->currentMood(), nullptr);
    EXPECT_EQ(engine->graph(), nullptr);
    EXPECT_EQ(live, nullptr);
    EXPECT_EQ(voices().vAmp, (std::array<double, voiceCount>{}));
    EXPECT_EQ(voices().vFreq, (std::array<double, voiceCount>{}));
    EXPECT_EQ(voices().vPhase, (std::array<double, voiceCount>{}));
    queue.advance(60);  // the armed note finds the engine stopped
    EXPECT_EQ(voices().vFreq, (std::array<double, voiceCount>{}));
    EXPECT_EQ(engine->currentMood(), nullptr);
    EXPECT_EQ((std::vector<std::string>{"started", "stopped", "released"}), log);

    // Started again, it plays one chain of notes, not two.
    engine->start("warm");
    play(60);
    std::size_t notes = 0;
    play(120, [&](std::size_t, const VoiceTable&) { ++notes; });
    // 120/3.5 truncates to 34, so at most 35 notes may come in the two minutes.
    EXPECT_LE(notes, static_cast<std::size_t>(120 / 3.5) + 1);
}

TEST_F(EngineTest, StartWhileRunningCutsEveryVoiceAndBuildsAFreshGraph) {
    engine->start("cosmic");
    play(10);
    engine->start("earthy");
    // The running output is stopped and released before the fresh one starts.
    EXPECT_EQ((std::vector<std::string>{"started", "stopped", "released", "started"}), log);
    EXPECT_EQ(engine->graph()->brightness(), 0.22);
    render(0);
    EXPECT_EQ(voices().vAmp[0], 0.0001);  // the first new note, on a table cleared to zero
    for (std::size_t k = 1; k < voiceCount; ++k) EXPECT_EQ(voices().vAmp[k], 0) << k;
}

TEST_F(EngineTest, DestructionStopsTheOutputFirstAndLateTimersDoNothing) {
    engine->start("mystical");
    play(5);
    engine.reset();
    EXPECT_EQ((std::vector<std::string>{"started", "stopped", "released"}), log);
    EXPECT_EQ(live, nullptr);
    // The note timer outlives the engine in the queue; advancing sixty seconds fires it after
    // destruction.
    EXPECT_GE(queue.pending(), 1u);
    queue.advance(60);
}

// Minutes of every mood, changes included, through the whole chain: every sample is a finite
// number inside -1..1, and there is music.
TEST_F(EngineTest, EveryMoodStaysFiniteAndInRangeForMinutes) {
    for (const Mood& mood : moods()) {
        SCOPED_TRACE(std::string(mood.name));
        // The first change starts the engine, and later ones switch moods while it runs.
        engine->changeMood(mood.name);
        double energy = 0;
        float loudest = 0;
        bool finite = true;
        // 1200 steps of 4410 frames, each followed by 0.1 s on the queue, make two minutes per
        // mood.
        for (int step = 0; step < 120 * 10; ++step) {
            render(4410);
            for (float s : buffer) {
                finite = finite && std::isfinite(s);
                loudest = std::max(loudest, std::abs(s));
                energy += static_cast<double>(s) * s;
            }
            queue.advance(0.1);
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(loudest, 1.0f);
        // The sum covers both floats of each frame, divided by the frame count, so this is the
        // per-frame sum of squares over 120 seconds.
        EXPECT_GT(energy / (120 * 44100), 1e-6);
    }
}

}  // namespace
}  // namespace quelm
