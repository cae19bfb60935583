// The application as a user drives it, in real time: arrow keys and clicks sent to a real window.
// Each line it prints gives the process's resident memory (of which mapped from files: the program's
// and libraries' code), its peak, and the longest gap between two of the window's paints since the
// line before (each frame drawn is painted: the gap entering a scene). Two uses:
//
//   quelm-bench-soak [--minutes M] [--dwell S] [--clicks N] [--size WxH]
//       steps right through the catalogue for M minutes (default 5), S seconds a scene (default 2),
//       clicking N times on each (default 3); a line after each scene and a summary of the laps.
//   quelm-bench-soak --path "W4 L3 C3 W2 R5 W6 S1920x1080" [--stay S] [--captures DIR]
//       plays one path and exits: Ln/Rn step left/right n times, Cn clicks n times, Wn waits n seconds,
//       SWxH resizes the window, A opens the About card as its menu item does, H toggles the haiku, P saves the window's
//       picture at full size (to DIR, or the working folder, as picture-N.png); with --stay, each step is held S seconds and followed by a line.
//       `--stay 3 --path "W8 R32 R3 R1"` walks through every scene, the three dioramas last, and back to
//       the first. With --captures, the window's picture is taken every 0.1 s while the path waits, written
//       to DIR as numbered PNGs and listed with their brightness in DIR/captures.txt, and each line counts
//       the captures taken, those wholly black and those with a black band along the right or bottom edge;
//       a resize is also captured at once, before the window's first frame at its new size.
//
// Run it on a virtual display, e.g. LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24
// +extension GLX" build/release/bench/soak/quelm-bench-soak; with QUELM_STATS=1 the window's own
// figures come in the same stream. A crash ends the process with its signal; a run that ends prints "ok".
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/ProcessMemory.h"
#include "app/HostWindow.h"
#include "app/QuelmApp.h"
#include "core/Clock.h"
#include "host/HostServices.h"

namespace quelm {
namespace {

double residentMegabytes() { return bench::statusMegabytes("VmRSS:"); }

double now() { return RealClock::shared().now(); }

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
            const double at = now();
            if (last_ > 0) longest_ = std::max(longest_, at - last_);
            last_ = at;
        }
        return false;
    }

private:
    double last_ = 0, longest_ = 0;
};

// Runs the event loop for `seconds` of real time.
void wait(double seconds) {
    const double due = now() + seconds;
    while (now() < due) QTest::qWait(std::max(1, static_cast<int>((due - now()) * 1000)));
}

// The share of a picture's pixels brighter than the darkest steps, and its mean level (0 to 255); the
// same share along its right and bottom edges (the last twentieth each way).
struct Brightness {
    double lit = 0, mean = 0, rightLit = 0, bottomLit = 0;
    // Nothing shows but the picker, perhaps: under one pixel in fifty is lit (the darkest scene, a night
    // street, has a third of its pixels lit; the picker's orbs light under one in a hundred).
    bool whollyBlack() const { return lit < 0.02; }
    // A picture with a black band along an edge: what a window made larger shows where nothing was
    // painted yet.
    bool blackBand() const { return !whollyBlack() && std::min(rightLit, bottomLit) < 0.02; }
};

Brightness brightnessOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height(), right = w - w / 20, bottom = h - h / 20;
    std::size_t lit = 0, rightLit = 0, bottomLit = 0;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int brightest = std::max({qRed(row[x]), qGreen(row[x]), qBlue(row[x])});
            const bool on = brightest > 8;
            lit += on;
            rightLit += on && x >= right;
            bottomLit += on && y >= bottom;
            sum += brightest;
        }
    }
    const auto share = [](std::size_t count, double of) { return double(count) / std::max(1.0, of); };
    return {share(lit, double(w) * h), sum / std::max(1.0, double(w) * h), share(rightLit, double(w - right) * h),
            share(bottomLit, double(w) * (h - bottom))};
}

// Pictures of the window every tenth of a second, as a screen capture would take them: numbered PNGs (a
// quarter of the size each way) and, in captures.txt, each one's time, scene, lit share and mean level.
class Captures {
public:
    explicit Captures(const std::string& dir) : dir_(dir), list_(dir + "/captures.txt") {}

