/*
 * Implements the scene graph declared in Scene.h: matrix inversion, factories for materials,
 * shapes and actions, particle emission, the per-frame running of actions, node parent links and
 * the handing over of changes between threads. `Scene::advance` walks the tree from the root. At
 * each node it adds only the change in each running action's offset since the last frame, runs the
 * action's custom blocks, emits particles from the node's moved position, and then visits the
 * children. `SharedGraph` queues each change with a time stamp and applies it at once only when
 * its recursive lock is free. `hold()` takes that lock and drains the queue before it returns.
 * `Applying` records the thread doing the draining, so changes made from inside a change are only
 * queued.
 */
#include "diorama/Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/SystemRandom.h"

namespace quelm::diorama {

// Inverts by cofactors: each inv entry is a signed 3x3 minor (the adjugate), and the determinant
// reuses four of them along the first row.
Mat4 Mat4::inverse() const {
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 r;
    // Only an exactly zero determinant is caught, and it yields a default-constructed Mat4; a
    // near-singular matrix is still divided through.
    if (det == 0) return r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
}

std::shared_ptr<Material> Material::matte(Rgb colour) {
    auto m = std::make_shared<Material>();
    m->diffuse = colour;
    return m;
}

std::shared_ptr<Material> Material::glowing(Rgb colour, float intensity, bool unlit) {
    auto m = std::make_shared<Material>();
    m->diffuse = {0, 0, 0};
    m->emission.set(colour);
    m->emissionIntensity = intensity;
    m->constantLighting = unlit;
    return m;
}

namespace {
std::shared_ptr<Geometry> shaped(Shape s, std::shared_ptr<Material> m) {
    auto g = std::make_shared<Geometry>();
    g->shape = s;
    // A null material leaves the Geometry's own default, a fresh default Material.
    if (m) g->material = std::move(m);
    return g;
}
}  // namespace

std::shared_ptr<Geometry> Geometry::box(float w, float h, float l, float chamfer, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::box, std::move(m));
    g->width = w, g->height = h, g->length = l, g->chamferRadius = chamfer;
    return g;
}
std::shared_ptr<Geometry> Geometry::pyramid(float w, float h, float l, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::pyramid, std::move(m));
    g->width = w, g->height = h, g->length = l;
    return g;
}
std::shared_ptr<Geometry> Geometry::cylinder(float r, float h, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::cylinder, std::move(m));
    g->radius = r, g->height = h;
    return g;
}
std::shared_ptr<Geometry> Geometry::cone(float top, float bottom, float h, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::cone, std::move(m));
    g->topRadius = top, g->radius = bottom, g->height = h;
    return g;
}
std::shared_ptr<Geometry> Geometry::sphere(float r, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::sphere, std::move(m));
    g->radius = r;
    return g;
}
std::shared_ptr<Geometry> Geometry::plane(float w, float h, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::plane, std::move(m));
    g->width = w, g->height = h;
    return g;
}
std::shared_ptr<Geometry> Geometry::floor(float reflectivity, std::shared_ptr<Material> m) {
    auto g = shaped(Shape::floor, std::move(m));
    g->reflectivity = reflectivity;
    return g;
}

// ---- particles ----

void ParticleSystem::startAt(double t) {
    start_ = t;
    nextBirth_ = t;
    advancedTo_ = t;
    // Each start reseeds the generator, so a restarted system does not replay the same particles.
    rng_ = systemRandom();
}

