#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "FakeModelRunner.h"

namespace quelm::testing {

// A chat reply as the runners send it, with `content` as its first choice's text.
inline QByteArray chatReply(const QJsonValue& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
    const QJsonObject reply{{"id", "chatcmpl-1"},
                            {"object", "chat.completion"},
                            {"created", 1700000000},
                            {"model", "first"},
                            {"choices", QJsonArray{choice}},
                            {"usage", QJsonObject{{"prompt_tokens", 60}, {"completion_tokens", 20}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Tests of the local model's sessions against a runner on a loopback port. The sessions run their
// requests in an event loop, which needs the process's application.
class RunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { application = std::make_unique<QCoreApplication>(argc, argv); }
    static void TearDownTestSuite() { application.reset(); }

    FakeModelRunner server;

private:
    static inline int argc = 1;
    static inline char name[] = "test_haiku";
    static inline char* argv[] = {name, nullptr};
    static inline std::unique_ptr<QCoreApplication> application;
};

}  // namespace quelm::testing
