#include "host/ContentView.h"

#include <algorithm>
#include <cmath>

#include "canvas/Surface.h"
#include "host/AboutCard.h"
#include "host/OverlayLayout.h"
#include "host/ScenePicker.h"
#include "host/SharingCards.h"

namespace quelm {

namespace {

constexpr AnimationSpec kCrossfade{2.0, Curve::easeInOut};
constexpr AnimationSpec kLaunchFade{3.5, Curve::easeInOut};
constexpr AnimationSpec kHaiku{0.8, Curve::easeInOut};
constexpr AnimationSpec kCardCommand{0.5, Curve::easeInOut};
constexpr AnimationSpec kConsentClose{0.35, Curve::easeIn};
constexpr AnimationSpec kPickerIn{0.6, Curve::easeOut};
constexpr AnimationSpec kPickerOut{1.2, Curve::easeInOut};
constexpr AnimationSpec kOrbChange{0.6, Curve::easeInOut};
constexpr AnimationSpec kAboutAppear{0.5, Curve::easeOut};
constexpr AnimationSpec kAboutDismiss{0.35, Curve::easeIn};
constexpr double kBottomStrip = 70;

Animation animateFrom(const Animation& shown, double to, double now, AnimationSpec spec) {
    return {shown.valueAt(now), to, now, spec.duration, spec.curve};
}

std::optional<std::size_t> catalogueIndex(SceneKind kind) {
    const auto& all = SceneKind::allCases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == kind) return i;
    }
    return std::nullopt;
}

}  // namespace

struct ContentView::Hit {
    std::function<void()> action;
    bool claimsClick = false;  // a gesture of the element takes the click from the host's click counts
};

ContentView::ContentView(HostEnvironment env)
    : clock_(env.clock),
      queue_(env.queue),
      wallClock_(env.wallClock),
      audio_(env.audio),
      sharing_(env.sharing),
      notifications_(env.notifications),
      makeScene_(std::move(env.makeScene)),
      makeHaiku_(std::move(env.makeHaiku)),
      invitation_(env.sharing.hasPendingInvitation()),
      alive_(std::make_shared<bool>(true)) {
    currentness_[currentScene_.index()] = Animation::constant(1);
    lastReceivedSceneID_ = sharing_.receivedSceneID();
    sharingSubscription_ = sharing_.changed().subscribe([this] { onSharingChanged(); });
    notificationSubscription_ =
        notifications_.posted().subscribe([this](std::string_view name) { onNotification(name); });
    syncSceneViews();
}

ContentView::~ContentView() {
    sharing_.changed().unsubscribe(sharingSubscription_);
    notifications_.posted().unsubscribe(notificationSubscription_);
}

