#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "haiku/LanguageModelSession.h"

namespace quelm {

// A model runner on the user's machine (or wherever the user points it), asked over the
// OpenAI-compatible chat API: `GET {url}/models` when no model is named, then one
// `POST {url}/chat/completions` with the prompt as the only message.
struct LocalLanguageModel {
    // Where the most common runner listens by default: only this machine is asked unless the user
    // names another.
    static constexpr std::string_view defaultUrl = "http://127.0.0.1:11434/v1";
    static constexpr const char* urlVariable = "QUELM_LANGUAGE_MODEL_URL";
    static constexpr const char* modelVariable = "QUELM_LANGUAGE_MODEL";
    // A whole request (model list and reply together) that takes longer is given up.
    static constexpr std::chrono::milliseconds defaultPatience{20'000};
    // A reply longer than this is not read on, however its body comes (with a length, chunked or up
    // to the connection's end): a haiku and its wrapping take a few hundred bytes.
    static constexpr std::size_t maximumReplyBytes = 16 * 1024;
    // The same for the model list, asked only when no model is named: a runner with every model of
    // its library at hand lists a few thousand in about 120 bytes each.
    static constexpr std::size_t maximumModelListBytes = 1024 * 1024;

    std::string url{defaultUrl};
    std::string model;  // empty: the first model the runner lists
    std::chrono::milliseconds patience = defaultPatience;

    // The runner the two variables name, each falling back on its default when unset or empty.
    static LocalLanguageModel fromEnvironment();
};

// A session on `runner`. Its requests run on the calling thread with their own event loop, which
// needs the process's QCoreApplication: without one, every request is unavailable. A stop
// requested through the token abandons the request at once. Every failure throws
// LanguageModelError, which says what went wrong and at which address, shown without its user
// name, password, query and fragment (an address that cannot be used is described, never shown);
// the reply comes readable (see readableReply): without its reasoning, escape sequences and control
// characters other than line breaks, its tabs made blanks.
std::unique_ptr<LanguageModelSession> makeLocalLanguageModelSession(LocalLanguageModel runner);

}  // namespace quelm
