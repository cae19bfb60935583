#include "haiku/LocalLanguageModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "RunnerTest.h"
#include "canvas/GraphicsContext.h"
#include "haiku/HaikuCard.h"
#include "haiku/HaikuGenerator.h"
#include "haiku/ModelReply.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using testing::chatReply;
using testing::FakeModelRunner;
using Route = FakeModelRunner::Route;

const QByteArray kModels =
    R"({"object":"list","data":[{"id":"first","object":"model","created":1700000000,"owned_by":"library"},)"
    R"({"id":"second","object":"model","created":1700000000,"owned_by":"library"}]})";

template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class LocalLanguageModelTest : public testing::RunnerTest {
protected:
    LocalLanguageModel runner(std::string model = "", std::chrono::milliseconds patience = 10s) const {
        return {server.url(), std::move(model), patience};
    }

    static LanguageModel modelOf(LocalLanguageModel runner) {
        return [runner] { return makeLocalLanguageModelSession(runner); };
    }

    static std::optional<std::string> ask(LocalLanguageModel runner, SceneKind scene = SceneKind::deepOcean) {
        return HaikuGenerator(modelOf(std::move(runner))).generateNow(scene);
    }
};

TEST_F(LocalLanguageModelTest, AsksTheModelWithThePromptAsTheOnlyMessage) {
    server.route("/v1/models", {.body = kModels});
    server.route("/v1/chat/completions", {.body = chatReply(" \n Line one\nLine two\nLine three\n")});
    const auto expectedBody = [](const char* model, SceneKind scene) {
        const QJsonObject message{{"role", "user"}, {"content", QString::fromStdString(HaikuGenerator::prompt(scene))}};
        return QJsonObject{{"model", model}, {"messages", QJsonArray{message}}};
    };

    // No model named: the first the runner lists.
    EXPECT_EQ(ask(runner(), SceneKind::lushRuins), "Line one\nLine two\nLine three");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /v1/models");
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /v1/chat/completions");
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(), expectedBody("first", SceneKind::lushRuins));

    // A named model is asked straight away; a slash after the address changes nothing.
    LocalLanguageModel named = runner("second");
    named.url += "/";
    EXPECT_EQ(ask(named, SceneKind::saltLamp), "Line one\nLine two\nLine three");
    requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method + " " + requests[2].path, "POST /v1/chat/completions");
    EXPECT_EQ(QJsonDocument::fromJson(requests[2].body).object(), expectedBody("second", SceneKind::saltLamp));
}

