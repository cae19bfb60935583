#include "diorama/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/ThreadRoom.h"
#include "diorama/WindowPriority.h"

namespace quelm::diorama {

struct GlContext::Handles {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

std::atomic<bool> gSimulateUnavailable{false};

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::string_view all(list), want(name);
    for (std::size_t pos = 0; (pos = all.find(want, pos)) != std::string_view::npos; pos += want.size()) {
        const bool startOk = pos == 0 || all[pos - 1] == ' ';
        const bool endOk = pos + want.size() == all.size() || all[pos + want.size()] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

EGLContext makeContext(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return EGL_NO_CONTEXT;
    if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
        !eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return EGL_NO_CONTEXT;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return EGL_NO_CONTEXT;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        eglTerminate(display);
        return EGL_NO_CONTEXT;
    }
    return context;
}

// The displays to try, in order: Mesa's surfaceless platform, the GPU devices, the default display.
std::vector<EGLDisplay> candidateDisplays() {
    constexpr int kMostDevices = 8;
    // Room for all before the driver is called: memory that runs out in it leaves it in a state of its own.
    std::vector<EGLDisplay> candidates;
    candidates.reserve(kMostDevices + 2);
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        candidates.push_back(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (getPlatformDisplay && queryDevices && hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        EGLDeviceEXT devices[kMostDevices];
        EGLint n = 0;
        if (queryDevices(kMostDevices, devices, &n))
            for (EGLint i = 0; i < n; ++i)
                candidates.push_back(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
    }
    candidates.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    return candidates;
}

// Whether `bytes` of address space can still be had.
bool roomFor(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

// What the driver may take for a frame: compiling a program, the frame's buffers. It does not check all
// of its own allocations, and crashes in one that fails: where this much cannot be had, it is not called.
constexpr std::size_t kFrameRoom = std::size_t(128) << 20;

// A software driver and its compiler take about 200 MiB of address space to load. With less than this
// left the loader is not called at all: it does not recover from every allocation that fails (it has
// ended the process from inside a call, and hung in its own exit handler), and a driver that fails to
// load for want of memory is told apart from one that is not there only by this check. Nothing that
// could draw is refused: a loaded driver needs kFrameRoom more for a frame.
constexpr std::size_t kDriverRoom = std::size_t(256) << 20;

// The address-space limit, 0 when there is none.
rlim_t addressSpaceLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 0;
}

std::string driverOutOfMemory() {
    const rlim_t limit = addressSpaceLimit();
    return "memory ran out while the OpenGL driver was loading" +
           (limit ? " (the address space is limited to " + std::to_string(limit >> 20) + " MiB)" : std::string());
}

// Why no context could be made, when the driver had the room it needs to load: the EGL error, whatever
// the limits. Memory is named only where the room check before loading failed.
std::string whyNoContext(EGLint error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", unsigned(error));
    return std::string("no OpenGL 3.3 context could be made (EGL error ") + code + ")";
}

// The processors this process may run on.
int processorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Threads left for the rest of the process once the driver has started its own: a thread pool made later,
// a chore thread, another program of the same user.
constexpr int kSpareThreads = 4;

// Whether `text` is a number of threads: digits only, few enough for an int.
bool isThreadCount(const char* text) {
    const std::string_view digits = text ? text : "";
    return !digits.empty() && digits.size() <= 9 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Mesa's software rasteriser starts a thread a processor to rasterise and as many for compute work, and
// waits for good on one that could not start (under a limit on the threads of a user or a container). It
// reads how many to start as it loads: where fewer can be started than it would, it is told to start no more
// than leaves a few spare, none at all (it then draws on the calling thread) where that is all there is
// room for. A number the user chose is left alone; anything else, which the driver reads as its default, is
// not.
void limitDriverThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (isThreadCount(std::getenv("LP_NUM_THREADS"))) return;
        unsetenv("LP_NUM_THREADS");
        const int wanted = 2 * processorsToRunOn() + kSpareThreads;
        const int startable = startableThreads(wanted);
        if (startable >= wanted) return;
        const int threads = std::max(0, (startable - kSpareThreads) / 2);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    });
}

std::shared_ptr<GlContext> create() {
    limitDriverThreads();
    if (!roomFor(kDriverRoom)) {
        GlContext::reportFailure(driverOutOfMemory());
        return nullptr;
    }
    auto handles = std::make_unique<GlContext::Handles>();
    for (EGLDisplay display : candidateDisplays()) {
        if (display == EGL_NO_DISPLAY) continue;
        EGLContext context = makeContext(display);
        if (context != EGL_NO_CONTEXT) {
            handles->display = display;
            handles->context = context;
            return std::make_shared<GlContext>(std::move(handles));
        }
    }
    GlContext::reportFailure(whyNoContext(eglGetError()));
    return nullptr;
}

// Initialising a display loads the driver; its threads come later, with the first context. Only an
// economy: where memory runs out on the way, the context loads the driver when it is made.
void loadDriver() noexcept {
    try {
        limitDriverThreads();
        if (!roomFor(kDriverRoom)) return;  // creating the context says why
        for (EGLDisplay display : candidateDisplays()) {
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return;
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

GlContext::GlContext(std::unique_ptr<Handles> h) : h_(std::move(h)) {}

GlContext::~GlContext() {
    eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(h_->display, h_->context);
}

bool GlContext::makeCurrent() {
    if (!roomFor(kFrameRoom)) {
        reportFailure("memory ran out for the OpenGL driver");
        return false;
    }
    if (eglGetCurrentContext() == h_->context) return true;
    if (eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, h_->context)) return true;
    reportFailure(eglGetError() == EGL_BAD_ALLOC ? "memory ran out in the OpenGL driver"
                                                 : "the OpenGL context could not be made current");
    return false;
}

void GlContext::simulateUnavailable(bool unavailable) { gSimulateUnavailable = unavailable; }

namespace {

std::mutex gFailureLock;
// Never destroyed: a thread may report while the process exits.
auto* gFailure = new std::string();

}  // namespace

std::string GlContext::failure() {
    const std::lock_guard<std::mutex> guard(gFailureLock);
    return *gFailure;
}

void GlContext::reportFailure(const std::string& why) {
    const std::lock_guard<std::mutex> guard(gFailureLock);
    if (gFailure->empty()) *gFailure = why;
}

namespace {

std::mutex gSharedLock;
// Never destroyed, so nothing reaches for the driver while the process exits.
auto* gShared = new std::shared_ptr<GlContext>();
bool gSharedFailed = false;

}  // namespace

void GlContext::loadDriverAhead() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Where no thread or no memory can be had for it, the context loads the driver when it is made.
        if (gSimulateUnavailable || !window_priority::start()) return;
        try {
            window_priority::post(loadDriver);
        } catch (const std::exception&) {
        }
    });
}

std::shared_ptr<GlContext> GlContext::shared() {
    if (gSimulateUnavailable) return nullptr;
    window_priority::wait();  // for a driver loading ahead
    const std::lock_guard<std::mutex> guard(gSharedLock);
    if (!*gShared && !gSharedFailed) {
        *gShared = create();
        gSharedFailed = !*gShared;
    }
    return *gShared;
}

void GlContext::releaseShared() {
    const std::lock_guard<std::mutex> guard(gSharedLock);
    gShared->reset();
}

}  // namespace quelm::diorama
