#include "diorama/ViewFrames.h"

#include "diorama/GlContext.h"
#include "diorama/WindowPriority.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace quelm::diorama {

struct ViewFrames::State {
    std::shared_ptr<Scene> scene;
    std::shared_ptr<std::recursive_mutex> graphLock;
    float exposure = 0;
    Renderer::ForRows forRows;
    std::atomic<bool> unavailable{false};
    std::atomic<bool> light{false};

    // Touched on the diorama thread only.
    std::unique_ptr<Renderer> renderer;
    std::vector<float> drawing;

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
    std::vector<float> finished;
    int finishedWidth = 0, finishedHeight = 0;

    // Brings the graph to `now` and draws it into `rgba`; on the diorama thread.
    bool draw(double now, int width, int height, float* rgba, const Renderer::ForRows& rows);
    void drawAhead(Request r) {
        drawing.resize(static_cast<std::size_t>(r.width) * r.height * 4);
        const bool drawn = draw(r.now, r.width, r.height, drawing.data(), forRows);
        if (r.prepareOnly) {
            renderer.reset();
            std::vector<float>().swap(drawing);
        }
        if (!drawn || r.prepareOnly) return;
        const std::lock_guard<std::mutex> guard(frameLock);
        finished.swap(drawing);
        finishedWidth = r.width, finishedHeight = r.height;
    }
    // Lets go of all the view holds; on the diorama thread, as its renderer's context is current there.
    void release() {
        renderer.reset();
        {
            // A delayed step of the discarded view may still be changing the graph.
            const std::lock_guard<std::recursive_mutex> guard(*graphLock);
            scene.reset();
        }
        std::vector<float>().swap(drawing);
        const std::lock_guard<std::mutex> guard(frameLock);
        std::vector<float>().swap(finished);
    }
};

namespace {

// How much less than the window's thread the diorama thread's claim on the processor weighs.
constexpr int kNice = 10;

// How long the context is kept once no view is left: views come and go as scenes change.
constexpr std::chrono::seconds kKeepContext{2};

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

    // Runs `task` on the diorama thread, after what it is doing now, and waits for it.
    void run(std::function<void()> task) {
        std::packaged_task<void()> job(std::move(task));
        std::future<void> done = job.get_future();
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                job();  // the process is exiting
                return;
            }
            tasks_.push_back(std::move(job));
        }
        wake_.notify_one();
        done.wait();
    }

    void finish() {
        std::unique_lock<std::mutex> lock(lock_);
        for (const auto& view : views_) view->wanted.reset();
        idle_.wait(lock, [this] { return stopping_ || (!busy_ && !hasWork()); });
    }

    void stop() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            stopping_ = true;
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

    std::shared_ptr<ViewFrames::State> nextWanted() {
        for (std::size_t k = 0; k < views_.size(); ++k) {
            const std::size_t i = (next_ + k) % views_.size();
            if (views_[i]->wanted) {
                next_ = i + 1;
                return views_[i];
            }
        }
        return nullptr;
    }

    bool hasWork() const {
        return stopping_ || !tasks_.empty() || !dropped_.empty() ||
               std::any_of(views_.begin(), views_.end(), [](const auto& v) { return v->wanted.has_value(); });
    }

    // Waits for work; false if none came for a while after the last view went while the context is kept.
    bool waitForWork(std::unique_lock<std::mutex>& lock) {
        if (!views_.empty() || !keepsContext_) {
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
                GlContext::releaseShared();
                window_priority::post([] { malloc_trim(0); });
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
                task();
            } else if (!dropped_.empty()) {
                std::vector<std::shared_ptr<ViewFrames::State>> gone;
                gone.swap(dropped_);
                lock.unlock();
                for (const auto& view : gone) view->release();
                gone.clear();
                // A frame's buffers are big: glibc keeps freed ones unless asked to give them back.
                window_priority::post([] { malloc_trim(0); });
            } else {
                const std::shared_ptr<ViewFrames::State> view = nextWanted();
                const ViewFrames::State::Request r = *view->wanted;
                view->wanted.reset();
                view->drawingNow = true;
                lock.unlock();
                view->drawAhead(r);
                lock.lock();
                view->drawingNow = false;
                busy_ = false;
                continue;
            }
            lock.lock();
            busy_ = false;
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
    std::thread thread_;
};

}  // namespace

bool ViewFrames::State::draw(double now, int width, int height, float* rgba, const Renderer::ForRows& rows) {
    if (!renderer) {
        renderer = std::make_unique<Renderer>();
        unavailable = !renderer->available();
        light = renderer->light();
        DioramaThread::stopAtExit();
    }
    const std::lock_guard<std::recursive_mutex> guard(*graphLock);
    scene->advance(now);
    return renderer->render(*scene, now, width, height, rgba, exposure, rows);
}

ViewFrames::ViewFrames(std::shared_ptr<Scene> scene, std::shared_ptr<std::recursive_mutex> graphLock, float exposure,
                       Renderer::ForRows forRows)
    : state_(std::make_shared<State>()) {
    state_->scene = std::move(scene);
    state_->graphLock = std::move(graphLock);
    state_->exposure = exposure;
    state_->forRows = std::move(forRows);
    DioramaThread::get().add(state_);
}

ViewFrames::~ViewFrames() { DioramaThread::get().drop(state_); }

void ViewFrames::request(double now, int width, int height) {
    DioramaThread::get().request(*state_, {now, width, height});
}

void ViewFrames::prepare(double now) { DioramaThread::get().request(*state_, {now, 1, 1, true}); }

bool ViewFrames::takeLatest(int width, int height, float* rgba, const Renderer::ForRows& forRows) {
    State& s = *state_;
    const std::lock_guard<std::mutex> guard(s.frameLock);
    if (s.finished.empty() || s.finishedWidth != width || s.finishedHeight != height) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const float* from = s.finished.data();
    const auto copy = [from, rgba, row](int begin, int end) {
        std::memcpy(rgba + begin * row, from + begin * row, (end - begin) * row * sizeof(float));
    };
    Renderer::runRows(forRows, height, copy);
    return true;
}

bool ViewFrames::renderNow(double now, int width, int height, float* rgba, const Renderer::ForRows& forRows) {
    bool drawn = false;
    DioramaThread::get().run([&] { drawn = state_->draw(now, width, height, rgba, forRows); });
    return drawn;
}

bool ViewFrames::available() const { return !state_->unavailable; }

bool ViewFrames::light() const { return state_->light; }

bool ViewFrames::idle() const { return DioramaThread::get().idle(*state_); }

void ViewFrames::finishDrawing() { DioramaThread::get().finish(); }

}  // namespace quelm::diorama
