#include "diorama/ViewFrames.h"

#include "core/ThreadRoom.h"
#include "diorama/GlContext.h"
#include "diorama/WindowPriority.h"
#include "diorama/engine/Frame.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quelm::diorama {

namespace {

// Asks glibc to give freed memory back, on the window's thread's terms. Only an economy: where even the
// asking cannot be had (memory has run out), it is left, as an exception would end the diorama thread.
void trimSoon() noexcept {
    try {
        window_priority::post([] { malloc_trim(0); });
    } catch (...) {
    }
}

}  // namespace

struct ViewFrames::State {
    std::shared_ptr<SharedGraph> graph;
    float exposure = 0;
    Renderer::ForRows forRows;
    std::atomic<bool> unavailable{false};
    std::atomic<bool> light{false};
    // Whether the latest frame drawn ahead failed (memory ran out): the frame shown last stands in.
    std::atomic<bool> failed{false};
    // Whether the view holds a renderer, and when it last drew a frame (steady clock ticks).
    std::atomic<bool> holdsRenderer{false};
    std::atomic<std::chrono::steady_clock::rep> lastDrawn{0};

    // Touched on the diorama thread only.
    std::unique_ptr<Renderer> renderer;
    Frame drawing;

    // Under the diorama thread's lock.
    struct Request {
        double now;
        int width, height;
        bool prepareOnly = false;
    };
    std::optional<Request> wanted;
    bool drawingNow = false;

    // The latest frame drawn ahead, under `frameLock`.
    std::mutex frameLock;
    Frame finished;

    // Brings the graph to `now` and draws it into `out`; on the diorama thread.
    template <typename Out>
    bool draw(double now, int width, int height, Out& out, const Renderer::ForRows& rows,
              Renderer::Use use = Renderer::Use::drawing);
    // Draws into `out`; a frame that failed part way leaves its renderer in no known state, so it goes, and the
    // next frame makes another.
    template <typename Out>
    bool drawOrRest(double now, int width, int height, Out& out, const Renderer::ForRows& rows,
                    Renderer::Use use = Renderer::Use::drawing) {
        try {
            return draw(now, width, height, out, rows, use);
        } catch (...) {
            rest();
            throw;
        }
    }
    void drawAhead(Request r) {
        const bool first = !renderer;
        bool drawn = false;
        try {
            drawn = drawOrRest(r.now, r.width, r.height, drawing, forRows,
                               r.prepareOnly ? Renderer::Use::warming : Renderer::Use::drawing);
            failed = false;
        } catch (...) {
            // The window goes on with the frame shown last; the next frame asked for tries again.
            failed = true;
        }
        if (r.prepareOnly) rest();
        // A first frame compiles what the view needs, and the compiler's scratch memory is freed in pieces
        // that glibc keeps unless asked to give them back.
        if (first) trimSoon();
        if (!drawn || r.prepareOnly) return;
        const std::lock_guard<std::mutex> guard(frameLock);
        std::swap(finished, drawing);
    }
    // Lets go of the renderer and the frame it draws into, keeping the graph, the programs it compiled and the
    // frame shown last, which stands in when the view is shown again until a new one is drawn.
    void rest() {
        renderer.reset();
        holdsRenderer = false;
        drawing = Frame();
    }
    // Lets go of all the view holds; on the diorama thread, as its renderer's context is current there.
    void release() {
        rest();
        Renderer::forgetPrograms(this);
        graph.reset();
        const std::lock_guard<std::mutex> guard(frameLock);
        finished = Frame();
    }
};

namespace {

// How much less than the window's thread the diorama thread's claim on the processor weighs.
constexpr int kNice = 10;

// How long the context is kept once no view is left: views come and go as scenes change.
constexpr std::chrono::seconds kKeepContext{2};

// How long a view not asked for frames keeps its renderer: one that is no longer shown (only warmed, or
// hidden) gives back its maps, targets and meshes.
constexpr std::chrono::seconds kKeepRenderer{1};

// The one thread that draws the dioramas: views' frames in turn, the latest asked of each.
class DioramaThread {
public:
    // Never destroyed: views may go after it is stopped at exit.
    static DioramaThread& get() {
        static auto* thread = new DioramaThread();
        return *thread;
    }

