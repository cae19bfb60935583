#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "canvas/Surface.h"

namespace quelm {

// Full-frame surfaces made on a thread of their own: a new surface's memory is touched for the first time
// as it is cleared, which at 1920 x 1080 takes the window's thread tens of milliseconds.
class SurfacesAhead {
public:
    SurfacesAhead() = default;
    ~SurfacesAhead();  // waits for a surface being made
    SurfacesAhead(const SurfacesAhead&) = delete;
    SurfacesAhead& operator=(const SurfacesAhead&) = delete;

    // Starts making `count` surfaces of this size, in place of any asked for before.
    void order(int width, int height, double scale, int count);
    // Whether the last order could not be made (memory ran out, or no thread could start): what it was
    // for is made where it is needed, and the next order is tried afresh.
    bool failed();
    // Whether surfaces are ordered or made and not yet taken.
    bool ordered();
    // A surface of this size made ahead, or null while none is ready.
    std::unique_ptr<Surface> take(int width, int height, double scale);
    // Forgets what was ordered and lets go of what was made for it.
    void drop();

private:
    struct Order {
        int width, height;
        double scale;
        int count;
    };
    void loop();
    // A surface for `o`, or null where it could not be made.
    static std::unique_ptr<Surface> make(const Order& o) noexcept;
    bool fits(const Surface& s, const Order& o) const;
    // Stores `surface` among those made, or leaves it with the caller where memory ran out. Under the lock.
    bool keep(std::unique_ptr<Surface>& surface) noexcept;
    // Stops working on `o` after memory ran out, if it is still the order. Under the lock.
    void giveUp(const Order& o);

    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Order> wanted_;  // the latest order, until all of it is made
    std::vector<std::unique_ptr<Surface>> made_;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;  // started with the first order
};

}  // namespace quelm
