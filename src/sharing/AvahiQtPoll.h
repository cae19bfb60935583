#pragma once

#include <avahi-common/watch.h>

namespace quelm::sharing {

// Runs the Avahi client's file descriptors and timeouts on the Qt event loop of the calling thread.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }

private:
    AvahiPoll api_;
};

}  // namespace quelm::sharing
