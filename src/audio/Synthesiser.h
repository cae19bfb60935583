#pragma once

#include <array>
#include <cstddef>

namespace quelm {

inline constexpr std::size_t voiceCount = 8;
inline constexpr double sampleRate = 44100;

// The eight voices, one slot each, laid out as the render loop walks them.
struct VoiceTable {
    std::array<double, voiceCount> vFreq{};          // Hz
    std::array<double, voiceCount> vPhase{};         // radians, 0 ..< 200 pi
    std::array<double, voiceCount> vAmp{};           // current amplitude
    std::array<double, voiceCount> vTarget{};        // peak still to reach; 0 unless rising
    std::array<double, voiceCount> vAttackDelta{};   // added per frame while rising
    std::array<double, voiceCount> vReleaseDelta{};  // removed per frame while falling

    void clear() { *this = VoiceTable{}; }
};

// The additive sine synthesiser: every frame, each sounding voice moves one step along its
// envelope and adds its fundamental and two soft harmonics; the sum is soft-clipped with tanh.
class Synthesiser {
public:
    // At or below this a voice with no target is silent and costs nothing.
    static constexpr double silenceLevel = 0.0001;
    // Phases wrap here, a whole number of turns, so long runs keep their precision.
    static constexpr double phaseWrap = 628.3185307179587;

    // `brightness` weighs the second and third harmonics; it is fixed for the synthesiser's life.
    Synthesiser(VoiceTable& voices, double brightness);

    // Writes `frames` samples, each strictly inside -1..1, and advances every voice.
    void render(float* out, std::size_t frames);

    double brightness() const { return brightness_; }

private:
    static constexpr std::size_t chunkFrames = 256;

    void renderChunk(float* out, std::size_t frames);
    void addVoice(std::size_t k, double* sum, std::size_t frames);

    VoiceTable& voices_;
    double brightness_;
    double secondWeight_;
    double thirdWeight_;
};

}  // namespace quelm
