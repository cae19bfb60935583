// The host's frame and what a screen reader sees of it.
#include <cmath>

#include "canvas/Surface.h"
#include "host/AboutCard.h"
#include "host/ContentView.h"
#include "host/LaunchOverlays.h"
#include "host/OverlayLayout.h"
#include "host/ScenePicker.h"
#include "host/SharingCards.h"

namespace quelm {

namespace {
// In a crossfade, three surfaces are drawn for each frame: both scenes' and the frame they are
// laid into. Each may take a third of a frame's drawing time, so the frame is still in time.
constexpr double kCrossfadeShare = 1.0 / 3;

bool hasSize(const Surface* s, int width, int height, double scale) {
    return s && s->width() == width && s->height() == height && s->scale() == scale;
}
}  // namespace

bool ContentView::crossfadeSurfacesFit() const {
    const auto [w, h] = pixelSize(viewSize_, scale_);
    return hasSize(current_.surface.get(), w, h, scale_) && hasSize(outgoing_.surface.get(), w, h, scale_);
}

void ContentView::takeSurfacesAhead() {
    const auto [w, h] = pixelSize(viewSize_, scale_);
    for (SceneSlot* slot : {&current_, &outgoing_}) {
        if (hasSize(slot->surface.get(), w, h, scale_)) continue;
        if (auto made = surfacesAhead_.take(w, h, scale_)) slot->surface = std::move(made);
    }
    // Once both are of the size (made ahead or not), nothing more is needed of it.
    if (crossfadeSurfacesFit()) surfacesAhead_.drop();
}

void ContentView::orderSurfacesAhead() {
    const auto [w, h] = pixelSize(viewSize_, scale_);
    int needed = 0;
    for (const SceneSlot* slot : {&current_, &outgoing_}) needed += hasSize(slot->surface.get(), w, h, scale_) ? 0 : 1;
    if (needed > 0) surfacesAhead_.order(w, h, scale_, needed);
}

bool ContentView::crossfadeSurfacesReady() {
    takeSurfacesAhead();
    // With no picture drawn yet there is none to hold.
    if (!frameDrawn_ || crossfadeSurfacesFit() || surfacesAhead_.failed()) return true;
    orderSurfacesAhead();
    return false;
}

void ContentView::sizeSlotSurface(SceneSlot& slot) {
    const auto [w, h] = pixelSize(viewSize_, scale_);
    if (hasSize(slot.surface.get(), w, h, scale_)) return;
    if (auto made = surfacesAhead_.take(w, h, scale_)) {
        slot.surface = std::move(made);
        return;
    }
    ++surfacesSizedInPlace_;
    if (!slot.surface) {
        slot.surface = std::make_unique<Surface>(w, h, scale_);
    } else {
        slot.surface->resize(w, h, scale_);
    }
}

void ContentView::renderHeldScene(double t) {
    if (!current_.view || currentHasFrame()) return;
    const auto [w, h] = pixelSize(viewSize_, scale_);
    if (!hasSize(current_.surface.get(), w, h, scale_) && !surfacesAhead_.failed()) return;  // until made ahead
    renderSceneSlot(current_, t);
}

void ContentView::renderSceneSlot(SceneSlot& slot, double t) {
    sizeSlotSurface(slot);
    slot.surface->setFrameShare(kCrossfadeShare);
    slot.view->render(*slot.surface, t);
}

const Surface& ContentView::vignette() {
    // The vignette changes only with the size: drawn once, then laid over every frame.
    const auto [w, h] = pixelSize(viewSize_, scale_);
    if (!hasSize(vignette_.get(), w, h, scale_)) {
        vignette_ = std::make_unique<Surface>(w, h, scale_);
        GraphicsContext ctx = vignette_->context();
        drawVignette(ctx, viewSize_);
        vignetteShade_ = FrameShade::of(*vignette_);
    }
    return *vignette_;
}

// No scene, or a still one at rest, and nothing over it: nothing on the frame moves.
bool ContentView::frameIsStill(double t) const {
    const bool sceneStill = !outgoing_.view && (!current_.view || (crossfadeShown() >= 1 && current_.view->isStill()));
    return sceneStill && !glow_.visible(t) && !overlaysShown(t);
}

void ContentView::updateLayers(double t) {
    takeSurfacesAhead();
    beginCrossfadeWhenReady();
    syncSceneViews();
    if (!haiku_.visible(t)) haikuView_.reset();
    if (!about_.visible(t)) aboutCard_.reset();
    if (showCardsWithTheirWords()) accessibilityChanged_.emit();
}

bool ContentView::frameChanged(const Surface& frame) {
    const double t = now();
    updateLayers(t);
    return !(frameIsStill(t) && stillFrame_ == std::tuple(frame.width(), frame.height(), frame.scale()));
}

bool ContentView::renderIfChanged(Surface& frame) {
    if (!frameChanged(frame)) return false;
    render(frame);
    return true;
}

bool ContentView::overlaysShown(double t) const {
    return haikuView_ || picker_.visible(t) || sharing_.connectedPeerCount() > 0 || aboutCard_ || consent_.visible(t) ||
           invitation_.visible(t);
}

void ContentView::render(Surface& frame) { render(frame, nullptr); }

void ContentView::render(Surface& frame, const RowsEncoder& encode) {
    const double t = now();
    const double wall = wallClock_.now();
    updateLayers(t);
    stillFrame_.reset();
    frameEncoded_ = false;
    frameDrawn_ = true;
    if (frameIsStill(t)) stillFrame_ = std::tuple(frame.width(), frame.height(), frame.scale());

    GraphicsContext ctx = frame.context();
    const Rect full{0, 0, viewSize_.width, viewSize_.height};

    // Under a fully opaque launch glow the scenes run on but need not be drawn. A resting scene
    // draws straight into the frame; anything transparent it leaves shows the window's black.
    const double glow = glow_.visible(t) ? glow_.shown(t) : 0;
    const double cf = crossfadeShown();
    const bool nothingDrawn = glow >= 1 || (!current_.view && !outgoing_.view);
    // Held for the scene's first frame or for the surfaces to fade in: the outgoing picture alone shows.
    const bool held = crossfadeHeld_ && outgoing_.view;
    SceneView* const straight = held                         ? outgoing_.view.get()
                                : cf >= 1 && !outgoing_.view ? current_.view.get()
                                                             : nullptr;
    frame.setFrameShare(nothingDrawn || straight ? 1 : kCrossfadeShare);
    if (nothingDrawn) {
        frame.clear(Color::clear());
        // A crossfade draws each scene into a surface of its own. Made while the launch glow hides
        // everything, filling them does not hold up the window on the first change of scene.
        if (glow >= 1) {
            for (SceneSlot* slot : {&current_, &outgoing_}) sizeSlotSurface(*slot);
        }
    } else if (straight) {
        if (held) renderHeldScene(t);
        // Nothing over the scene but the vignette: the window's encode rides on its last pass.
        const FrameShade* shade = nullptr;
        if (encode && glow <= 0 && !overlaysShown(t)) {
            const Surface& v = vignette();
            if (v.width() == frame.width() && v.height() == frame.height()) shade = &vignetteShade_;
        }
        if (shade) {
            // Encoded in the pass, the frame's own pixels are not read again: they need not be kept.
            frame.setLastPass([&encode, shade](int y0, int y1, const float* rows) { encode(y0, y1, rows, shade); },
                              false);
        }
        straight->render(frame, t);
        frameEncoded_ = shade && frame.takeLastPass();
    } else {
        if (outgoing_.view) renderSceneSlot(outgoing_, t);
        if (current_.view) renderSceneSlot(current_, t);
        frame.clear(Color::clear());
        if (outgoing_.view) ctx.drawSurface(*outgoing_.surface, full, 1 - cf);
        if (current_.view) ctx.drawSurface(*current_.surface, full, cf);
    }
    if (glow > 0) {
        GraphicsContext g = ctx;
        g.opacity = glow;
        drawLaunchGlow(g, viewSize_, wall);
    }
    // With nothing above it, the vignette is laid over the frame as it is encoded instead.
    const bool above = overlaysShown(t);
    const Surface& v = vignette();
    vignetteToEncode_ = nullptr;
    if (!above && v.width() == frame.width() && v.height() == frame.height()) {
        vignetteToEncode_ = &vignetteShade_;
    } else {
        ctx.drawSurface(v, full, 1);
    }

    if (haikuView_) {
        GraphicsContext g = ctx;
        g.opacity = haiku_.shown(t);
        haikuView_->draw(g, viewSize_, t);
    }
    if (picker_.visible(t)) {
        const OrbWeights weights = pickerState_.weights(t);
        const PickerGeometry g = pickerGeometry(viewSize_, weights, pickerState_.scroll);
        std::optional<std::size_t> focused;
        if (pickerState_.focusedOrb) focused = static_cast<std::size_t>(*pickerState_.focusedOrb);
        drawPicker(ctx, viewSize_, g, weights, wall, {picker_.shown(t), pickerState_.inserting}, focused);
    }
    drawPeerDots(ctx, viewSize_, sharing_.connectedPeerCount());

    OverlayLayout& l = layout();
    if (aboutCard_) {
        drawAbout(ctx, l.about().layout, viewSize_,
                  {about_.shown(t), aboutCard_->opacity.valueAt(t), aboutCard_->offset.valueAt(t), aboutCard_->scroll});
    }
    // The keyboard's focus ring sits on the topmost card only.
    const std::optional<CardKind> top = topCard();
    const bool primaryFocused = focusedButton() == FocusedButton::primary;
    auto focusOf = [&](CardKind kind) -> std::optional<bool> {
        return top == kind ? std::optional<bool>(primaryFocused) : std::nullopt;
    };
    // A card is drawn only with all its words: one fading out may have lost some to a change of size.
    auto drawWhole = [&](CardKind kind, const LayerPresence& card) {
        if (!card.visible(t)) return;
        const KeptLayout<CardLayout>& laidOut = l.card(kind);
        if (laidOut.whole) drawCard(ctx, laidOut.layout, viewSize_, card.shown(t), focusOf(kind));
    };
    drawWhole(CardKind::consent, consent_);
    drawWhole(CardKind::invitation, invitation_);
}

namespace {

AccessibleElement button(std::string key, std::string label, std::string hint, Rect frame,
                         std::function<void()> press) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::button;
    e.key = std::move(key);
    e.label = std::move(label);
    e.hint = std::move(hint);
    e.frame = frame;
    e.press = std::move(press);
    return e;
}

AccessibleElement staticText(std::string key, std::string text, Rect frame) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::label;
    e.key = std::move(key);
    e.label = std::move(text);
    e.frame = frame;
    return e;
}

