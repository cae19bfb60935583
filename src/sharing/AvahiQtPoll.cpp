/*
 * Runs Avahi's poll interface on Qt: each watch becomes a read and a write QSocketNotifier, and
 * each timeout a single-shot QTimer, so the client's callbacks run on the event loop. When Avahi
 * frees a watch or timeout inside its own callback, the dispatching counter and freed flag put off
 * the deletion until the callback returns. AvahiQtPoll fills the function table handed to the
 * client.
 */
#include "sharing/AvahiQtPoll.h"

#include <sys/time.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <memory>

// Avahi names these structs and leaves their contents to the poll implementation.
struct AvahiWatch {
    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    // Holds the event only while its callback runs, so watchGetEvents reports zero outside a
    // dispatch.
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
    // Counts dispatches in progress; freed makes later signals do nothing and tells the last
    // dispatch to delete.
    int dispatching = 0;
    bool freed = false;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback;
    void* userdata;
    std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();
    int dispatching = 0;
    bool freed = false;
};

namespace quelm::sharing {
namespace {

void dispatchWatch(AvahiWatch* w, AvahiWatchEvent event) {
    if (w->freed) return;
    ++w->dispatching;
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
    w->happened = static_cast<AvahiWatchEvent>(0);
    // The callback may have freed the watch; its memory waits until the dispatch is over.
    if (--w->dispatching == 0 && w->freed) {
        // A notifier must not be destroyed inside its own signal.
        w->read.release()->deleteLater();
        w->write.release()->deleteLater();
        delete w;
    }
}

// Each notifier follows its own bit: AVAHI_WATCH_IN alone enables reading and leaves writing off.
void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
    w->read->setEnabled((events & AVAHI_WATCH_IN) != 0);
    w->write->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch{fd, callback, userdata, static_cast<AvahiWatchEvent>(0), nullptr, nullptr};
    w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    watchUpdate(w, events);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

// Disabling both notifiers stops further signals; if a dispatch is running, it does the deleting.
void watchFree(AvahiWatch* w) {
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    w->freed = true;
    if (w->dispatching == 0) delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    if (!tv) {
        t->timer->stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // The timeval is an absolute wall-clock time: a deadline 2.5 s ahead gives 2500 ms.
    const long long ms = (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 +
                         (static_cast<long long>(tv->tv_usec) - now.tv_usec) / 1000;
    // A deadline already past gives 0 and fires on the next pass; anything beyond a day is cut to
    // one day so it fits an int.
    t->timer->start(static_cast<int>(std::max(0LL, std::min(ms, 24LL * 3600 * 1000))));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
    auto* t = new AvahiTimeout{callback, userdata};
    t->timer->setSingleShot(true);
    // Follows dispatchWatch: the timer is released with deleteLater because this runs inside its
    // own timeout signal.
    QObject::connect(t->timer.get(), &QTimer::timeout, [t] {
        if (t->freed) return;
        ++t->dispatching;
        t->callback(t, t->userdata);
        if (--t->dispatching == 0 && t->freed) {
            t->timer.release()->deleteLater();
            delete t;
        }
    });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    t->timer->stop();
    t->freed = true;
    if (t->dispatching == 0) delete t;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() {
    // The callbacks never read userdata; each watch or timeout carries its own.
    api_.userdata = this;
    api_.watch_new = watchNew;
    api_.watch_update = watchUpdate;
    api_.watch_get_events = watchGetEvents;
    api_.watch_free = watchFree;
    api_.timeout_new = timeoutNew;
    api_.timeout_update = timeoutUpdate;
    api_.timeout_free = timeoutFree;
}

}  // namespace quelm::sharing
