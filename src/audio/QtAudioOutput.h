#pragma once

#include <memory>

#include "audio/AudioOutput.h"

class QAudioFormat;
class QIODevice;

namespace quelm {

// The system's default sound device through Qt Multimedia: a QAudioSink on a thread of its own,
// pulling from the graph. It asks for 44.1 kHz stereo and converts only what the device refuses
// (sample format, channel count, rate). Its start fails when there is no QCoreApplication, no
// device, or the device will not open.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();

// The endless, read-only stream the sink pulls: the graph's frames in `format`, resampled from
// 44.1 kHz only when `format` has another rate. Opened; reading it renders the graph.
std::unique_ptr<QIODevice> makeGraphStream(AudioGraph& graph, const QAudioFormat& format);

}  // namespace quelm
