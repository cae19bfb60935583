/*
 * Plays the audio graph through the default device. start creates a time-critical QThread and,
 * with blocking queued calls, opens a QAudioSink on it in pull mode over a GraphDevice. The sink's
 * reads go through readData, which renders the graph in blocks, resamples linearly when the device
 * rate differs from sampleRate, and encodes to the device's channel count and sample format. stop
 * closes the sink on its own thread, then joins and frees the thread; the destructor calls stop.
 */
#include "audio/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/AudioGraph.h"

namespace quelm {
namespace {

// About 100 ms queued at the device: enough to ride out a busy moment, short enough that a mute
// is heard at once.
constexpr double bufferSeconds = 0.1;

// Reads the graph as an endless stream in the device's format. Runs on the sink's thread; after
// construction it allocates nothing.
class GraphDevice final : public QIODevice {
public:
    // step_ is the number of graph frames per device frame: a 48 kHz device gives 44100 / 48000 =
    // 0.91875. channels_ and bytesPerFrame_ are at least 1, so readData never divides by zero.
    GraphDevice(AudioGraph& graph, const QAudioFormat& format)
        : graph_(graph),
          format_(format),
          channels_(std::max(1, format.channelCount())),
          bytesPerFrame_(std::max(1, format.bytesPerFrame())),
          step_(sampleRate / format.sampleRate()) {}

    bool isSequential() const override { return true; }
    // Reports a huge constant so the sink always finds data to pull.
    qint64 bytesAvailable() const override { return std::numeric_limits<int>::max(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Only whole frames are written: for 8-byte float stereo frames, a 1001-byte request gets
        // 125 frames, which is 1000 bytes.
        const qint64 frames = maxSize / bytesPerFrame_;
        qint64 done = 0;
        while (done < frames) {
            const std::size_t n = static_cast<std::size_t>(std::min<qint64>(frames - done, blockFrames));
            fill(stereo_, n);
            encode(stereo_, n, data + done * bytesPerFrame_);
            done += static_cast<qint64>(n);
        }
        return frames * bytesPerFrame_;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr std::size_t blockFrames = AudioGraph::chunkFrames;

    // `frames` stereo frames at the device's rate: the graph's own when it plays 44.1 kHz, else
    // read between the graph's frames by linear interpolation (the music is low and soft, so
    // this is clean enough for a device that refuses the native rate).
    void fill(float* out, std::size_t frames) {
        // This exact comparison holds only when the device rate equals sampleRate.
        if (step_ == 1.0) {
            graph_.render(out, frames);
            return;
        }
        for (std::size_t j = 0; j < frames; ++j) {
            while (position_ >= static_cast<double>(blockFrames)) refill();
            const std::size_t i = static_cast<std::size_t>(position_);
            const float f = static_cast<float>(position_ - static_cast<double>(i));
            for (std::size_t c = 0; c < 2; ++c) {
                // Index i blends block frames i − 1 and i, taking the frame before block frame 0
                // from previous_. For example, position_ 10.25 gives 0.75 of frame 9 plus 0.25 of
                // frame 10.
                const float a = i == 0 ? previous_[c] : block_[2 * (i - 1) + c];
                const float b = block_[2 * i + c];
                out[2 * j + c] = a + (b - a) * f;
            }
            position_ += step_;
        }
    }

    void refill() {
        if (started_) {
            previous_[0] = block_[2 * (blockFrames - 1)];
            previous_[1] = block_[2 * (blockFrames - 1) + 1];
            // The fractional overshoot carries over: 256.3 becomes 0.3, which blends the old
            // block's last frame with the new block's first.
            position_ -= static_cast<double>(blockFrames);
        } else {
            started_ = true;
            // With a fraction of 0, this yields block frame 0 exactly, so the zeroed previous_ is
            // never blended in.
            position_ = 1;  // the first frame out is the graph's first frame
        }
        graph_.render(block_, blockFrames);
    }

    void encode(const float* stereo, std::size_t frames, char* out) const {
        for (std::size_t j = 0; j < frames; ++j) {
            const float left = stereo[2 * j];
            const float right = stereo[2 * j + 1];
            for (int c = 0; c < channels_; ++c) {
                // Mono gets the average of left and right; a third or later channel gets silence.
                const float value = channels_ == 1 ? 0.5f * (left + right) : c == 0 ? left : c == 1 ? right : 0.0f;
                // Clamping first keeps the integer conversions below within their types' ranges.
                writeSample(std::clamp(value, -1.0f, 1.0f), out);
                out += format_.bytesPerSample();
            }
        }
    }

    void writeSample(float value, char* out) const {
        switch (format_.sampleFormat()) {
            case QAudioFormat::UInt8: {
                // Unsigned 8-bit is centred on 128: −1 maps to 1, 0 to 128 and 1 to 255.
                const auto v = static_cast<quint8>(std::lround(value * 127.0f) + 128);
                std::memcpy(out, &v, sizeof v);
                break;
            }
            case QAudioFormat::Int16: {
                const auto v = static_cast<qint16>(std::lround(value * 32767.0f));
                std::memcpy(out, &v, sizeof v);
                break;
            }
            case QAudioFormat::Int32: {
                // The product is computed in double because a float cannot represent 2147483647
                // exactly.
                const auto v = static_cast<qint32>(std::llround(static_cast<double>(value) * 2147483647.0));
                std::memcpy(out, &v, sizeof v);
                break;
            }
            case QAudioFormat::Float: std::memcpy(out, &value, sizeof value); break;
            // Any other sample format leaves these bytes as they were.
            default: break;
        }
    }

    AudioGraph& graph_;
    QAudioFormat format_;
    int channels_;
    int bytesPerFrame_;
    double step_;
    float stereo_[2 * blockFrames] = {};
    float block_[2 * blockFrames] = {};
    float previous_[2] = {};
    // Starting at blockFrames makes the first resampled frame trigger refill.
    double position_ = static_cast<double>(blockFrames);
    bool started_ = false;
};

// 44.1 kHz float stereo when the device takes it; else the nearest it takes, the device's
// preferred format as the last resort.
QAudioFormat chooseFormat(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(sampleRate));
    format.setChannelCount(2);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    // Tries float, then 16-bit, then 32-bit, all at 44.1 kHz stereo.
    for (const auto sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32}) {
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format)) return format;
    }
    // The preferred format may differ in rate or channels; GraphDevice converts to it.
    return device.preferredFormat();
}