    void add(const std::shared_ptr<ViewFrames::State>& view) {
        const std::lock_guard<std::mutex> guard(lock_);
        // A view is dropped from its destructor, also while an out-of-memory error unwinds: its place is
        // kept ready, so that dropping it never allocates.
        dropped_.reserve(views_.size() + 1 + dropped_.size());
        views_.push_back(view);
    }

    void drop(const std::shared_ptr<ViewFrames::State>& view) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            views_.erase(std::find(views_.begin(), views_.end(), view));
            dropped_.push_back(view);
        }
        wake_.notify_one();
    }

    void request(ViewFrames::State& view, ViewFrames::State::Request r) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            view.wanted = r;
        }
        wake_.notify_one();
    }

    bool idle(const ViewFrames::State& view) {
        const std::lock_guard<std::mutex> guard(lock_);
        return !view.wanted && !view.drawingNow;
    }

    // Runs `task` on the diorama thread, after what it is doing now, and waits for it, `deadline` at most: false
    // if it is not done by then, or a task given up on earlier is still under way. What `task` throws is
    // thrown here.
    bool runWithin(std::chrono::steady_clock::duration deadline, std::function<void()> task) {
        std::packaged_task<void()> job(std::move(task));
        std::future<void> done = job.get_future();
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (overdue_) return false;
            if (stopping_) {
                job();  // the process is exiting
                done.get();
                return true;
            }
            tasks_.push_back(std::move(job));
        }
        wake_.notify_one();
        if (done.wait_for(deadline) != std::future_status::ready) {
            const std::lock_guard<std::mutex> guard(lock_);
            // It may have finished meanwhile.
            if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                overdue_ = true;
                idle_.notify_all();
                return false;
            }
        }
        done.get();
        return true;
    }

    void finish() {
        std::unique_lock<std::mutex> lock(lock_);
        for (const auto& view : views_) view->wanted.reset();
        idle_.wait(lock, [this] { return stopping_ || overdue_ || (!busy_ && !hasWork()); });
    }

    // A thread still under way with a task given up on (a driver that never finishes) is left to the exit.
    void stop() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            stopping_ = true;
            if (overdue_) return;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Stops the thread at exit where no one did before, once it is idle: registered once the first
    // renderer has loaded the driver, so that it runs before the driver's own clean-up.
    static void stopAtExit() {
        static std::once_flag once;
        std::call_once(once, [] { std::atexit([] { get().stop(); }); });
    }