void ParticleSystem::advance(double now, Vec3 emitterPosition) {
    // start_ below zero means never started, so the first advance starts emission at that moment.
    if (start_ < 0) startAt(now);
    // A clock that steps backwards is ignored; an equal `now` passes, but births are already past
    // it, so only expiry runs.
    if (now < advancedTo_) return;
    advancedTo_ = now;
    auto spread = [&](float v) { return v * static_cast<float>(2 * unitDraw(rng_) - 1); };
    const double stopAt = loops ? std::numeric_limits<double>::infinity() : start_ + emissionDuration;
    // Births too old to be alive now are counted without being made.
    if (birthRate > 0 && now - nextBirth_ > lifeSpan) {
        // Example: birthRate 10, lifeSpan 1, nextBirth_ 0, now 5 gives skipTo 4 and 40 skipped
        // births, so nextBirth_ moves to 4 and the loop makes only the last second's births.
        const double skipTo = std::min(now - lifeSpan, stopAt);
        if (skipTo > nextBirth_) {
            // Whole births; beyond what a count can hold only after an absurdly long time.
            const double skipped = std::floor((skipTo - nextBirth_) * birthRate);
            born_ += skipped < 0x1p64 ? static_cast<std::uint64_t>(skipped) : std::numeric_limits<std::uint64_t>::max();
            nextBirth_ += skipped / birthRate;
        }
    }
    while (nextBirth_ <= now && nextBirth_ < stopAt) {
        const double birth = nextBirth_;
        const float rate = birthRate + spread(birthRateVariation);
        // The floor of 5% of birthRate plus 1e-3 keeps the gap finite and positive under a large
        // negative variation: birthRate 10 with variation 20 can draw -10, clamped to 0.501, so a
        // gap of about 2 s.
        nextBirth_ += 1.0 / std::max(rate, birthRate * 0.05f + 1e-3f);
        // So late on the clock that the gap between births is lost in rounding: the next waits for a
        // later frame, or this loop would never end.
        if (!(nextBirth_ > birth)) nextBirth_ = std::nextafter(now, std::numeric_limits<double>::infinity());
        ++born_;
        Vec3 offset{};
        if (emitter == Emitter::box) {
            offset = {spread(emitterBox.x / 2), spread(emitterBox.y / 2), spread(emitterBox.z / 2)};
        } else if (emitter == Emitter::sphere) {
            Vec3 v;
            // Rejection sampling: points drawn in the cube until one falls inside the unit ball,
            // giving a uniform spread through the sphere.
            do v = {spread(1), spread(1), spread(1)};
            while (dot(v, v) > 1);
            offset = v * emitterRadius;
        }
        // A direction inside the cone about `direction` whose full width is the spreading angle.
        Vec3 dir;
        // Half the full cone width, in radians: degrees times pi/180, halved. The cap at 360 keeps
        // it at most pi, so cosMin stays at least -1.
        const float half = std::min(spreadingAngle, 360.0f) * 3.14159265f / 360.0f;
        const bool anywhere = length(direction) == 0;
        const float cosMin = anywhere ? -1.0f : std::cos(half);
        // A cosine drawn uniformly in [cosMin, 1] spreads directions evenly over the cone's cap.
        // Example: a 90° spread gives cosMin of about 0.707.
        const float c = 1 - static_cast<float>(unitDraw(rng_)) * (1 - cosMin);
        const float s = std::sqrt(std::max(0.0f, 1 - c * c));
        const float phi = static_cast<float>(unitDraw(rng_)) * 6.2831853f;
        const Vec3 axis = anywhere ? Vec3{0, 1, 0} : normalize(direction);
        // Picks a reference axis that is not nearly parallel to `axis`, so that the cross product
        // does not vanish. t1 and t2 then span the plane around the axis.
        const Vec3 t1 = normalize(std::fabs(axis.y) < 0.9f ? cross(axis, Vec3{0, 1, 0}) : cross(axis, Vec3{1, 0, 0}));
        const Vec3 t2 = cross(axis, t1);
        dir = axis * c + t1 * (s * std::cos(phi)) + t2 * (s * std::sin(phi));
        // The random draws for this birth are already taken and born_ already counted. A birth
        // whose life has already ended is just not stored.
        if (now - birth >= lifeSpan) continue;
        Particle p;
        p.birth = birth;
        p.origin = emitterPosition + offset;
        p.velocity = dir * std::max(0.0f, velocity + spread(velocityVariation));
        p.size = std::max(0.0f, size + spread(sizeVariation));
        p.color = {color.r + spread(colorVariation[0]), color.g + spread(colorVariation[1]),
                   color.b + spread(colorVariation[2])};
        p.opacity = std::clamp(opacity + spread(colorVariation[3]), 0.0f, 1.0f);
        particles_.push_back(p);
    }
    // Expired particles are dropped on every advance, including those made in earlier frames.
    std::erase_if(particles_, [&](const Particle& p) { return now - p.birth >= lifeSpan; });
}

// ---- actions ----

std::shared_ptr<Action> Action::moveBy(Vec3 d, double duration) {
    auto a = std::make_shared<Action>();
    a->kind = Kind::moveBy, a->delta = d, a->duration = duration;
    return a;
}
std::shared_ptr<Action> Action::rotateBy(Vec3 angles, double duration) {
    auto a = std::make_shared<Action>();
    a->kind = Kind::rotateBy, a->delta = angles, a->duration = duration;
    return a;
}
std::shared_ptr<Action> Action::wait(double duration) {
    auto a = std::make_shared<Action>();
    a->kind = Kind::wait, a->duration = duration;
    return a;
}
std::shared_ptr<Action> Action::sequence(std::vector<std::shared_ptr<Action>> steps) {
    auto a = std::make_shared<Action>();
    a->kind = Kind::sequence;
    for (const auto& s : steps) a->duration += s->duration;
    a->children = std::move(steps);
    return a;
}
std::shared_ptr<Action> Action::repeatForever(std::shared_ptr<Action> inner) {
    auto a = std::make_shared<Action>();
    a->kind = Kind::repeatForever;
    a->duration = std::numeric_limits<double>::infinity();
    a->children = {std::move(inner)};
    return a;
}
std::shared_ptr<Action> Action::custom(double duration, std::function<void(Node&, double)> block) {
    auto a = std::make_shared<Action>();
    a->kind = Action::Kind::custom, a->duration = duration, a->block = std::move(block);
    return a;
}

