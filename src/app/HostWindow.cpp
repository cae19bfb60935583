#include "app/HostWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>

#include "app/FramePresenter.h"
#include "app/HostAccessibility.h"
#include "app/QuelmApp.h"
#include "app/ServiceAdapters.h"
#include "canvas/ThreadPool.h"
#include "core/CpuTime.h"
#include "diorama/GlContext.h"
#include "scenes/common/SceneFactory.h"

namespace quelm {

namespace {

// Frames come at most this often, and never more than once per display refresh.
constexpr double kMaxFramesPerSecond = 60;
// While the window cannot be seen it only looks this often whether it can again (a paint request
// brings the next frame at once).
constexpr int kHeldFrameCheckMs = 250;
// While nothing on the frame can move, the window only looks this often whether something else
// changed (a fading overlay, a peer); input brings the next frame at once.
constexpr int kStillFrameCheckMs = 100;
// The dioramas' driver is loaded this long after the window appears, whatever the scene (the first
// one's left neighbour is a diorama): past the first frames, where the window's threads first use
// most of their thread-local objects (a first use waits while a library loads), and under the
// launch glow, which is the same frame after frame.
constexpr double kDriverLoadDelay = 1.0;

Point pointOf(const QPointF& p) { return {p.x(), p.y()}; }

}  // namespace

HostWindow::HostWindow(QuelmApp& app, SharingService& sharing)
    : sharing_(sharing), queue_(RealClock::shared()), audio_(std::make_unique<AmbientAudio>(queue_)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Quelm"));
    setAccessibleName(QStringLiteral("Quelm"));
    setMinimumSize(static_cast<int>(ContentView::minimumSize.width), static_cast<int>(ContentView::minimumSize.height));
    resize(1024, 768);

    host_ = std::make_unique<ContentView>(
        HostEnvironment{RealClock::shared(), queue_, wallClock_, *audio_, sharing_, NotificationCenter::shared(),
                        [this](SceneKind kind, InteractionState& interaction, const Clock& clock) {
                            return makeSceneView(kind, interaction, clock, queue_);
                        },
                        [this](SceneKind scene) -> std::unique_ptr<HaikuOverlay> {
                            return std::make_unique<HaikuLayer>(scene, RealClock::shared(), queue_);
                        }});
    const QStyleHints* hints = QGuiApplication::styleHints();
    host_->setMultiClick(hints->mouseDoubleClickInterval() / 1000.0, std::max(hints->mouseDoubleClickDistance(), 4));
    host_->accessibilityChanged().subscribe([this] {
        accessibleDirty_ = true;
        // A listening screen reader hears what changed now, on the elements it already knows.
        if (QAccessible::isActive()) accessibleChildren(QAccessible::queryAccessibleInterface(this));
    });
    addMenuActions(app);

    if (FrameStats::requested()) stats_.emplace();
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
}

HostWindow::~HostWindow() {
    frameTimer_.stop();
    clearAccessibleChildren();
    host_.reset();  // scenes and overlays go before the music and the queue they use
}

void HostWindow::addMenuActions(QuelmApp& app) {
    auto make = [this](const QString& title, QKeySequence shortcut, auto slot) {
        auto* action = new QAction(title, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        connect(action, &QAction::triggered, this, [this] { frameSoon(); });
        addAction(action);
        return action;
    };
    about_ = make(QStringLiteral("About Quelm"), QKeySequence(),
                  [] { NotificationCenter::shared().post(NotificationCenter::showAboutQuelm); });
    share_ = make(QuelmApp::shareTitle(sharing_.isEnabled()), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                  [] { NotificationCenter::shared().post(NotificationCenter::toggleSharing); });
    newWindow_ = make(QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N), [&app] { app.newWindow(); });
    closeWindow_ = make(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    quit_ = make(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [&app] { app.quit(); });
}

// ---------------------------------------------------------------------------------------------
// Frames: at most sixty a second, composed by the host and presented as one image.

void HostWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    host_->setViewSize({static_cast<double>(width()), static_cast<double>(height())}, devicePixelRatioF());
    host_->appear();
    queue_.after(kDriverLoadDelay, [] { diorama::GlContext::loadDriverAhead(); });
    nextFrameAt_ = RealClock::shared().now();
    frame();
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    host_->setViewSize({static_cast<double>(width()), static_cast<double>(height())}, devicePixelRatioF());
}

bool HostWindow::seen() const {
    const QWindow* window = windowHandle();
    return isVisible() && !isMinimized() && (!window || window->isExposed());
}

void HostWindow::frame() {
    // Nothing can be seen (hidden, minimised or covered): no frame; the scenes' time runs on.
    if (!seen()) {
        framesHeld_ = true;
        frameTimer_.start(kHeldFrameCheckMs);
        return;
    }
    framesHeld_ = false;
    const auto start = std::chrono::steady_clock::now();
    const double scale = devicePixelRatioF();
    const Size points{static_cast<double>(width()), static_cast<double>(height())};
    host_->setViewSize(points, scale);
    const auto [w, h] = pixelSize(points, scale);
    if (frame_.width() != w || frame_.height() != h || frame_.scale() != scale) frame_.resize(w, h, scale);
    still_ = !host_->frameChanged(frame_) && !image_.isNull();
    if (!still_) {
        // The canvas's workers are woken only for a frame that is drawn: a still window costs
        // nothing but this look.
        ThreadPool& pool = frame_.pool();
        pool.wake();  // the workers are up by the time the first band is handed out
        renderAndPresent(*host_, frame_, image_);
        update();
        pool.rest();  // nothing more until the next frame
    }
    composeMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (stats_) {
        if (auto line = stats_->frameShown(RealClock::shared().now(), composeMs_, processCpuSeconds()))
            std::fprintf(stderr, "Quelm: %s\n", line->c_str());
    }
    scheduleFrame();
}

void HostWindow::scheduleFrame() {
    const double now = RealClock::shared().now();
    if (still_) {
        nextFrameAt_ = now;
        frameTimer_.start(kStillFrameCheckMs);
        return;
    }
    const double refresh = screen() ? screen()->refreshRate() : 0;
    const SceneView* scene = host_->currentView();
    const double sceneRate = scene ? scene->maxFramesPerSecond() : 0;
    const double interval = 1 / std::min({kMaxFramesPerSecond, refresh > 1 ? refresh : kMaxFramesPerSecond,
                                          sceneRate > 0 ? sceneRate : kMaxFramesPerSecond});
    nextFrameAt_ = std::max(nextFrameAt_ + interval, now);
    frameTimer_.start(static_cast<int>(std::ceil((nextFrameAt_ - now) * 1000)));
}

bool HostWindow::event(QEvent* event) {
    // What the user does can change a still frame (the picker, a card, a click): look at once.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Resize:
        case QEvent::ContextMenu:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: frameSoon(); break;
        default: break;
    }
    return QWidget::event(event);
}