TEST_F(LocalLanguageModelTest, TheReplyComesTrimmedWithoutReasoningEscapesOrControlCharacters) {
    struct Case {
        QString content;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  \n\tOne\nTwo\nThree \n\n", "One\nTwo\nThree"},
        {"", ""},  // an empty reply is empty text, not nothing
        {" \n\t\r\n", ""},
        {"On\u0007e\r\nT\two\u0085\nThr\u001b[0mee\u007f", "One\nT wo\nThree"},
        {"\u9759\u304b\n\u6c60\n\u2014 frog", "\u9759\u304b\n\u6c60\n\u2014 frog"},
        {QString(12000, 'a'), std::string(12000, 'a')},  // long, but within the bound
        // Reasoning ahead of the answer goes, also when the runner's template opened the block.
        {"<think>\nFive, seven, five.\n</think>\n\nOne\nTwo", "One\nTwo"},
        {"  <think></think>One", "One"},
        {"Count the syllables first.\n</think>\nOne\nTwo", "One\nTwo"},
        {"One <think>two</think> three", "One <think>two</think> three"},  // not ahead of the answer
        {"<think>\nStill counting", std::nullopt},                         // no answer at all
        // Escape sequences go whole: colours, cursor moves, titles and links, charsets, 8-bit forms.
        {"\u001b[31mRed\u001b[0m \u001b[1;38;5;208mlanterns\u001b[K\u001b[2J", "Red lanterns"},
        {"\u001b]0;title\u0007Soft \u001b]8;;http://x\u001b\\rain\u001b]8;;\u001b\\", "Soft rain"},
        {"\u001b(BStill\u001b7 \u001bcwater\u009b33mnow\u009d2;t\u009c!", "Still waternow!"},
        {"Open\u001b]0;no end\nNext line\u001b[", "Open\nNext line"},
        {"Tabs\tkeep\t\twords apart", "Tabs keep  words apart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.left(40).toStdString());
        server.route("/v1/chat/completions", {.body = chatReply(c.content)});
        EXPECT_EQ(ask(runner("first")), c.expected);
    }
}

// What a chat model wraps its text in comes off before the card lays it out: the card shows the
// haiku's own lines. Text that only looks like markup stays as written.
TEST_F(LocalLanguageModelTest, AChatModelsMarkupComesOffTheCard) {
    struct Case {
        QString content;
        std::vector<std::string> lines;  // on the card, in a 1024 x 768 window
    };
    const Case cases[] = {
        {"# Haiku for you\n\n```\nSoft rain on the glass\nGreen leaves lean toward the steam\nThe old pipes sing "
         "low\n```\n",
         {"Haiku for you", "Soft rain on the glass", "Green leaves lean toward the steam", "The old pipes sing low"}},
        {"```text\nOne\n\n\nTwo\n   \nThree\n```", {"One", "Two", "Three"}},
        {"## A *calm* night ##\n---\n**Moonlit** fields roll by\n_Warm windows_ hum through the __dark__\n***The train "
         "rocks us home***",
         {"A calm night", "Moonlit fields roll by", "Warm windows hum through the dark", "The train rocks us home"}},
        {"- One\n* Two\n  + Three\n\u2022 Four", {"One", "Two", "Three", "Four"}},
        {"~~~\nStill *water, still* sky\n~~~", {"Still water, still sky"}},
        // Not markup: a word joined by underscores, lone and unpaired marks, hyphens and hashes in prose.
        {"snake_case_name stays\n5 * 3 is 15, 2*3*4 too\nwell-known - not a bullet\n#1 and C# stay\n*open and_ "
         "shut_",
         {"snake_case_name stays", "5 * 3 is 15, 2*3*4 too", "well-known - not a bullet", "#1 and C# stay",
          "*open and_ shut_"}},
        {"\u9759\u304b\u306a **\u591c**\n\u53e4\u6c60_\u3084_", {"\u9759\u304b\u306a \u591c", "\u53e4\u6c60_\u3084_"}},
    };
    const GraphicsContext measurer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.left(40).toStdString());
        server.route("/v1/chat/completions", {.body = chatReply(c.content)});
        const std::optional<std::string> reply = ask(runner("first"));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(haikuCard::layOut(measurer, {1024, 768}, *reply).lines, c.lines);
    }
    // A haiku without markup, every stored one among them, is kept exactly.
    for (SceneKind scene : SceneKind::allCases()) {
        for (std::string_view haiku : fallbackHaiku(scene)) EXPECT_EQ(readableReply(haiku), haiku);
    }
}

// Bytes that are not UTF-8 in the reply's text show as U+FFFD, one for each ill-formed sequence (its
// maximal subpart), and the rest of the reply stays: the same text whether the runner sends it or
// the tool reads it from a file.
TEST_F(LocalLanguageModelTest, WhatCannotBeReadShowsAsAReplacementCharacterAndTheRestStays) {
    const QByteArray opening = R"({"choices":[{"message":{"role":"assistant","content":")";
    const QByteArray closing = R"("}}]})";
    const std::string r = "\uFFFD";
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"\xFF", r},
        {"\x80\xBF", r + r},                          // stray continuation bytes
        {"\xC3", r},                                  // cut short: two bytes, three, four
        {"\xE2\x82", r},                              //
        {"\xF0\x9F\x8C", r},                          //
        {"\xF0\x9F\x8C\xE2\x82\xAC", r + "\u20AC"},   // cut short by the next character, which stays
        {"\xC0\xAF", r + r},                          // overlong
        {"\xE0\x80\xAF", r + r + r},                  //
        {"\xED\xA0\x80", r + r + r},                  // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},          // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // a five-byte form
        {"\xE6\xB1\xA0\xE6\x20\xE6\xB1\xA0", "\u6c60" + r + " \u6c60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const std::string sent = "Soft " + c.bytes + " rain\nOld pond";
        const std::string shown = "Soft " + c.shown + " rain\nOld pond";
        EXPECT_EQ(readableReply(sent), shown);  // as the tool's --reply reads a file
        server.route("/v1/chat/completions", {.body = opening + QByteArray::fromStdString(sent) + closing});
        EXPECT_EQ(ask(runner("first")), shown);
    }

    // An escaped surrogate without its pair reads the same way; a pair is its character.
    const std::pair<const char*, std::string> escapes[] = {
        {R"(\ud800)", r},
        {R"(\udc00)", r},
        {R"(\ud800\u0041)", r + "A"},
        {R"(\udf19\ud83c)", r + r},
        {R"(\ud800\ud83c\udf19)", r + "\U0001F319"},
        {R"(\ud83c\udf19)", "\U0001F319"},
    };
    for (const auto& [escaped, shown] : escapes) {
        SCOPED_TRACE(escaped);
        server.route("/v1/chat/completions", {.body = opening + "Moon " + escaped + " rise" + closing});
        EXPECT_EQ(ask(runner("first")), "Moon " + shown + " rise");
    }
}

