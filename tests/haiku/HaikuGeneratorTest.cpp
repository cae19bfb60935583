/*
 * Tests HaikuGenerator against a ScriptedLanguageModel, which plays back scripted replies and
 * records each prompt, its options, its thread, the sessions made and the cancellations. A prompt
 * is the fixed opening, then the scene's own subject, then the fixed closing. A reply is trimmed
 * only at its ends. Any failure gives nullopt after a single request. generate answers through its
 * callback from another thread, and both cancel() and destroying the generator stop a request that
 * is still under way.
 */
#include "haiku/HaikuGenerator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "ScriptedLanguageModel.h"

namespace quelm {
namespace {

using testing::ScriptedLanguageModel;

TEST(HaikuGeneratorTest, EveryScenePromptsWithItsOwnSubjectBetweenTheFixedPieces) {
    std::set<std::string_view> subjects;
    for (SceneKind scene : SceneKind::allCases()) {
        const std::string prompt = HaikuGenerator::prompt(scene);
        const std::string_view subject = HaikuGenerator::subject(scene);
        // No scene may fall through to the default subject.
        EXPECT_NE(subject, HaikuGenerator::defaultSubject) << scene.rawValue();
        EXPECT_EQ(prompt, std::string(HaikuGenerator::promptOpening) + std::string(subject) +
                              std::string(HaikuGenerator::promptClosing));
        subjects.insert(subject);
    }
    // A subject shared by two scenes would leave the set smaller than the number of scenes.
    EXPECT_EQ(subjects.size(), SceneKind::count);

    // Pins one whole prompt so that any change to the opening or closing text shows up here.
    EXPECT_EQ(HaikuGenerator::prompt(SceneKind::cosmicDrift),
              "Write a single short calming haiku (3 lines, 5-7-5 syllables) about: gently drifting through "
              "warm nebulae and twinkling stars. It must be innocent, kind, gentle, and comforting. Nothing "
              "dark or sad. Only output the haiku, nothing else. No title, no quotes.");
    EXPECT_EQ(HaikuGenerator::subject(SceneKind::jeonjuNight3D),
              "a three-dimensional quiet Korean neighbourhood at night, hanok houses with warm lit windows, a "
              "sodium vapour street lamp casting warm orange light onto the road, moths orbiting the lamp, a cat "
              "sitting on a wall with green eyes, telephone wires against the deep blue sky, the crescent moon");
}

TEST(HaikuGeneratorTest, RepliesAreTrimmedAtBothEndsOnly) {
    struct Case {
        std::string reply;
        std::string expected;
    };
    // The trimmed whitespace includes Unicode kinds (no-break space, ideographic space, line
    // separator), while inner blank lines and an inner \r survive; a reply of only whitespace
    // becomes empty text.
    const Case cases[] = {
        {"Line one\nLine two\nLine three", "Line one\nLine two\nLine three"},
        {"  \n\tLine one\nLine two\r\nLine three \n\n", "Line one\nLine two\r\nLine three"},
        {"\u00A0\u3000Line one\n\nLine three\u2028", "Line one\n\nLine three"},
        {"   \n\t \r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so the reply under test is always the first one scripted.
        ScriptedLanguageModel model;
        model.script(ScriptedLanguageModel::text(c.reply));
        HaikuGenerator generator(model.model());
        const auto haiku = generator.generateNow(SceneKind::deepOcean);
        ASSERT_TRUE(haiku.has_value()) << c.reply;  // an empty reply is empty text, not nothing
        EXPECT_EQ(*haiku, c.expected);
    }
}

TEST(HaikuGeneratorTest, AnyFailureGivesNothingWithoutASecondAttempt) {
    ScriptedLanguageModel model;
    model.script(ScriptedLanguageModel::error());
    // This reply must stay unused: the first failure ends the attempt, so only one session is
    // made.
    model.script(ScriptedLanguageModel::text("never asked"));
    HaikuGenerator generator(model.model());
    EXPECT_EQ(generator.generateNow(SceneKind::saltLamp), std::nullopt);
    EXPECT_EQ(model.sessionsMade(), 1);
    ASSERT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(model.prompts()[0], HaikuGenerator::prompt(SceneKind::saltLamp));
    // The platform's defaults: nothing set.
    const GenerationOptions options = model.options()[0];
    EXPECT_FALSE(options.sampling || options.temperature || options.maximumResponseTokens);

    // A model that cannot even make a session, or throws something else, fails the same way.
    HaikuGenerator noSession([] { return std::unique_ptr<LanguageModelSession>(); });
    EXPECT_EQ(noSession.generateNow(SceneKind::saltLamp), std::nullopt);
    HaikuGenerator throwing([]() -> std::unique_ptr<LanguageModelSession> { throw std::bad_alloc(); });
    EXPECT_EQ(throwing.generateNow(SceneKind::saltLamp), std::nullopt);
}

// The system model runs its requests in the application's event loop; with no application (as in
// this test's process) it answers nothing, and never reaches for the network.
TEST(HaikuGeneratorTest, TheSystemModelIsUnavailableWithoutAnApplication) {
    HaikuGenerator generator;
    EXPECT_EQ(generator.generateNow(SceneKind::artDecoLA), std::nullopt);
    try {
        // Asked directly, the system session must throw LanguageModelError with reason
        // unavailable; any reply reaches FAIL.
        makeSystemLanguageModelSession()->respond("prompt", {}, {});
        FAIL() << "the system model answered";
    } catch (const LanguageModelError& error) {
        EXPECT_EQ(error.reason(), LanguageModelError::Reason::unavailable);
    }
}

TEST(HaikuGeneratorTest, GenerateRunsOffTheCallingThreadAndAnswersOnce) {
    ScriptedLanguageModel model;
    model.script(ScriptedLanguageModel::text(" A\nB\nC \n"));
    std::promise<std::optional<std::string>> answer;
    {
        HaikuGenerator generator(model.model());
        // The generator is destroyed when this block ends, before the future is read; the callback
        // must still deliver the trimmed reply exactly once, since a second set_value on the
        // promise would throw.
        generator.generate(SceneKind::nightTrain, [&](std::optional<std::string> haiku) { answer.set_value(haiku); });
    }
    EXPECT_EQ(answer.get_future().get(), std::optional<std::string>("A\nB\nC"));
    // The one request was made on a thread other than the test's own.
    ASSERT_EQ(model.threads().size(), 1u);
    EXPECT_NE(model.threads()[0], std::this_thread::get_id());
}

// A slow request is told to stop by cancel() and by dropping the generator; both end it.
TEST(HaikuGeneratorTest, CancellationIsPassedOnToASlowRequest) {
    for (bool dropInstead : {false, true}) {
        ScriptedLanguageModel model;
        // held() keeps the request pending until it is cancelled, so the wait below spins until
        // the request has started.
        model.script(ScriptedLanguageModel::held());
        std::promise<std::optional<std::string>> answer;
        auto generator = std::make_unique<HaikuGenerator>(model.model());
        generator->generate(SceneKind::mystify, [&](std::optional<std::string> haiku) { answer.set_value(haiku); });
        while (!model.holding()) std::this_thread::yield();
        // Both routes must end the request with nullopt and exactly one recorded cancellation.
        if (dropInstead) {
            generator.reset();
        } else {
            generator->cancel();
        }
        EXPECT_EQ(answer.get_future().get(), std::nullopt);
        EXPECT_EQ(model.cancelled(), 1);
    }
}

}  // namespace
}  // namespace quelm