    void take(HostWindow& window, double at) {
        // Over black, as the display shows what the window leaves unpainted.
        QImage picture(window.size() * window.devicePixelRatio(), QImage::Format_RGB32);
        picture.setDevicePixelRatio(window.devicePixelRatio());
        picture.fill(Qt::black);
        window.render(&picture);
        char name[32];
        std::snprintf(name, sizeof name, "/%05d.png", taken_);
        // A quarter of the size each way: saved at full size, a capture takes longer than the 0.1 s between
        // two, and the window would no longer draw.
        picture.scaledToWidth(std::max(1, picture.width() / 4), Qt::SmoothTransformation)
            .save(QString::fromStdString(dir_ + name));
        const Brightness b = brightnessOf(picture);
        if (b.whollyBlack()) ++black_;
        if (b.blackBand()) ++banded_;
        char line[200];
        std::snprintf(line, sizeof line, "%05d %7.2f %-20s %4dx%-4d lit %.3f mean %6.2f%s\n", taken_, at,
                      std::string(window.host().currentScene().rawValue()).c_str(), picture.width(), picture.height(),
                      b.lit, b.mean,
                      b.whollyBlack() ? "  black"
                      : b.blackBand() ? "  band"
                                      : "");
        list_ << line << std::flush;
        ++taken_;
    }
    // The captures taken and how many were black since the last look.
    std::string takeCounts() {
        const std::string counts = "captures " + std::to_string(taken_ - since_) + ", black " + std::to_string(black_) +
                                   ", band " + std::to_string(banded_);
        since_ = taken_;
        black_ = 0;
        banded_ = 0;
        return counts;
    }

private:
    std::string dir_;
    std::ofstream list_;
    int taken_ = 0, since_ = 0, black_ = 0, banded_ = 0;
};

struct Options {
    double minutes = 5, dwell = 2, stay = 0;
    int clicks = 3, width = 1024, height = 768;
    std::string path, captures;
};

class Driver {
public:
    Driver(HostWindow& window, const std::string& captures) : window_(window), start_(now()) {
        window_.installEventFilter(&gaps_);
        if (!captures.empty()) captures_.emplace(captures);
        picturesDir_ = captures;
    }

    // Runs the event loop for `seconds`, taking the window's picture every 0.1 s if asked to.
    void pause(double seconds) {
        if (!captures_) {
            wait(seconds);
            return;
        }
        const double due = now() + seconds;
        for (double next = now(); next < due; next += 0.1) {
            wait(next - now());
            // Taking the picture paints the window once more: not a frame, so not a paint the gaps count.
            window_.removeEventFilter(&gaps_);
            captures_->take(window_, now() - start_);
            window_.installEventFilter(&gaps_);
        }
        wait(due - now());
    }

    void step(Qt::Key key) { QTest::keyClick(&window_, key); }
    // Clicks about the middle of the window, each a little apart, clear of the picker at the bottom.
    void click() {
        const int w = window_.width(), h = window_.height();
        const QPoint at(w / 3 + (clicks_ * 97) % (w / 3), h / 4 + (clicks_ * 61) % (h / 3));
        ++clicks_;
        QTest::mouseClick(&window_, Qt::LeftButton, {}, at);
    }
    // The window's picture at full size, over black, as the display shows it.
    void savePicture() {
        QImage picture(window_.size() * window_.devicePixelRatio(), QImage::Format_RGB32);
        picture.setDevicePixelRatio(window_.devicePixelRatio());
        picture.fill(Qt::black);
        window_.render(&picture);
        const std::string name =
            (picturesDir_.empty() ? "." : picturesDir_) + "/picture-" + std::to_string(pictures_++) + ".png";
        picture.save(QString::fromStdString(name));
        std::printf("%8.1f s  saved %s\n", now() - start_, name.c_str());
    }

    void report(const char* what) {
        const std::string counts = captures_ ? "  " + captures_->takeCounts() : "";
        std::printf("%8.1f s  %-22s RSS %7.1f MB (files %.0f MB), peak %.0f MB, longest gap %4.0f ms  %s%s\n",
                    now() - start_, std::string(window_.host().currentScene().rawValue()).c_str(), residentMegabytes(),
                    bench::statusMegabytes("RssFile:"), bench::statusMegabytes("VmHWM:"), gaps_.takeLongestMs(), what,
                    counts.c_str());
        std::fflush(stdout);
    }