void HostWindow::frameSoon() {
    if (still_ && appeared_ && !framesHeld_) frameTimer_.start(0);
}

void HostWindow::paintEvent(QPaintEvent*) {
    if (framesHeld_) frameTimer_.start(0);  // seen again
    QPainter painter(this);
    if (image_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Until the frame at a new size is drawn (a window being resized), the last one stands in, stretched:
    // drawn as it is, it would leave the rest of a larger window black.
    if (QSizeF(image_.size()) / image_.devicePixelRatio() == QSizeF(size())) {
        painter.drawImage(QPointF(0, 0), image_);
    } else {
        painter.drawImage(QRectF(rect()), image_);
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void HostWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) host_->pointerPressed(pointOf(event->position()));
}

void HostWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt replaces the second press of a double click with this event; the host counts clicks itself.
    mousePressEvent(event);
}

void HostWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) host_->pointerReleased(pointOf(event->position()));
}

void HostWindow::mouseMoveEvent(QMouseEvent* event) {
    host_->pointerMoved(pointOf(event->position()), isActiveWindow());
}

void HostWindow::leaveEvent(QEvent* event) {
    host_->pointerLeft();
    QWidget::leaveEvent(event);
}

void HostWindow::wheelEvent(QWheelEvent* event) {
    // Touchpads give pixels; wheels give eighths of a degree, 120 a notch, taken as 40 points.
    QPointF delta = event->pixelDelta();
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 120.0 * 40.0;
    if (event->inverted()) delta = -delta;
    host_->scrolled(pointOf(event->position()), -delta.x(), -delta.y());
    event->accept();
}

