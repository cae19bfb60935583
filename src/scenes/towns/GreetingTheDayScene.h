#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/MainQueue.h"
#include "core/SplitMix64.h"
#include "scenes/common/CanvasScene.h"

namespace quelm {

// A sunrise over a city that builds itself: the sky turns from night to day over two minutes while a
// new building rises every 3.5 s and with every click, up to 80. Cars drive along the street, commuter
// trains run along the bottom, and an elevated train crosses once the city has grown.
class GreetingTheDayScene final : public CanvasScene {
public:
    enum class BuildingStyle { house, apartment, office, skyscraper, shop, warehouse };

    struct BuildingData {
        std::int64_t id;
        double x;
        double width;
        double targetHeight;
        std::int64_t floors;
        BuildingStyle style;
        double hue, saturation, brightness;
        double birthTime;
        std::int64_t windowRows;
        std::int64_t windowCols;
        bool hasAntenna;
        bool hasRoofGarden;
    };
    struct CloudData {
        double x, y;
        double width;
        double speed;
        int puffs;
    };
    struct BirdData {
        double phase;
        double speed;
        double amplitude;
        double yBase;
    };
    // A building's rise at one moment: its height factor (ease-out) and its progress clamped to 0...1.
    struct Growth {
        double heightFactor;
        double progress;
    };

    static constexpr std::uint64_t seed = 2026;
    static constexpr double buildingPeriod = 3.5;
    static constexpr std::size_t buildingCap = 80;

    GreetingTheDayScene(InteractionState& interaction, const Clock& clock, MainQueue& queue);
    ~GreetingTheDayScene() override;

    const std::vector<BuildingData>& buildings() const { return buildings_; }
    const std::vector<CloudData>& clouds() const { return clouds_; }
    const std::vector<BirdData>& birds() const { return birds_; }
    std::int64_t buildingIdCounter() const { return buildingIdCounter_; }

    static double sunProgress(double t);
    static Growth growth(const BuildingData& b, double t);
    // Whether window (row, col) of building `id` glows warm at this sun progress.
    static bool windowIsWarm(std::int64_t id, int row, int col, double sunProgress);
    // How many commuter trains run for a city of n buildings, and whether the viaduct shows.
    static int commuterTrainCount(std::size_t n);
    static bool showsElevatedTrain(std::size_t n) { return n >= 15; }
    // The left end of car i at scene time t, or none while it is off the street.
    static std::optional<double> carPosition(int i, double width, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.12, 0.08, 0.18); }

private:
    void addBuildingInternal(SplitMix64& rng);
    void addSeededBuilding();
    void scheduleTick();
    void tick();

    void drawSky(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawSun(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawClouds(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawBirds(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawDistantSkyline(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawBuildings(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawRoad(GraphicsContext& ctx, Size size, double t) const;
    void drawCars(GraphicsContext& ctx, Size size, double t) const;
    void drawGround(GraphicsContext& ctx, Size size, double s) const;
    void drawCommuterTrain(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawElevatedTrain(GraphicsContext& ctx, Size size, double t, double s) const;
    void drawSingleTrain(GraphicsContext& ctx, Size size, double t, double s, double trackY, int trainIndex) const;

    MainQueue& queue_;
    // Held only by this view: the timer's pending block finds it gone once the view is discarded.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    double nextTick_ = 0;  // seconds from the start date at which the timer next fires
    std::vector<BuildingData> buildings_;
    std::vector<std::size_t> byX_;  // indices of buildings_ in drawing order: by x, ties by creation
    std::vector<CloudData> clouds_;
    std::vector<BirdData> birds_;
    std::int64_t buildingIdCounter_ = 0;
};

}  // namespace quelm
