#pragma once
// A simulated farm in a child process, for measurements of the scanning side alone: the
// farm's own threads and reply texts then count in the child's memory, not in the caller's.
// The child serves until this is destroyed.
#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "sim/farm.h"

namespace test_support {

class ForkedFarm {
public:
    // Fork before the caller starts threads of its own: the child builds and starts a hermetic
    // farm with the boards `add` puts in.
    explicit ForkedFarm(const std::function<void(sim::Farm&)>& add);
    ~ForkedFarm();
    ForkedFarm(const ForkedFarm&) = delete;
    ForkedFarm& operator=(const ForkedFarm&) = delete;

    bool ok() const { return api_ != 0; }  // false when the farm did not start
    uint16_t api() const { return api_; }
    uint16_t svc() const { return svc_; }

private:
    pid_t pid_ = -1;
    uint16_t api_ = 0;
    uint16_t svc_ = 0;
};

}  // namespace test_support