void HostWindow::keyPressEvent(QKeyEvent* event) {
    // Commands with modifiers belong to the menu's shortcuts, never to the scene keys.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift+F10 asks for the context menu as the Menu key does, where the pointer is.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint pointer = QCursor::pos();
        QCoreApplication::postEvent(this, new QContextMenuEvent(QContextMenuEvent::Keyboard, mapFromGlobal(pointer),
                                                                pointer, event->modifiers()));
        return;
    }
    HostKey key = HostKey::character;
    char32_t character = 0;
    switch (event->key()) {
        case Qt::Key_Left: key = HostKey::leftArrow; break;
        case Qt::Key_Right: key = HostKey::rightArrow; break;
        case Qt::Key_Up: key = HostKey::upArrow; break;
        case Qt::Key_Down: key = HostKey::downArrow; break;
        case Qt::Key_PageUp: key = HostKey::pageUp; break;
        case Qt::Key_PageDown: key = HostKey::pageDown; break;
        case Qt::Key_Home: key = HostKey::home; break;
        case Qt::Key_End: key = HostKey::end; break;
        case Qt::Key_Space: key = HostKey::space; break;
        case Qt::Key_Tab: key = HostKey::tab; break;
        case Qt::Key_Backtab: key = HostKey::backtab; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = HostKey::enter; break;
        case Qt::Key_Escape: key = HostKey::escape; break;
        default: {
            const QList<uint> text = event->text().toUcs4();
            if (text.size() == 1) character = static_cast<char32_t>(text.front());
        }
    }
    if (!host_->keyPressed(key, character)) QWidget::keyPressEvent(event);
}

namespace {

// The menu in the cards' own tones: their dark panel, cream text, a faint gold edge and highlight,
// so it does not flash the desktop's light default over a dark, calm window.
void styleMenu(QMenu& menu) {
    menu.setStyleSheet(
        QStringLiteral("QMenu { background-color: #141210; color: #f2e8d6; border: 1px solid rgba(199, 173, 122, 70);"
                       " padding: 6px 0px; }"
                       "QMenu::item { padding: 6px 28px 6px 18px; background-color: transparent; }"
                       "QMenu::item:selected { background-color: rgba(199, 173, 122, 55); color: #f2e8d6; }"
                       "QMenu::item:disabled { color: rgba(166, 154, 140, 120); }"
                       "QMenu::separator { height: 1px; background: rgba(199, 173, 122, 45); margin: 5px 12px; }"));
}

}  // namespace

void HostWindow::contextMenuEvent(QContextMenuEvent* event) {
    share_->setText(QuelmApp::shareTitle(sharing_.isEnabled()));
    QMenu menu(this);
    styleMenu(menu);
    menu.addAction(about_);
    menu.addSeparator();
    menu.addAction(share_);
    menu.addSeparator();
    menu.addAction(newWindow_);
    menu.addAction(closeWindow_);
    menu.addAction(quit_);
    menu.exec(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// Accessibility

void HostWindow::clearAccessibleChildren() {
    for (QAccessibleInterface* child : accessibleChildren_) releaseElementInterface(child);
    accessibleChildren_.clear();
}

const std::vector<QAccessibleInterface*>& HostWindow::accessibleChildren(QAccessibleInterface* parent) {
    if (!accessibleDirty_) return accessibleChildren_;
    accessibleDirty_ = false;
    // Elements whose key stays keep their interface; the rest are made anew or released.
    std::vector<QAccessibleInterface*> old = std::move(accessibleChildren_);
    std::vector<QAccessibleInterface*> added;
    accessibleChildren_.clear();
    for (AccessibleElement& e : host_->accessibleElements()) {
        auto kept = std::find_if(old.begin(), old.end(), [&](QAccessibleInterface* i) {
            return i && !e.key.empty() && elementKey(i) == e.key;
        });
        if (kept != old.end()) {
            QAccessibleInterface* iface = *kept;
            *kept = nullptr;
            updateElementInterface(iface, std::move(e));
            accessibleChildren_.push_back(iface);
        } else {
            QAccessibleInterface* iface = makeElementInterface(parent, this, std::move(e));
            accessibleChildren_.push_back(iface);
            added.push_back(iface);
        }
    }
    for (QAccessibleInterface* gone : old) {
        if (!gone) continue;
        announceRemoved(gone);
        releaseElementInterface(gone);
    }
    // Announced once the children stand whole, so each new element is found at its place.
    for (QAccessibleInterface* iface : added) announceAdded(iface);
    return accessibleChildren_;
}

}  // namespace quelm
