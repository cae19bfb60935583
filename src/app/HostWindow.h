#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QAction>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "app/FrameStats.h"
#include "app/QtMainQueue.h"
#include "canvas/Surface.h"
#include "host/ContentView.h"
#include "host/ReferenceDateClock.h"

class QAccessibleInterface;

namespace quelm {

class QuelmApp;

// One Quelm window: its host, its music, its frame pacing and presentation, and the translation
// of Qt's events into the host's input.
class HostWindow final : public QWidget {
public:
    HostWindow(QuelmApp& app, SharingService& sharing);
    ~HostWindow() override;

    ContentView& host() { return *host_; }
    // What a screen reader sees as this window's children, rebuilt when the host says so.
    const std::vector<QAccessibleInterface*>& accessibleChildren(QAccessibleInterface* parent);
    // Milliseconds the last frame took to compose (render, encode), for measurement.
    double lastComposeMs() const { return composeMs_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tab and Shift+Tab belong to the cards' buttons, which are drawn, not child widgets.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void addMenuActions(QuelmApp& app);
    void frame();
    void scheduleFrame();
    void frameSoon();  // a still window looks again now rather than at its next check
    bool seen() const;  // whether any of the window can be seen
    void clearAccessibleChildren();

    SharingService& sharing_;
    QtMainQueue queue_;
    std::unique_ptr<AudioEngine> audio_;
    ReferenceDateClock wallClock_;
    std::unique_ptr<ContentView> host_;
    bool appeared_ = false;

    Surface frame_{1, 1};
    QImage image_;
    QTimer frameTimer_;
    double nextFrameAt_ = 0;
    double composeMs_ = 0;
    bool framesHeld_ = false;          // not seen: frames wait for it to be shown again
    bool still_ = false;               // nothing on the frame could move: checks come slowly
    std::optional<FrameStats> stats_;  // QUELM_STATS

    QAction* about_ = nullptr;
    QAction* share_ = nullptr;
    QAction* newWindow_ = nullptr;
    QAction* closeWindow_ = nullptr;
    QAction* quit_ = nullptr;

    std::vector<QAccessibleInterface*> accessibleChildren_;
    bool accessibleDirty_ = true;
};

}  // namespace quelm
