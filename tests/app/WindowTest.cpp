#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/HostWindow.h"
#include "app/QuelmApp.h"

namespace quelm {
namespace {

// Waits on the real event loop until `seconds` after `start` on the monotonic clock.
void waitUntil(double start, double seconds) {
    const double due = start + seconds;
    while (RealClock::shared().now() < due) {
        QTest::qWait(std::max(1, static_cast<int>((due - RealClock::shared().now()) * 1000)));
    }
}

// Runs the event loop until `done` holds or `seconds` pass; a sanitised build draws slowly.
bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    const double due = RealClock::shared().now() + seconds;
    while (!done()) {
        if (RealClock::shared().now() > due) return false;
        QTest::qWait(20);
    }
    return true;
}

QString output(const char* name) { return QStringLiteral(QUELM_TEST_OUTPUT_DIR "/") + name; }

// The mean colour of a square of the grabbed window, in 0..255.
QColor meanColour(const QImage& image, QPoint center, int half) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = center.y() - half; y <= center.y() + half; ++y) {
        for (int x = center.x() - half; x <= center.x() + half; ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

TEST(Window, LaunchesGlowsShowsThePickerAndTakesInput) {
    QuelmApp app;
    HostWindow* window = app.newWindow();
    const double start = RealClock::shared().now();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    // Without a window manager the window may never become active; the host follows the
    // application's state from its first change on.
    (void)QTest::qWaitForWindowActive(window, 300);
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quelm"));

    waitUntil(start, 1.0);
    const QImage glow = window->grab().toImage();
    ASSERT_TRUE(glow.save(output("launch-1s.png")));
    // The glow's black cover holds until 2.5 s; on a machine too loaded to grab before then there
    // is nothing to compare.
    if (RealClock::shared().now() - start < 2.4) {
        const QColor corner = meanColour(glow, {20, 20}, 4);
        EXPECT_LT(corner.red() + corner.green() + corner.blue(), 10);  // black cover
    }

    // A screen reader finds the scene by name, with its description and hint.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    ASSERT_GE(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(QAccessible::Name), QStringLiteral("Cosmic Drift"));
    EXPECT_EQ(root->child(0)->text(QAccessible::Description),
              QStringLiteral("Gentle nebulae and twinkling stars drifting through warm cosmic space. "
                             "Tap to send a ripple through the stars"));

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(window->host().interaction().tapCount(), window->host().isActive() ? 1 : 0);

    // The picker comes 5 s after the window appears (later than `start` on a loaded machine).
    waitUntil(start, 6.0);
    ASSERT_TRUE(waitFor([&] { return window->host().showPicker(); }));
    // The current orb glows violet in the capsule at the bottom, once a frame with it is shown.
    QImage picker;
    QColor orb;
    waitFor([&] {
        picker = window->grab().toImage();
        orb = meanColour(picker, {512 - 350 + 24 + 20, 768 - 28 - 34}, 2);
        return orb.blue() > 60;
    });
    ASSERT_TRUE(picker.save(output("picker-6s.png")));
    EXPECT_GT(orb.blue(), 60);

    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(window->host().currentScene(), SceneKind::retroGarden);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(window->host().currentScene(), SceneKind::cosmicDrift);
    QTest::keyClick(window, Qt::Key_M);
    QTest::keyClick(window, Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_TRUE(window->host().showAbout());
    QTest::qWait(700);
    ASSERT_TRUE(window->grab().toImage().save(output("about.png")));
    QTest::keyClick(window, Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_FALSE(window->host().showAbout());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);  // the menu's shortcut
    EXPECT_TRUE(window->host().showShareConsent());
    QTest::qWait(700);
    ASSERT_TRUE(window->grab().toImage().save(output("consent.png")));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));  // the backdrop closes the card
    EXPECT_FALSE(window->host().showShareConsent());

    // Four steps back from the first scene, then halfway through the crossfade.
    for (int i = 0; i < 4; ++i) QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(window->host().currentScene(), SceneKind::gouraudSolarSystem);
    QTest::qWait(1000);
    ASSERT_TRUE(window->grab().toImage().save(output("crossfade.png")));
    window->close();
    QTest::qWait(50);
    EXPECT_TRUE(app.windows().empty());
}

// --- What a screen reader meets, through the accessibility bus (AT-SPI), and the keyboard alone.

// One element as the probe prints it.
struct BusElement {
    int depth = 0;
    QString role, name, description, flags;
    QRect rect;
    bool showing() const { return flags.contains(u'S'); }
    bool visible() const { return flags.contains(u'V'); }
    bool focused() const { return flags.contains(u'F'); }
};

// Runs the probe while this process's event loop keeps answering the bus; returns its lines. A
// listening probe is stopped as soon as every one of `awaited` matches a line of its own output. Lines
// are matched whole because each event line also carries the element's current name and description,
// which can hold an awaited text before the event that announces it has arrived.
QStringList runProbe(const QStringList& args, const std::function<void()>& onReady = {},
                     const std::vector<QRegularExpression>& awaited = {}) {
    QProcess probe;
    probe.start(QStringLiteral(QUELM_ATSPI_PROBE), args);
    if (!probe.waitForStarted(5000)) return {};
    QByteArray out;
    bool readied = false;
    for (int waited = 0; probe.state() != QProcess::NotRunning && waited < 20000; waited += 20) {
        QTest::qWait(20);
        out += probe.readAllStandardOutput();
        if (onReady && !readied && out.contains("ready\n")) {
            readied = true;
            onReady();
        }
        const QStringList lines = QString::fromUtf8(out).split(u'\n');
        const auto seen = [&](const QRegularExpression& a) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return a.match(l).hasMatch(); });
        };
        if (readied && !awaited.empty() && std::all_of(awaited.begin(), awaited.end(), seen)) {
            probe.kill();
            probe.waitForFinished(2000);
            break;
        }
    }
    out += probe.readAllStandardOutput();
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