private:
    DioramaThread()
        : thread_([this] {
              // The window's thread comes first: a frame drawn late here only shows a little late, one
              // late there stops the window. The driver's threads, made here, take this priority.
              setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice);
              loop();
          }) {}

    // Whether the frame asked of `view` may be drawn now. Warming waits while two views hold renderers, as
    // when one diorama gives way to another: the one going out soon lets go of what it holds, and what warming
    // compiles comes on top of that.
    bool mayDraw(const ViewFrames::State& view) const {
        if (!view.wanted) return false;
        if (!view.wanted->prepareOnly) return true;
        return std::count_if(views_.begin(), views_.end(), [](const auto& v) { return v->holdsRenderer.load(); }) < 2;
    }

    std::shared_ptr<ViewFrames::State> nextWanted() {
        for (std::size_t k = 0; k < views_.size(); ++k) {
            const std::size_t i = (next_ + k) % views_.size();
            if (mayDraw(*views_[i])) {
                next_ = i + 1;
                return views_[i];
            }
        }
        return nullptr;
    }

    bool hasWork() const {
        return stopping_ || !tasks_.empty() || !dropped_.empty() ||
               std::any_of(views_.begin(), views_.end(), [this](const auto& v) { return mayDraw(*v); }) ||
               resting() != nullptr;
    }

    // When a view not asked for frames lets go of its renderer (see `kKeepRenderer`).
    static std::chrono::steady_clock::time_point restsAt(const ViewFrames::State& view) {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(view.lastDrawn)) +
               kKeepRenderer;
    }

    // A view whose renderer is due to go, if any.
    std::shared_ptr<ViewFrames::State> resting() const {
        const auto now = std::chrono::steady_clock::now();
        for (const auto& v : views_)
            if (v->holdsRenderer && !v->wanted && !v->drawingNow && restsAt(*v) <= now) return v;
        return nullptr;
    }

    // Waits for work; false if none came for a while after the last view went while the context is kept.
    bool waitForWork(std::unique_lock<std::mutex>& lock) {
        if (!views_.empty() || !keepsContext_) {
            std::optional<std::chrono::steady_clock::time_point> due;
            for (const auto& v : views_)
                if (v->holdsRenderer) due = std::min(due.value_or(restsAt(*v)), restsAt(*v));
            if (due)
                wake_.wait_until(lock, *due, [this] { return hasWork(); });
            else
                wake_.wait(lock, [this] { return hasWork(); });
            return true;
        }
        return wake_.wait_for(lock, kKeepContext, [this] { return hasWork(); });
    }

    void loop() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            idle_.notify_all();
            if (!waitForWork(lock)) {
                // No view for a while: the context goes, with all the driver keeps for it.
                busy_ = true;
                lock.unlock();
                survive(GlContext::releaseShared);
                trimSoon();
                lock.lock();
                busy_ = keepsContext_ = false;
                continue;
            }
            // Views let go of before the stop are still given back; no frame is drawn after it.
            if (stopping_ && tasks_.empty() && dropped_.empty()) return;
            busy_ = keepsContext_ = true;
            if (!tasks_.empty()) {
                std::packaged_task<void()> task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();  // what it throws goes to the thread waiting for it
                lock.lock();
                overdue_ = false;
                lock.unlock();
            } else if (!dropped_.empty()) {
                // One at a time, leaving the list its room (see `add`).
                std::shared_ptr<ViewFrames::State> gone = std::move(dropped_.back());
                dropped_.pop_back();
                lock.unlock();
                survive([&] { gone->release(); });
                gone.reset();
                // A frame's buffers are big: glibc keeps freed ones unless asked to give them back.
                trimSoon();
            } else if (const std::shared_ptr<ViewFrames::State> view = nextWanted()) {
                const ViewFrames::State::Request r = *view->wanted;
                view->wanted.reset();
                view->drawingNow = true;
                lock.unlock();
                view->drawAhead(r);
                lock.lock();
                view->drawingNow = false;
                busy_ = false;
                continue;
            } else if (const std::shared_ptr<ViewFrames::State> quiet = resting()) {
                lock.unlock();
                survive([&] { quiet->rest(); });
                trimSoon();
            } else {
                busy_ = false;
                continue;  // woken for nothing
            }
            lock.lock();
            busy_ = false;
        }
    }

    // Runs `chore`, letting go of what it throws (memory that ran out): the thread must go on for the views
    // left, and the process with it.
    template <typename Chore>
    static void survive(Chore&& chore) noexcept {
        try {
            chore();
        } catch (...) {
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // notified each time the thread looks for work
    std::vector<std::shared_ptr<ViewFrames::State>> views_;
    std::vector<std::shared_ptr<ViewFrames::State>> dropped_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::size_t next_ = 0;
    bool stopping_ = false;
    bool busy_ = false;
    bool keepsContext_ = false;  // since a view was drawn, until the context is let go
    bool overdue_ = false;       // a task given up on is under way
    std::thread thread_;
};

}  // namespace

template <typename Out>
bool ViewFrames::State::draw(double now, int width, int height, Out& out, const Renderer::ForRows& rows,
                             Renderer::Use use) {
    if (!renderer) {
        renderer = std::make_unique<Renderer>(use);
        // Its programs are kept with the view: it warms them for a renderer made later, or made again.
        renderer->keepProgramsFor(this);
        holdsRenderer = true;
        unavailable = !renderer->available();
        light = renderer->light();
        DioramaThread::stopAtExit();
    }
    const SharedGraph::Held held = graph->hold();
    held.scene().advance(now);
    const bool drawn = renderer->render(held.scene(), now, width, height, out, exposure, rows);
    lastDrawn = std::chrono::steady_clock::now().time_since_epoch().count();
    return drawn;
}

