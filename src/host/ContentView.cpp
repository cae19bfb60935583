#include "host/ContentView.h"

#include <algorithm>
#include <cmath>

#include "canvas/Surface.h"
#include "host/AboutCard.h"
#include "host/HostTiming.h"
#include "host/OverlayLayout.h"
#include "host/ScenePicker.h"
#include "host/SharingCards.h"

namespace quelm {

namespace {

namespace ht = host_timing;

constexpr double kBottomStrip = 70;
// A window being dragged takes a new size every frame: the crossfade's surfaces are made ahead once its
// size has rested this long, not at every size it passes.
constexpr double kSizeSettles = 0.3;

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
      textLeftOut_(env.clock),
      queue_(env.queue),
      wallClock_(env.wallClock),
      audio_(env.audio),
      sharing_(env.sharing),
      notifications_(env.notifications),
      makeScene_(std::move(env.makeScene)),
      makeHaiku_(std::move(env.makeHaiku)),
      alive_(std::make_shared<bool>(true)) {
    showCardsWithTheirWords();  // an invitation already pending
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
    later(ht::launchGlowHold, [this] {
        glow_.set(false, now(), ht::launchFade);
        accessibilityChanged_.emit();
    });
    later(ht::firstPickerDelay, [this] { showPickerBriefly(ht::firstPickerShowing); });
}

void ContentView::setViewSize(Size size, double scale) {
    size.width = std::max(size.width, 1.0);
    size.height = std::max(size.height, 1.0);
    if (size == viewSize_ && scale == scale_) return;
    viewSize_ = size;
    scale_ = scale;
    layout_.reset();
    if (showCardsWithTheirWords()) accessibilityChanged_.emit();  // laid out anew at this size
    surfacesAhead_.drop();
    // What the frames of the sizes passed gave back, and no frame has taken again, will not be taken at
    // this size: it goes at each change, and again before the new surfaces are made.
    Surface::releaseIdleMemory();
    later(kSizeSettles, [this, serial = ++sizeSerial_] {
        if (serial != sizeSerial_) return;
        Surface::releaseIdleMemory();
        orderSurfacesAhead();
    });
    for (SceneSlot* slot : {&current_, &outgoing_}) {
        if (slot->view) slot->view->setViewSize(size);
    }
}

// ---------------------------------------------------------------------------------------------
// Transitions and warming

void ContentView::transitionToScene(SceneKind kind) {
    if (kind == currentScene_) return;
    passOutgoing();
    ++changeSerial_;
    previousScene_ = currentScene_;
    crossfade_ = Animation::constant(0);
    currentScene_ = kind;
    setWarming(kind, false);
    audio_.changeMood(kind.mood());
    syncSceneViews();
    // A scene with no frame yet would fade in from black: the crossfade starts with its first frame.
    crossfadeHeld_ = true;
    beginCrossfadeWhenReady();
    preloadNeighbors(kind);
    pickerState_.setCurrent(kind, now());
    if (haikuView_ && haiku_.present()) haikuView_->setScene(kind);
    sharing_.send(kind.rawValue());
    showPickerBriefly(ht::pickerAfterChange);
    accessibilityChanged_.emit();
}

void ContentView::passOutgoing() {
    // Until the crossfade waiting for its scene begins, the outgoing picture is all that shows.
    if (crossfadeHeld_ && outgoing_.view) return;
    outgoing_.view.reset();
    outgoing_.kind.reset();
    // A copy made afresh would show nothing for a while: the view itself fades out, as it was.
    if (current_.view && current_.view->startsWithoutFrame()) {
        std::swap(outgoing_.view, current_.view);
        std::swap(outgoing_.kind, current_.kind);
    }
}

bool ContentView::currentHasFrame() const {
    const auto [w, h] = pixelSize(viewSize_, scale_);
    return !current_.view || current_.view->hasFrame(w, h);
}

void ContentView::beginCrossfadeWhenReady() {
    // Surfaces made on the window's thread would hold up the crossfade's first frame: the outgoing
    // picture holds until they are made ahead.
    if (!crossfadeHeld_ || !currentHasFrame() || !crossfadeSurfacesReady()) return;
    crossfadeHeld_ = false;
    crossfade_ = animateFrom(crossfade_, 1, now(), ht::crossfade);
    // The clean-up ends this crossfade only: one of an earlier change, cut short, would fade the next scene
    // in from black (and while a change waits for its scene's first frame, would leave nothing to show).
    later(ht::transitionSettle, [this, change = changeSerial_] {
        if (change == changeSerial_) previousScene_.reset();
        warming_.reset();
        syncSceneViews();
    });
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
    later(ht::neighborWarmDelay, [this, previous, next] {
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
    for (const auto& [index, slot] : warmingViews_)
        out.push_back(SceneKind::allCases()[static_cast<std::size_t>(index)]);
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
    // The outgoing view is made once for a change of scene, unless passOutgoing() handed one over.
    const bool outgoingDrawn = previousScene_ && crossfadeShown() < 1;
    if (!outgoingDrawn) {
        ensureSlot(outgoing_, std::nullopt, viewSize_);
    } else if (!outgoing_.kind) {
        ensureSlot(outgoing_, previousScene_, viewSize_);
    }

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
    const std::uint64_t serial = ++timerSerial_;          // invalidates the timer armed before
    if (!picker_.present()) pickerState_.beginShowing();  // the picker is made afresh at each showing
    picker_.set(true, now(), ht::pickerIn);
    pickerTimer_ = serial;
    pickerHeld_ = false;
    later(duration, [this, serial] {
        if (serial != timerSerial_) return;
        // The timer hands the hiding to the main queue; the block hides unless the keyboard is in
        // the row, which then holds the picker until it leaves.
        later(0, [this] {
            if (pickerState_.focusedOrb) {
                pickerHeld_ = true;
                return;
            }
            hidePicker();
        });
    });
    accessibilityChanged_.emit();
}

void ContentView::hidePicker() {
    pickerHeld_ = false;
    pickerState_.focusedOrb.reset();
    if (picker_.present()) pickerState_.inserting = false;
    picker_.set(false, now(), ht::pickerOut);
    accessibilityChanged_.emit();
}

void ContentView::moveOrbFocus(int step) {
    // The keyboard enters the row on the current scene's orb and wraps at both ends.
    const auto n = static_cast<int>(SceneKind::count);
    const std::optional<int> from = pickerState_.focusedOrb;
    const int to = from ? (*from + step + n) % n : static_cast<int>(currentScene_.index());
    pickerState_.focusedOrb = to;
    const PickerGeometry g = pickerGeometry(viewSize_, pickerState_.weights(std::nullopt), pickerState_.scroll);
    pickerState_.scroll = g.scrollShowing(static_cast<std::size_t>(to), pickerState_.scroll);
    accessibilityChanged_.emit();
}

void ContentView::chooseOrb(SceneKind kind) {
    transitionToScene(kind);  // another scene shows the picker afresh for 4.5 s
    leaveOrbFocus();
}

void ContentView::leaveOrbFocus() {
    if (!pickerState_.focusedOrb) return;
    pickerState_.focusedOrb.reset();
    if (pickerHeld_) {
        hidePicker();  // its time ran out while the keyboard held it
        return;
    }
    accessibilityChanged_.emit();
}

bool ContentView::pickerKeyPressed(HostKey key) {
    if (!picker_.present()) return false;
    switch (key) {
        case HostKey::tab: moveOrbFocus(+1); return true;
        case HostKey::backtab: moveOrbFocus(-1); return true;
        case HostKey::enter:
        case HostKey::space:
            // Outside the row, space keeps its own meaning.
            if (!pickerState_.focusedOrb) return false;
            chooseOrb(SceneKind::allCases()[static_cast<std::size_t>(*pickerState_.focusedOrb)]);
            return true;
        case HostKey::escape: hidePicker(); return true;
        default: return false;
    }
}

std::optional<int> ContentView::orbAt(Point p) {
    if (!picker_.present()) return std::nullopt;
    const PickerGeometry g = pickerGeometry(viewSize_, pickerState_.weights(now()), pickerState_.scroll);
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
    haiku_.set(show, now(), ht::haiku);
    if (show && makeHaiku_) {
        haikuView_ = makeHaiku_(currentScene_);
        // Each new haiku is news for a screen reader as it fades in, with no other input.
        if (haikuView_) haikuView_->haikuChanged().subscribe([this] { accessibilityChanged_.emit(); });
    }
    accessibilityChanged_.emit();
}

void ContentView::openAbout() {
    if (about_.present()) return;
    about_.set(true, now(), ht::cardCommand);
    AboutCardState card;
    card.opacity = {0, 1, now(), ht::aboutAppear.duration, ht::aboutAppear.curve};
    card.offset = {12, 0, now(), ht::aboutAppear.duration, ht::aboutAppear.curve};
    aboutCard_ = card;
    accessibilityChanged_.emit();
}

void ContentView::toggleAbout() {
    if (!about_.present()) {
        openAbout();
        return;
    }
    about_.set(false, now(), ht::cardCommand);
    accessibilityChanged_.emit();
}

void ContentView::dismissAbout() {
    if (aboutCard_) {
        aboutCard_->opacity = animateFrom(aboutCard_->opacity, 0, now(), ht::aboutDismiss);
        aboutCard_->offset = animateFrom(aboutCard_->offset, 8, now(), ht::aboutDismiss);
    }
    later(ht::aboutDismissEnd, [this] {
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
        consentAsked_ = true;
        showCardsWithTheirWords();
    }
    accessibilityChanged_.emit();
}

void ContentView::closeConsent() {
    consentAsked_ = false;
    consent_.set(false, now(), ht::consentClose);
    accessibilityChanged_.emit();
}

bool ContentView::showCardsWithTheirWords() {
    // Each is laid out only while it is wanted, and so asks the text engine again only then.
    const bool consent = showCardWithItsWords(consent_, CardKind::consent, consentAsked_, ht::cardCommand);
    const bool invitation =
        showCardWithItsWords(invitation_, CardKind::invitation, sharing_.hasPendingInvitation(), std::nullopt);
    return consent || invitation;
}

bool ContentView::showCardWithItsWords(LayerPresence& card, CardKind kind, bool wanted,
                                       std::optional<AnimationSpec> in) {
    const bool shown = wanted && layout().card(kind).whole;
    if (shown == card.present()) return false;
    card.set(shown, now(), shown ? in : std::nullopt);
    return true;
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
    showCardsWithTheirWords();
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

void ContentView::setMultiClick(double interval, double distance) { clicks_.setLimits(interval, distance); }

void ContentView::setApplicationActive(bool active) { isActive_ = active; }

void ContentView::pointerPressed(Point p) {
    if (!isActive_) return;
    clicks_.press(p, now());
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
    runClickCount(clicks_.count());
}

void ContentView::runClickCount(int count) {
    if (count == 3) {
        toggleHaiku();
    } else if (count == 2) {
        // Two clicks act only once no third click can follow.
        const std::uint64_t sequence = clicks_.sequence();
        later(clicks_.interval(), [this, sequence] {
            if (sequence == clicks_.sequence() && clicks_.count() == 2) showPickerBriefly(ht::pickerAfterChange);
        });
    }
}

ContentView::Hit ContentView::hitTest(Point p) {
    OverlayLayout& l = layout();
    auto cardHit = [&](const CardLayout& card, std::function<void()> secondary, std::function<void()> primary,
                       std::function<void()> backdrop) -> Hit {
        if (card.secondary.frame.contains(p)) return {std::move(secondary), true};
        if (card.primary.frame.contains(p)) return {std::move(primary), true};
        if (card.panel.contains(p) || !backdrop) return {};
        return {std::move(backdrop), true};
    };
    if (invitation_.present()) {
        return cardHit(
            l.card(CardKind::invitation).layout, [this] { pressCardButton(CardKind::invitation, false); },
            [this] { pressCardButton(CardKind::invitation, true); }, nullptr);
    }
    if (consent_.present()) {
        return cardHit(
            l.card(CardKind::consent).layout, [this] { pressCardButton(CardKind::consent, false); },
            [this] { pressCardButton(CardKind::consent, true); }, [this] { closeConsent(); });
    }
    if (about_.present()) {
        Rect panel = l.about().layout.panel;
        panel.y += aboutCardOffset();
        if (panel.contains(p)) return {};
        return {[this] { dismissAbout(); }, true};
    }
    if (const auto orb = orbAt(p)) {
        const SceneKind kind = SceneKind::allCases()[static_cast<std::size_t>(*orb)];
        return {[this, kind] { chooseOrb(kind); }, true};
    }
    return {};
}

void ContentView::pointerMoved(Point p, bool windowIsKey) {
    if (isActive_ && picker_.present()) {
        const auto orb = orbAt(p);
        if (orb != pickerState_.hoveredOrb) {
            pickerState_.hoveredOrb = orb;
            const SceneKind kind = orb ? SceneKind::allCases()[static_cast<std::size_t>(*orb)] : currentScene_;
            if (kind != currentScene_) {
                setWarming(kind, true);
                syncSceneViews();
            }
        }
    }
    if (windowIsKey && p.y > viewSize_.height - kBottomStrip && !picker_.present())
        showPickerBriefly(ht::pickerAtBottomEdge);
}

void ContentView::pointerLeft() { pickerState_.hoveredOrb.reset(); }

void ContentView::scrolled(Point p, double dx, double dy) {
    if (!isActive_) return;
    if (about_.present() && aboutCard_) {
        const AboutLayout& about = layout().about().layout;
        if (about.panel.contains(p)) {
            scrollAbout(std::clamp(aboutCard_->scroll + dy, 0.0, about.maxScroll));
        }
        return;
    }
    if (consent_.present() || invitation_.present() || !picker_.present()) return;
    const PickerGeometry g = pickerGeometry(viewSize_, pickerState_.weights(now()), pickerState_.scroll);
    if (!g.capsule.contains(p)) return;
    // A plain wheel over a horizontal row scrolls it sideways.
    pickerState_.scrollBy(dx != 0 ? dx : dy, g.maxScroll);
}

std::optional<CardKind> ContentView::topCard() const {
    if (invitation_.present()) return CardKind::invitation;
    if (consent_.present()) return CardKind::consent;
    return std::nullopt;
}

ContentView::FocusedButton ContentView::focusedButton() {
    const std::optional<CardKind> top = topCard();
    if (top != focusedCard_) {
        focusedCard_ = top;
        focusedButton_ = FocusedButton::primary;  // a card that comes to the top starts on its default
    }
    return focusedButton_;
}

void ContentView::pressCardButton(CardKind card, bool primary) {
    if (card == CardKind::invitation) {
        if (primary) {
            sharing_.acceptInvitation();
        } else {
            sharing_.declineInvitation();
        }
        return;
    }
    if (primary) sharing_.startSharing();
    closeConsent();
}

bool ContentView::cardKeyPressed(HostKey key) {
    const bool cardKey = key == HostKey::tab || key == HostKey::backtab || key == HostKey::enter ||
                         key == HostKey::escape || key == HostKey::space;
    if (!cardKey) return false;
    if (const std::optional<CardKind> card = topCard()) {
        const FocusedButton focus = focusedButton();
        switch (key) {
            case HostKey::tab:
            case HostKey::backtab:  // two buttons: either way moves to the other one
                focusedButton_ = focus == FocusedButton::primary ? FocusedButton::secondary : FocusedButton::primary;
                accessibilityChanged_.emit();
                break;
            case HostKey::enter:
            case HostKey::space: pressCardButton(*card, focus == FocusedButton::primary); break;
            case HostKey::escape: pressCardButton(*card, false); break;
            default: break;
        }
        return true;
    }
    return false;
}

bool ContentView::aboutKeyPressed(HostKey key) {
    if (!about_.present() || topCard()) return false;  // a sharing card above it takes the keys
    std::optional<AboutScroll> step;
    switch (key) {
        case HostKey::escape: dismissAbout(); return true;
        case HostKey::downArrow: step = AboutScroll::lineDown; break;
        case HostKey::upArrow: step = AboutScroll::lineUp; break;
        case HostKey::space:
        case HostKey::pageDown: step = AboutScroll::pageDown; break;
        case HostKey::pageUp: step = AboutScroll::pageUp; break;
        case HostKey::home: step = AboutScroll::top; break;
        case HostKey::end: step = AboutScroll::bottom; break;
        case HostKey::tab:
        case HostKey::backtab:
        case HostKey::enter: return true;  // the card has no buttons: these reach nothing beneath it
        default: return false;
    }
    if (aboutCard_) scrollAbout(scrolledAbout(layout().about().layout, aboutCard_->scroll, *step));
    return true;
}

void ContentView::scrollAbout(double to) {
    if (to == aboutCard_->scroll) return;
    aboutCard_->scroll = to;
    accessibilityChanged_.emit();  // the texts' places, and which of them show, have changed
}

bool ContentView::keyPressed(HostKey key, char32_t character) {
    if (cardKeyPressed(key) || aboutKeyPressed(key) || pickerKeyPressed(key)) return true;
    switch (key) {
        case HostKey::leftArrow: switchScene(-1); return true;
        case HostKey::rightArrow: switchScene(+1); return true;
        case HostKey::space: showPickerBriefly(ht::pickerAfterChange); return true;
        case HostKey::character: break;
        default: return false;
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

std::vector<HostLayer> ContentView::visibleLayers() const {
    const double t = now();
    std::vector<HostLayer> layers{HostLayer::background};
    if (previousScene_ && crossfadeShown() < 1) layers.push_back(HostLayer::outgoingScene);
    layers.push_back(HostLayer::currentScene);
    if (glow_.visible(t)) layers.push_back(HostLayer::launchGlow);
    if (!warmingViews_.empty()) layers.push_back(HostLayer::warmingCopies);
    layers.push_back(HostLayer::vignette);
    if (haiku_.visible(t)) layers.push_back(HostLayer::haiku);
    if (picker_.visible(t)) layers.push_back(HostLayer::picker);
    if (sharing_.connectedPeerCount() > 0) layers.push_back(HostLayer::peerDots);
    layers.push_back(HostLayer::pointerTracker);
    if (about_.visible(t)) layers.push_back(HostLayer::aboutCard);
    if (consent_.visible(t)) layers.push_back(HostLayer::consentCard);
    if (invitation_.visible(t)) layers.push_back(HostLayer::invitationCard);
    return layers;
}

double ContentView::layerOpacity(HostLayer layer) const {
    const double t = now();
    switch (layer) {
        case HostLayer::outgoingScene: return 1 - crossfadeShown();
        case HostLayer::currentScene: return crossfadeShown();
        case HostLayer::launchGlow: return glow_.shown(t);
        case HostLayer::haiku: return haiku_.shown(t);
        case HostLayer::picker: return picker_.shown(t);
        case HostLayer::aboutCard: return about_.shown(t);
        case HostLayer::consentCard: return consent_.shown(t);
        case HostLayer::invitationCard: return invitation_.shown(t);
        default: return 1;
    }
}

OverlayLayout& ContentView::layout() {
    if (!layout_ || layout_->size() != viewSize_) layout_ = std::make_unique<OverlayLayout>(viewSize_);
    return *layout_;
}

}  // namespace quelm
