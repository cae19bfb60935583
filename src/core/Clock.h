#pragma once

namespace quelm {

// Seconds on a clock that scenes and the host read for "now". Only differences between readings
// carry meaning.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// Monotonic time, so a clock set back by the user never makes a scene's elapsed time run backwards.
class RealClock final : public Clock {
public:
    double now() const override;
    static RealClock& shared();
};

// Time that only moves when told: for tests and for rendering a chosen moment.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    void set(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ += seconds; }

private:
    double now_;
};

}  // namespace quelm
