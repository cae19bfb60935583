#include "app/QuelmApp.h"

#include <algorithm>

#include <QAccessible>
#include <QApplication>

#include "app/HostAccessibility.h"
#include "app/HostWindow.h"
#include "app/ServiceAdapters.h"
#include "diorama/ViewFrames.h"
#include "scenes/dioramas/DioramaScene.h"

namespace quelm {

QuelmApp::QuelmApp()
    : multipeerManager_(std::make_unique<MultipeerManager>()),
      sharing_(std::make_unique<MultipeerSharing>(*multipeerManager_)) {
    // The name a window manager's title bar and task list, the window's class and a screen reader
    // show; set before the first window, whose class is taken from it.
    QCoreApplication::setApplicationName(QStringLiteral("Quelm"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quelm"));
    QAccessible::installFactory(hostAccessibilityFactory);
    QApplication::setQuitOnLastWindowClosed(true);
    // A window never waits for a diorama's frame: it shows the last one drawn, black until the first.
    DioramaScene::drawFramesAhead(true);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        for (HostWindow* w : windows_) w->host().setApplicationActive(state == Qt::ApplicationActive);
    });
}

QuelmApp::~QuelmApp() {
    // Windows still open at exit go before the sharing object they use.
    const std::vector<HostWindow*> open = windows_;
    for (HostWindow* w : open) delete w;
    diorama::ViewFrames::finishDrawing();
    QAccessible::removeFactory(hostAccessibilityFactory);
}

HostWindow* QuelmApp::newWindow() {
    auto* window = new HostWindow(*this, *sharing_);
    windows_.push_back(window);
    connect(window, &QObject::destroyed, this, [this, window] { std::erase(windows_, window); });
    window->show();
    return window;
}

void QuelmApp::quit() {
    const std::vector<HostWindow*> open = windows_;
    for (HostWindow* w : open) w->close();
    QApplication::quit();
}

QString QuelmApp::shareTitle(bool sharingEnabled) {
    return sharingEnabled ? QStringLiteral("Stop Sharing") : QStringLiteral("Share Experience\u2026");
}

}  // namespace quelm
