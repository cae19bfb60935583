#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/SplitMix64.h"
#include "diorama/Math.h"

namespace quelm::diorama {

// A property that a transaction can animate: the value last set (the model) and, while an animation
// runs, what is on screen moving from where it was towards that value. Writing it directly ends the
// animation, so per-frame writers always win over an older fade.
template <typename T>
class Animatable {
public:
    Animatable(T value = T{}) : model_(value), from_(value) {}

    const T& value() const { return model_; }
    T presented(double now) const {
        if (duration_ <= 0 || now >= start_ + duration_) return model_;
        const double u = now <= start_ ? 0 : (now - start_) / duration_;
        return lerp(from_, model_, static_cast<float>(u));
    }
    void set(T value) {
        model_ = value;
        duration_ = 0;
    }
    void animateTo(T value, double now, double duration) {
        from_ = presented(now);
        model_ = value;
        start_ = now;
        duration_ = duration;
    }

private:
    static float lerp(float a, float b, float t) { return a + (b - a) * t; }
    static Rgb lerp(Rgb a, Rgb b, float t) { return mix(a, b, t); }

    T model_;
    T from_;
    double start_ = 0;
    double duration_ = 0;
};

struct Material {
    Rgb diffuse{1, 1, 1};
    float diffuseOpacity = 1;  // a clear diffuse lets only the emission through
    Animatable<Rgb> emission{Rgb{0, 0, 0}};
    float emissionIntensity = 1;
    bool constantLighting = false;  // unlit: emission and diffuse as they are
    bool doubleSided = false;
    float transparency = 1;  // overall opacity

    // The shared forms: a matte colour, and a glow (black diffuse, emission in the colour).
    static std::shared_ptr<Material> matte(Rgb colour);
    static std::shared_ptr<Material> glowing(Rgb colour, float intensity = 1, bool unlit = false);
};

enum class Shape { box, pyramid, cylinder, cone, sphere, plane, floor };

// Every shape is centred on its node; planes lie in x-y facing +z; heights run along y.
struct Geometry {
    Shape shape = Shape::box;
    float width = 1, height = 1, length = 1;  // box, pyramid (base width x length), plane (width x height)
    float chamferRadius = 0;
    float radius = 0.5f;     // sphere, cylinder; a cone's bottom radius
    float topRadius = 0;     // cone
    float reflectivity = 0;  // floor
    std::shared_ptr<Material> material = std::make_shared<Material>();

