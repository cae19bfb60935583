#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QSslSocket>
#include <functional>
#include <memory>
#include <vector>

#include "sharing/Backoff.h"

namespace quelm::sharing {

// The port invitations arrive on. It makes its socket itself, so that one free descriptor is all it
// needs to open, and takes connections from it itself, so that a refusal it cannot get past (no
// descriptor or no memory free) pauses it instead of being met again on every pass of the event loop.
// Whatever it could not do, open the port or take a connection, it tries again after a while, less
// often while it keeps failing: a full descriptor table costs no busy loop, and it listens or
// accepts again soon after one frees.
//
// In one pass of the event loop it makes at most kCallsPerPass accept calls and hands the
// connections over in a later step; the rest wait in the kernel, so a storm of connections, or of
// calls that fail for their connection alone, cannot hold the thread.
class ConnectionListener : public QObject {
public:
    static constexpr std::size_t kCallsPerPass = 8;

    // `onIncoming` takes each connection; `onListening` is called when the port opens on a later try.
    ConnectionListener(QHostAddress address, std::function<void(QSslSocket*)> onIncoming,
                       std::function<void()> onListening);
    ~ConnectionListener() override;
    ConnectionListener(const ConnectionListener&) = delete;
    ConnectionListener& operator=(const ConnectionListener&) = delete;

    // Opens the port if it is not open yet; if it cannot now, keeps trying. Whether it listens now.
    bool start();
    bool isListening() const { return descriptor_ >= 0; }
    // Listening, and not waiting to try again after the system refused a connection its descriptor.
    bool isAccepting() const { return isListening() && !paused_; }
    quint16 port() const { return port_; }

private:
    bool open();
    void retry();
    void acceptSome();
    void take(int descriptor);
    void pause();
    void handOverSoon();
    void handOver();
    void watch();

    QHostAddress address_;
    std::function<void(QSslSocket*)> onIncoming_;
    std::function<void()> onListening_;
    int descriptor_ = -1;
    quint16 port_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    Backoff backoff_{[this] { retry(); }};
    std::vector<QSslSocket*> taken_;  // ours until handed over
    bool paused_ = false;
    bool handingOver_ = false;
};

}  // namespace quelm::sharing
