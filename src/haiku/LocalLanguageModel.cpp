#include "haiku/LocalLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "haiku/HttpReply.h"
#include "haiku/ModelReply.h"

namespace quelm {

namespace {

using Reason = LanguageModelError::Reason;

[[noreturn]] void fail(Reason reason, const std::string& account) { throw LanguageModelError(reason, account); }

std::string variable(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

// An address as a message shows it, the only way one reaches a message: without its user name and
// password, query and fragment (where keys go), anything but printable ASCII percent-encoded. Only
// an address that was taken is shown; one refused is described (see addressFault).
std::string shown(const QUrl& url) {
    constexpr auto kHidden = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;
    return url.toString(kHidden | QUrl::FullyEncoded).toStdString();
}

// "16 KB", "1 MB".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMegabyte = 1024 * 1024;
    if (bytes % kMegabyte == 0) return std::to_string(bytes / kMegabyte) + " MB";
    return std::to_string(bytes / 1024) + " KB";
}

// Which bound a reply passed, with its size: "its 16 KB bound on its heads".
std::string boundText(const HttpReply& reply) {
    const HttpReply::Bound bound = reply.passedBound();
    const std::string size = "its " + sizeText(reply.bytesOf(bound)) + " bound";
    switch (bound) {
        case HttpReply::Bound::head: return size + " on its heads";
        case HttpReply::Bound::framing: return size + " on chunk framing";
        case HttpReply::Bound::body: return size + " on the body";
        case HttpReply::Bound::none: break;
    }
    return size;
}

// "20 s", "0.3 s".
std::string secondsText(std::chrono::milliseconds time) {
    return QString::number(double(time.count()) / 1000.0, 'g', 6).toStdString() + " s";
}

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme an address begins with when "//" follows it; nothing otherwise: `user:pass@host` and
// `host:port/path` begin with what only looks like a scheme.
std::optional<std::string_view> schemeOf(std::string_view typed) {
    const std::size_t end = typed.find("://");
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = typed.substr(0, end);
    if (!isAsciiLetter(scheme.front()) || !std::ranges::all_of(scheme, isSchemeCharacter)) return std::nullopt;
    return scheme;
}

// Empty, or a number from 0 to 65535.
bool isPort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return text.empty() || (error == std::errc() && end == text.data() + text.size() && value <= 65535);
}

// The host and the port of an authority's `host[:port]`, an IPv6 host in brackets.
std::pair<std::string_view, std::string_view> hostAndPort(std::string_view hostPort) {
    const std::size_t hostEnd = hostPort.starts_with('[') ? hostPort.find(']') : 0;
    const std::size_t colon = hostEnd == std::string_view::npos ? hostEnd : hostPort.find(':', hostEnd);
    if (colon == std::string_view::npos) return {hostPort, {}};
    return {hostPort.substr(0, colon), hostPort.substr(colon + 1)};
}

// Which part after the host, if any, holds what a strict address may not: a blank, a stray %, ...
std::optional<std::string> unencodedPart(std::string_view rest) {
    const std::size_t fragmentAt = rest.find('#');
    const std::size_t queryAt = rest.substr(0, fragmentAt).find('?');
    const std::string_view path = rest.substr(0, std::min(queryAt, fragmentAt));
    QUrl probe(QStringLiteral("http://host"));
    probe.setPath(qText(path), QUrl::StrictMode);
    if (!probe.isValid()) return "path";
    if (queryAt != std::string_view::npos) {
        const std::size_t end = fragmentAt == std::string_view::npos ? rest.size() : fragmentAt;
        probe.setQuery(qText(rest.substr(queryAt + 1, end - queryAt - 1)), QUrl::StrictMode);
        if (!probe.isValid()) return "query";
    }
    if (fragmentAt != std::string_view::npos) {
        probe.setFragment(qText(rest.substr(fragmentAt + 1)), QUrl::StrictMode);
        if (!probe.isValid()) return "fragment";
    }
    return std::nullopt;
}

constexpr std::string_view kUnencoded = " with a character that must be percent-encoded";

// What is wrong with the `userinfo@host:port` of an address, if anything.
std::optional<std::string> authorityFault(std::string_view authority) {
    const std::size_t at = authority.find('@');
    QUrl probe(QStringLiteral("http://host"));
    if (at != std::string_view::npos) {
        if (authority.find('@', at + 1) != std::string_view::npos)
            return "has more than one @: an @ in a user name or password must be written %40";
        probe.setUserInfo(qText(authority.substr(0, at)), QUrl::StrictMode);
        if (!probe.isValid()) return "has a user name or password" + std::string(kUnencoded);
    }
    const auto [host, port] = hostAndPort(authority.substr(at == std::string_view::npos ? 0 : at + 1));
    if (!isPort(port)) return "has a bad port: it must be a number from 0 to 65535";
    if (host.empty()) return "has no host";
    probe.setHost(qText(host), QUrl::StrictMode);
    if (!probe.isValid()) return "has a host that is not a valid host name or IP address";
    return std::nullopt;
}

// What keeps `typed` from being the runner's address, in words that show nothing of it: its user
// information, query and fragment may hold a secret, and what does not parse may hold one anywhere.
// Nothing when it is an http(s) address with a host, whole in strict mode. A /, ? or # in user
// information ends it early and leaves the rest of it to the host, port and path, which are shown:
// an @ after the host is refused for that.
std::optional<std::string> addressFault(std::string_view typed) {
    const std::optional<std::string_view> scheme = schemeOf(typed);
    if (!scheme) return "has no scheme: it must begin with http:// or https://";
    const QString lowerScheme = qText(*scheme).toLower();
    if (lowerScheme != QLatin1String("http") && lowerScheme != QLatin1String("https"))
        return "has a scheme other than http or https";
    const std::string_view afterScheme = typed.substr(scheme->size() + 3);
    const std::size_t authorityEnd = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
    const std::string_view rest = afterScheme.substr(authorityEnd);
    if (rest.find('@') != std::string_view::npos)
        return "has an @ after its host: a / ? or # in a user name or password must be written %2F %3F or %23";
    if (auto fault = authorityFault(afterScheme.substr(0, authorityEnd))) return fault;
    if (const std::optional<std::string> part = unencodedPart(rest)) return "has a " + *part + std::string(kUnencoded);
    const QUrl url(qText(typed), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return "is not a valid address";
    return std::nullopt;
}

// `{base}/{name}`, `base` an address addressFault takes.
QUrl endpoint(const std::string& base, const QString& name) {
    QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QLatin1Char('/') + name);
    return url;
}

// What the socket told of a request that ended without a response.
struct SocketTrouble {
    std::optional<QAbstractSocket::SocketError> error;
    QString account;                // the socket's own words for `error`
    QStringList certificateFaults;  // why the runner's certificate was not trusted
};

// Why no response came from `url`, in the words a tool prints.
std::string unreachable(const QUrl& url, const SocketTrouble& trouble) {
    switch (*trouble.error) {
        case QAbstractSocket::ConnectionRefusedError: return "no runner answered at " + shown(url);
        case QAbstractSocket::HostNotFoundError: return "the host of " + shown(url) + " was not found";
        case QAbstractSocket::SslHandshakeFailedError:
            if (!trouble.certificateFaults.isEmpty())
                return "the certificate of " + shown(url) +
                       " is not trusted: " + trouble.certificateFaults.join(QLatin1String("; ")).toStdString();
            break;
        default: break;
    }
    return "the connection to " + shown(url) + " failed: " + trouble.account.toStdString();
}

// The HTTP requests of one session, each on a connection of its own run to its end in an event loop
// on the calling thread. They share one deadline; a stop requested from any thread aborts the
// request under way. Each reply is read off the connection only as far as its bound: however the
// body comes (with a length, chunked, or up to the connection's end), a longer one is given up
// without reading on. A redirect could lead away from the address the user named: like every
// status other than success, it is a failure. Each failure says what went wrong and where.
class Connection {
public:
    Connection(std::chrono::milliseconds patience, std::stop_token stop)
        : patience_(patience), deadline_(patience.count()), stop_(std::move(stop)) {}