    // Ln, Rn, Cn, Wn, SWxH, A, H, P, separated by spaces; with `stay`, each step held that long and reported.
    bool play(const std::string& path, double stay) {
        std::size_t i = 0;
        while (i < path.size()) {
            if (path[i] == ' ') {
                ++i;
                continue;
            }
            const char op = path[i];
            if (op == 'S') {
                int w = 0, h = 0, used = 0;
                if (std::sscanf(path.c_str() + i + 1, "%dx%d%n", &w, &h, &used) != 2) return false;
                i += 1 + static_cast<std::size_t>(used);
                window_.resize(w, h);
                // What the window shows until its first frame at the new size: taken before the event loop
                // runs again, which draws that frame.
                if (captures_) captures_->take(window_, now() - start_);
                if (stay > 0) pause(stay);
                report("S");
                continue;
            }
            if (op == 'P') {
                ++i;
                savePicture();
                continue;
            }
            if (op == 'A' || op == 'H') {
                ++i;
                if (op == 'A')
                    NotificationCenter::shared().post(NotificationCenter::showAboutQuelm);
                else
                    step(Qt::Key_H);
                if (stay > 0) pause(stay);
                report(op == 'A' ? "A" : "H");
                continue;
            }
            char* end = nullptr;
            const double n = std::strtod(path.c_str() + i + 1, &end);
            i = static_cast<std::size_t>(end - path.c_str());
            if (op == 'W') {
                pause(n);
                report("W");
                continue;
            }
            const std::string what(1, op);
            for (int k = 0; k < static_cast<int>(n); ++k) {
                if (op == 'L')
                    step(Qt::Key_Left);
                else if (op == 'R')
                    step(Qt::Key_Right);
                else if (op == 'C')
                    click();
                else
                    return false;
                if (stay > 0 && op != 'C') {
                    pause(stay);
                    report(what.c_str());
                }
            }
            if (stay <= 0 || op == 'C') report(what.c_str());
        }
        return true;
    }

    void soak(const Options& o) {
        const double end = start_ + o.minutes * 60;
        std::vector<double> laps;
        std::size_t steps = 0;
        report("start");
        while (now() < end) {
            step(Qt::Key_Right);
            for (int k = 0; k < o.clicks; ++k) {
                wait(o.dwell / (o.clicks + 1));
                click();
            }
            wait(o.dwell / (o.clicks + 1));
            const bool lapEnds = ++steps % SceneKind::count == 0;
            if (lapEnds) laps.push_back(residentMegabytes());
            report(lapEnds ? "lap" : "");
        }
        report("end");
        if (laps.empty()) return;
        std::printf("laps %zu, RSS at lap ends: first %.1f MB, lowest %.1f, highest %.1f, last %.1f\n", laps.size(),
                    laps.front(), *std::min_element(laps.begin(), laps.end()),
                    *std::max_element(laps.begin(), laps.end()), laps.back());
    }

private:
    HostWindow& window_;
    double start_;
    int clicks_ = 0;
    int pictures_ = 0;
    std::string picturesDir_;
    PaintGaps gaps_;
    std::optional<Captures> captures_;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* flag = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(flag, "--minutes"))
            o.minutes = std::atof(value);
        else if (!std::strcmp(flag, "--dwell"))
            o.dwell = std::atof(value);
        else if (!std::strcmp(flag, "--clicks"))
            o.clicks = std::atoi(value);
        else if (!std::strcmp(flag, "--path"))
            o.path = value;
        else if (!std::strcmp(flag, "--stay"))
            o.stay = std::atof(value);
        else if (!std::strcmp(flag, "--captures"))
            o.captures = value;
        else if (!std::strcmp(flag, "--size")) {
            if (std::sscanf(value, "%dx%d", &o.width, &o.height) != 2) return false;
        } else
            return false;
    }
    return argc % 2 == 1;
}

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    quelm::Options options;
    if (!quelm::parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--minutes M] [--dwell S] [--clicks N] [--size WxH] [--path STEPS [--stay S] "
                     "[--captures DIR]]\n",
                     argv[0]);
        return 2;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    quelm::QuelmApp app;
    quelm::HostWindow* window = app.newWindow();
    window->resize(options.width, options.height);
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    quelm::Driver driver(*window, options.captures);
    if (!options.path.empty()) {
        driver.report("start");
        if (!driver.play(options.path, options.stay)) return 2;
    } else {
        driver.soak(options);
    }
    driver.report("ok");
    window->close();
    QTest::qWait(50);
    return 0;
}
