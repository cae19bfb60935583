#include "haiku/HaikuOverlayView.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "core/Easing.h"
#include "core/SplitMix64.h"
#include "core/SystemRandom.h"
#include "haiku/HaikuCard.h"
#include "haiku/HaikuGenerator.h"
#include "haiku/StoredHaiku.h"

namespace quelm {

// The card of one haiku laid out for one area.
struct LaidOutCard {
    std::string haiku;
    Size area;
    std::optional<KeptLayout<haikuCard::Layout>> card;
};

// A generator's answer, left by its thread for the main thread to pick up.
struct Answer {
    std::mutex mutex;
    bool ready = false;
    std::optional<std::string> haiku;
};

struct HaikuOverlayView::State : std::enable_shared_from_this<State> {
    State(SceneKind scene, const Clock& clock, MainQueue& queue, LanguageModel model)
        : scene(scene), clock(clock), queue(queue), model(std::move(model)) {}

    struct Request {
        std::uint64_t cycle;
        std::shared_ptr<Answer> answer;
        std::unique_ptr<HaikuGenerator> generator;

        bool answered() const {
            std::lock_guard lock(answer->mutex);
            return answer->ready;
        }
    };

    SceneKind scene;
    const Clock& clock;
    MainQueue& queue;
    LanguageModel model;
    std::function<void()> newHaiku;

    bool shown = false;
    std::string currentHaiku;
    Animation opacity = Animation::constant(0);
    // Each show and each scene change starts a new cycle; work of an older cycle goes nowhere.
    std::uint64_t cycle = 0;
    std::uint64_t nextRequest = 0;
    std::map<std::uint64_t, Request> requests;  // destroyed last: stops and joins their threads
    SplitMix64 random = systemRandom();         // which stored haiku differs from run to run

    // The card as last laid out: frames lay it out again only for a new haiku or a new area, or while
    // text was left out of it.
    std::optional<LaidOutCard> laidOut;

    const haikuCard::Layout& cardLayout(const GraphicsContext& ctx, Size area) {
        if (!laidOut || laidOut->haiku != currentHaiku || laidOut->area != area) {
            laidOut = LaidOutCard{currentHaiku, area, std::nullopt};
        }
        return keepLaidOut(laidOut->card, [&] { return haikuCard::layOut(ctx, area, currentHaiku); }).layout;
    }

    void animateOpacity(double to, double duration, Curve curve) {
        const double now = clock.now();
        opacity = Animation{opacity.valueAt(now), to, now, duration, curve};
    }

    // Runs `step` after `delay` if this cycle is still the current one then.
    template <typename Step>
    void later(double delay, Step step) {
        queue.after(delay, [weak = weak_from_this(), cycle = cycle, step] {
            if (auto self = weak.lock(); self && self->shown && self->cycle == cycle) step(*self);
        });
    }

    void endCycle() {
        ++cycle;
        for (auto& [id, request] : requests) request.generator->cancel();
    }

    void startCycle() {
        endCycle();
        beginRound();
    }

    void beginRound() {
        animateOpacity(0, fadeOutDuration, Curve::easeOut);
        later(fetchDelay, [](State& self) { self.fetch(); });
    }

    void fetch() {
        dropFinishedRequests();
        const std::uint64_t id = nextRequest++;
        auto answer = std::make_shared<Answer>();
        auto& request = requests[id] = Request{cycle, answer, std::make_unique<HaikuGenerator>(model)};
        // The answer comes on the generator's thread, which only leaves it in `answer`: the main
        // queue is for the main thread alone.
        try {
            ask(*request.generator, answer);
        } catch (...) {
            // No thread could be started to ask on (a limit on threads, or memory): the round goes on
            // with a stored haiku, as when the model gives nothing.
            std::lock_guard lock(answer->mutex);
            answer->ready = true;
        }
        later(answerPollInterval, [id](State& self) { self.collect(id); });
    }

    void ask(HaikuGenerator& generator, const std::shared_ptr<Answer>& answer) {
        generator.generate(scene, [answer](std::optional<std::string> haiku) {
            // The card is laid out on the window's thread, where text whose face cannot be had at that
            // moment is left out until it can be; here such a failure would be taken for the model
            // giving nothing. This thread only lays it out ahead of that one, which then finds the
            // faces and shapes of its words in the text engine's caches.
            try {
                haikuCard::prepare(haiku ? std::string_view(*haiku) : std::string_view());
            } catch (...) {
                // Memory, or a face that cannot be had now: the window's thread meets it as the card is drawn.
            }
            std::lock_guard lock(answer->mutex);
            answer->haiku = std::move(haiku);
            answer->ready = true;
        });
    }

