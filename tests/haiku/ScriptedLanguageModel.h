/*
 * Serves scripted replies to the sessions that model() makes, and every session shares one Shared
 * block guarded by one mutex, so a test thread can script, release and inspect while another
 * thread sits in respond. Each respond call records its prompt, thread and options, then pops the
 * next script entry: text is returned, error or an empty script throws unavailable, and held
 * blocks until release or a stop request. Script entries before the requests that use them, and
 * call release only once holding() is true, because a held request discards any earlier release.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "haiku/LanguageModelSession.h"

namespace quelm::testing {

// A stand-in model whose replies follow a script, one entry per request: a text, an error, or a
// reply held back until the test releases it or the request is cancelled (a slow model). With the
// script used up, every request fails as the system model does here.
class ScriptedLanguageModel {
public:
    struct Reply {
        enum class Kind { text, error, held };
        // Defaulting to error means the default Reply that respond uses when the script is empty
        // throws unavailable.
        Kind kind = Kind::error;
        std::string text;
    };
    static Reply text(std::string s) { return {Reply::Kind::text, std::move(s)}; }
    static Reply error() { return {Reply::Kind::error, {}}; }
    static Reply held() { return {Reply::Kind::held, {}}; }

    void script(Reply reply) {
        std::lock_guard lock(shared_->mutex);
        shared_->script.push_back(std::move(reply));
    }

    LanguageModel model() const {
        // The callable copies the shared_ptr, so sessions keep the shared state alive after this
        // object is gone; each call makes a new Session, which bumps sessions.
        return [shared = shared_] { return std::make_unique<Session>(shared); };
    }

    // Lets a held request answer with `text`.
    void release(std::string text) {
        std::lock_guard lock(shared_->mutex);
        // A later release overwrites an unconsumed one; notify_all wakes the held request, whose
        // predicate then sees a value.
        shared_->released = std::move(text);
        shared_->changed.notify_all();
    }

    bool holding() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->holding;
    }
    std::vector<std::string> prompts() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->prompts;
    }
    int sessionsMade() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->sessions;
    }
    int cancelled() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->cancelled;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->threads;
    }
    std::vector<GenerationOptions> options() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->options;
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        // condition_variable_any is required because only it has the wait overload that takes a
        // std::stop_token.
        std::condition_variable_any changed;
        std::deque<Reply> script;
        std::optional<std::string> released;
        bool holding = false;
        int sessions = 0;
        int cancelled = 0;
        std::vector<std::string> prompts;
        std::vector<std::thread::id> threads;
        std::vector<GenerationOptions> options;
    };

    class Session final : public LanguageModelSession {
    public:
        explicit Session(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
            std::lock_guard lock(shared_->mutex);
            ++shared_->sessions;
        }

        std::string respond(const std::string& prompt, const GenerationOptions& options,
                            std::stop_token stop) override {
            // A unique_lock rather than a lock_guard, since the held case's wait must unlock while
            // blocked.
            std::unique_lock lock(shared_->mutex);
            shared_->prompts.push_back(prompt);
            shared_->threads.push_back(std::this_thread::get_id());
            shared_->options.push_back(options);
            Reply reply;
            if (!shared_->script.empty()) {
                reply = std::move(shared_->script.front());
                shared_->script.pop_front();
            }
            switch (reply.kind) {
                case Reply::Kind::text: return reply.text;
                case Reply::Kind::error: throw LanguageModelError(LanguageModelError::Reason::unavailable);
                case Reply::Kind::held: break;
            }
            shared_->holding = true;
            // Clearing here drops a release made before this hold, so only a release after holding
            // becomes true answers the request.
            shared_->released.reset();
            // wait returns the predicate's value, so false means the stop was requested before any
            // release; the lock is held again either way.
            const bool answered = shared_->changed.wait(lock, stop, [&] { return shared_->released.has_value(); });
            shared_->holding = false;
            if (!answered) {
                ++shared_->cancelled;
                throw LanguageModelError(LanguageModelError::Reason::cancelled);
            }
            // exchange hands back the text and empties released, so the next held request waits
            // for a fresh release.
            return *std::exchange(shared_->released, std::nullopt);
        }

    private:
        std::shared_ptr<Shared> shared_;
    };

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quelm::testing
