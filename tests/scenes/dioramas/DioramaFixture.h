#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "diorama/Renderer.h"
#include "diorama/Scene.h"

namespace quelm::testing {

// One diorama on a manual clock and main queue, on screen from clock time 0.
template <typename Diorama>
class DioramaFixture : public ::testing::Test {
public:
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    std::unique_ptr<Diorama> view;

    // The whole picture, as on a GPU, whatever the driver.
    void SetUp() override {
        diorama::Renderer::chooseLook(diorama::Renderer::Look::full);
        show();
    }
    void TearDown() override { diorama::Renderer::chooseLook(diorama::Renderer::Look::automatic); }

    void show() {
        view = std::make_unique<Diorama>(interaction, clock, queue);
        view->appear();
    }
    diorama::Scene& graph() { return *view->graph(); }
    void click() { interaction.registerTap({100, 100}); }
    // Moves the clock and the queue on, then runs the graph's actions up to the new time.
    void advanceTo(double t) {
        queue.advance(t - clock.now());
        graph().advance(t);
    }

    // The nodes directly under the root whose geometry matches.
    std::vector<std::shared_ptr<diorama::Node>> nodes(const std::function<bool(const diorama::Geometry&)>& match) {
        std::vector<std::shared_ptr<diorama::Node>> found;
        for (const auto& n : graph().root().children())
            if (n->geometry && match(*n->geometry)) found.push_back(n);
        return found;
    }

    Surface frame(int w, int h, double t) {
        Surface s(w, h, 1);
        clock.set(t);
        view->render(s, t);
        return s;
    }
};

// Waits (a sanitised build on a software driver is slow) until `done` holds; false if it never does.
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Where a world point lands in a w x h frame through the graph's camera, in pixels from the top left.
inline Point project(diorama::Scene& scene, diorama::Vec3 p, int w, int h) {
    using namespace diorama;
    Node* pov = scene.pointOfView();
    const Mat4 world = pov->worldTransform();
    const Vec3 eye = world.translation();
    const Mat4 view =
        Mat4::lookAlong(eye, normalize(world.transformVector({0, 0, -1})), normalize(world.transformVector({0, 1, 0})));
    const Camera& c = *pov->camera;
    const Mat4 proj = Mat4::perspective(c.fieldOfView, float(w) / float(h), c.zNear, c.zFar);
    const Mat4 m = proj * view;
    const float x = m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3);
    const float y = m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3);
    const float wc = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
    return {(x / wc * 0.5 + 0.5) * w, (0.5 - y / wc * 0.5) * h};
}

// Sum of the colour channels around a pixel (a 3 x 3 average).
inline float glowAt(const Surface& s, Point p) {
    float sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const PremulColor c = s.pixel(int(p.x) + dx, int(p.y) + dy);
            sum += c.r + c.g + c.b;
        }
    return sum / 9;
}

}  // namespace quelm::testing