void ContentView::later(double delay, std::function<void()> block) {
    // Blocks outlive a closed window on the queue; they find the host gone and do nothing.
    std::weak_ptr<bool> alive = alive_;
    queue_.after(delay, [alive, block = std::move(block)] {
        if (alive.lock()) block();
    });
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void ContentView::appear() {
    audio_.start(currentScene_.mood());
    later(2.5, [this] {
        glow_.set(false, now(), kLaunchFade);
        accessibilityChanged_.emit();
    });
    later(5.0, [this] { showPickerBriefly(6); });
}

void ContentView::setViewSize(Size size, double scale) {
    size.width = std::max(size.width, 1.0);
    size.height = std::max(size.height, 1.0);
    if (size == viewSize_ && scale == scale_) return;
    viewSize_ = size;
    scale_ = scale;
    layout_.reset();
    for (SceneSlot* slot : {&current_, &outgoing_}) {
        if (slot->view) slot->view->setViewSize(size);
    }
}

// ---------------------------------------------------------------------------------------------
// Transitions and warming

void ContentView::transitionToScene(SceneKind kind) {
    if (kind == currentScene_) return;
    previousScene_ = currentScene_;
    crossfade_ = Animation::constant(0);
    currentScene_ = kind;
    setWarming(kind, false);
    audio_.changeMood(kind.mood());
    crossfade_ = animateFrom(crossfade_, 1, now(), kCrossfade);
    later(2.5, [this] {
        previousScene_.reset();
        warming_.reset();
        syncSceneViews();
    });
    preloadNeighbors(kind);
    setCurrentness();
    if (haikuView_ && haiku_.present()) haikuView_->setScene(kind);
    syncSceneViews();
    sharing_.send(kind.rawValue());
    showPickerBriefly(4.5);
    accessibilityChanged_.emit();
}

void ContentView::switchScene(int direction) {
    const auto i = catalogueIndex(currentScene_);
    if (!i) return;
    const auto n = static_cast<int>(SceneKind::count);
    const int j = (static_cast<int>(*i) + direction + n) % n;
    transitionToScene(SceneKind::allCases()[static_cast<std::size_t>(j)]);
}

void ContentView::preloadNeighbors(SceneKind kind) {
    const auto i = catalogueIndex(kind);
    if (!i) return;
    const auto& all = SceneKind::allCases();
    const SceneKind previous = *i == 0 ? all[SceneKind::count - 1] : all[*i - 1];
    const SceneKind next = *i == SceneKind::count - 1 ? all[0] : all[*i + 1];
    later(0.5, [this, previous, next] {
        setWarming(previous, true);
        setWarming(next, true);
        syncSceneViews();
    });
}

void ContentView::setWarming(SceneKind kind, bool on) { warming_.set(kind.index(), on); }

std::vector<SceneKind> ContentView::warmingScenes() const {
    std::vector<SceneKind> out;
    for (SceneKind k : SceneKind::allCases()) {
        if (warming_.test(k.index())) out.push_back(k);
    }
    return out;
}

std::vector<SceneKind> ContentView::warmingCopies() const {
    std::vector<SceneKind> out;
    for (const auto& [index, slot] : warmingViews_) out.push_back(SceneKind::allCases()[static_cast<std::size_t>(index)]);
    return out;
}

void ContentView::ensureSlot(SceneSlot& slot, std::optional<SceneKind> kind, Size size) {
    if (slot.kind == kind) return;
    slot.view.reset();
    slot.kind = kind;
    if (!kind || !makeScene_) return;
    slot.view = makeScene_(*kind, interaction_, clock_);
    if (!slot.view) return;
    slot.view->setViewSize(size);
    slot.view->appear();
}

void ContentView::syncSceneViews() {
    ensureSlot(current_, currentScene_, viewSize_);
    const bool outgoingDrawn = previousScene_ && crossfadeShown() < 1;
    ensureSlot(outgoing_, outgoingDrawn ? previousScene_ : std::nullopt, viewSize_);

    // A warming entry for the current or the outgoing scene is empty; every other entry is a
    // live copy laid out at 1 x 1 point.
    for (auto it = warmingViews_.begin(); it != warmingViews_.end();) {
        const SceneKind k = SceneKind::allCases()[static_cast<std::size_t>(it->first)];
        const bool wanted = warming_.test(k.index()) && k != currentScene_ && previousScene_ != k;
        it = wanted ? std::next(it) : warmingViews_.erase(it);
    }
    for (SceneKind k : SceneKind::allCases()) {
        if (!warming_.test(k.index()) || k == currentScene_ || previousScene_ == k) continue;
        auto [it, inserted] = warmingViews_.try_emplace(static_cast<int>(k.index()));
        if (inserted) ensureSlot(it->second, k, {1, 1});
    }
}

// ---------------------------------------------------------------------------------------------
// The picker

void ContentView::showPickerBriefly(double duration) {
    const std::uint64_t serial = ++timerSerial_;  // invalidates the timer armed before
    if (!picker_.present()) {
        pickerInserting_ = true;
        pickerScroll_ = 0;  // the picker is made afresh at each showing
        hoveredOrb_.reset();
    }
    picker_.set(true, now(), kPickerIn);
    pickerTimer_ = serial;
    later(duration, [this, serial] {
        if (serial != timerSerial_) return;
        // The timer hands the hiding to the main queue; the block hides unconditionally.
        later(0, [this] {
            if (picker_.present()) pickerInserting_ = false;
            picker_.set(false, now(), kPickerOut);
            accessibilityChanged_.emit();
        });
    });
    accessibilityChanged_.emit();
}

void ContentView::setCurrentness() {
    for (std::size_t i = 0; i < SceneKind::count; ++i) {
        const double target = i == currentScene_.index() ? 1 : 0;
        if (currentness_[i].to != target) currentness_[i] = animateFrom(currentness_[i], target, now(), kOrbChange);
    }
}

std::array<double, SceneKind::count> ContentView::orbWeights(std::optional<double> at) const {
    std::array<double, SceneKind::count> weights{};
    for (std::size_t i = 0; i < SceneKind::count; ++i) weights[i] = at ? currentness_[i].valueAt(*at) : currentness_[i].to;
    return weights;
}

std::optional<int> ContentView::orbAt(Point p) {
    if (!picker_.present()) return std::nullopt;
    const PickerGeometry g = pickerGeometry(viewSize_, orbWeights(now()), pickerScroll_);
    if (p.x < g.viewport.minX() || p.x >= g.viewport.maxX()) return std::nullopt;
    for (std::size_t i = 0; i < SceneKind::count; ++i) {
        if (g.orbs[i].contains(p)) return static_cast<int>(i);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Overlays

void ContentView::toggleHaiku() {
    const bool show = !haiku_.present();
    haiku_.set(show, now(), kHaiku);
    if (show && makeHaiku_) haikuView_ = makeHaiku_(currentScene_);
}

void ContentView::openAbout() {
    if (about_.present()) return;
    about_.set(true, now(), kCardCommand);
    AboutCardState card;
    card.opacity = {0, 1, now(), kAboutAppear.duration, kAboutAppear.curve};
    card.offset = {12, 0, now(), kAboutAppear.duration, kAboutAppear.curve};
    aboutCard_ = card;
    accessibilityChanged_.emit();
}

void ContentView::toggleAbout() {
    if (!about_.present()) {
        openAbout();
        return;
    }
    about_.set(false, now(), kCardCommand);
    accessibilityChanged_.emit();
}

void ContentView::dismissAbout() {
    if (aboutCard_) {
        aboutCard_->opacity = animateFrom(aboutCard_->opacity, 0, now(), kAboutDismiss);
        aboutCard_->offset = animateFrom(aboutCard_->offset, 8, now(), kAboutDismiss);
    }
    later(0.4, [this] {
        about_.set(false, now());
        accessibilityChanged_.emit();
    });
}

double ContentView::aboutCardOpacity() const { return aboutCard_ ? aboutCard_->opacity.valueAt(now()) : 0; }
double ContentView::aboutCardOffset() const { return aboutCard_ ? aboutCard_->offset.valueAt(now()) : 0; }

void ContentView::shareCommand() {
    if (sharing_.isEnabled()) {
        sharing_.stopSharing();
    } else {
        consent_.set(true, now(), kCardCommand);
    }
    accessibilityChanged_.emit();
}

void ContentView::closeConsent() {
    consent_.set(false, now(), kConsentClose);
    accessibilityChanged_.emit();
}

void ContentView::onSharingChanged() {
    // The received scene acts on each new value only, never on the value found at start.
    const std::optional<std::string> received = sharing_.receivedSceneID();
    if (received != lastReceivedSceneID_) {
        lastReceivedSceneID_ = received;
        if (received) {
            if (const auto kind = SceneKind::fromRawValue(*received)) {
                sharing_.clearReceivedSceneID();
                transitionToScene(*kind);
            }
        }
    }
    invitation_.set(sharing_.hasPendingInvitation(), now());
    accessibilityChanged_.emit();
}

void ContentView::onNotification(std::string_view name) {
    if (name == NotificationCenter::showAboutQuelm) {
        openAbout();
    } else if (name == NotificationCenter::toggleSharing) {
        shareCommand();
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void ContentView::setMultiClick(double interval, double distance) {
    multiClickInterval_ = interval;
    multiClickDistance_ = distance;
}

void ContentView::setApplicationActive(bool active) { isActive_ = active; }

void ContentView::pointerPressed(Point p) {
    if (!isActive_) return;
    const double t = now();
    const bool continues = clickCount_ > 0 && clickCount_ < 3 && t - lastPressTime_ <= multiClickInterval_ &&
                           std::hypot(p.x - lastPressPoint_.x, p.y - lastPressPoint_.y) <= multiClickDistance_;
    if (continues) {
        ++clickCount_;
    } else {
        clickCount_ = 1;
        ++clickSequence_;
    }
    lastPressTime_ = t;
    lastPressPoint_ = p;
    pressed_ = true;
}

void ContentView::pointerReleased(Point p) {
    if (!pressed_) return;
    pressed_ = false;
    if (!isActive_) return;
    // Every release is a tap for the scenes, wherever it lands: location first, then the count.
    interaction_.registerTap(p);
    const Hit hit = hitTest(p);
    if (hit.action) hit.action();
    if (hit.claimsClick) return;
    runClickCount(clickCount_);
}

void ContentView::runClickCount(int count) {
    if (count == 3) {
        toggleHaiku();
    } else if (count == 2) {
        // Two clicks act only once no third click can follow.
        const std::uint64_t sequence = clickSequence_;
        later(multiClickInterval_, [this, sequence] {
            if (sequence == clickSequence_ && clickCount_ == 2) showPickerBriefly(4.5);
        });
    }
}

ContentView::Hit ContentView::hitTest(Point p) {
    const OverlayLayout& l = layout();
    auto cardHit = [&](const CardLayout& card, std::function<void()> secondary, std::function<void()> primary,
                       std::function<void()> backdrop) -> Hit {
        if (card.secondary.frame.contains(p)) return {std::move(secondary), true};
        if (card.primary.frame.contains(p)) return {std::move(primary), true};
        if (card.panel.contains(p) || !backdrop) return {};
        return {std::move(backdrop), true};
    };
    if (invitation_.present()) {
        return cardHit(
            l.invitation, [this] { sharing_.declineInvitation(); }, [this] { sharing_.acceptInvitation(); }, nullptr);
    }
    if (consent_.present()) {
        return cardHit(
            l.consent, [this] { closeConsent(); },
            [this] {
                sharing_.startSharing();
                closeConsent();
            },
            [this] { closeConsent(); });
    }
    if (about_.present()) {
        Rect panel = l.about.panel;
        panel.y += aboutCardOffset();
        if (panel.contains(p)) return {};
        return {[this] { dismissAbout(); }, true};
    }
    if (const auto orb = orbAt(p)) {
        const SceneKind kind = SceneKind::allCases()[static_cast<std::size_t>(*orb)];
        return {[this, kind] { transitionToScene(kind); }, true};
    }
    return {};
}

void ContentView::pointerMoved(Point p, bool windowIsKey) {
    if (isActive_ && picker_.present()) {
        const auto orb = orbAt(p);
        if (orb != hoveredOrb_) {
            hoveredOrb_ = orb;
            const SceneKind kind = orb ? SceneKind::allCases()[static_cast<std::size_t>(*orb)] : currentScene_;
            if (kind != currentScene_) {
                setWarming(kind, true);
                syncSceneViews();
            }
        }
    }
    if (windowIsKey && p.y > viewSize_.height - kBottomStrip && !picker_.present()) showPickerBriefly(5);
}

void ContentView::pointerLeft() { hoveredOrb_.reset(); }

void ContentView::scrolled(Point p, double dx, double dy) {
    if (!isActive_) return;
    const OverlayLayout& l = layout();
    if (about_.present() && aboutCard_) {
        if (l.about.panel.contains(p)) {
            aboutCard_->scroll = std::clamp(aboutCard_->scroll + dy, 0.0, l.about.maxScroll);
        }
        return;
    }
    if (consent_.present() || invitation_.present() || !picker_.present()) return;
    const PickerGeometry g = pickerGeometry(viewSize_, orbWeights(now()), pickerScroll_);
    if (!g.capsule.contains(p)) return;
    // A plain wheel over a horizontal row scrolls it sideways.
    const double delta = dx != 0 ? dx : dy;
    pickerScroll_ = std::clamp(pickerScroll_ + delta, 0.0, g.maxScroll);
}

bool ContentView::keyPressed(HostKey key, char32_t character) {
    switch (key) {
        case HostKey::leftArrow: switchScene(-1); return true;
        case HostKey::rightArrow: switchScene(+1); return true;
        case HostKey::space: showPickerBriefly(4.5); return true;
        case HostKey::character: break;
    }
    switch (character) {
        case U'h':
        case U'H': toggleHaiku(); return true;
        case U'?': toggleAbout(); return true;
        case U's':
        case U'S': shareCommand(); return true;
        case U'm':
        case U'M': audio_.setMuted(!audio_.isMuted()); return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Layers

std::vector<int> ContentView::visibleLayers() const {
    const double t = now();
    std::vector<int> layers{1};
    if (previousScene_ && crossfadeShown() < 1) layers.push_back(2);
    layers.push_back(3);
    if (glow_.visible(t)) layers.push_back(4);
    if (!warmingViews_.empty()) layers.push_back(5);
    layers.push_back(6);
    if (haiku_.visible(t)) layers.push_back(7);
    if (picker_.visible(t)) layers.push_back(8);
    if (sharing_.connectedPeerCount() > 0) layers.push_back(9);
    layers.push_back(10);
    if (about_.visible(t)) layers.push_back(11);
    if (consent_.visible(t)) layers.push_back(12);
    if (invitation_.visible(t)) layers.push_back(13);
    return layers;
}

double ContentView::layerOpacity(int layer) const {
    const double t = now();
    switch (layer) {
        case 2: return 1 - crossfadeShown();
        case 3: return crossfadeShown();
        case 4: return glow_.shown(t);
        case 7: return haiku_.shown(t);
        case 8: return picker_.shown(t);
        case 11: return about_.shown(t);
        case 12: return consent_.shown(t);
        case 13: return invitation_.shown(t);
        default: return 1;
    }
}

const OverlayLayout& ContentView::layout() {
    if (!layout_ || layout_->size != viewSize_) layout_ = std::make_unique<OverlayLayout>(viewSize_);
    return *layout_;
}

}  // namespace quelm
