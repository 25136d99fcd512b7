#pragma once
// A replaceable time source, so that waiting loops are tested without waiting.
#include <chrono>
#include <thread>

namespace common::time {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch, with the fraction.
    virtual double now() const = 0;
    virtual void sleep(double seconds) const = 0;
};

class SystemClock : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) const override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

}  // namespace common::time
