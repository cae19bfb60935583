#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/Synthesiser.h"

namespace quelm {

// Carries voice changes from the main thread to the render thread and amplitudes back, without
// locks: the render thread never waits. Each voice has a mailbox for its next note, guarded by a
// sequence number (odd while the main thread writes it); a note the render thread finds half
// written is simply taken one render request later. A mood-change fade is a counter. Changes are
// applied at the start of a render request, fades before notes, which gives the same voices as
// applying them in the order they were made: a new note rises from 0.0001 and a fade passes it by.
class VoiceExchange {
public:
    // A new note's amplitude before its first frame.
    static constexpr double noteStartLevel = 0.0001;
    // Voices above this are faded at a mood change; quieter ones keep their own envelope.
    static constexpr double fadeThreshold = 0.001;
    // Two seconds of frames: the length of a mood-change fade.
    static constexpr double fadeFrames = 88200;

    struct Note {
        double frequency;
        double peak;
        double attackDelta;
        double releaseDelta;
    };

    // Main thread.
    void postNote(std::size_t voice, const Note& note);
    void postFade();
    // The main thread's best view of a voice's amplitude: what the render thread last reported,
    // or the start level of a note it has not taken yet.
    double amplitude(std::size_t voice) const;

    // Render thread, at the start and end of each render request.
    void applyPending(VoiceTable& voices);
    void publish(const VoiceTable& voices);

    // Forgets everything; only while no render thread uses the exchange.
    void reset();

private:
    struct Mailbox {
        std::atomic<std::uint32_t> sequence{0};
        std::atomic<double> frequency{0};
        std::atomic<double> peak{0};
        std::atomic<double> attackDelta{0};
        std::atomic<double> releaseDelta{0};
    };
    struct Report {
        std::atomic<std::uint32_t> sequence{0};  // the mailbox sequence taken so far
        std::atomic<double> amplitude{0};
    };

    static void fade(VoiceTable& voices);

    // Written by the main thread.
    std::array<Mailbox, voiceCount> mailboxes_;
    std::atomic<std::uint32_t> fadeRequests_{0};
    // Written by the render thread.
    std::array<Report, voiceCount> reports_;
    std::array<std::uint32_t, voiceCount> taken_{};
    std::uint32_t fadesTaken_ = 0;
};

}  // namespace quelm
