#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/MainQueue.h"
#include "scenes/common/CanvasScene.h"

namespace quelm {

// A village at night: a dusky sky, a moon and stars over three rows of hills, eight buildings with lit
// windows, torches, a forge and smoking chimneys, trees, a road and a well. Each click snuffs the next
// light in a fixed shuffled order; as the village goes dark the night deepens, fireflies and fog come
// out and an aurora shows. The lights come back one by one, 45 s after the last click and every 45 s.
class MedievalVillageScene final : public CanvasScene {
public:
    enum class BuildingKind { cottage = 0, tavern = 1, church = 2, blacksmith = 3, mill = 4, barn = 5 };
    enum class LightKind { window, chimney, torch, forge };

    struct Building {
        double x;
        double width;
        double height;
        double roofPeakExtra;
        BuildingKind kind;
        bool hasChimney;
        int windowCols;
        int windowRows;
        double hueShift;
    };
    struct LightSource {
        int id;
        int buildingIndex;
        LightKind kind;
        double nx, ny;
    };
    struct TreeData {
        double x;
        double scale;
        double sway;
    };
    struct SnuffRecord {
        double x, y;
        double birth;
    };

    static constexpr std::uint64_t seed = 200110414;
    static constexpr std::uint64_t starSeed = 200137406;
    static constexpr std::uint64_t fireflySeed = 252768017;
    static constexpr std::size_t snuffCap = 12;
    static constexpr double snuffLifetime = 2;
    static constexpr double relightDelay = 45;

    MedievalVillageScene(InteractionState& interaction, const Clock& clock, MainQueue& queue);
    ~MedievalVillageScene() override;

    // Generates the village and, on the first appearance, starts the relighting task.
    void appear() override;

    const std::vector<Building>& buildings() const { return buildings_; }
    const std::vector<LightSource>& lights() const { return lights_; }
    const std::vector<TreeData>& trees() const { return trees_; }
    const std::set<int>& extinguished() const { return extinguished_; }
    const std::vector<int>& shuffledLightIds() const { return shuffledLightIds_; }
    const std::vector<int>& extinguishOrder() const { return extinguishOrder_; }
    const std::vector<SnuffRecord>& snuffAnimations() const { return snuffAnimations_; }
    double lastTapTime() const { return lastTapTime_; }
    int relightCount() const { return relightCount_; }

    // The darkness measure: the share of lights snuffed, 0 with none generated.
    double progress() const;
    static int fireflyCount(double progress);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override { extinguishNext(); }

private:
    void extinguishNext();
    // The relighting task wakes every second while a light is out and rests while none is.
    void scheduleRelight(double delay);
    void resumeRelight();
    void relightStep();
    bool isSnuffed(int id) const { return extinguished_.contains(id); }

    void drawSky(GraphicsContext& ctx, Size size, double p) const;
    void drawMoon(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawStars(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawAurora(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawDistantHills(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawTrees(GraphicsContext& ctx, Size size, double t, bool back) const;
    void drawGround(GraphicsContext& ctx, Size size, double p) const;
    void drawRoad(GraphicsContext& ctx, Size size) const;
    void drawBuildings(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawWell(GraphicsContext& ctx, Size size, double t) const;
    void drawSmoke(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawSnuffAnimations(GraphicsContext& ctx, Size size, double t) const;
    void drawFireflies(GraphicsContext& ctx, Size size, double t, double p) const;
    void drawFog(GraphicsContext& ctx, Size size, double t, double p) const;

    MainQueue& queue_;
    // Held only by this view: the relighting task's pending wake-up finds it gone once the view is discarded.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool relighting_ = false;      // the view's task has started
    bool relightPending_ = false;  // and a wake-up is queued
    double lastRelight_ = 0;       // when it last woke (or started)

    std::vector<Building> buildings_;
    std::vector<TreeData> trees_;
    std::vector<LightSource> lights_;
    std::set<int> extinguished_;
    std::vector<SnuffRecord> snuffAnimations_;
    std::vector<int> shuffledLightIds_;
    std::vector<int> extinguishOrder_;
    double lastTapTime_ = 0;
    int relightCount_ = 0;
};

}  // namespace quelm