AccessibleElement cardElement(std::string key, const CardLayout& card, bool primaryFocused,
                              std::function<void()> secondary, std::function<void()> primary) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::dialog;
    e.key = key;
    e.modal = true;
    e.label = card.title;
    e.frame = card.panel;
    for (std::size_t i = 0; i < card.blocks.size(); ++i) {
        std::string text;
        for (const auto& line : card.blocks[i].text.lines) text += (text.empty() ? "" : " ") + line;
        e.children.push_back(staticText(key + "/text" + std::to_string(i), std::move(text), card.blocks[i].frame));
    }
    e.children.push_back(button(key + "/secondary", card.secondary.label, card.secondary.hint, card.secondary.frame,
                                std::move(secondary)));
    e.children.push_back(
        button(key + "/primary", card.primary.label, card.primary.hint, card.primary.frame, std::move(primary)));
    e.children[e.children.size() - 2].focused = !primaryFocused;
    e.children.back().focused = primaryFocused;
    return e;
}

// The About card's texts, each at its own place in the scrolled panel; those scrolled out of the
// panel are offscreen.
AccessibleElement aboutElement(const AboutLayout& layout, double offset, double scroll) {
    AccessibleElement about;
    about.role = AccessibleElement::Role::dialog;
    about.key = "about";
    about.modal = true;
    about.label = "About Quelm";
    Rect panel = layout.panel;
    panel.y += offset;
    about.frame = panel;
    const std::vector<std::string> texts = aboutTexts();
    std::size_t i = 0;
    for (const auto& item : layout.items) {
        if (item.kind != AboutLayout::Item::Kind::text || i >= texts.size()) continue;
        const Rect frame{panel.x + item.frame.x, panel.y - scroll + item.frame.y, item.frame.width, item.frame.height};
        AccessibleElement text = staticText("about/text" + std::to_string(i), texts[i], frame);
        text.offscreen = frame.maxY() <= panel.minY() || frame.minY() >= panel.maxY();
        about.children.push_back(std::move(text));
        ++i;
    }
    return about;
}

}  // namespace

