#include "haiku/LanguageModelSession.h"

namespace quelm {

namespace {

const char* describe(LanguageModelError::Reason reason) {
    switch (reason) {
        case LanguageModelError::Reason::unavailable: return "language model unavailable";
        case LanguageModelError::Reason::cancelled: return "language model request cancelled";
        case LanguageModelError::Reason::refused: return "language model refused the prompt";
        case LanguageModelError::Reason::failed: return "language model request failed";
    }
    return "language model error";
}

class SystemLanguageModelSession final : public LanguageModelSession {
public:
    std::string respond(const std::string&, const GenerationOptions&, std::stop_token) override {
        throw LanguageModelError(LanguageModelError::Reason::unavailable);
    }
};

}  // namespace

LanguageModelError::LanguageModelError(Reason reason) : std::runtime_error(describe(reason)), reason_(reason) {}

std::unique_ptr<LanguageModelSession> makeSystemLanguageModelSession() {
    return std::make_unique<SystemLanguageModelSession>();
}

}  // namespace quelm
