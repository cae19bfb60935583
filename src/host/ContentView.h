#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/Text.h"
#include "core/Clock.h"
#include "core/Easing.h"
#include "core/Geometry.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "core/SceneKind.h"
#include "host/ClickCounter.h"
#include "host/FrameShade.h"
#include "host/HostLayer.h"
#include "host/HostServices.h"
#include "host/LayerPresence.h"
#include "host/PickerState.h"
#include "host/SharingCards.h"
#include "host/SurfacesAhead.h"
#include "scenes/common/SceneView.h"

namespace quelm {

class Surface;
class OverlayLayout;

// Builds the view for a catalogue entry with the host's interaction object; none shows black.
using SceneViewFactory = std::function<std::unique_ptr<SceneView>(SceneKind, InteractionState&, const Clock&)>;
using HaikuOverlayFactory = std::function<std::unique_ptr<HaikuOverlay>(SceneKind)>;

// Everything a host is given by its application.
struct HostEnvironment {
    const Clock& clock;       // monotonic: animations, delays, scene time
    MainQueue& queue;         // one-shot deferred blocks on the main thread
    const Clock& wallClock;   // seconds since 1 January 2001 UTC: the glow's and orbs' phases
    AudioEngine& audio;       // this window's music
    SharingService& sharing;  // the process's sharing object
    NotificationCenter& notifications;
    SceneViewFactory makeScene;
    HaikuOverlayFactory makeHaiku;  // may be empty: no haiku layer is drawn
};

// Keys the host reads; tab, backtab, enter and escape answer the cards and the picker's orbs.
enum class HostKey {
    leftArrow,
    rightArrow,
    upArrow,
    downArrow,
    pageUp,
    pageDown,
    home,
    end,
    space,
    tab,
    backtab,
    enter,
    escape,
    character
};

// One element a screen reader can see; the host keeps them for the canvas-drawn layers.
struct AccessibleElement {
    // A notification is a text that comes by itself (the haiku): it is read out as it comes.
    enum class Role { scene, button, label, dialog, notification };
    Role role = Role::label;
    std::string key;  // stays the same for as long as the element stands for the same thing
    std::string label;
    std::string value;
    std::string hint;
    Rect frame;
    bool selected = false;
    bool offscreen = false;  // laid out but not on screen (scrolled out of its row or its card)
    bool focused = false;    // the button the keyboard acts on
    bool modal = false;
    bool updatesFrequently = false;
    std::function<void()> press;              // the button's action, for the screen reader's "press"
    std::vector<AccessibleElement> children;  // the buttons of a modal card
};

// The host of one window: the current scene and its crossfades, the warming copies, the picker,
// launch glow, vignette, haiku, peer dots and cards, and the input rules. It is driven by an
// injected clock and main queue, so every rule can be stepped in virtual time.
class ContentView {
public:
    static constexpr Size minimumSize{800, 600};

    explicit ContentView(HostEnvironment env);
    ~ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    // --- Life cycle
    // The appearance action: starts the music and the launch sequence.
    void appear();
    // The host's size in points and the window's device pixel ratio.
    void setViewSize(Size size, double scale = 1);
    Size viewSize() const { return viewSize_; }

    // --- Input (points in the host's coordinates, origin top-left)
    void pointerPressed(Point p);
    void pointerReleased(Point p);
    // Pointer moves; the bottom-edge rule only counts while the window is the active one.
    void pointerMoved(Point p, bool windowIsKey);
    void pointerLeft();
    // Wheel or touchpad scroll at a point, in points (positive dy scrolls the content up).
    void scrolled(Point p, double dx, double dy);
    // A key-down or key repeat; returns whether the host used it.
    bool keyPressed(HostKey key, char32_t character = 0);
    void setApplicationActive(bool active);
    // The platform's multi-click interval (seconds) and distance (points).
    void setMultiClick(double interval, double distance);

    // --- Operations
    void transitionToScene(SceneKind kind);
    void switchScene(int direction);
    void preloadNeighbors(SceneKind kind);
    void showPickerBriefly(double duration);

    // --- State
    InteractionState& interaction() { return interaction_; }
    SceneKind currentScene() const { return currentScene_; }
    std::optional<SceneKind> previousScene() const { return previousScene_; }
    double crossfade() const { return crossfade_.to; }
    double crossfadeShown() const { return crossfade_.valueAt(clock_.now()); }
    bool showPicker() const { return picker_.present(); }
    bool showHaiku() const { return haiku_.present(); }
    bool showAbout() const { return about_.present(); }
    bool showShareConsent() const { return consent_.present(); }
    bool launched() const { return !glow_.present(); }
    bool isActive() const { return isActive_; }
    std::vector<SceneKind> warmingScenes() const;  // catalogue order
    bool hasPickerTimer() const { return pickerTimer_.has_value(); }