namespace {

struct Offsets {
    Vec3 move, turn;
};

// Smoothstep remap of elapsed time t within d. Linear timing or a zero duration returns t
// unchanged. Example: u = 0.25 gives 0.15625·d.
double eased(const Action& a, double t, double d) {
    if (a.timing != Timing::easeInEaseOut || d <= 0) return t;
    const double u = std::clamp(t / d, 0.0, 1.0);
    return u * u * (3 - 2 * u) * d;
}

// The total relative motion an action has made `t` seconds after it started.
Offsets offsetsAt(const Action& a, double t) {
    switch (a.kind) {
        case Action::Kind::moveBy:
        case Action::Kind::rotateBy: {
            t = eased(a, t, a.duration);
            // A zero-duration move or turn applies its whole delta at once.
            const float f = a.duration > 0 ? static_cast<float>(std::clamp(t / a.duration, 0.0, 1.0)) : 1.0f;
            return a.kind == Action::Kind::moveBy ? Offsets{a.delta * f, {}} : Offsets{{}, a.delta * f};
        }
        case Action::Kind::sequence: {
            t = eased(a, t, a.duration);
            Offsets sum;
            double start = 0;
            for (const auto& c : a.children) {
                // Each child is given its own elapsed time, clamped to its span: finished children
                // count in full and children not yet reached add nothing.
                const Offsets o = offsetsAt(*c, std::clamp(t - start, 0.0, c->duration));
                sum.move += o.move;
                sum.turn += o.turn;
                start += c->duration;
            }
            return sum;
        }
        case Action::Kind::repeatForever: {
            const Action& c = *a.children.front();
            if (c.duration <= 0) return {};
            // Whole cycles are multiplied out instead of replayed. Example: a child moveBy (1,0,0)
            // over 2 s at t = 5 gives n = 2, so 2 whole units plus half a unit, 2.5.
            const double n = std::floor(t / c.duration);
            const Offsets whole = offsetsAt(c, c.duration);
            const Offsets part = offsetsAt(c, eased(a, t - n * c.duration, c.duration));
            const auto k = static_cast<float>(n);
            return {whole.move * k + part.move, whole.turn * k + part.turn};
        }
        // Wait and custom actions move nothing.
        default: return {};
    }
}

// Calls custom blocks with their local elapsed time, descending only into the child that is
// current at t.
void runBlocks(const Action& a, double t, Node& node) {
    switch (a.kind) {
        case Action::Kind::custom:
            if (a.block) a.block(node, std::clamp(t, 0.0, a.duration));
            return;
        case Action::Kind::sequence: {
            t = eased(a, t, a.duration);
            double start = 0;
            for (std::size_t i = 0; i < a.children.size(); ++i) {
                const Action& c = *a.children[i];
                // The last child keeps being called once t has run past the sequence's end. An
                // earlier child's block is not called again once its span has passed.
                if (t < start + c.duration || i + 1 == a.children.size()) {
                    runBlocks(c, t - start, node);
                    return;
                }
                start += c.duration;
            }
            return;
        }
        case Action::Kind::repeatForever: {
            const Action& c = *a.children.front();
            if (c.duration <= 0) return;
            // fmod gives the time within the current cycle.
            runBlocks(c, eased(a, std::fmod(t, c.duration), c.duration), node);
            return;
        }
        default: return;
    }
}

}  // namespace

// ---- nodes ----

Node::~Node() {
    // Children may outlive this node (held elsewhere), so their back links are cleared rather than
    // left dangling.
    for (const auto& child : children_) child->parent_ = nullptr;
}

void Node::addChild(std::shared_ptr<Node> child) {
    // Detaching first keeps a node in at most one children list. Re-adding to the same parent
    // moves it to the end.
    child->removeFromParent();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void Node::removeFromParent() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    // Holds a reference to itself so that erasing the sibling's entry, possibly the last owner,
    // cannot destroy it mid-call; the node must be owned by a shared_ptr.
    const auto self = shared_from_this();
    parent_ = nullptr;
    std::erase(siblings, self);
}

void Node::lookAt(Vec3 target) {
    const Vec3 f = normalize(target - position);
    // Pitch from the target's height and yaw from atan2(-x, -z), so that -z faces the target; roll
    // is zero.
    eulerAngles = {std::asin(std::clamp(f.y, -1.0f, 1.0f)), std::atan2(-f.x, -f.z), 0};
}

Mat4 Node::localTransform() const { return Mat4::translate(position) * Mat4::euler(eulerAngles) * Mat4::scale(scale); }