std::vector<BusElement> busTree() {
    std::vector<BusElement> tree;
    for (const QString& line :
         runProbe({QStringLiteral("dump"), QString::number(QCoreApplication::applicationPid())})) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 6) continue;
        const QStringList r = f[5].split(u' ');
        tree.push_back(
            {f[0].toInt(), f[1], f[2], f[3], f[4], QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt())});
    }
    return tree;
}

const BusElement* findOnBus(const std::vector<BusElement>& tree, const QString& role, const QString& name) {
    for (const BusElement& e : tree) {
        if (e.role == role && e.name == name) return &e;
    }
    return nullptr;
}

// Lines of a listening probe that match `pattern`.
QStringList eventsMatching(const QStringList& events, const QString& pattern) {
    return events.filter(QRegularExpression(pattern));
}

// A new window of `app` once it has launched: the glow has gone, the picker not yet shown. None if
// it never came on screen.
HostWindow* launchedWindow(QuelmApp& app) {
    HostWindow* window = app.newWindow();
    const double start = RealClock::shared().now();
    if (!QTest::qWaitForWindowExposed(window)) return nullptr;
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 300);
    waitUntil(start, 3.0);
    return window;
}

TEST(Window, AScreenReaderHearsEverySceneAndTheKeyboardAnswersEveryCard) {
    QuelmApp app;
    HostWindow* window = launchedWindow(app);
    ASSERT_NE(window, nullptr);

    // 1. The scene's name, its description and its tap hint all reach the bus.
    std::vector<BusElement> tree = busTree();
    ASSERT_FALSE(tree.empty()) << "the window is not on the accessibility bus";
    const BusElement* scene = findOnBus(tree, QStringLiteral("animation"), QStringLiteral("Cosmic Drift"));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->description.contains(QStringLiteral("Gentle nebulae and twinkling stars")));
    EXPECT_TRUE(scene->description.contains(QStringLiteral("Tap to send a ripple through the stars")));

    // 2. A scene change is announced on the same element, in a form the bus delivers.
    const QStringList events =
        runProbe({QStringLiteral("listen"), QString::number(QCoreApplication::applicationPid()), QStringLiteral("15")},
                 [&] { QTest::keyClick(window, Qt::Key_Right); },
                 {QRegularExpression(QStringLiteral("accessible-name\t.*Retro Garden")),
                  QRegularExpression(QStringLiteral("accessible-description\t.*Tap to plant a flower"))});
    EXPECT_TRUE(events.filter(QStringLiteral("object:property-change:accessible-name"))
                    .filter(QStringLiteral("Retro Garden"))
                    .size() >= 1)
        << events.join(u'\n').toStdString();
    EXPECT_TRUE(events.filter(QStringLiteral("accessible-description"))
                    .filter(QStringLiteral("Tap to plant a flower"))
                    .size() >= 1)
        << events.join(u'\n').toStdString();

    // 3. The picker reports the orbs beyond its row as offscreen. Space shows it afresh before each
    // reading; a reading during which it left the screen (a loaded machine) is taken again. The
    // window is minimised while the bus reads it, so that no frame holds up the answers.
    window->setWindowState(Qt::WindowMinimized);
    int shown = 0, hidden = 0;
    for (int attempt = 0; attempt < 4 && shown + hidden != static_cast<int>(SceneKind::count); ++attempt) {
        QTest::keyClick(window, Qt::Key_Space);
        tree = busTree();
        if (!window->host().showPicker()) continue;
        shown = hidden = 0;
        const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        for (const BusElement& e : tree) {
            if (e.role != QStringLiteral("push button")) continue;
            if (e.showing() && e.visible() && windowRect.intersects(e.rect)) ++shown;
            if (!e.showing() && !e.visible()) ++hidden;
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(shown + hidden, static_cast<int>(SceneKind::count));

    // 4. Each of the About card's texts has a rectangle of its own.
    QTest::keyClick(window, Qt::Key_Question, Qt::ShiftModifier);
    QTest::qWait(600);
    tree = busTree();
    std::vector<QRect> rects;
    for (const BusElement& e : tree) {
        if (e.role == QStringLiteral("label") && e.showing()) rects.push_back(e.rect);
    }
    ASSERT_GE(rects.size(), 3u);
    for (std::size_t i = 1; i < rects.size(); ++i) EXPECT_NE(rects[i], rects[i - 1]);
    // 5. Escape closes the About card.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !window->host().showAbout(); }));

    // The consent card: focus starts on its primary button, Tab moves it, Enter presses it.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window->host().showShareConsent());
    QTest::qWait(100);
    tree = busTree();
    const BusElement* notNow = findOnBus(tree, QStringLiteral("push button"), QStringLiteral("Not now"));
    ASSERT_NE(notNow, nullptr);
    EXPECT_FALSE(notNow->focused());
    QTest::keyClick(window, Qt::Key_Tab);
    tree = busTree();
    notNow = findOnBus(tree, QStringLiteral("push button"), QStringLiteral("Not now"));
    ASSERT_NE(notNow, nullptr);
    EXPECT_TRUE(notNow->focused());
    window->setWindowState(Qt::WindowNoState);
    QTest::qWait(300);
    ASSERT_TRUE(window->grab().toImage().save(output("consent-focus.png")));
    const SceneKind before = window->host().currentScene();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(window->host().showShareConsent());
    EXPECT_EQ(window->host().currentScene(), before);
    // The context menu is drawn in the cards' dark tones, with the same items.
    QTimer::singleShot(300, [] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        const QImage shot = menu->grab().toImage();
        shot.save(output("menu.png"));
        const QColor mean = meanColour(shot, {shot.width() / 2, shot.height() / 2}, 4);
        EXPECT_LT(mean.red() + mean.green() + mean.blue(), 3 * 90) << "a dark menu";
        const auto* qmenu = qobject_cast<QMenu*>(menu);
        ASSERT_NE(qmenu, nullptr);
        QStringList titles;
        for (QAction* a : qmenu->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(titles.join(u'|'), QStringLiteral("About Quelm|-|Share Experience…|-|New Window|Close Window|Quit"));
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(300, 300), window->mapToGlobal(QPoint(300, 300)));
    QCoreApplication::sendEvent(window, &menuEvent);

    // Escape answers the consent card with its secondary button.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window->host().showShareConsent());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->host().showShareConsent());
    window->close();
    QTest::qWait(50);
}

// The About card by keyboard alone: End and Home take it to either end of its texts, the arrows
// and space move it on; and Shift+F10 opens the context menu as the Menu key does.
TEST(Window, TheKeyboardScrollsTheAboutCardAndShiftF10OpensTheMenu) {
    QuelmApp app;
    HostWindow* window = launchedWindow(app);
    ASSERT_NE(window, nullptr);
    // Once the first picker has come and gone, nothing but the keys is news for a screen reader.
    EXPECT_TRUE(waitFor([&] { return window->host().showPicker(); }));
    EXPECT_TRUE(waitFor([&] { return !window->host().showPicker(); }));
    QTest::keyClick(window, Qt::Key_Question, Qt::ShiftModifier, 0);
    ASSERT_TRUE(window->host().showAbout());
    QTest::qWait(600);
    // Which texts are in the panel, and where the first one stands.
    const auto texts = [&] {
        const std::vector<AccessibleElement> elements = window->host().accessibleElements();
        std::vector<bool> shown;
        for (const AccessibleElement& text : elements.at(0).children) shown.push_back(!text.offscreen);
        return std::pair{shown, elements.at(0).children.front().frame.y};
    };
    const auto [atTop, firstY] = texts();
    ASSERT_TRUE(atTop.front());
    ASSERT_FALSE(atTop.back()) << "the card's last texts are below its panel";

    QTest::keyClick(window, Qt::Key_End);
    EXPECT_FALSE(texts().first.front());
    EXPECT_TRUE(texts().first.back());
    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_EQ(texts(), std::pair(atTop, firstY));
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Space}) {
        const double before = texts().second;
        QTest::keyClick(window, key);
        EXPECT_LT(texts().second, before) << key;
    }
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_PageUp}) {
        const double before = texts().second;
        QTest::keyClick(window, key);
        EXPECT_GT(texts().second, before) << key;
    }
    EXPECT_TRUE(window->host().showAbout());

    // A screen reader is told of a scroll by keys: the texts scrolled into and out of the panel, and where
    // each now stands.
    QTest::keyClick(window, Qt::Key_Home);
    const std::vector<AccessibleElement> top = window->host().accessibleElements().at(0).children;
    const QString first = QString::fromStdString(top.front().label), last = QString::fromStdString(top.back().label);
    const auto onBus = [&](const QString& name) {
        const std::vector<BusElement> tree = busTree();
        const BusElement* e = findOnBus(tree, QStringLiteral("label"), name);
        return e ? std::optional<BusElement>(*e) : std::nullopt;
    };
    const std::optional<BusElement> firstAtTop = onBus(first), lastAtTop = onBus(last);
    ASSERT_TRUE(firstAtTop && lastAtTop);
    EXPECT_TRUE(firstAtTop->showing());
    EXPECT_FALSE(lastAtTop->showing());
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString lastShown =
        QStringLiteral("^event\tobject:state-changed:showing\t1\t") + QRegularExpression::escape(last);
    const QStringList events = runProbe({QStringLiteral("listen"), pid, QStringLiteral("15")},
                                        [&] { QTest::keyClick(window, Qt::Key_End); }, {QRegularExpression(lastShown)});
    EXPECT_FALSE(eventsMatching(events, lastShown).isEmpty()) << events.join(u'\n').toStdString();
    EXPECT_FALSE(eventsMatching(events, QStringLiteral("^event\tobject:state-changed:showing\t0\t") +
                                            QRegularExpression::escape(first))
                     .isEmpty())
        << events.join(u'\n').toStdString();
    const std::optional<BusElement> firstAtEnd = onBus(first), lastAtEnd = onBus(last);
    ASSERT_TRUE(firstAtEnd && lastAtEnd);
    EXPECT_FALSE(firstAtEnd->showing());
    EXPECT_TRUE(lastAtEnd->showing());
    EXPECT_LT(lastAtEnd->rect.y(), lastAtTop->rect.y());
    window->setWindowState(Qt::WindowNoState);

    bool menuShown = false;
    QTimer::singleShot(300, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuShown = qobject_cast<QMenu*>(menu) != nullptr;
            menu->close();
        }
    });
    QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
    QTest::qWait(500);
    EXPECT_TRUE(menuShown);
    window->close();
    QTest::qWait(50);
}