    // The layers drawn now, bottom to top (the warming copies when there are any).
    std::vector<HostLayer> visibleLayers() const;
    // Live scene views: the outgoing one, the current one and the warming copies.
    const SceneView* currentView() const { return current_.view.get(); }
    const SceneView* outgoingView() const { return outgoing_.view.get(); }
    std::vector<SceneKind> warmingCopies() const;
    double layerOpacity(HostLayer layer) const;  // the transition's progress of a coming-and-going layer
    double aboutCardOpacity() const;             // the About card's own fade, 0 to 1
    double aboutCardOffset() const;              // its panel's vertical offset in points

    // --- Frame
    // Composes the frame from the layers at the clock's time, sized to the view at its scale. The
    // window's black is not painted: where the frame is transparent the presenter shows black.
    // A resting scene draws straight into the frame; warming copies draw nothing.
    void render(Surface& frame);
    // The window's own encode of finished rows y0 .. y1 - 1 (`rows`: their first pixel), with the
    // full-frame `shade` (or null) laid over them (encodeFrameRow).
    using RowsEncoder = std::function<void(int y0, int y1, const float* rows, const FrameShade* shade)>;
    // As render(); where the scene's last pass is the frame's last, `encode` is handed each band as
    // the scene finishes it, while it is in cache, and frameEncoded() is true: the whole frame went
    // through it, the shade laid over as it went. Otherwise the caller encodes the frame itself.
    void render(Surface& frame, const RowsEncoder& encode);
    bool frameEncoded() const { return frameEncoded_; }
    // Whether a render into `frame` (the surface last rendered into) could change it: false when
    // nothing drawn can move (no scene, or a still one) and no overlay shows, and it was drawn so.
    bool frameChanged(const Surface& frame);
    // As render(), but leaves `frame` as it is and returns false when frameChanged() says so.
    bool renderIfChanged(Surface& frame);
    // The vignette the last frame left out for its encode to lay over it (nothing drawn above it),
    // so the frame's pixels are read and written once; null when it is in the frame.
    const FrameShade* vignetteToEncode() const { return vignetteToEncode_; }
    // Whether the surfaces a crossfade draws the scenes into are of the view's size in pixels (for tests).
    bool crossfadeSurfacesFit() const;
    // How many of those the window's thread has made or resized itself, rather than taken made ahead (for tests).
    std::size_t surfacesSizedInPlace() const { return surfacesSizedInPlace_; }
    // Whether surfaces at the view's size are being made ahead or wait to be taken (for tests).
    bool surfacesOrderedAhead() { return surfacesAhead_.ordered(); }
    // The elements a screen reader sees now, top-level in window coordinates.
    std::vector<AccessibleElement> accessibleElements();
    // Emitted when something the screen reader sees changes (scene, picker, cards, peers).
    Signal<>& accessibilityChanged() { return accessibilityChanged_; }

private:
    struct SceneSlot {
        std::optional<SceneKind> kind;
        std::unique_ptr<SceneView> view;
        std::unique_ptr<Surface> surface;
    };
    struct AboutCardState {
        Animation opacity;
        Animation offset;
        double scroll = 0;
    };
    struct Hit;
    enum class FocusedButton { secondary, primary };