    void collect(std::uint64_t id) {
        const auto found = requests.find(id);
        if (found == requests.end()) return;
        std::optional<std::string> haiku;
        {
            Answer& answer = *found->second.answer;
            std::lock_guard lock(answer.mutex);
            if (!answer.ready) {
                later(answerPollInterval, [id](State& self) { self.collect(id); });
                return;
            }
            haiku = std::move(answer.haiku);
        }
        requests.erase(found);
        // However long the reply, the window only ever holds and lays out what the card can show.
        if (haiku) haiku = haikuCard::showable(*haiku);
        receive(std::move(haiku));
    }

    // Requests of ended cycles go once their threads are done, so dropping them never waits.
    void dropFinishedRequests() {
        std::erase_if(requests,
                      [&](const auto& entry) { return entry.second.cycle != cycle && entry.second.answered(); });
    }

    void receive(std::optional<std::string> haiku) {
        // An empty reply stays empty: that round shows no card.
        currentHaiku = haikuToShow(scene, std::move(haiku), random);
        animateOpacity(1, fadeInDuration, Curve::easeIn);
        later(holdDuration, [](State& self) { self.beginRound(); });
        if (newHaiku) newHaiku();
    }
};

HaikuOverlayView::HaikuOverlayView(SceneKind scene, const Clock& clock, MainQueue& queue, LanguageModel model)
    : state_(std::make_shared<State>(scene, clock, queue, std::move(model))) {}

HaikuOverlayView::~HaikuOverlayView() = default;

void HaikuOverlayView::setShown(bool shown) {
    State& s = *state_;
    if (shown == s.shown) return;
    s.shown = shown;
    s.currentHaiku.clear();
    s.opacity = Animation::constant(0);
    if (shown) {
        s.startCycle();
    } else {
        s.endCycle();
    }
}

bool HaikuOverlayView::isShown() const { return state_->shown; }

void HaikuOverlayView::setScene(SceneKind scene) {
    State& s = *state_;
    if (scene == s.scene) return;
    s.scene = scene;
    if (s.shown) s.startCycle();
}

SceneKind HaikuOverlayView::scene() const { return state_->scene; }

const std::string& HaikuOverlayView::currentHaiku() const { return state_->currentHaiku; }

double HaikuOverlayView::opacity(double now) const { return state_->opacity.valueAt(now); }

void HaikuOverlayView::onNewHaiku(std::function<void()> callback) { state_->newHaiku = std::move(callback); }

bool HaikuOverlayView::awaitingAnswer() const {
    for (const auto& [id, request] : state_->requests) {
        if (request.cycle == state_->cycle && !request.answered()) return true;
    }
    return false;
}

void HaikuOverlayView::draw(GraphicsContext& ctx, Size area, double now) const {
    const double shownOpacity = opacity(now);
    if (!state_->shown || state_->currentHaiku.empty() || shownOpacity <= 0) return;
    haikuCard::draw(ctx, state_->cardLayout(ctx, area), shownOpacity);
}

std::optional<Rect> HaikuOverlayView::cardFrame(const GraphicsContext& ctx, Size area) const {
    if (!state_->shown || state_->currentHaiku.empty()) return std::nullopt;
    const haikuCard::Layout& layout = state_->cardLayout(ctx, area);
    if (layout.lines.empty()) return std::nullopt;  // an area too small for the card
    return layout.card;
}

std::string HaikuOverlayView::accessibilityLabel() const {
    return state_->currentHaiku.empty() ? std::string() : accessibilityLabel(state_->currentHaiku);
}

std::string HaikuOverlayView::accessibilityLabel(std::string_view haiku) {
    std::string label = "Haiku: ";
    const std::vector<std::string_view> lines = haikuLines(haiku);
    for (std::size_t i = 0; i < lines.size(); ++i) label.append(i > 0 ? ". " : "").append(lines[i]);
    return label;
}

}  // namespace quelm