std::vector<AccessibleElement> ContentView::accessibleElements() {
    OverlayLayout& l = layout();
    // A modal card hides everything beneath it; the topmost one is what a screen reader reads.
    if (const std::optional<CardKind> card = topCard()) {
        const CardKind kind = *card;
        const bool invitation = kind == CardKind::invitation;
        // The screen reader may press a button of an element it still holds after the card has gone (an
        // invitation ended, or its words lost to a change of size): the press reaches only the card shown.
        auto press = [this, kind](bool primary) {
            return [this, kind, primary] {
                if (topCard() == kind) pressCardButton(kind, primary);
            };
        };
        return {cardElement(invitation ? "invitation" : "consent", l.card(kind).layout,
                            focusedButton() == FocusedButton::primary, press(false), press(true))};
    }
    if (about_.present()) {
        return {
            aboutElement(l.about().layout, aboutCard_ ? aboutCardOffset() : 0, aboutCard_ ? aboutCard_->scroll : 0)};
    }

    std::vector<AccessibleElement> out;
    AccessibleElement scene;
    scene.role = AccessibleElement::Role::scene;
    scene.key = "scene";  // one element for every scene, so a change is news about it, not a new element
    scene.label = currentScene_.displayName();
    scene.value = currentScene_.accessibilityDescription();
    scene.hint = currentScene_.tapHint();
    scene.frame = {0, 0, viewSize_.width, viewSize_.height};
    scene.updatesFrequently = true;
    out.push_back(scene);

    if (haikuView_ && haiku_.present()) {
        if (std::string label = haikuView_->accessibilityLabel(); !label.empty()) {
            AccessibleElement haiku = staticText("haiku", std::move(label), {0, 0, viewSize_.width, viewSize_.height});
            haiku.role = AccessibleElement::Role::notification;
            haiku.updatesFrequently = true;
            out.push_back(std::move(haiku));
        }
    }
    if (picker_.present()) {
        const PickerGeometry g = pickerGeometry(viewSize_, pickerState_.weights(std::nullopt), pickerState_.scroll);
        for (std::size_t i = 0; i < SceneKind::count; ++i) {
            const SceneKind kind = SceneKind::allCases()[i];
            const bool current = kind == currentScene_;
            const std::string name(kind.displayName());
            AccessibleElement orb =
                button("orb/" + std::string(kind.rawValue()), name, current ? "Currently viewing" : "Switch to " + name,
                       g.orbs[i], [this, kind] { chooseOrb(kind); });
            orb.selected = current;
            orb.focused = pickerState_.focusedOrb == static_cast<int>(i);
            const Rect& o = g.orbs[i];
            orb.offscreen = !g.orbVisible(i) || o.maxX() <= 0 || o.minX() >= viewSize_.width;
            out.push_back(std::move(orb));
        }
    }
    if (const std::size_t peers = sharing_.connectedPeerCount(); peers > 0) {
        out.push_back(staticText("peers", peerDotsLabel(peers), peerDotsFrame(viewSize_, peers)));
    }
    return out;
}

}  // namespace quelm
