#pragma once

#include <cstdint>
#include <memory>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "diorama/Renderer.h"
#include "diorama/Scene.h"
#include "diorama/ViewFrames.h"
#include "scenes/common/SceneView.h"

namespace quelm {

// The frame every diorama stands on: the graph is built once when the view first appears, all
// motion then comes from its actions on the render clock, and clicks reach it only through the tap
// channel: on each update, a tap count different from the one last seen runs the reaction once.
// Frames are drawn on the diorama thread (`ViewFrames`), which holds the graph while it draws. The tap
// reaction and the delayed steps, on the window's thread, never wait for that: they hand their changes
// to the graph (`SharedGraph`), which applies them before it is next advanced, each at the moment it was
// handed over. A delayed step holds the shared graph, so it may outlive the view and change only its
// own, discarded graph.
class DioramaScene : public SceneView {
public:
    DioramaScene(InteractionState& interaction, const Clock& clock, MainQueue& queue);
    ~DioramaScene() override;
    DioramaScene(const DioramaScene&) = delete;
    DioramaScene& operator=(const DioramaScene&) = delete;

    // Makes the views made from now on draw their frames ahead (the application's window does): render()
    // then shows the latest frame drawn, black until the first, and asks for the next one; a warming copy
    // readies the programs as it appears. Otherwise render() waits for the frame it asks for (tools and
    // tests).
    static void drawFramesAhead(bool ahead);

    void appear() override;
    void setViewSize(Size size) override { viewSize_ = size; }
    // Renders at any size, a 1 x 1 warming copy included; black before the build or without OpenGL. Waiting
    // for its frame, it throws what drawing it threw.
    void render(Surface& target, double now) override;
    // Drawing ahead, a view has a frame once one of the size is drawn; without OpenGL black is its picture, and
    // while its frames fail (memory ran out) the frame shown last.
    bool hasFrame(int width, int height) const override;
    bool startsWithoutFrame() const override { return ahead_; }
    // Without OpenGL every frame is the same black.
    bool isStill() const override { return frames_ && !frames_->available(); }
    // The light picture (a software rasteriser's) is drawn 30 times a second, which moves as smoothly to the
    // eye as the orbits, drifts and flickers here go, for half the processor time.
    double maxFramesPerSecond() const override { return frames_ && frames_->light() ? 30 : 0; }

    const std::shared_ptr<diorama::Scene>& graph() const { return graph_; }

protected:
    // Fills the empty graph with the diorama's builders, in their order.
    virtual void build(diorama::Scene& scene) = 0;
    // On the window's thread: it changes the graph only through `changeGraph` and `changeGraphAfter`.
    virtual void tapReaction() = 0;
    // The count the tap channel compares, and the coordinator's record of the last one it saw.
    virtual std::int64_t currentTapCount() const { return interaction.tapCount(); }
    virtual std::int64_t& lastTapCount() = 0;
    // Runs whenever the interaction object publishes, before the update.
    virtual void bodyEvaluated() {}

    // Hands `change` to the graph, to be applied at this moment.
    void changeGraph(diorama::SharedGraph::Change change);
    // Hands `change` to the graph `delaySeconds` from now, through the main queue, even once the view is gone.
    void changeGraphAfter(double delaySeconds, diorama::SharedGraph::Change change);

    InteractionState& interaction;
    const Clock& clock;

private:
    void update();
    void makeFrames();

    MainQueue& queue_;
    std::shared_ptr<diorama::Scene> graph_;
    std::shared_ptr<diorama::SharedGraph> shared_;
    const bool ahead_;
    Size viewSize_;
    std::unique_ptr<diorama::ViewFrames> frames_;
    float exposure_ = 0;
    Signal<InteractionState::Field>::Id subscription_;
};

namespace diorama_build {

// Hangs `geometry` on a new node at `position` under the root.
std::shared_ptr<diorama::Node> place(diorama::Scene& scene, std::shared_ptr<diorama::Geometry> geometry,
                                     diorama::Vec3 position);
// The same material, seen from both sides (for flat planes).
std::shared_ptr<diorama::Material> doubleSided(std::shared_ptr<diorama::Material> material);
std::shared_ptr<diorama::Light> makeLight(diorama::LightType type, float intensity, diorama::Rgb colour);
// A point light that lights only its surroundings, on a new node at `position` under the root.
std::shared_ptr<diorama::Node> placeOmni(diorama::Scene& scene, float intensity, diorama::Rgb colour,
                                         float attenuationEnd, diorama::Vec3 position);
std::shared_ptr<diorama::Camera> makeCamera(float fieldOfView, float zFar, float bloomIntensity, float bloomThreshold);

}  // namespace diorama_build

}  // namespace quelm
