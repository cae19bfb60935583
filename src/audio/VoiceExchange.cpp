/*
 * Implements the lock-free hand-off between the main and render threads. postNote brackets a
 * mailbox write between two sequence increments. applyPending copies only mailboxes whose sequence
 * is even, new, and unchanged across the field reads. publish reports amplitudes tagged with the
 * sequence taken, which amplitude compares against the mailbox. Fade requests are counted, and any
 * number of them posted since the last render request collapse into one fade.
 */
#include "audio/VoiceExchange.h"

namespace quelm {

void VoiceExchange::postNote(std::size_t voice, const Note& note) {
    Mailbox& box = mailboxes_[voice];
    // A relaxed load is enough here because only the main thread writes this sequence.
    const std::uint32_t sequence = box.sequence.load(std::memory_order_relaxed);
    // Odd while writing. Each field is a release store, so a reader that sees any new field also
    // sees the odd sequence when it checks again.
    box.sequence.store(sequence + 1, std::memory_order_relaxed);
    box.frequency.store(note.frequency, std::memory_order_release);
    box.peak.store(note.peak, std::memory_order_release);
    box.attackDelta.store(note.attackDelta, std::memory_order_release);
    box.releaseDelta.store(note.releaseDelta, std::memory_order_release);
    // The sequence is even again: a mailbox's first note moves it from 0 through 1 to 2.
    box.sequence.store(sequence + 2, std::memory_order_release);
}

void VoiceExchange::postFade() { fadeRequests_.fetch_add(1, std::memory_order_release); }

double VoiceExchange::amplitude(std::size_t voice) const {
    const std::uint32_t posted = mailboxes_[voice].sequence.load(std::memory_order_relaxed);
    // A report tagged with another sequence means the latest posted note has not been taken yet.
    if (reports_[voice].sequence.load(std::memory_order_acquire) != posted) return noteStartLevel;
    return reports_[voice].amplitude.load(std::memory_order_relaxed);
}

void VoiceExchange::applyPending(VoiceTable& voices) {
    const std::uint32_t fades = fadeRequests_.load(std::memory_order_acquire);
    // Two fades posted between render requests still produce one fade, since the counters differ
    // either way.
    if (fades != fadesTaken_) {
        fade(voices);
        fadesTaken_ = fades;
    }
    for (std::size_t k = 0; k < voiceCount; ++k) {
        Mailbox& box = mailboxes_[k];
        const std::uint32_t before = box.sequence.load(std::memory_order_acquire);
        // Skips a mailbox already taken or still being written. Because taken_ starts at 0, a
        // mailbox that was never posted is never taken.
        if (before == taken_[k] || (before & 1u) != 0) continue;
        const double frequency = box.frequency.load(std::memory_order_acquire);
        const double peak = box.peak.load(std::memory_order_acquire);
        const double attackDelta = box.attackDelta.load(std::memory_order_acquire);
        const double releaseDelta = box.releaseDelta.load(std::memory_order_acquire);
        if (box.sequence.load(std::memory_order_relaxed) != before) continue;  // rewritten meanwhile
        // A sounding voice is taken over at once: the old note stops and the new one starts.
        voices.vFreq[k] = frequency;
        // The phase restarts at 0, so the new note begins at a sine zero crossing.
        voices.vPhase[k] = 0;
        voices.vTarget[k] = peak;
        voices.vAmp[k] = noteStartLevel;
        voices.vAttackDelta[k] = attackDelta;
        voices.vReleaseDelta[k] = releaseDelta;
        taken_[k] = before;
    }
}

void VoiceExchange::publish(const VoiceTable& voices) {
    for (std::size_t k = 0; k < voiceCount; ++k) {
        reports_[k].amplitude.store(voices.vAmp[k], std::memory_order_relaxed);
        // The release store follows the amplitude store, so a reader that acquires this sequence
        // also sees that amplitude.
        reports_[k].sequence.store(taken_[k], std::memory_order_release);
    }
}

void VoiceExchange::fade(VoiceTable& voices) {
    for (std::size_t k = 0; k < voiceCount; ++k) {
        // A voice at 0.5 loses 0.5 / 88200 per frame and reaches 0 in two seconds. Clearing the
        // target first stops any rise still under way.
        if (voices.vAmp[k] > fadeThreshold) {
            voices.vTarget[k] = 0;
            voices.vReleaseDelta[k] = voices.vAmp[k] / fadeFrames;
        }
    }
}

void VoiceExchange::reset() {
    for (std::size_t k = 0; k < voiceCount; ++k) {
        Mailbox& box = mailboxes_[k];
        box.sequence.store(0, std::memory_order_relaxed);
        box.frequency.store(0, std::memory_order_relaxed);
        box.peak.store(0, std::memory_order_relaxed);
        box.attackDelta.store(0, std::memory_order_relaxed);
        box.releaseDelta.store(0, std::memory_order_relaxed);
        reports_[k].sequence.store(0, std::memory_order_relaxed);
        reports_[k].amplitude.store(0, std::memory_order_relaxed);
        taken_[k] = 0;
    }
    // Zeroed together with taken_ and fadesTaken_, so the first request after a reset finds
    // nothing pending.
    fadeRequests_.store(0, std::memory_order_relaxed);
    fadesTaken_ = 0;
}

}  // namespace quelm
