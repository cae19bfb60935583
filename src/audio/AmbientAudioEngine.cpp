/*
 * Drives the ambient music from the main thread: start() builds a graph and an output for a mood,
 * then a chain of one-shot main-queue blocks plays a note and queues the next. Notes reach the
 * output thread only through the voice exchange, which also reports amplitudes for choosing the
 * quietest voice. A generation count and a weak pointer end the chain on stop() or destruction.
 */
#include "audio/AmbientAudioEngine.h"

#include <cmath>
#include <random>
#include <utility>

namespace quelm {
namespace {

std::uint64_t entropySeed() {
    std::random_device device;
    // Two draws, the first shifted into the high 32 bits and XORed with the second, make one
    // 64-bit seed.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

constexpr double lowestPeak = 0.06;
constexpr double highestPeak = 0.11;

}  // namespace

AmbientAudioEngine::AmbientAudioEngine(MainQueue& mainQueue, AudioOutputFactory makeOutput)
    : AmbientAudioEngine(mainQueue, std::move(makeOutput), entropySeed()) {}

AmbientAudioEngine::AmbientAudioEngine(MainQueue& mainQueue, AudioOutputFactory makeOutput, std::uint64_t seed)
    : mainQueue_(mainQueue),
      makeOutput_(std::move(makeOutput)),
      random_(seed),
      voices_(std::make_unique<VoiceTable>()),
      exchange_(std::make_unique<VoiceExchange>()),
      self_(std::make_shared<AmbientAudioEngine*>(this)) {}

AmbientAudioEngine::~AmbientAudioEngine() {
    changed_ = {};  // observers hear nothing from an engine that is going away
    stop();
    self_.reset();
}

void AmbientAudioEngine::start(std::string_view name) {
    const Mood* mood = findMood(name);
    if (mood == nullptr) return;
    if (graph_) stop();
    currentMood_ = mood;

    auto graph = std::make_unique<AudioGraph>(*voices_, *exchange_, mood->brightness, mood->reverbWet,
                                              isMuted_ ? 0.0f : mood->masterVolume);
    std::unique_ptr<AudioOutput> output = makeOutput_ ? makeOutput_() : nullptr;
    // The unused graph is dropped, isPlaying stays false and no note is queued; asking for a
    // different mood tries start again.
    if (!output || !output->start(*graph)) return;  // failed: silent, the mood stays current

    graph_ = std::move(graph);
    output_ = std::move(output);
    setPlaying(true);
    scheduleNote();
}

void AmbientAudioEngine::changeMood(std::string_view name) {
    const Mood* mood = findMood(name);
    if (mood == nullptr) return;
    if (currentMood_ != nullptr && *currentMood_ == *mood) return;
    if (!graph_) {
        start(name);
        return;
    }
    // The note chain keeps running and reads currentMood_ on each note, so the following notes
    // come from the new mood.
    exchange_->postFade();
    currentMood_ = mood;
    graph_->setWetDryMix(mood->reverbWet);
    graph_->setOutputVolume(outputVolume());
}

void AmbientAudioEngine::stop() {
    // Bumping the generation makes any note already queued do nothing when it fires.
    ++noteGeneration_;
    // The output stops before the graph is freed, because stop() returns only once the graph will
    // not be rendered again.
    if (output_) output_->stop();
    output_.reset();
    graph_.reset();
    voices_->clear();
    exchange_->reset();
    currentMood_ = nullptr;
    setPlaying(false);
}

void AmbientAudioEngine::setMuted(bool muted) {
    isMuted_ = muted;
    if (graph_) graph_->setOutputVolume(outputVolume());
    // Emits on every call, even when the value is unchanged.
    changed_.emit(Field::isMuted);
}

float AmbientAudioEngine::outputVolume() const {
    if (isMuted_ || currentMood_ == nullptr) return 0;
    return currentMood_->masterVolume;
}

void AmbientAudioEngine::setPlaying(bool playing) {
    if (isPlaying_ == playing) return;
    isPlaying_ = playing;
    changed_.emit(Field::isPlaying);
}

// Plays a note now and arms the next one at a spacing drawn from the mood of this moment.
void AmbientAudioEngine::scheduleNote() {
    if (currentMood_ == nullptr) return;
    const Mood& mood = *currentMood_;
    triggerNote(mood);
    const double spacing = rangeDraw(random_, mood.noteSpacing.lowerBound, mood.noteSpacing.upperBound);
    std::weak_ptr<AmbientAudioEngine*> alive = self_;
    // Example: start() queues generation 0, and stop() makes it 1, so the old block finds 1, not
    // 0, and ends its chain.
    mainQueue_.after(spacing, [alive, generation = noteGeneration_] {
        const auto self = alive.lock();
        if (self && (*self)->noteGeneration_ == generation) (*self)->scheduleNote();
    });
}

void AmbientAudioEngine::triggerNote(const Mood& mood) {
    const std::size_t voice = quietestVoice();
    const int interval = pickElement(random_, mood.intervals);
    const int octave = pickElement(random_, mood.octaves);
    const int note = mood.rootMidi + interval + 12 * octave;
    // Equal temperament from MIDI note 69 at 440 Hz: note 57 gives 220 Hz and note 81 gives 880
    // Hz.
    const double frequency = 440 * std::pow(2.0, (note - 69) / 12.0);
    const double peak = rangeDraw(random_, lowestPeak, highestPeak);
    // The deltas are per-sample level steps: a 0.08 peak with a 2 s attack at 44,100 Hz rises 0.08
    // / 88,200, about 9.1e-7 per sample.
    exchange_->postNote(voice, {.frequency = frequency,
                                .peak = peak,
                                .attackDelta = peak / (mood.attackTime * sampleRate),
                                .releaseDelta = peak / (mood.releaseTime * sampleRate)});
}

// The lowest index among the quietest voices.
std::size_t AmbientAudioEngine::quietestVoice() const {
    std::size_t quietest = 0;
    double lowest = exchange_->amplitude(0);
    for (std::size_t k = 1; k < voiceCount; ++k) {
        const double amplitude = exchange_->amplitude(k);
        // Example: amplitudes 0.03, 0, 0 pick voice 1.
        if (amplitude < lowest) {
            lowest = amplitude;
            quietest = k;
        }
    }
    return quietest;
}

}  // namespace quelm
