#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "host/ContentView.h"
#include "host/HostServices.h"
#include "sharing/MultipeerManager.h"

namespace quelm {

class HostWindow;

// The application: the process's one sharing object, its windows (each with its own host,
// interaction state and music) and the menu commands they share. It quits when its last window
// closes: nothing could bring a window back, and sharing must not go on unseen.
class QuelmApp final : public QObject {
public:
    QuelmApp();
    ~QuelmApp() override;

    HostWindow* newWindow();
    void quit();
    const std::vector<HostWindow*>& windows() const { return windows_; }
    SharingService& sharing() { return *sharing_; }

    // The share command's title, following whether sharing is on.
    static QString shareTitle(bool sharingEnabled);

private:
    std::unique_ptr<MultipeerManager> multipeerManager_;
    std::unique_ptr<SharingService> sharing_;
    std::vector<HostWindow*> windows_;
};

}  // namespace quelm
