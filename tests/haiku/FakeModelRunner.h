#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sharing/TlsIdentity.h"

namespace quelm::testing {

// A model runner on a loopback port, for the session's requests: each path answers as its route
// says. The server works on its own thread with blocking sockets, so the session under test can run
// its event loop on the test's thread.
class FakeModelRunner {
public:
    struct Route {
        enum class Kind {
            answer,    // the status and body, whole, with their length
            unsized,   // the status and body, the end of the body marked only by closing the connection
            chunked,   // the status and body in chunks of `chunkBytes`, with no length
            silent,    // reads the request and never answers
            stalling,  // sends the head and half the body, then nothing more
            cut,       // sends the head and half the body, then closes the connection
            raw,       // sends the body as it stands, with no head of its own: a response of any form
        };
        Kind kind = Kind::answer;
        int status = 200;
        QByteArray body;
        QByteArray location;  // sent as the Location header when not empty
        // Bytes of "a" sent after the body, as the client takes them: a body longer than memory
        // would hold, made as it goes.
        qint64 filler = 0;
        qsizetype chunkBytes = 1024;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    // `secure`: over TLS, with a certificate of its own that nobody vouches for.
    explicit FakeModelRunner(bool secure = false) : secure_(secure) {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread_ = std::jthread(
            [this, listening = std::move(listening)](std::stop_token stop) mutable { serve(stop, listening); });
        port_ = port.get();
    }

    void route(const QByteArray& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }

    // The runner's base address, as the user would name it.
    std::string url() const {
        return (secure_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + "/v1";
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Connections the server held open that the client has since closed.
    int abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }
    // Requests answered to their end, or to the client's closing the connection.
    int answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    // Hands out its connections encrypted with a fresh self-signed certificate; each handshake runs
    // as the blocking reads of the request drive it.
    class TlsServer final : public QTcpServer {
    public:
        TlsServer() {
            const sharing::TlsIdentity identity = sharing::TlsIdentity::generate();
            configuration_.setLocalCertificate(identity.certificate);
            configuration_.setPrivateKey(identity.key);
            configuration_.setPeerVerifyMode(QSslSocket::VerifyNone);
        }

    private:
        void incomingConnection(qintptr descriptor) override {
            auto* socket = new QSslSocket(this);
            socket->setSslConfiguration(configuration_);
            socket->setSocketDescriptor(descriptor);
            socket->startServerEncryption();
            addPendingConnection(socket);
        }

        QSslConfiguration configuration_ = QSslConfiguration::defaultConfiguration();
    };

    void serve(std::stop_token stop, std::promise<quint16>& listening) {
        const std::unique_ptr<QTcpServer> plain =
            secure_ ? std::make_unique<TlsServer>() : std::make_unique<QTcpServer>();
        QTcpServer& server = *plain;
        server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(server.serverPort());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        while (!stop.stop_requested()) {
            noticeClosed(held);
            if (!server.waitForNewConnection(10)) continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            const Request request = read(*socket, stop);
            Route route;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                route = routes_[request.path];  // an unknown path: 200 with no body
            }
            const bool hold = answer(*socket, route, stop);
            {
                std::lock_guard lock(mutex_);
                ++answered_;
            }
            if (hold) held.push_back(std::move(socket));
        }
    }

    static Request read(QTcpSocket& socket, const std::stop_token& stop) {
        QByteArray data;
        qsizetype headEnd = -1;
        qsizetype length = 0;
        while (!stop.stop_requested() && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.waitForReadyRead(10)) data += socket.readAll();
            if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
                const qsizetype at = data.toLower().indexOf("content-length:");
                if (at >= 0 && at < headEnd)
                    length = data.mid(at + 15, data.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
            if (headEnd >= 0 && data.size() >= headEnd + 4 + length) break;
        }
        const QList<QByteArray> requestLine = data.left(data.indexOf("\r\n")).split(' ');
        return {requestLine.value(0), requestLine.value(1), data.mid(headEnd + 4, length)};
    }

    // Writes what the route says; true when the connection is to be held open.
    static bool answer(QTcpSocket& socket, const Route& route, const std::stop_token& stop) {
        using Kind = Route::Kind;
        if (route.kind == Kind::silent) return true;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
        head += "Content-Type: application/json\r\nConnection: close\r\n";
        if (route.kind == Kind::chunked) head += "Transfer-Encoding: chunked\r\n";
        if (route.kind == Kind::answer || route.kind == Kind::stalling || route.kind == Kind::cut)
            head += "Content-Length: " + QByteArray::number(route.body.size() + route.filler) + "\r\n";
        if (!route.location.isEmpty()) head += "Location: " + route.location + "\r\n";
        if (route.kind == Kind::raw) {
            sendBody(socket, route, stop);
        } else if (push(socket, head + "\r\n", stop)) {
            if (route.kind == Kind::stalling || route.kind == Kind::cut) {
                push(socket, route.body.left(route.body.size() / 2), stop);
                if (route.kind == Kind::stalling) return true;
            } else {
                sendBody(socket, route, stop);
            }
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
        return false;
    }

    // The body and its filler, in pieces (chunks when chunked) while the client takes them.
    static void sendBody(QTcpSocket& socket, const Route& route, const std::stop_token& stop) {
        const bool chunked = route.kind == Route::Kind::chunked;
        const qsizetype pieceBytes = chunked ? route.chunkBytes : 64 * 1024;
        const qint64 total = route.body.size() + route.filler;
        for (qint64 at = 0; at < total;) {
            const qsizetype n = qsizetype(std::min<qint64>(pieceBytes, total - at));
            QByteArray piece = route.body.mid(at, n);
            piece += QByteArray(n - piece.size(), 'a');
            if (!push(socket, chunked ? QByteArray::number(n, 16) + "\r\n" + piece + "\r\n" : piece, stop)) return;
            at += n;
        }
        if (chunked) push(socket, "0\r\n\r\n", stop);
    }

    // Writes `data` whole; false when the client closed the connection (or the server stops) first.
    static bool push(QTcpSocket& socket, const QByteArray& data, const std::stop_token& stop) {
        socket.write(data);
        while (socket.bytesToWrite() > 0) {
            if (stop.stop_requested() || socket.state() != QAbstractSocket::ConnectedState) return false;
            socket.waitForBytesWritten(10);
        }
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    void noticeClosed(std::vector<std::unique_ptr<QTcpSocket>>& held) {
        for (auto& socket : held) {
            socket->waitForReadyRead(0);
            if (socket->state() != QAbstractSocket::UnconnectedState) continue;
            socket.reset();
            std::lock_guard lock(mutex_);
            ++abandoned_;
        }
        std::erase(held, nullptr);
    }

    mutable std::mutex mutex_;
    std::map<QByteArray, Route> routes_;
    std::vector<Request> requests_;
    int abandoned_ = 0;
    int answered_ = 0;
    bool secure_ = false;
    quint16 port_ = 0;
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace quelm::testing