// What each reply reads as: the text the card is given, or nothing when it holds no answer.
using Reading = std::pair<std::string_view, std::optional<std::string_view>>;

void expectReadings(std::initializer_list<Reading> readings) {
    for (const auto& [reply, shown] : readings) EXPECT_EQ(readableReply(reply), shown) << reply;
}

// Emphasis marks pair as they would in a chat model's markup, next to any writing: what stands
// beside them is white space, punctuation (a symbol among it) or text by its Unicode category.
TEST(ModelReplyTest, EmphasisComesOffNextToAnyWriting) {
    expectReadings({
        {"\u8fd9\u662f**\u5b81\u9759**\u7684\u591c\u665a", "\u8fd9\u662f\u5b81\u9759\u7684\u591c\u665a"},
        {"**\u9759\u304b\u306a\u591c**\u3002", "\u9759\u304b\u306a\u591c\u3002"},
        {"The **moon**\u2019s glow", "The moon\u2019s glow"},
        {"\u201c**Moonlight**\u201d", "\u201cMoonlight\u201d"},
        {"rain\u2014**gentle**\u2014falls", "rain\u2014gentle\u2014falls"},
        {"*softly*\u2026", "softly\u2026"},
        {"\u00ab**Paix**\u00bb", "\u00abPaix\u00bb"},
        {"**\u05d9\u05e8\u05d7** \u05e9\u05e7\u05d8, *\u05dc\u05d9\u05dc\u05d4*.",
         "\u05d9\u05e8\u05d7 \u05e9\u05e7\u05d8, \u05dc\u05d9\u05dc\u05d4."},
        {"**\u0642\u0645\u0631**\u060c \u0644\u064a\u0644", "\u0642\u0645\u0631\u060c \u0644\u064a\u0644"},
        {"*\u091a\u093e\u0901\u0926*\u0964", "\u091a\u093e\u0901\u0926\u0964"},  // a mark ends the word
        {"\u0e1d\u0e19*\u0e15\u0e01*\u0e40\u0e1a\u0e32", "\u0e1d\u0e19\u0e15\u0e01\u0e40\u0e1a\u0e32"},
        {"**\U0001F319** tr\u0103ng _s\u00e1ng_\u3000(_\u9759_)", "\U0001F319 tr\u0103ng s\u00e1ng\u3000(\u9759)"},
        // Marks that open or close nothing stay.
        {"*", "*"},
        {"2 * 3 * 4, 2*3*4 and \u0662*\u0663*\u0664", "2 * 3 * 4, 2*3*4 and \u0662*\u0663*\u0664"},
        {"* Soft *rain* falls", "Soft rain falls"},  // a bullet, then emphasis
        {"snake_case_name, \u53e4\u6c60_\u3084_\u6c34", "snake_case_name, \u53e4\u6c60_\u3084_\u6c34"},
        {"**open ** shut", "**open ** shut"},
        {"\u201c* \u201d and \u00ab_ \u00bb", "\u201c* \u201d and \u00ab_ \u00bb"},
    });
}

// Numbered lines and quotation marks as chat models begin lines come off; text that only starts
// like them, a table, a link and inline code stay. The haiku keeps its line breaks.
TEST(ModelReplyTest, NumberedAndQuotedLinesLoseTheirMarks) {
    expectReadings({
        {"1. Soft rain\n2. Green leaves\n10) Old pipes", "Soft rain\nGreen leaves\nOld pipes"},
        {"> Quiet night\n> > Deeper still\n>> And still\n>\n  > 3. **The end**",
         "Quiet night\nDeeper still\nAnd still\nThe end"},
        {"1.5 litres of rain\n2024 was long\n1.\n>no space\na > b",
         "1.5 litres of rain\n2024 was long\n1.\n>no space\na > b"},
        {"| moon | sun |\n[moon](http://x)\n`code`", "| moon | sun |\n[moon](http://x)\n`code`"},
    });
}