// A window made larger shows its last picture stretched to its new size until its frame at that size is
// drawn, not that picture in its corner and the rest black.
TEST(Window, AGrowingWindowShowsItsLastPictureStretchedUntilItsNextFrame) {
    QuelmApp app;
    HostWindow* window = launchedWindow(app);
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Right);  // a brighter scene than the first
    EXPECT_TRUE(waitFor([&] { return window->host().outgoingView() == nullptr; }));
    const QSize before = window->size();
    const QImage last = window->grab().toImage();
    // Resized, and painted before the event loop runs again: no frame has been drawn at the new size.
    window->resize(before * 5 / 4);
    ASSERT_EQ(window->size(), before * 5 / 4);
    QImage shown(window->size(), QImage::Format_RGB32);
    shown.fill(Qt::magenta);  // what no paint covers
    window->render(&shown);
    shown.save(output("grown-before-its-frame.png"));
    for (const QPoint at :
         {QPoint(before.width() + 60, before.height() / 2), QPoint(before.width() / 2, before.height() + 40),
          QPoint(before.width() * 9 / 8, before.height() * 9 / 8)}) {
        const QColor now = meanColour(shown, at, 3);
        const QColor then = meanColour(last, at * 4 / 5, 3);
        EXPECT_NEAR(now.red(), then.red(), 16) << at.x() << "," << at.y();
        EXPECT_NEAR(now.green(), then.green(), 16) << at.x() << "," << at.y();
        EXPECT_NEAR(now.blue(), then.blue(), 16) << at.x() << "," << at.y();
    }
    window->close();
    QTest::qWait(50);
}