ViewFrames::ViewFrames(std::shared_ptr<SharedGraph> graph, float exposure, Renderer::ForRows forRows)
    : state_(std::make_shared<State>()) {
    state_->graph = std::move(graph);
    state_->exposure = exposure;
    state_->forRows = std::move(forRows);
    DioramaThread::get().add(state_);
}

ViewFrames::~ViewFrames() { DioramaThread::get().drop(state_); }

void ViewFrames::request(double now, int width, int height) {
    DioramaThread::get().request(*state_, {now, width, height});
}

void ViewFrames::prepare(double now) { DioramaThread::get().request(*state_, {now, 1, 1, true}); }

namespace {

bool isOfSize(const Frame& frame, int width, int height) {
    return !frame.bytes.empty() && frame.width == width && frame.height == height;
}

}  // namespace

bool ViewFrames::takeLatest(int width, int height, float* rgba, const Renderer::ForRows& forRows) {
    State& s = *state_;
    const std::lock_guard<std::mutex> guard(s.frameLock);
    if (!isOfSize(s.finished, width, height)) return false;
    s.finished.toPixels(rgba, forRows);
    return true;
}

bool ViewFrames::stretchLatest(int width, int height, float* rgba, const Renderer::ForRows& forRows) {
    State& s = *state_;
    const std::lock_guard<std::mutex> guard(s.frameLock);
    if (s.finished.bytes.empty()) return false;
    s.finished.stretchedToPixels(width, height, rgba, forRows);
    return true;
}

bool ViewFrames::hasFrame(int width, int height) const {
    const std::lock_guard<std::mutex> guard(state_->frameLock);
    return isOfSize(state_->finished, width, height);
}

namespace {

// How long a tool or test waits for a frame before it gives up on the driver (one that waits for good on a
// thread it could not start, for one): far longer than a first frame, its programs compiled, takes on a
// software rasteriser drawing on one thread, in the sanitised build, on a busy machine (about 1.5 minutes).
std::atomic<std::chrono::steady_clock::rep> gFrameDeadline{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::minutes(5)).count()};

std::string overdueFrame() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::steady_clock::duration(gFrameDeadline));
    char text[96];
    std::snprintf(text, sizeof text, "the OpenGL driver did not finish a frame within %g seconds", seconds.count());
    // A driver waiting for a thread it could not start is the likeliest cause where no more can be started.
    return startableThreads(1) > 0 ? text : text + (" (the thread limit was reached: " + threadLimit() + ")");
}

}  // namespace

bool ViewFrames::renderNow(double now, int width, int height, float* rgba, const Renderer::ForRows& forRows) {
    // The frame is drawn into a job of its own, which a wait given up on leaves to the diorama thread.
    struct Job {
        Frame frame;
        bool drawn = false;
    };
    auto job = std::make_shared<Job>();
    const bool finished = DioramaThread::get().runWithin(
        std::chrono::steady_clock::duration(gFrameDeadline), [state = state_, job, now, width, height, forRows] {
            job->drawn = state->drawOrRest(now, width, height, job->frame, forRows);
        });
    if (!finished) {
        GlContext::reportFailure(overdueFrame());
        return false;
    }
    if (width > 0 && height > 0) job->frame.toPixels(rgba, forRows);
    return job->drawn;
}

void ViewFrames::setFrameDeadline(std::chrono::steady_clock::duration deadline) { gFrameDeadline = deadline.count(); }

bool ViewFrames::failed() const { return state_->failed; }

bool ViewFrames::available() const { return !state_->unavailable; }

bool ViewFrames::light() const { return state_->light; }

bool ViewFrames::idle() const { return DioramaThread::get().idle(*state_); }

bool ViewFrames::holdsRenderer() const { return state_->holdsRenderer; }

void ViewFrames::finishDrawing() { DioramaThread::get().finish(); }

}  // namespace quelm::diorama