// Recomputed up the whole parent chain on each call, so its cost grows with depth.
Mat4 Node::worldTransform() const { return parent_ ? parent_->worldTransform() * localTransform() : localTransform(); }

bool Node::hasAction(const std::string& key) const {
    return std::any_of(actions_.begin(), actions_.end(), [&](const Running& r) { return r.key == key; });
}

// ---- scene ----

void Scene::run(Node& node, std::shared_ptr<Action> action, std::string key) {
    // The start is `now()`, which inside a handed-over change is the hand-over moment, so actions
    // started late still keep their timing. Nothing has been applied yet.
    node.actions_.push_back({std::move(action), now(), std::move(key), {}, {}});
}

void Scene::advance(double now) { advanceNode(*root_, now); }

void Scene::advanceNode(Node& node, double now) {
    for (auto& r : node.actions_) {
        // An action whose start is still ahead is skipped.
        if (now < r.start) continue;
        const double t = now - r.start;
        const Offsets o = offsetsAt(*r.action, t);
        // Only the difference from what this action applied last time is added. Other writers'
        // changes to position are kept, and several actions sum. Finished actions stay in actions_
        // and keep adding zero.
        node.position += o.move - r.appliedMove;
        node.eulerAngles += o.turn - r.appliedTurn;
        r.appliedMove = o.move;
        r.appliedTurn = o.turn;
        runBlocks(*r.action, t, node);
    }
    // Particles advance after the actions, so they emit from where the node has moved this frame.
    if (node.particleSystem) node.particleSystem->advance(now, node.worldPosition());
    const auto children = node.children_;  // a block may change the graph
    // Iterating the copy means a child removed by a block is still advanced this frame, and one
    // added waits for the next.
    for (const auto& c : children) advanceNode(*c, now);
}

// ---- shared graph ----

// While a thread applies the changes handed over: which thread it is, and the moment the change it runs was
// handed over at, both as they were before once it is done or has thrown.
class SharedGraph::Applying {
public:
    explicit Applying(SharedGraph& graph)
        : graph_(graph), applier_(graph.applier_.exchange(std::this_thread::get_id())), at_(graph.scene_->handedAt_) {}
    ~Applying() {
        // Restores both even when a change throws: the scene's time goes back, and the changes
        // still queued stay for the next holder.
        graph_.scene_->handedAt_ = at_;
        graph_.applier_ = applier_;
    }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

    void runAt(const Handed& handed) {
        // During the change, `scene.now()` reports the moment it was handed over.
        graph_.scene_->handedAt_ = handed.at;
        handed.change(*graph_.scene_);
        graph_.scene_->handedAt_ = at_;
    }

private:
    SharedGraph& graph_;
    std::thread::id applier_;
    std::optional<double> at_;
};

void SharedGraph::change(Change change) {
    // From inside a change being applied: its turn comes behind the others', in the loop applying them.
    const bool fromAChange = applier_.load() == std::this_thread::get_id();
    {
        const std::lock_guard<std::mutex> guard(handedLock_);
        // A nested change is stamped with the enclosing change's moment; any other change with the
        // clock's current time.
        handed_.push_back({fromAChange ? scene_->now() : scene_->clock_.now(), std::move(change)});
    }
    // The applying loop that is already running will reach this change, after those queued before
    // it.
    if (fromAChange) return;
    // try_to_lock never waits for a drawing thread; that holder applies the queue at its next
    // hold. The thread that already holds the lock gets it again and applies at once.
    std::unique_lock<std::recursive_mutex> lock(graphLock_, std::try_to_lock);
    if (lock.owns_lock()) applyHanded();
}

SharedGraph::Held SharedGraph::hold() {
    // Blocks until the graph is free, then applies everything queued; the lock moves into Held and
    // is released when Held is destroyed.
    std::unique_lock<std::recursive_mutex> lock(graphLock_);
    applyHanded();
    return Held(std::move(lock), *scene_);
}

bool SharedGraph::takeHanded(Handed& next) {
    // handedLock_ is held only for the pop and never while a change runs, so other threads can
    // queue during a long change.
    const std::lock_guard<std::mutex> guard(handedLock_);
    if (handed_.empty()) return false;
    next = std::move(handed_.front());
    handed_.pop_front();
    return true;
}

void SharedGraph::applyHanded() {
    Applying applying(*this);
    // One change is taken at a time, so changes queued while the loop runs, nested or from other
    // threads, are applied in this same pass.
    for (Handed next; takeHanded(next);) applying.runAt(next);
}

Node* Scene::pointOfView() {
    // Depth-first, parents before children. Children are pushed in reverse so the first child is
    // searched first. Returns null when no node carries a camera.
    std::vector<Node*> stack{root_.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->camera) return n;
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

}  // namespace quelm::diorama
