#include "sharing/PeerLink.h"

#include <QNetworkProxy>
#include <algorithm>

namespace quelm::sharing {
namespace {

// Enough for several frames at once while keeping a hostile peer's backlog in the kernel.
constexpr qint64 kReadChunk = 4096;

}  // namespace

std::string addressKey(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString().toStdString() : address.toString().toStdString();
}

PeerLink::PeerLink(QSslSocket* socket, Role role, const PeerID& self, const QSslConfiguration& tls,
                   const SessionConfig& config, Events events, QObject* parent)
    : QObject(parent),
      socket_(socket),
      role_(role),
      self_(self),
      config_(config),
      events_(std::move(events)),
      tokens_(config.frameBurst) {
    socket_->setParent(this);
    // Straight to the machine found nearby: a system proxy has no part in that, and asking the system
    // for one may start a thread, which aborts the process while no descriptor is free.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(kReadChunk);
    socket_->setSslConfiguration(tls);
    address_ = addressKey(socket_->peerAddress());
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &PeerLink::onDeadline);
    connect(&ping_, &QTimer::timeout, this, [this] { write(encodeFrame(FrameType::ping)); });
    connect(socket_, &QSslSocket::encrypted, this, &PeerLink::onEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &PeerLink::onReadyRead);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
        if (state_ != State::closed) finish(Ending::abort);
    });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        if (state_ != State::closed) finish(Ending::abort);
        deleteLater();
    });
    bucketClock_.start();
}

void PeerLink::invite(const std::string& instance, const QHostAddress& address, quint16 port) {
    instance_ = instance;
    address_ = addressKey(address);
    port_ = port;
    armDeadline(config_.inviteTimeoutMs);  // the whole invitation, connection included
    socket_->connectToHostEncrypted(address.toString(), port);
}

void PeerLink::acceptIncoming() {
    armDeadline(config_.handshakeTimeoutMs);
    // TLS starts once the peer has spoken, so a connection that never does costs no TLS context.
    if (socket_->bytesAvailable() > 0) startServerTls();
}

void PeerLink::startServerTls() {
    tlsStarted_ = true;
    socket_->startServerEncryption();
}

void PeerLink::answer(bool accept) {
    if (state_ != State::awaitingConsent) return;
    answered_ = true;
    if (accept) {
        write(encodeFrame(FrameType::accept));
        if (state_ == State::closed) return;
        setState(State::connected);
        events_.connected(*this);
    } else {
        write(encodeFrame(FrameType::decline));
        finish(Ending::quiet);
    }
}

bool PeerLink::send(std::string_view message) {
    if (state_ != State::connected || message.size() > kMaxDataBytes) return false;
    write(encodeFrame(FrameType::data, message));
    return state_ != State::closed;
}

void PeerLink::retire() {
    if (state_ != State::connected) return;
    write(encodeFrame(FrameType::goodbye));
    if (state_ == State::closed) return;
    setState(State::retiring);
    // Armed once and never renewed: a peer that ignores the goodbye cannot keep the link alive.
    armDeadline(config_.livenessTimeoutMs);
}

void PeerLink::close() { finish(Ending::goodbye); }

void PeerLink::drop() { finish(Ending::abort); }

void PeerLink::onEncrypted() {
    if (state_ == State::closed) return;
    encrypted_ = true;
    write(encodeHello({self_.id, self_.displayName}));
    if (role_ == Role::inviter) {
        write(encodeFrame(FrameType::invite));
        if (state_ != State::closed) setState(State::awaitingAnswer);
    }
}

void PeerLink::onReadyRead() {
    if (role_ == Role::invitee && !tlsStarted_) {
        startServerTls();  // what arrived is the start of its TLS handshake
        return;
    }
    std::vector<Frame> frames;
    while (state_ != State::closed && socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kReadChunk);
        frames.clear();
        if (!reader_.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())), frames)) {
            finish(Ending::abort);
            return;
        }
        for (const Frame& frame : frames) {
            if (state_ == State::closed) return;
            if (!takeToken() || !handleFrame(frame)) {
                finish(Ending::abort);
                return;
            }
        }
    }
}

