#pragma once

#include <QHostAddress>
#include <functional>
#include <string>

namespace quelm::sharing {

// Finding other machines that share: advertises this machine's instance and reports the others.
// Implementations never report the instance they advertise themselves.
class Discovery {
public:
    struct Endpoint {
        std::string instance;
        QHostAddress address;
        quint16 port = 0;
    };

    virtual ~Discovery() = default;

    // Advertises `instance` on `port` (no other data) and starts browsing. Failing to reach the
    // discovery service is not an error: nobody is found.
    virtual void start(const std::string& instance, quint16 port) = 0;
    // Withdraws the advertisement and stops browsing; nothing is reported afterwards.
    virtual void stop() = 0;

    std::function<void(const Endpoint&)> onFound;
    std::function<void(const std::string& instance)> onLost;
};

}  // namespace quelm::sharing
