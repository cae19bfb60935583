// Runs the application's window and steps through its scenes with the arrow keys as a user would,
// printing after each stay the process's memory and the longest gap between two of the window's
// paints since the step (each frame drawn is painted). Run with QUELM_STATS=1 to see the window's
// frames in the same stream:
//     QUELM_STATS=1 quelm-bench-walk [--size WxH] [--wait S] [--stay S] [--end S] KEYS
// KEYS: L (left arrow) or R (right arrow), each followed by how many times (one if no number), each
// step held for --stay seconds (6) after --wait seconds on the first scene (8), the last one --end
// seconds more. `L3 R3` steps into the three dioramas and back out to the first scene.
#include <QApplication>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/ProcessMemory.h"
#include "app/HostWindow.h"
#include "app/QuelmApp.h"
#include "core/Clock.h"

namespace {

using quelm::bench::statusMegabytes;

// The longest time between two paints of the window since the last look.
class PaintGaps : public QObject {
public:
    double takeLongestMs() {
        const double longest = longest_;
        longest_ = 0;
        return longest * 1000;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const double now = quelm::RealClock::shared().now();
            if (last_ > 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        }
        return false;
    }

private:
    double last_ = 0, longest_ = 0;
};

void stay(double seconds) {
    const double due = quelm::RealClock::shared().now() + seconds;
    while (quelm::RealClock::shared().now() < due) QTest::qWait(20);
}

// The memory in use (of which mapped from files: the program's and libraries' code), and the peak.
void report(quelm::HostWindow& window, PaintGaps& gaps) {
    std::fprintf(stderr, "walk: %.2f s on %s: %.0f MB (files %.0f MB), peak %.0f MB, longest gap %.0f ms\n",
                 quelm::RealClock::shared().now(), std::string(window.host().currentScene().rawValue()).c_str(),
                 statusMegabytes("VmRSS:"), statusMegabytes("RssFile:"), statusMegabytes("VmHWM:"),
                 gaps.takeLongestMs());
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1024, height = 768;
    double stayFor = 6, waitFor = 8, endFor = 0;
    std::string keys;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (!std::strcmp(argv[i], "--stay") && i + 1 < argc) {
            stayFor = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--end") && i + 1 < argc) {
            endFor = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--wait") && i + 1 < argc) {
            waitFor = std::atof(argv[++i]);
        } else {
            keys += argv[i];
        }
    }
    QApplication application(argc, argv);
    quelm::QuelmApp app;
    quelm::HostWindow* window = app.newWindow();
    window->resize(width, height);
    PaintGaps gaps;
    window->installEventFilter(&gaps);
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    stay(waitFor);
    report(*window, gaps);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        int times = 0;
        while (i + 1 < keys.size() && std::isdigit(static_cast<unsigned char>(keys[i + 1])))
            times = times * 10 + (keys[++i] - '0');
        for (int n = 0; n < std::max(times, 1); ++n) {
            QTest::keyClick(window, key == 'L' ? Qt::Key_Left : Qt::Key_Right);
            stay(stayFor);
            report(*window, gaps);
        }
    }
    if (endFor > 0) {
        stay(endFor);
        report(*window, gaps);
    }
    window->close();
    return 0;
}