// Reasoning blocks with no answer after them, closed or not, are no answer; what shows nothing ahead
// of or between the blocks, tags in capitals, a block nested in another or a closing tag too many do
// not hide it. Only the blocks at the start go. A reply empty of its own is the empty haiku.
TEST(ModelReplyTest, AReplyOfReasoningAloneIsNoAnswer) {
    expectReadings({
        {"<think>The user wants a haiku.</think>", std::nullopt},
        {"<think></think>\n \u00A0\n```\n```", std::nullopt},
        {"Count the syllables first.\n</think>\n", std::nullopt},  // opened by the runner's template
        {"\uFEFF<think>Five, seven, five.", std::nullopt},
        {"\u00A0<THINK>Five, seven, five.</THINK>", std::nullopt},
        {"\u200B\u2029<Think>Five</think>\u200B", std::nullopt},
        {"\u001b[0m\r<think>Five", std::nullopt},
        {"\uFEFF<think>Five</think>One\nTwo", "One\nTwo"},
        {"<THINK>Five</Think>\n**One**", "One"},
        {"<think>first pass</think>\n\uFEFF<THINK>second pass</THINK>\n", std::nullopt},
        {"<think>first pass</think> <think>second pass</think>\nOne\nTwo", "One\nTwo"},
        {"<think>outer <think>inner</think> still thinking</think>", std::nullopt},
        {"<think>outer <Think>inner</think> still thinking</THINK>\nOne\nTwo", "One\nTwo"},
        {"<think>outer <think>inner</think> still thinking", std::nullopt},  // the outer one never ends
        {"<think>Five</think>\n</think>", std::nullopt},                     // a closing tag too many
        {"<think>Five</think></think>\nOne", "One"},
        {"Count first.</think>\n<think>Again</think></think>One", "One"},  // after the template's block
        {"<think>a</think><think>b</think>One\n<think>c</think>Two", "One\n<think>c</think>Two"},
        {"", ""},
        {" \n\t\r\n\u00A0\u200B", ""},
    });
}

// Emphasis runs over the lines of a paragraph, up to a blank line or another block, and comes off
// there too; a mark comes off only with the one it pairs with, and an escaped one pairs with none.
TEST(ModelReplyTest, EmphasisComesOffAcrossTheLinesOfAParagraphAndOnlyInPairs) {
    expectReadings({
        {"*Soft rain on the roof\nA lantern hums in the dark\nThe kettle listens*",
         "Soft rain on the roof\nA lantern hums in the dark\nThe kettle listens"},
        {"_Soft rain on the roof\r\nA lantern hums_ in the dark\n__The kettle__ **listens**",
         "Soft rain on the roof\nA lantern hums in the dark\nThe kettle listens"},
        {"> *Soft rain\n> A lantern*\n- _One\n  two_", "Soft rain\nA lantern\nOne\n  two"},
        // A paragraph ends at a blank line, a paragraph separator, markup, a heading, a list item.
        {"*Soft rain\n\nA lantern*", "*Soft rain\nA lantern*"},
        {"*Soft rain\u2029A lantern*", "*Soft rain\nA lantern*"},
        {"*Soft rain\n---\nA lantern*", "*Soft rain\nA lantern*"},
        {"# *Soft rain\nA lantern*", "*Soft rain\nA lantern*"},
        {"- *Soft rain\n- A lantern*", "*Soft rain\nA lantern*"},
        {"\u00af\\_(\u30c4)_/\u00af says the comet", "\u00af\\_(\u30c4)_/\u00af says the comet"},
        {"\\*not\\* \\_this\\_ *but* \\\\*this*", "\\*not\\* \\_this\\_ but \\\\this"},
    });
}

// A carriage return alone, with a line feed after it, a next line, a vertical tab and a line
// separator end a line, a form feed and a paragraph separator a paragraph: each is one line break
// and the words on either side stay apart.
TEST(ModelReplyTest, EveryKindOfLineBreakBreaksTheLine) {
    expectReadings({
        {"roof\rA lantern hums in the dark\rThe kettle", "roof\nA lantern hums in the dark\nThe kettle"},
        {"One\r\nTwo\u0085Three\vFour\u2028Five", "One\nTwo\nThree\nFour\nFive"},
        {"One\u2029Two\fThree\r\r\nFour", "One\nTwo\nThree\nFour"},
        {"Open\u001b]0;no end\rNext line", "Open\nNext line"},  // an open title ends at the break
    });
}