// The window a window manager sees: its title and class, as the X server holds them.
TEST(Window, IsNamedQuelmForTheWindowManagerAndTheScreenReader) {
    QuelmApp app;
    HostWindow* window = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Quelm"));

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("WM_NAME"),
                 QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_CLASS")});
    ASSERT_TRUE(xprop.waitForFinished(5000)) << "xprop: " << xprop.errorString().toStdString();
    const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
    for (const char* pattern : {R"(^WM_NAME\([A-Z0-9_]+\) = "Quelm"$)", R"(^_NET_WM_NAME\([A-Z0-9_]+\) = "Quelm"$)",
                                R"(^WM_CLASS\(STRING\) = "[^"]*", "Quelm"$)"}) {
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::MultilineOption)
                        .match(properties)
                        .hasMatch())
            << pattern << "\n"
            << properties.toStdString();
    }
    const std::vector<BusElement> tree = busTree();
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.front().name, QStringLiteral("Quelm")) << "the application as a screen reader names it";
    EXPECT_NE(findOnBus(tree, QStringLiteral("frame"), QStringLiteral("Quelm")), nullptr);
    window->close();
    QTest::qWait(50);
}

TEST(Window, TheKeyboardAloneChoosesASceneInThePickerAndItsHaikuIsHeard) {
    QuelmApp app;
    HostWindow* window = launchedWindow(app);
    ASSERT_NE(window, nullptr);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList listen{QStringLiteral("listen"), pid, QStringLiteral("15")};

    // 1. Space shows the picker; Tab enters its row on the current scene's orb, Tab again moves on.
    // The keyboard holds the picker for as long as it is in the row, however slowly the bus answers.
    // The window is minimised while the bus reads it, so that no frame holds up the answers.
    window->setWindowState(Qt::WindowMinimized);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(window->host().showPicker());
    QStringList events =
        runProbe(listen,
                 [&] {
                     QTest::keyClick(window, Qt::Key_Tab);
                     QTest::keyClick(window, Qt::Key_Tab);
                 },
                 {QRegularExpression(QStringLiteral("^event\tobject:state-changed:focused\t1\tRetro Garden\t"))});
    EXPECT_FALSE(
        eventsMatching(events, QStringLiteral("^event\tobject:state-changed:focused\t1\tCosmic Drift\t")).isEmpty())
        << events.join(u'\n').toStdString();
    EXPECT_FALSE(
        eventsMatching(events, QStringLiteral("^event\tobject:state-changed:focused\t1\tRetro Garden\t")).isEmpty())
        << events.join(u'\n').toStdString();
    std::vector<BusElement> tree = busTree();
    const BusElement* orb = findOnBus(tree, QStringLiteral("push button"), QStringLiteral("Retro Garden"));
    ASSERT_NE(orb, nullptr);
    EXPECT_TRUE(orb->focused());
    EXPECT_TRUE(orb->showing());
    ASSERT_TRUE(window->host().showPicker());
    window->setWindowState(Qt::WindowNoState);
    QTest::qWait(300);
    ASSERT_TRUE(window->grab().toImage().save(output("picker-focus.png")));
    window->setWindowState(Qt::WindowMinimized);

    // 2. Enter switches to the focused orb's scene, announced on the scene's element.
    events = runProbe(
        listen, [&] { QTest::keyClick(window, Qt::Key_Return); },
        {QRegularExpression(QStringLiteral("^event\tobject:property-change:accessible-name\t.*Retro Garden\t"))});
    EXPECT_EQ(window->host().currentScene(), SceneKind::retroGarden);
    EXPECT_FALSE(eventsMatching(events, QStringLiteral("accessible-name\t.*Retro Garden\t")).isEmpty())
        << events.join(u'\n').toStdString();

    // 3. H brings the haiku: once it fades in, with no other input, a new element reads it out (no
    // frame plays a part in it: the window is minimised).
    const QString shown = QStringLiteral("^event\tobject:state-changed:showing\t1\t(Haiku: [^\t]+)\t");
    events =
        runProbe(listen, [&] { QTest::keyClick(window, Qt::Key_H); },
                 {QRegularExpression(shown), QRegularExpression(QStringLiteral("children-changed:add.*\tHaiku: "))});
    QStringList heard = eventsMatching(events, shown);
    ASSERT_FALSE(heard.isEmpty()) << events.join(u'\n').toStdString();
    const QString first = QRegularExpression(shown).match(heard.front()).captured(1);
    tree = busTree();
    const BusElement* haiku = findOnBus(tree, QStringLiteral("notification"), first);
    ASSERT_NE(haiku, nullptr) << "the haiku heard is in the tree";

    // 4. A scene change brings the next scene's haiku: the same element takes its text, announced.
    events = runProbe(listen, [&] { QTest::keyClick(window, Qt::Key_Right); },
                      {QRegularExpression(QStringLiteral("^event\tobject:property-change:accessible-name\t0\tHaiku: ")),
                       QRegularExpression(shown)});
    heard = eventsMatching(events, shown);
    ASSERT_FALSE(heard.isEmpty()) << events.join(u'\n').toStdString();
    const QString second = QRegularExpression(shown).match(heard.back()).captured(1);
    EXPECT_NE(second, first);
    EXPECT_EQ(window->host().currentScene(), SceneKind::deepOcean);
    EXPECT_NE(findOnBus(busTree(), QStringLiteral("notification"), second), nullptr);

    // 5. H again: the card goes, and its element with it (once the picker the change brought has
    // gone, so that the only element to go is the haiku's).
    EXPECT_TRUE(waitFor([&] { return !window->host().showPicker(); }));
    events = runProbe(listen, [&] { QTest::keyClick(window, Qt::Key_H); },
                      {QRegularExpression(QStringLiteral("^event\tobject:children-changed:remove\t"))});
    EXPECT_FALSE(eventsMatching(events, QStringLiteral("^event\tobject:children-changed:remove\t")).isEmpty())
        << events.join(u'\n').toStdString();
    tree = busTree();
    EXPECT_TRUE(std::none_of(tree.begin(), tree.end(),
                             [](const BusElement& e) { return e.name.startsWith(QStringLiteral("Haiku: ")); }));
    window->close();
    QTest::qWait(50);
}

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    // Start the accessibility bus before the toolkit looks for it, as a desktop session does.
    (void)std::system(QUELM_ATSPI_PROBE " wake > /dev/null 2>&1");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
