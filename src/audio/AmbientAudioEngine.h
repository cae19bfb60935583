#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/AudioGraph.h"
#include "audio/AudioOutput.h"
#include "audio/Mood.h"
#include "audio/Synthesiser.h"
#include "audio/VoiceExchange.h"
#include "core/MainQueue.h"
#include "core/Signal.h"
#include "core/SplitMix64.h"

namespace quelm {

// The window's generative ambient music: eight sine voices, a new soft note at random intervals
// on the quietest voice, in one of six moods, through a hall reverb. Every call is made on the main
// thread; the note timer runs on `mainQueue`. Failures stay silent: an engine whose output cannot
// start keeps its mood and tries again only when asked for a different mood.
class AmbientAudioEngine {
public:
    enum class Field { isPlaying, isMuted };

    static constexpr std::size_t voiceCount = quelm::voiceCount;
    static constexpr double sampleRate = quelm::sampleRate;

    // `makeOutput` gives the sound output for each start (makeSystemAudioOutput() in the
    // application); without one every start fails silently. Notes are drawn from a generator
    // seeded from the system's entropy unless `seed` is given.
    explicit AmbientAudioEngine(MainQueue& mainQueue, AudioOutputFactory makeOutput = {});
    AmbientAudioEngine(MainQueue& mainQueue, AudioOutputFactory makeOutput, std::uint64_t seed);
    ~AmbientAudioEngine();
    AmbientAudioEngine(const AmbientAudioEngine&) = delete;
    AmbientAudioEngine& operator=(const AmbientAudioEngine&) = delete;

    // Builds the graph for the named mood and starts it, first stopping a running one; the first
    // note sounds at once. Names other than the six moods are ignored.
    void start(std::string_view mood);
    // Glides to the named mood: sounding voices fade out over two seconds and the following notes,
    // mix and volume come from the new mood. Without a graph it starts; the current mood's name and
    // unknown names do nothing.
    void changeMood(std::string_view mood);
    // Silences and drops everything: timer, graph, output, voices and mood.
    void stop();

    bool isPlaying() const { return isPlaying_; }
    bool isMuted() const { return isMuted_; }
    // Mute sets the output volume to 0, unmute back to the mood's; notes go on being played.
    void setMuted(bool muted);
    void toggleMuted() { setMuted(!isMuted_); }

    // Null before the first start and after stop().
    const Mood* currentMood() const { return currentMood_; }
    // The running graph, null while idle or failed.
    const AudioGraph* graph() const { return graph_.get(); }
    // The voices as the renderer leaves them; read them only while no output thread renders.
    const VoiceTable& voices() const { return *voices_; }

    // Called after every write of a published field, with the field written.
    Signal<Field>& changed() { return changed_; }

private:
    void scheduleNote();
    void triggerNote(const Mood& mood);
    std::size_t quietestVoice() const;
    float outputVolume() const;
    void setPlaying(bool playing);

    MainQueue& mainQueue_;
    AudioOutputFactory makeOutput_;
    SplitMix64 random_;
    std::unique_ptr<VoiceTable> voices_;
    std::unique_ptr<VoiceExchange> exchange_;
    std::unique_ptr<AudioGraph> graph_;
    std::unique_ptr<AudioOutput> output_;
    const Mood* currentMood_ = nullptr;
    bool isPlaying_ = false;
    bool isMuted_ = false;
    // A queued note fires only while its generation is current and the engine is alive.
    std::uint64_t noteGeneration_ = 0;
    std::shared_ptr<AmbientAudioEngine*> self_;
    Signal<Field> changed_;
};

}  // namespace quelm
