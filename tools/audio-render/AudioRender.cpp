// quelm-audio-render: plays a mood offline through the whole chain (synthesiser, hall reverb,
// mix and volume) with a fixed seed, and writes it as a 32-bit float stereo WAV file.
//
//   quelm-audio-render --mood cosmic --seconds 60 --out cosmic.wav

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ToolArgs.h"
#include "ToolMain.h"
#include "ToolOutput.h"
#include "audio/AmbientAudioEngine.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

namespace {

constexpr std::uint64_t seed = 20240601;
constexpr std::size_t blockFrames = 441;  // 10 ms: the note timer is stepped between blocks

constexpr const char* kUsage =
    "usage: quelm-audio-render --mood warm|cool|cosmic|earthy|dreamy|mystical --seconds N --out FILE.wav\n"
    "       quelm-audio-render --help   prints this\n";

void put(std::FILE* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::putc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
}

// The samples as a WAV file written to `out`, left open; false where a write failed (errno says why).
bool writeWav(std::FILE* out, const std::vector<float>& stereo) {
    const auto dataBytes = static_cast<std::uint32_t>(stereo.size() * sizeof(float));
    std::fwrite("RIFF", 1, 4, out);
    put(out, 4 + 26 + 12 + 8 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, out);
    put(out, 18, 4);
    put(out, 3, 2);  // IEEE float
    put(out, 2, 2);
    put(out, 44100, 4);
    put(out, 44100 * 2 * 4, 4);
    put(out, 2 * 4, 2);
    put(out, 32, 2);
    put(out, 0, 2);                  // no extension
    std::fwrite("fact", 1, 4, out);  // float data carries its frame count
    put(out, 4, 4);
    put(out, static_cast<std::uint32_t>(stereo.size() / 2), 4);
    std::fwrite("data", 1, 4, out);
    put(out, dataBytes, 4);
    for (float sample : stereo) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        put(out, bits, 4);
    }
    return std::ferror(out) == 0;
}

int run(int argc, char** argv) {
    std::string mood, out;
    double seconds = -1;
    quelm::tools::Arguments args(argc, argv);
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--mood") {
            mood = std::string(args.value());
            if (quelm::findMood(mood) == nullptr)
                throw quelm::tools::UsageError("unknown mood: " + quelm::tools::quotedShort(mood));
        } else if (option == "--out") {
            out = std::string(args.value());
        } else if (option == "--seconds") {
            seconds = quelm::tools::parsePositive(option, args.value(), 3600);
        } else {
            args.unknown();
        }
    }
    if (mood.empty()) throw quelm::tools::UsageError("--mood is missing");
    if (seconds < 0) throw quelm::tools::UsageError("--seconds is missing");
    if (out.empty()) throw quelm::tools::UsageError("--out is missing");
    const auto frames = static_cast<std::size_t>(seconds * quelm::sampleRate);
    if (frames == 0) throw quelm::tools::UsageError("--seconds: too short for a single sample");

    quelm::ManualClock clock;
    quelm::ManualMainQueue queue(clock);
    quelm::ManualAudioOutput* output = nullptr;
    quelm::AmbientAudioEngine engine(
        queue,
        [&] {
            auto made = std::make_unique<quelm::ManualAudioOutput>();
            output = made.get();
            return made;
        },
        seed);
    engine.start(mood);

    std::vector<float> stereo(2 * frames);
    for (std::size_t done = 0; done < frames; done += blockFrames) {
        const std::size_t n = std::min(blockFrames, frames - done);
        output->pull(stereo.data() + 2 * done, n);
        queue.advance(static_cast<double>(n) / quelm::sampleRate);
    }
    // Through a temporary file, so a failed write never touches what is at `out`.
    const std::string error =
        quelm::tools::writeReplacing(out, [&](std::FILE* file) { return writeWav(file, stereo); });
    if (error.empty()) return 0;
    std::cerr << "quelm-audio-render: " << error << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return quelm::tools::runTool("quelm-audio-render", kUsage, [&] { return run(argc, argv); });
}
