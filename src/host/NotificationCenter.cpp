/*
 * Hands out one NotificationCenter per process, constructed on first call.
 */
#include "host/HostServices.h"

namespace quelm {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

}  // namespace quelm
