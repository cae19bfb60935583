#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/SceneKind.h"
#include "haiku/LanguageModelSession.h"

namespace quelm {

// Asks a language model for one short calming haiku about a scene. A generator serves one haiku:
// the card makes a fresh one each time, so nothing (no history, no cache) carries over and a session
// never sees a second prompt. Its work runs on its own thread, never on the main thread.
class HaikuGenerator {
public:
    using Completion = std::function<void(std::optional<std::string>)>;

    static constexpr std::string_view defaultSubject = "a peaceful calming moment";
    static constexpr std::string_view promptOpening =
        "Write a single short calming haiku (3 lines, 5-7-5 syllables) about: ";
    static constexpr std::string_view promptClosing =
        ". It must be innocent, kind, gentle, and comforting. Nothing dark or sad. Only output the "
        "haiku, nothing else. No title, no quotes.";

    explicit HaikuGenerator(LanguageModel model = makeSystemLanguageModelSession);
    // Passes cancellation on to a request still under way and waits for it to end.
    ~HaikuGenerator();
    HaikuGenerator(const HaikuGenerator&) = delete;
    HaikuGenerator& operator=(const HaikuGenerator&) = delete;

    // Starts the one request of this generator on its own thread; `completion` runs on that thread
    // with the haiku, or with nothing when the model failed in any way.
    void generate(SceneKind scene, Completion completion);
    // Passes cancellation on to the request; the model decides whether that ends it in an error.
    void cancel();

    // What one request came to: the haiku, or nothing and why.
    struct Attempt {
        std::optional<std::string> haiku;
        std::string failure;  // empty when there is a haiku
    };

    // The request itself, on the calling thread: the reply trimmed of white space at both ends
    // (an empty reply stays empty text), or nothing on any failure. Never throws.
    std::optional<std::string> generateNow(SceneKind scene, std::stop_token stop = {});
    // The same request, with the model's account of a failure kept for a tool to print; the card
    // has no use for it. Never throws.
    Attempt attemptNow(SceneKind scene, std::stop_token stop = {});

    static std::string_view subject(SceneKind scene);
    static std::string prompt(SceneKind scene);

private:
    LanguageModel model_;
    std::unique_ptr<LanguageModelSession> session_;  // the session of the request, made by it
    std::jthread worker_;
};

}  // namespace quelm