class QtAudioOutput final : public AudioOutput {
public:
    ~QtAudioOutput() override { stop(); }

    bool start(AudioGraph& graph) override {
        // Without a QCoreApplication, start makes no attempt.
        if (QCoreApplication::instance() == nullptr) return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        const QAudioFormat format = chooseFormat(device);
        if (!format.isValid()) return false;

        thread_ = std::make_unique<QThread>();
        thread_->start(QThread::TimeCriticalPriority);
        context_ = std::make_unique<QObject>();
        // context_ lives on the new thread, so the queued lambda runs there. The blocking
        // connection waits for the lambda to finish, which means `opened` is read only after it
        // has been set.
        context_->moveToThread(thread_.get());
        bool opened = false;
        QMetaObject::invokeMethod(
            context_.get(), [&] { opened = open(device, format, graph); }, Qt::BlockingQueuedConnection);
        // A failed open also stops and frees the thread, so nothing stays running.
        if (!opened) stop();
        return opened;
    }

    void stop() override {
        // Does nothing when not started or already stopped, so the destructor after a failed start
        // has nothing to undo.
        if (!thread_) return;
        QMetaObject::invokeMethod(
            context_.get(), [this] { close(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        context_.reset();
        thread_.reset();
    }

private:
    // On the sink's thread.
    bool open(const QAudioDevice& device, const QAudioFormat& format, AudioGraph& graph) {
        stream_ = makeGraphStream(graph, format);
        sink_ = std::make_unique<QAudioSink>(device, format);
        // 0.1 s at 44.1 kHz float stereo comes to 4410 frames, or 35280 bytes.
        sink_->setBufferSize(static_cast<qsizetype>(format.bytesForDuration(static_cast<qint64>(bufferSeconds * 1e6))));
        sink_->start(stream_.get());
        // An error, or a sink that stopped at once, counts as failure; close undoes both the sink
        // and the stream.
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            close();
            return false;
        }
        // Tells the sink at once that the stream can be read.
        emit stream_->readyRead();
        return true;
    }

    // On the sink's thread: once it returns the graph is not read again.
    void close() {
        // The sink is stopped and destroyed before the stream it reads.
        if (sink_) sink_->stop();
        sink_.reset();
        stream_.reset();
    }

    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QIODevice> stream_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSystemAudioOutput() { return std::make_unique<QtAudioOutput>(); }

std::unique_ptr<QIODevice> makeGraphStream(AudioGraph& graph, const QAudioFormat& format) {
    auto stream = std::make_unique<GraphDevice>(graph, format);
    // Opened read-only so the returned stream can be read straight away.
    stream->open(QIODevice::ReadOnly);
    return stream;
}

}  // namespace quelm
