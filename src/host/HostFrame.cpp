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

void ContentView::renderSceneSlot(SceneSlot& slot, double t) {
    const int w = std::max(1, static_cast<int>(std::lround(viewSize_.width * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(viewSize_.height * scale_)));
    if (!slot.surface) {
        slot.surface = std::make_unique<Surface>(w, h, scale_);
    } else if (slot.surface->width() != w || slot.surface->height() != h || slot.surface->scale() != scale_) {
        slot.surface->resize(w, h, scale_);
    }
    slot.view->render(*slot.surface, t);
}

const Surface& ContentView::vignette() {
    // The vignette changes only with the size: drawn once, then laid over every frame.
    const int w = std::max(1, static_cast<int>(std::lround(viewSize_.width * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(viewSize_.height * scale_)));
    if (!vignette_ || vignette_->width() != w || vignette_->height() != h || vignette_->scale() != scale_) {
        vignette_ = std::make_unique<Surface>(w, h, scale_);
        GraphicsContext ctx = vignette_->context();
        drawVignette(ctx, viewSize_);
    }
    return *vignette_;
}

// Only the window's black under the vignette: nothing on the frame moves.
bool ContentView::frameIsStill(double t) const {
    return !current_.view && !outgoing_.view && !glow_.visible(t) && !haikuView_ && !picker_.visible(t) &&
           sharing_.connectedPeerCount() == 0 && !aboutCard_ && !consent_.visible(t) && !invitation_.visible(t);
}

bool ContentView::renderIfChanged(Surface& frame) {
    const double t = now();
    syncSceneViews();
    if (!haiku_.visible(t)) haikuView_.reset();
    if (!about_.visible(t)) aboutCard_.reset();
    if (frameIsStill(t) && stillFrame_ == std::tuple(frame.width(), frame.height(), frame.scale())) return false;
    render(frame);
    return true;
}

void ContentView::render(Surface& frame) {
    const double t = now();
    const double wall = wallClock_.now();
    syncSceneViews();
    if (!haiku_.visible(t)) haikuView_.reset();
    if (!about_.visible(t)) aboutCard_.reset();
    stillFrame_.reset();
    if (frameIsStill(t)) stillFrame_ = std::tuple(frame.width(), frame.height(), frame.scale());

    GraphicsContext ctx = frame.context();
    const Rect full{0, 0, viewSize_.width, viewSize_.height};

    // Under a fully opaque launch glow the scenes run on but need not be drawn. A resting scene
    // draws straight into the frame; anything transparent it leaves shows the window's black.
    const double glow = glow_.visible(t) ? glow_.shown(t) : 0;
    const double cf = crossfadeShown();
    if (glow >= 1 || (!current_.view && !outgoing_.view)) {
        frame.clear(Color::clear());
    } else if (current_.view && !outgoing_.view && cf >= 1) {
        current_.view->render(frame, t);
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
    ctx.drawSurface(vignette(), full, 1);

    if (haikuView_) {
        GraphicsContext g = ctx;
        g.opacity = haiku_.shown(t);
        haikuView_->draw(g, viewSize_, t);
    }
    if (picker_.visible(t)) {
        const OrbWeights weights = orbWeights(t);
        const PickerGeometry g = pickerGeometry(viewSize_, weights, pickerScroll_);
        drawPicker(ctx, viewSize_, g, weights, wall, {picker_.shown(t), pickerInserting_});
    }
    drawPeerDots(ctx, viewSize_, sharing_.connectedPeerCount());

    const OverlayLayout& l = layout();
    if (aboutCard_) {
        drawAbout(ctx, l.about, viewSize_,
                  {about_.shown(t), aboutCard_->opacity.valueAt(t), aboutCard_->offset.valueAt(t), aboutCard_->scroll});
    }
    if (consent_.visible(t)) drawCard(ctx, l.consent, viewSize_, consent_.shown(t));
    if (invitation_.visible(t)) drawCard(ctx, l.invitation, viewSize_, invitation_.shown(t));
}

namespace {

AccessibleElement button(std::string label, std::string hint, Rect frame, std::function<void()> press) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::button;
    e.label = std::move(label);
    e.hint = std::move(hint);
    e.frame = frame;
    e.press = std::move(press);
    return e;
}

AccessibleElement staticText(std::string text, Rect frame) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::label;
    e.label = std::move(text);
    e.frame = frame;
    return e;
}

AccessibleElement cardElement(const CardLayout& card, std::function<void()> secondary, std::function<void()> primary) {
    AccessibleElement e;
    e.role = AccessibleElement::Role::dialog;
    e.modal = true;
    e.label = card.title;
    e.frame = card.panel;
    for (const auto& block : card.blocks) {
        std::string text;
        for (const auto& line : block.text.lines) text += (text.empty() ? "" : " ") + line;
        e.children.push_back(staticText(std::move(text), block.frame));
    }
    e.children.push_back(button(card.secondary.label, card.secondary.hint, card.secondary.frame, std::move(secondary)));
    e.children.push_back(button(card.primary.label, card.primary.hint, card.primary.frame, std::move(primary)));
    return e;
}

}  // namespace

std::vector<AccessibleElement> ContentView::accessibleElements() {
    const OverlayLayout& l = layout();
    // A modal card hides everything beneath it; the topmost one is what a screen reader reads.
    if (invitation_.present()) {
        return {cardElement(
            l.invitation, [this] { sharing_.declineInvitation(); }, [this] { sharing_.acceptInvitation(); })};
    }
    if (consent_.present()) {
        return {cardElement(
            l.consent, [this] { closeConsent(); },
            [this] {
                sharing_.startSharing();
                closeConsent();
            })};
    }
    if (about_.present()) {
        AccessibleElement about;
        about.role = AccessibleElement::Role::dialog;
        about.modal = true;
        about.label = "About Quelm";
        about.frame = l.about.panel;
        for (const std::string& text : aboutTexts()) about.children.push_back(staticText(text, l.about.panel));
        return {about};
    }

    std::vector<AccessibleElement> out;
    AccessibleElement scene;
    scene.role = AccessibleElement::Role::scene;
    scene.label = currentScene_.displayName();
    scene.value = currentScene_.accessibilityDescription();
    scene.hint = currentScene_.tapHint();
    scene.frame = {0, 0, viewSize_.width, viewSize_.height};
    scene.updatesFrequently = true;
    out.push_back(scene);

    if (haikuView_ && haiku_.present()) {
        if (std::string label = haikuView_->accessibilityLabel(); !label.empty()) {
            AccessibleElement haiku = staticText(std::move(label), {0, 0, viewSize_.width, viewSize_.height});
            haiku.updatesFrequently = true;
            out.push_back(std::move(haiku));
        }
    }
    if (picker_.present()) {
        const PickerGeometry g = pickerGeometry(viewSize_, orbWeights(std::nullopt), pickerScroll_);
        for (std::size_t i = 0; i < SceneKind::count; ++i) {
            const SceneKind kind = SceneKind::allCases()[i];
            const bool current = kind == currentScene_;
            const std::string name(kind.displayName());
            AccessibleElement orb = button(name, current ? "Currently viewing" : "Switch to " + name, g.orbs[i],
                                           [this, kind] { transitionToScene(kind); });
            orb.selected = current;
            out.push_back(std::move(orb));
        }
    }
    if (const std::size_t peers = sharing_.connectedPeerCount(); peers > 0) {
        out.push_back(staticText(peerDotsLabel(peers), peerDotsFrame(viewSize_, peers)));
    }
    return out;
}

}  // namespace quelm