    static std::shared_ptr<Geometry> box(float w, float h, float l, float chamfer, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> pyramid(float w, float h, float l, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> cylinder(float r, float h, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> cone(float top, float bottom, float h, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> sphere(float r, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> plane(float w, float h, std::shared_ptr<Material> m);
    static std::shared_ptr<Geometry> floor(float reflectivity, std::shared_ptr<Material> m);
};

enum class LightType { ambient, directional, omni, spot };

// Intensities on the lumen scale: 1000 lights a white surface fully.
struct Light {
    LightType type = LightType::omni;
    Animatable<float> intensity{1000.0f};
    Animatable<Rgb> color{Rgb{1, 1, 1}};
    float attenuationStart = 0;
    float attenuationEnd = 0;  // 0: no falloff
    float spotInnerAngle = 0, spotOuterAngle = 45;
    bool castsShadows = false;
    float shadowRadius = 1;
    int shadowSampleCount = 1;
};

struct Camera {
    float fieldOfView = 60;
    float zNear = 0.1f, zFar = 100;
    bool hdr = true;
    float bloomIntensity = 0, bloomThreshold = 1;
};

enum class Blending { additive, alpha };

struct ParticleSystem {
    float birthRate = 1, birthRateVariation = 0;
    double emissionDuration = 1;
    bool loops = true;
    double lifeSpan = 1;
    float size = 0.1f, sizeVariation = 0;
    Rgb color{1, 1, 1};
    float opacity = 1;
    float colorVariation[4] = {0, 0, 0, 0};  // red, green, blue, opacity
    Blending blending = Blending::additive;
    Vec3 direction{0, 1, 0};   // zero: any direction
    float spreadingAngle = 0;  // degrees, the full width of the cone
    float velocity = 0, velocityVariation = 0;
    float angularVelocity = 0;
    enum class Emitter { point, box, sphere } emitter = Emitter::point;
    Vec3 emitterBox{0, 0, 0};
    float emitterRadius = 0;

    struct Particle {
        double birth;
        Vec3 origin, velocity;
        float size;
        Rgb color;
        float opacity;
    };
    // Emission begins at `t` (by default at the first advance after the system is attached).
    void startAt(double t);
    // Brings the live particles to time `now`, emitting from `emitterPosition` what is due.
    void advance(double now, Vec3 emitterPosition);
    const std::vector<Particle>& particles() const { return particles_; }
    Vec3 positionOf(const Particle& p, double now) const {
        return p.origin + p.velocity * static_cast<float>(now - p.birth);
    }
    std::uint64_t born() const { return born_; }

private:
    friend class Scene;
    double start_ = -1;
    double nextBirth_ = 0;
    double advancedTo_ = 0;
    std::uint64_t born_ = 0;
    SplitMix64 rng_{0};
    std::vector<Particle> particles_;
};

class Node;

enum class Timing { linear, easeInEaseOut };

// Actions run on the render clock from the moment they are started. Moves and turns are relative and
// accumulate; custom blocks receive the elapsed time of their current run.
struct Action {
    enum class Kind { moveBy, rotateBy, wait, sequence, repeatForever, custom } kind = Kind::wait;
    double duration = 0;
    Vec3 delta{};
    std::vector<std::shared_ptr<Action>> children;
    std::function<void(Node&, double)> block;
    Timing timing = Timing::linear;

    static std::shared_ptr<Action> moveBy(Vec3 d, double duration);
    static std::shared_ptr<Action> rotateBy(Vec3 angles, double duration);
    static std::shared_ptr<Action> wait(double duration);
    static std::shared_ptr<Action> sequence(std::vector<std::shared_ptr<Action>> steps);
    static std::shared_ptr<Action> repeatForever(std::shared_ptr<Action> a);
    static std::shared_ptr<Action> custom(double duration, std::function<void(Node&, double)> block);
};

// A node owns its children; a child's link back is plain, and cleared when its parent goes, since a child
// may be held elsewhere (a step waiting on the main queue) after the graph it was in is gone.
class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    static std::shared_ptr<Node> make() { return std::make_shared<Node>(); }

    Vec3 position{};
    Vec3 eulerAngles{};
    Vec3 scale{1, 1, 1};
    bool castsShadow = true;
    bool billboard = false;  // always turned to face the camera
    std::shared_ptr<Geometry> geometry;
    std::shared_ptr<Light> light;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<ParticleSystem> particleSystem;

    void addChild(std::shared_ptr<Node> child);
    void removeFromParent();
    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
    // None once the parent is gone.
    Node* parent() const { return parent_; }

    // Turns the node so that its -z axis points at `target` (in its parent's space), y up.
    void lookAt(Vec3 target);

    Mat4 localTransform() const;
    Mat4 worldTransform() const;
    Vec3 worldPosition() const { return worldTransform().translation(); }

    bool hasAction(const std::string& key) const;
    std::size_t actionCount() const { return actions_.size(); }

private:
    friend class Scene;
    struct Running {
        std::shared_ptr<Action> action;
        double start;
        std::string key;
        Vec3 appliedMove{}, appliedTurn{};
    };
    std::vector<std::shared_ptr<Node>> children_;
    Node* parent_ = nullptr;
    std::vector<Running> actions_;
};

// The graph of one diorama: its root, fog and background, on the host's clock. Everything it does
// happens when `advance` runs it up to a moment, once before each frame.
class Scene {
public:
    explicit Scene(const Clock& clock) : clock_(clock) {}

    Node& root() { return *root_; }
    // The clock's time, or while a change handed over earlier is applied, the moment it was handed over.
    double now() const { return handedAt_.value_or(clock_.now()); }

    Rgb background{0, 0, 0};
    float fogStart = 0, fogEnd = 0;  // fogEnd 0: no fog
    Rgb fogColor{0, 0, 0};

    // Starts `action` on `node` now; a key names it (no two actions share a key on one node).
    void run(Node& node, std::shared_ptr<Action> action, std::string key = {});
    // Runs actions and particle systems up to `now`.
    void advance(double now);

    // The camera the frame is seen through: the first node carrying one.
    Node* pointOfView();

private:
    friend class SharedGraph;
    void advanceNode(Node& node, double now);

    const Clock& clock_;
    std::optional<double> handedAt_;
    std::shared_ptr<Node> root_ = Node::make();
};

// A graph drawn on one thread and changed from another that must never wait for a frame being drawn
// (the window's thread: a tap, a delayed step). A change handed over while the graph is held is kept
// and applied by whoever holds it next, before the graph is advanced: in the order the changes were
// handed over, each at the moment it was. A change handed over from inside a change is kept behind those
// handed over before it, at the moment of the change that handed it over. A change that throws leaves
// those behind it kept for the next holder, and the graph's time as it was.
class SharedGraph {
public:
    using Change = std::function<void(Scene&)>;

    explicit SharedGraph(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
    SharedGraph(const SharedGraph&) = delete;
    SharedGraph& operator=(const SharedGraph&) = delete;

    // Applies `change` now if no one holds the graph; otherwise leaves it to the holder. Never waits for
    // the holder.
    void change(Change change);

    // The graph held, with every change handed over so far applied, until it goes.
    class Held {
    public:
        Scene& scene() const { return *scene_; }

    private:
        friend class SharedGraph;
        Held(std::unique_lock<std::recursive_mutex> lock, Scene& scene) : lock_(std::move(lock)), scene_(&scene) {}
        std::unique_lock<std::recursive_mutex> lock_;
        Scene* scene_;
    };
    // Waits for whoever holds the graph (the thread that draws it).
    [[nodiscard]] Held hold();

private:
    struct Handed {
        double at = 0;
        Change change;
    };
    class Applying;
    // With the graph held.
    void applyHanded();
    // Takes the change handed over first into `next`; false when none is left.
    bool takeHanded(Handed& next);

    std::shared_ptr<Scene> scene_;
    std::recursive_mutex graphLock_;
    std::mutex handedLock_;  // held only to add to or take `handed_`
    std::deque<Handed> handed_;
    // The thread applying the changes handed over, while it does.
    std::atomic<std::thread::id> applier_{};
};

// Changes made through a transaction animate from what is on screen to the new value over its
// duration; a duration of 0 sets them at once.
class Transaction {
public:
    Transaction(const Scene& scene, double duration) : now_(scene.now()), duration_(duration) {}

    void setIntensity(Light& light, float v) const { apply(light.intensity, v); }
    void setColor(Light& light, Rgb v) const { apply(light.color, v); }
    void setEmission(Material& m, Rgb v) const { apply(m.emission, v); }

private:
    template <typename T>
    void apply(Animatable<T>& p, T v) const {
        if (duration_ <= 0)
            p.set(v);
        else
            p.animateTo(v, now_, duration_);
    }
    double now_, duration_;
};

}  // namespace quelm::diorama
