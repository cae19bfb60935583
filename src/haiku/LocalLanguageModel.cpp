#include "haiku/LocalLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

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

// The HTTP requests of one session, each run to its end in an event loop on the calling thread.
// They share one deadline; a stop requested from any thread aborts the request under way.
class Connection {
public:
    Connection(std::chrono::milliseconds patience, std::stop_token stop)
        : deadline_(patience.count()), stop_(std::move(stop)) {
        // A redirect could lead away from the address the user named: it counts as a failure.
        network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    QJsonObject get(const QUrl& url) { return await(network_.get(QNetworkRequest(url))); }

    QJsonObject post(const QUrl& url, const QJsonObject& body) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return await(network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }

private:
    // The reply's JSON object, or a LanguageModelError for whatever kept it from coming whole.
    QJsonObject await(QNetworkReply* started) {
        const std::unique_ptr<QNetworkReply> reply(started);
        QEventLoop loop;
        bool overlong = false;
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&](qint64 received, qint64 total) {
                             if (std::max(received, total) <= qint64(LocalLanguageModel::maximumReplyBytes)) return;
                             overlong = true;
                             reply->abort();
                         });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline_.remainingTimeAsDuration());
        QTimer::singleShot(remaining, Qt::PreciseTimer, reply.get(), &QNetworkReply::abort);
        // Runs on the thread that asks to stop; the abort itself runs here, in the loop.
        const std::stop_callback onStop(
            stop_, [&reply] { QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection); });
        if (!reply->isFinished()) loop.exec();

        if (stop_.stop_requested()) fail(Reason::cancelled);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (overlong || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) fail(Reason::failed);
        const QByteArray body = reply->read(qint64(LocalLanguageModel::maximumReplyBytes) + 1);
        if (body.size() > qsizetype(LocalLanguageModel::maximumReplyBytes)) fail(Reason::failed);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) fail(Reason::failed);
        return document.object();
    }

    QNetworkAccessManager network_;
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
    std::optional<std::string> readable = readableReply(content.toString().toStdString());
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
