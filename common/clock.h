#pragma once
// Local time for time stamps; tests put in a fixed time.
#include <ctime>
#include <string>

namespace common {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::tm LocalNow() const = 0;
};

class SystemClock : public Clock {
public:
    std::tm LocalNow() const override;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(std::tm now) : now_(now) {}
    std::tm LocalNow() const override { return now_; }
    void Set(std::tm now) { now_ = now; }

private:
    std::tm now_;
};

const Clock& DefaultClock();

// "%d-%.2d-%.2d %.2d:%.2d:%.2d"
std::string StampText(const std::tm& t);
// "%04d-%02d-%02d"
std::string DateText(const std::tm& t);

}  // namespace common