// Every failure gives nothing; the account kept for a tool says what went wrong and where.
TEST_F(LocalLanguageModelTest, EveryFailureGivesNothingAndSaysWhy) {
    QTcpServer closed;  // a port nothing listens on once this is closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string refusing = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/v1";
    closed.close();

    using Kind = Route::Kind;
    const QByteArray good = chatReply("One\nTwo\nThree");
    const QByteArray huge = chatReply(QString(20000, 'a'));
    const std::string chat = server.url() + "/chat/completions", models = server.url() + "/models";
    const std::string overBound = "the reply from " + chat + " passed its 16 KB bound";
    struct Case {
        const char* what;
        Route models;
        Route chat;
        std::string says;
        std::string model = "first";  // "" asks for the list first
        std::string url;              // "" for the fake runner's
    };
    std::vector<Case> cases = {
        {"the model list fails", {.status = 500, .body = "{}"}, {.body = good}, "HTTP 500 from " + models, ""},
        {"the model list is empty",
         {.body = R"({"object":"list","data":[]})"},
         {.body = good},
         "the runner at " + models + " named no model",
         ""},
        {"the model list is broken",
         {.body = kModels.chopped(3)},
         {.body = good},
         "the reply from " + models + " is not a JSON object",
         ""},
        {"an error status",
         {},
         {.status = 404, .body = R"({"error":{"message":"model not found"}})"},
         "HTTP 404 from " + chat},
        {"a server error", {}, {.status = 500, .body = good}, "HTTP 500 from " + chat},
        {"too many requests", {}, {.status = 429, .body = good}, "HTTP 429 from " + chat},
        {"broken JSON", {}, {.body = good.chopped(5)}, "the reply from " + chat + " is not a JSON object"},
        {"JSON that is no object", {}, {.body = "[]"}, "is not a JSON object"},
        {"no choices", {}, {.body = R"({"choices":[]})"}, "the reply from " + chat + " holds no text"},
        {"no content (a refusal)", {}, {.body = chatReply(QJsonValue::Null)}, "holds no text"},
        {"content that is no text", {}, {.body = chatReply(42)}, "holds no text"},
        {"all reasoning", {}, {.body = chatReply("<think>Still counting")}, "is all reasoning, with no answer"},
        {"a closed block and nothing after",
         {},
         {.body = chatReply("<think>The user wants a haiku.</think>")},
         "is all reasoning, with no answer"},
        {"two closed blocks and nothing after",
         {},
         {.body = chatReply("<think>first pass</think>\n<think>second pass</think>")},
         "is all reasoning, with no answer"},
        {"a nested block and nothing after",
         {},
         {.body = chatReply("<think>outer <think>inner</think> still thinking</think>")},
         "is all reasoning, with no answer"},
        {"a closing tag too many and nothing after",
         {},
         {.body = chatReply("<think>Five</think></think>")},
         "is all reasoning, with no answer"},
        {"an empty body", {}, {.body = ""}, "is not a JSON object"},
        {"an oversized reply", {}, {.body = huge}, overBound},
        {"an oversized reply of unsaid length", {}, {.kind = Kind::unsized, .body = huge}, overBound},
        {"an oversized chunked reply", {}, {.kind = Kind::chunked, .body = huge}, overBound},
        {"an oversized chunk", {}, {.kind = Kind::chunked, .body = huge, .chunkBytes = huge.size()}, overBound},
        {"a redirect elsewhere",
         {},
         {.status = 307, .location = "/v1/moved"},
         "a redirect (HTTP 307) from " + chat + " is not followed"},
        {"a server that never answers", {}, {.kind = Kind::silent}, "no answer from " + chat + " within 0.3 s"},
        {"a server that stops halfway", {}, {.kind = Kind::stalling, .body = good}, "within 0.3 s"},
        {"a server that closes halfway",
         {},
         {.kind = Kind::cut, .body = good},
         "the connection to " + chat + " ended before the reply was whole"},
        {"a refused connection", {}, {}, "no runner answered at " + refusing + "/chat/completions", "first", refusing},
        {"an address that is no web address",
         {},
         {},
         "the runner's address has a scheme other than http or https",
         "first",
         "ftp://127.0.0.1:11434/v1"},
        {"an address without a host", {}, {}, "the runner's address has no host", "first", "http:///v1"},
        // A password in the address stays out of the account.
        {"a refused connection with a password",
         {},
         {},
         "no runner answered at " + refusing + "/chat/completions",
         "first",
         "http://user:secret@" + refusing.substr(7)},
    };
    server.route("/v1/moved", {.body = good});
    // A runner whose certificate nobody vouches for is not trusted.
    const testing::FakeModelRunner secure(true);
    const std::string untrusted = "the certificate of " + secure.url() + "/chat/completions is not trusted: ";
    cases.push_back({"an untrusted certificate", {}, {}, untrusted, "first", secure.url()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/v1/models", c.models);
        server.route("/v1/chat/completions", c.chat);
        // The bound is short here, so that the silent servers end the request soon.
        LocalLanguageModel r = runner(c.model, 300ms);
        if (!c.url.empty()) r.url = c.url;
        const HaikuGenerator::Attempt attempt = HaikuGenerator(modelOf(r)).attemptNow(SceneKind::deepOcean);
        EXPECT_EQ(attempt.haiku, std::nullopt);
        EXPECT_NE(attempt.failure.find(c.says), std::string::npos) << attempt.failure;
        EXPECT_EQ(attempt.failure.find("secret"), std::string::npos) << attempt.failure;
    }
}

// However a secret sits in the address the user named (its user information, query or fragment,
// percent-encoded or not, user information a / ? or # cut short, or any part of an address that
// does not parse), no message shows it: an address taken is shown without them, one refused is
// described by its fault.
TEST_F(LocalLanguageModelTest, NoMessageShowsASecretOfTheAddress) {
    const std::string hostPort = server.url().substr(7, server.url().size() - 10);  // 127.0.0.1:port
    const std::string taken = "the reply from http://" + hostPort + "/v1/chat/completions is not a JSON object";
    const auto refused = [](const std::string& fault) { return "the runner's address " + fault; };
    const std::string noScheme = refused("has no scheme: it must begin with http:// or https://");
    const std::string otherScheme = refused("has a scheme other than http or https");
    const std::string badPort = refused("has a bad port: it must be a number from 0 to 65535");
    const std::string badHost = refused("has a host that is not a valid host name or IP address");
    const std::string cutShort =
        refused("has an @ after its host: a / ? or # in a user name or password must be written %2F %3F or %23");
    const auto unencoded = [&](const std::string& part) {
        return refused("has a " + part + " with a character that must be percent-encoded");
    };
    const std::pair<std::string, std::string> cases[] = {
        // Taken: the runner is asked, with the query, and answers with nothing.
        {"http://user:secret@" + hostPort + "/v1?key=secret#secret", taken},
        {"HTTP://user%3Asecret%40x@" + hostPort + "/v1?api%5Fkey=secret", taken},
        {"http://" + hostPort + "/v1#secret", taken},
        // Refused.
        {"user:secret@127.0.0.1:8080/v1", noScheme},
        {"127.0.0.1:8080/v1?api_key=secret", noScheme},
        {"localhost:8080/v1#secret", noScheme},
        {"http:user:secret@127.0.0.1/v1", noScheme},
        {"http%3A%2F%2Fuser:secret@127.0.0.1/v1", noScheme},
        {" http://user:secret@127.0.0.1/v1", noScheme},
        {"ftp://user:secret@127.0.0.1/v1?key=secret", otherScheme},
        {"secret://127.0.0.1/v1", otherScheme},
        {"http://user:secret@127.0.0.1:99999/v1", badPort},
        {"http://user:secret/v1", badPort},
        {"http://user:secret@/v1?key=secret", refused("has no host")},
        {"http://user:12/secret@127.0.0.1/v1", cutShort},
        {"http://secret/key@127.0.0.1/v1", cutShort},
        {"http://user:12?secret@127.0.0.1/v1", cutShort},
        {"http://user#secret@127.0.0.1/v1", cutShort},
        {"http://user:se@cret@127.0.0.1/v1",
         refused("has more than one @: an @ in a user name or password must be written %40")},
        {"http://user:sec ret@127.0.0.1/v1", unencoded("user name or password")},
        {"http://user:secret@127.0.0.1 /v1", badHost},
        {"http://user:secret@[::1/v1", badHost},
        {"http://user:secret@127.0.0.1/v 1/secret", unencoded("path")},
        {"http://127.0.0.1/v1?key=sec ret", unencoded("query")},
        {"http://127.0.0.1/v1?key=secret%zz", unencoded("query")},
        {"http://127.0.0.1/v1#secret%zz", unencoded("fragment")},
    };
    for (const auto& [address, says] : cases) {
        SCOPED_TRACE(address);
        LocalLanguageModel r = runner("first");
        r.url = address;
        const HaikuGenerator::Attempt attempt = HaikuGenerator(modelOf(r)).attemptNow(SceneKind::deepOcean);
        EXPECT_EQ(attempt.failure, says);
        EXPECT_EQ(attempt.failure.find("secret"), std::string::npos);
    }
}

// A model list in the runners' own form: `count` models of about 120 bytes each.
QByteArray modelList(int count) {
    QByteArray list = R"({"object":"list","data":[)";
    for (int k = 0; k < count; ++k) {
        if (k > 0) list += ',';
        list += R"({"id":"library-model-)" + QByteArray::number(k) +
                R"(:latest","object":"model","created":1700000000,"owned_by":"library","size":4661224676})";
    }
    return list + "]}";
}

