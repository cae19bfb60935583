#include "haiku/LocalLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <optional>
#include <utility>

#include "haiku/HttpReply.h"
#include "haiku/ModelReply.h"

namespace quelm {

namespace {

using Reason = LanguageModelError::Reason;

[[noreturn]] void fail(Reason reason) { throw LanguageModelError(reason); }

std::string variable(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

// `{base}/{name}`; nothing when the base is not a plain http(s) address with a host.
std::optional<QUrl> endpoint(const std::string& base, const QString& name) {
    QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty()) return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QLatin1Char('/') + name);
    return url;
}

// The HTTP requests of one session, each on a connection of its own run to its end in an event loop
// on the calling thread. They share one deadline; a stop requested from any thread aborts the
// request under way. Each reply is read off the connection only as far as its bound: however the
// body comes (with a length, chunked, or up to the connection's end), a longer one is given up
// without reading on. A redirect could lead away from the address the user named: like every
// status other than success, it is a failure.
class Connection {
public:
    Connection(std::chrono::milliseconds patience, std::stop_token stop)
        : deadline_(patience.count()), stop_(std::move(stop)) {}

    QJsonObject get(const QUrl& url) { return exchange(url, "GET", {}); }

    QJsonObject post(const QUrl& url, const QJsonObject& body) {
        return exchange(url, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private:
    // What the socket holds unread at most: the reply takes it in pieces of this size.
    static constexpr qint64 kPiece = 4096;

    static QByteArray request(const QUrl& url, const QByteArray& method, const QByteArray& body) {
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        if (host.contains(':')) host = '[' + host + ']';
        if (url.port() != -1) host += ':' + QByteArray::number(url.port());
        QByteArray text = method + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
        if (url.hasQuery()) text += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        text += " HTTP/1.1\r\nHost: " + host + "\r\nAccept: application/json\r\nConnection: close\r\n";
        if (method == "POST") {
            text += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        return text + "\r\n" + body;
    }

    // The reply's JSON object, or a LanguageModelError for whatever kept it from coming whole.
    QJsonObject exchange(const QUrl& url, const QByteArray& method, const QByteArray& body) {
        const bool secure = url.scheme() == QLatin1String("https");
        const std::unique_ptr<QTcpSocket> socket =
            secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(kPiece);
        HttpReply reply(LocalLanguageModel::maximumReplyBytes);
        QEventLoop loop;
        const auto readOn = [&] {
            char piece[kPiece];
            while (socket->isOpen() && reply.state() == HttpReply::State::reading) {
                const qint64 n = socket->read(piece, sizeof piece);
                if (n <= 0) break;
                reply.take(std::string_view(piece, std::size_t(n)));
            }
            if (reply.state() != HttpReply::State::reading) loop.quit();
        };
        QObject::connect(socket.get(), &QTcpSocket::readyRead, &loop, readOn);
        // The runner has closed its side: what came before is all there is.
        const auto ended = [&] {
            readOn();
            reply.closed();
            loop.quit();
        };
        QObject::connect(socket.get(), &QTcpSocket::readChannelFinished, &loop, ended);
        QObject::connect(socket.get(), &QTcpSocket::disconnected, &loop, ended);
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) return;  // the end of a body that runs to it
            loop.quit();
        });
        const QByteArray text = request(url, method, body);
        const auto send = [&] { socket->write(text); };
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline_.remainingTimeAsDuration());
        QTimer::singleShot(remaining, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Runs on the thread that asks to stop; the loop ends here.
        const std::stop_callback onStop(
            stop_, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        if (secure) {
            auto& ssl = static_cast<QSslSocket&>(*socket);
            QObject::connect(&ssl, &QSslSocket::encrypted, &loop, send);
            ssl.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        } else {
            QObject::connect(socket.get(), &QTcpSocket::connected, &loop, send);
            socket->connectToHost(url.host(), quint16(url.port(80)));
        }
        if (!stop_.stop_requested()) loop.exec();
        socket->abort();

        if (stop_.stop_requested()) fail(Reason::cancelled);
        if (reply.state() != HttpReply::State::complete || reply.status() < 200 || reply.status() > 299)
            fail(Reason::failed);
        // A byte that is not UTF-8 shows as U+FFFD, as it would on the card, rather than losing the reply.
        const std::string json = withReplacementCharacters(reply.body());
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) fail(Reason::failed);
        return document.object();
    }

    QDeadlineTimer deadline_;
    std::stop_token stop_;
};

// The id of the first model of a `/models` reply.
QString firstListedModel(const QJsonObject& list) {
    const QJsonValue id = list.value(QLatin1String("data")).toArray().at(0).toObject().value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty()) fail(Reason::failed);
    return id.toString();
}

// One user message holding the prompt, and nothing else: no instructions, no tools, and the
// runner's own sampling defaults.
QJsonObject chatRequest(const QString& model, const std::string& prompt) {
    const QJsonObject message{{QLatin1String("role"), QLatin1String("user")},
                              {QLatin1String("content"), QString::fromStdString(prompt)}};
    return QJsonObject{{QLatin1String("model"), model}, {QLatin1String("messages"), QJsonArray{message}}};
}

// The text of a chat reply's first choice, readable. A missing or null content (a refusal, a tool
// call) is a failure, and so is a reply that is all reasoning; an empty one is the empty text.
std::string replyText(const QJsonObject& reply) {
    const QJsonValue content = reply.value(QLatin1String("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QLatin1String("message"))
                                   .toObject()
                                   .value(QLatin1String("content"));
    if (!content.isString()) fail(Reason::failed);
    const QString text = content.toString();
    std::optional<std::string> readable =
        readableReply(utf8FromUtf16({QStringView(text).utf16(), std::size_t(text.size())}));
    if (!readable) fail(Reason::failed);
    return std::move(*readable);
}

class LocalLanguageModelSession final : public LanguageModelSession {
public:
    explicit LocalLanguageModelSession(LocalLanguageModel runner) : runner_(std::move(runner)) {}

    // The generator gives no options; the runner's defaults apply whatever they say.
    std::string respond(const std::string& prompt, const GenerationOptions&, std::stop_token stop) override {
        if (!QCoreApplication::instance()) fail(Reason::unavailable);
        const auto models = endpoint(runner_.url, QStringLiteral("models"));
        const auto chat = endpoint(runner_.url, QStringLiteral("chat/completions"));
        if (!models || !chat) fail(Reason::unavailable);
        Connection connection(runner_.patience, std::move(stop));
        const QString model =
            runner_.model.empty() ? firstListedModel(connection.get(*models)) : QString::fromStdString(runner_.model);
        return replyText(connection.post(*chat, chatRequest(model, prompt)));
    }

private:
    LocalLanguageModel runner_;
};

}  // namespace

LocalLanguageModel LocalLanguageModel::fromEnvironment() {
    LocalLanguageModel runner;
    runner.url = variable(urlVariable, defaultUrl);
    runner.model = variable(modelVariable, "");
    return runner;
}

std::unique_ptr<LanguageModelSession> makeLocalLanguageModelSession(LocalLanguageModel runner) {
    return std::make_unique<LocalLanguageModelSession>(std::move(runner));
}

}  // namespace quelm