    double now() const { return clock_.now(); }
    // Schedules a one-shot block on the main queue; it does nothing if the host is gone by then.
    void later(double delay, std::function<void()> block);
    void setWarming(SceneKind kind, bool on);
    // At a change of scene: what is on screen becomes the scene that fades out.
    void passOutgoing();
    // Starts the crossfade once the current scene has a picture to fade in, and times its clean-up from then.
    void beginCrossfadeWhenReady();
    bool currentHasFrame() const;
    void syncSceneViews();
    void ensureSlot(SceneSlot& slot, std::optional<SceneKind> kind, Size size);
    void hidePicker();
    // Tab and Shift+Tab move the keyboard along the orbs, Enter and space choose, Escape leaves.
    bool pickerKeyPressed(HostKey key);
    void moveOrbFocus(int step);
    // A scene chosen in the picker, by click, key or screen reader: the keyboard leaves the row.
    void chooseOrb(SceneKind kind);
    void leaveOrbFocus();
    void toggleHaiku();
    void toggleAbout();
    void openAbout();
    void dismissAbout();
    void shareCommand();
    void closeConsent();
    // A card that asks for an answer (the consent, an invitation) shows only with all its words: while
    // they cannot all be laid out it waits unshown, out of reach of clicks, keys and screen readers, and
    // comes up once they can. Whether either changed.
    bool showCardsWithTheirWords();
    bool showCardWithItsWords(LayerPresence& card, CardKind kind, bool wanted, std::optional<AnimationSpec> in);
    void onSharingChanged();
    void onNotification(std::string_view name);
    Hit hitTest(Point p);
    bool cardKeyPressed(HostKey key);
    // Escape closes the About card; the arrows up and down, the page keys, Home, End and space
    // scroll it as the wheel does; Tab and Enter reach nothing beneath it.
    bool aboutKeyPressed(HostKey key);
    // Scrolls the open About card's content to `to`, told to a screen reader.
    void scrollAbout(double to);
    // The topmost sharing card, if one is up, and the button of it the keyboard is on.
    std::optional<CardKind> topCard() const;
    FocusedButton focusedButton();
    // Presses a button of the topmost sharing card, as a click or a key would.
    void pressCardButton(CardKind card, bool primary);
    void runClickCount(int count);
    std::optional<int> orbAt(Point p);
    OverlayLayout& layout();
    // Sizes the slot's surface to the view's pixels, with one made ahead if there is one.
    void sizeSlotSurface(SceneSlot& slot);
    // Puts surfaces made ahead at the view's size in the slots whose surfaces are not of it.
    void takeSurfacesAhead();
    // Orders the surfaces not yet of the view's size to be made ahead.
    void orderSurfacesAhead();
    // Whether a crossfade can be drawn without its surfaces being made on the window's thread: they are of
    // the view's size, or could not be made ahead. Otherwise they are ordered.
    bool crossfadeSurfacesReady();
    // While the crossfade is held, the scene it waits for is drawn where it can be, to be asked for its
    // first frame.
    void renderHeldScene(double now);
    void renderSceneSlot(SceneSlot& slot, double now);
    bool frameIsStill(double now) const;
    // Brings the scene views and the overlays that come and go up to `now`, before a frame.
    void updateLayers(double now);
    const Surface& vignette();
    // Whether anything is drawn over the scene and its vignette at `now`.
    bool overlaysShown(double now) const;

    const Clock& clock_;
    // Text the engine cannot lay out now is left out of the window's frames, not the end of the app.
    TextLeftOutWhileUnavailable textLeftOut_;
    MainQueue& queue_;
    const Clock& wallClock_;
    AudioEngine& audio_;
    SharingService& sharing_;
    NotificationCenter& notifications_;
    SceneViewFactory makeScene_;
    HaikuOverlayFactory makeHaiku_;

    SceneKind currentScene_ = SceneKind::cosmicDrift;
    std::optional<SceneKind> previousScene_;
    Animation crossfade_ = Animation::constant(1);
    // The last change of scene waits for its scene's first frame: the outgoing picture is held meanwhile.
    bool crossfadeHeld_ = false;
    std::uint64_t changeSerial_ = 0;  // counts the changes of scene
    LayerPresence picker_;
    LayerPresence haiku_;
    LayerPresence about_;
    LayerPresence consent_;
    bool consentAsked_ = false;  // by the share command, until answered or dismissed
    LayerPresence invitation_;
    LayerPresence glow_{true};
    std::optional<std::uint64_t> pickerTimer_;
    bool pickerHeld_ = false;  // the hide timer ran out while the keyboard was in the row
    std::uint64_t timerSerial_ = 0;
    bool isActive_ = true;
    std::bitset<SceneKind::count> warming_;
    InteractionState interaction_;

    PickerState pickerState_{currentScene_};

    std::optional<AboutCardState> aboutCard_;
    std::optional<std::string> lastReceivedSceneID_;
    std::unique_ptr<HaikuOverlay> haikuView_;

    // The button of the topmost sharing card that Tab moves and Enter presses; it starts on the
    // primary button each time a card comes to the top.
    FocusedButton focusedButton_ = FocusedButton::primary;
    std::optional<CardKind> focusedCard_;

    ClickCounter clicks_;
    bool pressed_ = false;

    Size viewSize_{1024, 768};
    double scale_ = 1;
    SceneSlot current_;
    SceneSlot outgoing_;
    // The slots' surfaces at a new size, made off the window's thread as the size changes: made when a
    // crossfade first needs them, they would hold up its first frame.
    SurfacesAhead surfacesAhead_;
    std::uint64_t sizeSerial_ = 0;  // counts the changes of size
    std::size_t surfacesSizedInPlace_ = 0;
    std::map<int, SceneSlot> warmingViews_;

    std::unique_ptr<OverlayLayout> layout_;
    std::unique_ptr<Surface> vignette_;
    FrameShade vignetteShade_;  // the vignette's runs, for the encode
    const FrameShade* vignetteToEncode_ = nullptr;
    // The pixel size and scale of the last frame if nothing on it could move.
    std::optional<std::tuple<int, int, double>> stillFrame_;
    bool frameEncoded_ = false;
    bool frameDrawn_ = false;  // a picture has been drawn, which a change of scene can hold
    Signal<>::Id sharingSubscription_ = 0;
    Signal<std::string_view>::Id notificationSubscription_ = 0;
    Signal<> accessibilityChanged_;
    std::shared_ptr<bool> alive_;
};

}  // namespace quelm