    QJsonObject get(const QUrl& url, std::size_t bound) { return exchange(url, "GET", {}, bound); }

    QJsonObject post(const QUrl& url, const QJsonObject& body, std::size_t bound) {
        return exchange(url, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), bound);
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
    QJsonObject exchange(const QUrl& url, const QByteArray& method, const QByteArray& body, std::size_t bound) {
        const bool secure = url.scheme() == QLatin1String("https");
        const std::unique_ptr<QTcpSocket> socket =
            secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(kPiece);
        HttpReply reply(bound);
        SocketTrouble trouble;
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
            trouble.error = error;
            trouble.account = socket->errorString();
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
            QObject::connect(&ssl, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
                for (const QSslError& error : errors) trouble.certificateFaults << error.errorString();
            });
            ssl.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        } else {
            QObject::connect(socket.get(), &QTcpSocket::connected, &loop, send);
            socket->connectToHost(url.host(), quint16(url.port(80)));
        }
        if (!stop_.stop_requested()) loop.exec();
        // Nothing the abort sets off counts: what the request came to is settled.
        QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
        socket->abort();

        if (stop_.stop_requested()) fail(Reason::cancelled, "the request to " + shown(url) + " was cancelled");
        return replyObject(url, reply, trouble);
    }

    // The JSON object of a response that came whole with success; otherwise, why not.
    QJsonObject replyObject(const QUrl& url, const HttpReply& reply, const SocketTrouble& trouble) const {
        // The socket's trouble comes first: the connection ending with it is its outcome, not its cause.
        if (trouble.error && reply.state() != HttpReply::State::complete)
            fail(Reason::failed, unreachable(url, trouble));
        if (reply.state() == HttpReply::State::reading)
            fail(Reason::failed, "no answer from " + shown(url) + " within " + secondsText(patience_));
        if (reply.failure() == HttpReply::Failure::overBound)
            fail(Reason::failed, "the reply from " + shown(url) + " passed " + boundText(reply));
        if (reply.failure() == HttpReply::Failure::cutShort)
            fail(Reason::failed, "the connection to " + shown(url) + " ended before the reply was whole");
        if (reply.state() == HttpReply::State::failed)
            fail(Reason::failed, "the reply from " + shown(url) + " is not well-formed HTTP");
        const std::string status = std::to_string(reply.status());
        if (reply.status() >= 300 && reply.status() <= 399)
            fail(Reason::failed, "a redirect (HTTP " + status + ") from " + shown(url) + " is not followed");
        if (reply.status() < 200 || reply.status() > 299)
            fail(Reason::failed, "HTTP " + status + " from " + shown(url));
        // A byte that is not UTF-8 shows as U+FFFD, as it would on the card, rather than losing the reply.
        const std::string json = withReplacementCharacters(reply.body());
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            fail(Reason::failed, "the reply from " + shown(url) + " is not a JSON object");
        return document.object();
    }

    std::chrono::milliseconds patience_;
    QDeadlineTimer deadline_;
    std::stop_token stop_;
};

