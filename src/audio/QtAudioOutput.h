#pragma once

#include <memory>

#include "audio/AudioOutput.h"

namespace quelm {

// The system's default sound device through Qt Multimedia: a QAudioSink on a thread of its own,
// pulling from the graph. It asks for 44.1 kHz stereo and converts only what the device refuses
// (sample format, channel count, rate). Its start fails when there is no QCoreApplication, no
// device, or the device will not open.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();

}  // namespace quelm
