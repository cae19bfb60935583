/*
 * Gives each LanguageModelError a message, the backend's own account or a stock line for its
 * reason, and makes the system session on the local runner the environment names.
 */
#include "haiku/LanguageModelSession.h"

#include "haiku/LocalLanguageModel.h"

namespace quelm {

namespace {

const char* describe(LanguageModelError::Reason reason) {
    switch (reason) {
        case LanguageModelError::Reason::unavailable: return "language model unavailable";
        case LanguageModelError::Reason::cancelled: return "language model request cancelled";
        case LanguageModelError::Reason::refused: return "language model refused the prompt";
        case LanguageModelError::Reason::failed: return "language model request failed";
    }
    // Reached only by a reason outside the four named ones.
    return "language model error";
}

}  // namespace

// An empty account falls back to the reason's stock line.
LanguageModelError::LanguageModelError(Reason reason, const std::string& account)
    : std::runtime_error(account.empty() ? std::string(describe(reason)) : account), reason_(reason) {}

std::unique_ptr<LanguageModelSession> makeSystemLanguageModelSession() {
    // The environment is read at each call, so every new session sees its current variables.
    return makeLocalLanguageModelSession(LocalLanguageModel::fromEnvironment());
}

}  // namespace quelm