// The id of the first model of the `/models` reply from `url`.
QString firstListedModel(const QJsonObject& list, const QUrl& url) {
    const QJsonValue id = list.value(QLatin1String("data")).toArray().at(0).toObject().value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        fail(Reason::failed, "the runner at " + shown(url) + " named no model");
    return id.toString();
}

// One user message holding the prompt, and nothing else: no instructions, no tools, and the
// runner's own sampling defaults.
QJsonObject chatRequest(const QString& model, const std::string& prompt) {
    const QJsonObject message{{QLatin1String("role"), QLatin1String("user")},
                              {QLatin1String("content"), QString::fromStdString(prompt)}};
    return QJsonObject{{QLatin1String("model"), model}, {QLatin1String("messages"), QJsonArray{message}}};
}

// The text of the first choice of the chat reply from `url`, readable. A missing or null content (a
// refusal, a tool call) is a failure, and so is a reply that is all reasoning; an empty one is the
// empty text.
std::string replyText(const QJsonObject& reply, const QUrl& url) {
    const QJsonValue content = reply.value(QLatin1String("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QLatin1String("message"))
                                   .toObject()
                                   .value(QLatin1String("content"));
    if (!content.isString()) fail(Reason::failed, "the reply from " + shown(url) + " holds no text");
    const QString text = content.toString();
    std::optional<std::string> readable =
        readableReply(utf8FromUtf16({QStringView(text).utf16(), std::size_t(text.size())}));
    if (!readable) fail(Reason::failed, "the reply from " + shown(url) + " is all reasoning, with no answer");
    return std::move(*readable);
}

class LocalLanguageModelSession final : public LanguageModelSession {
public:
    explicit LocalLanguageModelSession(LocalLanguageModel runner) : runner_(std::move(runner)) {}

    // The generator gives no options; the runner's defaults apply whatever they say.
    std::string respond(const std::string& prompt, const GenerationOptions&, std::stop_token stop) override {
        if (!QCoreApplication::instance())
            fail(Reason::unavailable, "the runner's requests need the application's event loop, and there is none");
        if (const std::optional<std::string> fault = addressFault(runner_.url))
            fail(Reason::unavailable, "the runner's address " + *fault);
        const QUrl models = endpoint(runner_.url, QStringLiteral("models"));
        const QUrl chat = endpoint(runner_.url, QStringLiteral("chat/completions"));
        Connection connection(runner_.patience, std::move(stop));
        const QString model =
            runner_.model.empty()
                ? firstListedModel(connection.get(models, LocalLanguageModel::maximumModelListBytes), models)
                : QString::fromStdString(runner_.model);
        return replyText(connection.post(chat, chatRequest(model, prompt), LocalLanguageModel::maximumReplyBytes),
                         chat);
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
