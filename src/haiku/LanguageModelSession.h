#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace quelm {

// Why a language-model request failed. Callers treat every reason alike; the reason is there so
// that a backend can say what happened without inventing its own exception type. `what()` is the
// backend's own account when it gives one ("HTTP 500 from http://…"), for a tool to print; else a
// line for the reason.
class LanguageModelError : public std::runtime_error {
public:
    enum class Reason { unavailable, cancelled, refused, failed };

    explicit LanguageModelError(Reason reason, const std::string& account = {});
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// How the model samples its reply. Every field left empty means the model's own default.
struct GenerationOptions {
    enum class Sampling { greedy, random };
    std::optional<Sampling> sampling;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
};

// One conversation with a text model: one prompt in, the reply's text out, or a LanguageModelError.
// `respond` blocks until the model is done, so it is called off the main thread; a stop requested
// through `stop` asks the model to give up early (it then throws, or returns what it has).
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    virtual std::string respond(const std::string& prompt, const GenerationOptions& options, std::stop_token stop) = 0;
};

// Makes a fresh session, with no tools and no instructions, on some model.
using LanguageModel = std::function<std::unique_ptr<LanguageModelSession>()>;

// The system's on-device model: here, the local model runner the environment names (see
// LocalLanguageModel). Where none answers, every request fails.
std::unique_ptr<LanguageModelSession> makeSystemLanguageModelSession();

}  // namespace quelm