// With no model named, the list of a well-stocked runner is read whole, far past a reply's bound,
// however it comes; a list past a bound of its own is still given up.
TEST_F(LocalLanguageModelTest, ALongModelListIsReadWithinABoundOfItsOwn) {
    using Kind = Route::Kind;
    server.route("/v1/chat/completions", {.body = chatReply("One\nTwo\nThree")});
    for (const int count : {200, 2'000}) {
        const QByteArray list = modelList(count);
        ASSERT_GT(list.size(), qsizetype(LocalLanguageModel::maximumReplyBytes));
        for (const Kind kind : {Kind::answer, Kind::chunked, Kind::unsized}) {
            SCOPED_TRACE(::testing::Message() << count << " models, sent as " << int(kind));
            server.route("/v1/models", {.kind = kind, .body = list});
            EXPECT_EQ(ask(runner()), "One\nTwo\nThree");
            EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body)["model"], "library-model-0:latest");
        }
    }
    const QByteArray tooLong = modelList(10'000);
    ASSERT_GT(tooLong.size(), qsizetype(LocalLanguageModel::maximumModelListBytes));
    for (const Kind kind : {Kind::answer, Kind::chunked, Kind::unsized}) {
        SCOPED_TRACE(int(kind));
        server.route("/v1/models", {.kind = kind, .body = tooLong});
        const HaikuGenerator::Attempt attempt = HaikuGenerator(modelOf(runner())).attemptNow(SceneKind::deepOcean);
        EXPECT_EQ(attempt.haiku, std::nullopt);
        EXPECT_NE(attempt.failure.find("/v1/models passed its 1 MB bound"), std::string::npos) << attempt.failure;
    }
}

