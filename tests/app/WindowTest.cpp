#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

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
    EXPECT_TRUE(window->windowTitle().isEmpty());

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
    EXPECT_EQ(root->child(0)->text(QAccessible::Description), QStringLiteral("Tap to send a ripple through the stars"));

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(window->host().interaction().tapCount(), window->host().isActive() ? 1 : 0);

    waitUntil(start, 6.0);
    EXPECT_TRUE(window->host().showPicker());
    const QImage picker = window->grab().toImage();
    ASSERT_TRUE(picker.save(output("picker-6s.png")));
    // The current orb glows violet in the capsule at the bottom.
    const QColor orb = meanColour(picker, {512 - 350 + 24 + 20, 768 - 28 - 34}, 2);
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

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