bool PeerLink::handleFrame(const Frame& frame) {
    if (state_ == State::connected) armDeadline(config_.livenessTimeoutMs);
    if (frame.type == FrameType::hello) return handleHello(frame);
    if (!hasPeer_) return false;  // nothing counts before the peer has said who it is
    switch (frame.type) {
        case FrameType::hello:
        case FrameType::ping: return true;
        case FrameType::goodbye: finish(Ending::quiet); return true;
        case FrameType::invite:
            if (role_ != Role::invitee || state_ != State::handshaking) return false;
            setState(State::awaitingConsent);
            // The inviter withdraws at its own timeout; this bound only frees a link it left open.
            armDeadline(config_.inviteTimeoutMs + config_.handshakeTimeoutMs);
            events_.invited(*this);
            return true;
        case FrameType::accept:
            if (role_ != Role::inviter || state_ != State::awaitingAnswer) return false;
            setState(State::connected);
            events_.connected(*this);
            return true;
        case FrameType::decline:
            if (role_ != Role::inviter || state_ != State::awaitingAnswer) return false;
            answered_ = true;  // a decline is an answer: the machine is there and its user has seen us
            finish(Ending::quiet);
            return true;
        case FrameType::data:
            // What was in flight when we retired the link also went out on the surviving one.
            if (state_ == State::retiring) return true;
            // Data before the user's consent is a protocol breach, never a message.
            if (state_ != State::connected) return false;
            events_.data(*this, frame.payload);
            return true;
    }
    return false;
}

bool PeerLink::handleHello(const Frame& frame) {
    if (hasPeer_) return false;
    const auto hello = decodeHello(frame.payload);
    // The id must be the one the key behind this TLS session gives; TLS has already proved that
    // the peer holds that key.
    const std::string keyId = peerIdOf(socket_->peerCertificate());
    if (!hello || keyId.empty() || hello->peerId != keyId || hello->peerId == self_.id) return false;
    peer_ = {hello->displayName, hello->peerId};
    hasPeer_ = true;
    return true;
}

bool PeerLink::takeToken() {
    const double elapsed = static_cast<double>(bucketClock_.restart()) / 1000.0;
    tokens_ = std::min(config_.frameBurst, tokens_ + elapsed * config_.framesPerSecond);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

void PeerLink::write(const std::string& bytes) {
    if (state_ == State::closed) return;
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() > config_.maxPendingWriteBytes) {
        finish(Ending::abort);
    }
}

void PeerLink::setState(State state) {
    state_ = state;
    if (state == State::connected) {
        armDeadline(config_.livenessTimeoutMs);
        ping_.start(config_.pingIntervalMs);
    } else {
        ping_.stop();
    }
}

void PeerLink::armDeadline(int ms) { deadline_.start(ms); }

void PeerLink::onDeadline() {
    if (state_ == State::closed) return;
    finish(encrypted_ ? Ending::goodbye : Ending::abort);
}

void PeerLink::finish(Ending ending) {
    if (state_ == State::closed) return;
    if (ending == Ending::goodbye && encrypted_) write(encodeFrame(FrameType::goodbye));
    if (state_ == State::closed) return;  // the write itself failed and closed the link
    invitationWithdrawn_ = state_ == State::awaitingConsent && !answered_;
    invitationUnanswered_ =
        role_ == Role::inviter && !answered_ && (state_ == State::handshaking || state_ == State::awaitingAnswer);
    state_ = State::closed;
    deadline_.stop();
    ping_.stop();
    if (ending == Ending::abort) {
        socket_->abort();
        deleteLater();
    } else {
        // Let the last frames leave before the socket goes, even if the process is ending; the
        // guard covers a peer that never acknowledges them.
        socket_->flush();
        socket_->disconnectFromHost();
        QTimer::singleShot(config_.handshakeTimeoutMs, this, [this] { deleteLater(); });
    }
    events_.closed(*this);
}

}  // namespace quelm::sharing