// A reply given up at a bound says which bound stopped it, and its size: the heads' (interim ones
// count), the chunk framing's, or the body's, which is larger for the model list than for the chat.
TEST_F(LocalLanguageModelTest, AReplyGivenUpAtABoundSaysWhichBoundItPassed) {
    using Kind = Route::Kind;
    const QByteArray good = chatReply("One\nTwo\nThree");
    QByteArray interim;  // 25 KB of interim heads before a good reply
    for (int k = 0; k < 1'000; ++k) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    interim += "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(good.size()) + "\r\n\r\n" + good;
    const Route heads{.kind = Kind::raw, .body = interim};
    // One chunk whose extension never ends.
    const Route framing{
        .kind = Kind::raw, .body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;", .filler = 16 << 20};
    const std::string models = server.url() + "/models", chat = server.url() + "/chat/completions";
    struct Case {
        const char* what;
        bool list;  // the model list passes the bound; else the chat reply
        Route route;
        std::string says;
    };
    const Case cases[] = {
        {"interim heads before the model list", true, heads, models + " passed its 16 KB bound on its heads"},
        {"interim heads before the reply", false, heads, chat + " passed its 16 KB bound on its heads"},
        {"a model list's endless chunk extension", true, framing,
         models + " passed its 8208 KB bound on chunk framing"},
        {"a reply's endless chunk extension", false, framing, chat + " passed its 144 KB bound on chunk framing"},
        {"a model list too long",
         true,
         {.kind = Kind::chunked, .body = modelList(10'000)},
         models + " passed its 1 MB bound on the body"},
        {"a reply too long",
         false,
         {.kind = Kind::chunked, .body = chatReply(QString(20000, 'a'))},
         chat + " passed its 16 KB bound on the body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/v1/models", c.list ? c.route : Route{.body = kModels});
        server.route("/v1/chat/completions", c.list ? Route{.body = good} : c.route);
        const HaikuGenerator::Attempt attempt =
            HaikuGenerator(modelOf(runner(c.list ? "" : "first", 600s))).attemptNow(SceneKind::deepOcean);
        EXPECT_EQ(attempt.failure, "the reply from " + c.says);
    }
}

// However the body comes, a reply within the bound is read whole.
TEST_F(LocalLanguageModelTest, AReplyIsReadWholeHoweverItsBodyComes) {
    using Kind = Route::Kind;
    const QByteArray good = chatReply("One\nTwo\nThree");
    const Route routes[] = {
        {.kind = Kind::answer, .body = good},
        {.kind = Kind::unsized, .body = good},
        {.kind = Kind::chunked, .body = good},
        {.kind = Kind::chunked, .body = good, .chunkBytes = 1},
        {.kind = Kind::chunked, .body = chatReply(QString(15000, 'a')), .chunkBytes = 7},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(::testing::Message() << int(route.kind) << " in chunks of " << route.chunkBytes);
        server.route("/v1/chat/completions", route);
        const std::optional<std::string> reply = ask(runner("first"));
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(*reply == "One\nTwo\nThree" || *reply == std::string(15000, 'a'));
    }
}

// What this process has read so far, from files and connections alike.
long long bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A runner that streams a body of 256 MB without saying its length, chunked or up to the
// connection's end, has no more of it read than the bound: the process (the runner's side reads
// only the request) reads little more than that however fast the runner sends.
TEST_F(LocalLanguageModelTest, AnEndlessReplyIsReadNoFurtherThanTheBound) {
    using Kind = Route::Kind;
    const QByteArray opening = R"({"choices":[{"message":{"role":"assistant","content":")";
    constexpr qint64 kHuge = qint64(256) << 20;
    constexpr long long kAllowance = 64 << 10;  // the head, the socket's own buffer, the request
    for (Kind kind : {Kind::chunked, Kind::unsized}) {
        SCOPED_TRACE(kind == Kind::chunked ? "chunked" : "up to the end");
        server.route("/v1/chat/completions", {.kind = kind, .body = opening, .filler = kHuge, .chunkBytes = 1024});
        const int answered = server.answered();
        const long long before = bytesReadSoFar();
        EXPECT_EQ(ask(runner("first", 600s)), std::nullopt);
        EXPECT_LT(bytesReadSoFar() - before, (long long)LocalLanguageModel::maximumReplyBytes + kAllowance);
        ASSERT_TRUE(eventually([&] { return server.answered() == answered + 1; }));
    }
}

// The card's task ends (scene change, haiku switched off) while the runner is still thinking: the
// request ends at once, its connection is closed and nothing comes of it.
TEST_F(LocalLanguageModelTest, CancellingAbandonsTheRequestAtOnce) {
    server.route("/v1/chat/completions", {.kind = Route::Kind::silent});
    std::promise<std::optional<std::string>> answer;
    HaikuGenerator generator(modelOf(runner("first", 600s)));
    generator.generate(SceneKind::mystify, [&](std::optional<std::string> haiku) { answer.set_value(haiku); });
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));

    generator.cancel();
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return server.abandoned() == 1; }));
}

TEST(LocalLanguageModelEnvironmentTest, TheRunnerComesFromTheEnvironment) {
    struct Case {
        const char* url;  // nullptr: unset
        const char* model;
        std::string expectedUrl;
        std::string expectedModel;
    };
    const Case cases[] = {
        {nullptr, nullptr, "http://127.0.0.1:11434/v1", ""},
        {"", "", "http://127.0.0.1:11434/v1", ""},
        {"http://192.168.1.20:1234/v1", "qwen3:4b", "http://192.168.1.20:1234/v1", "qwen3:4b"},
    };
    const auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        set("QUELM_LANGUAGE_MODEL_URL", c.url);
        set("QUELM_LANGUAGE_MODEL", c.model);
        const LocalLanguageModel runner = LocalLanguageModel::fromEnvironment();
        EXPECT_EQ(runner.url, c.expectedUrl);
        EXPECT_EQ(runner.model, c.expectedModel);
        EXPECT_EQ(runner.patience, 20s);
    }
    set("QUELM_LANGUAGE_MODEL_URL", nullptr);
    set("QUELM_LANGUAGE_MODEL", nullptr);
}

}  // namespace
}  // namespace quelm
