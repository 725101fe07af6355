/*
 * Keeps one hermetic farm per suite, started with the caller's boards and destroyed by StopFarm.
 */
#include "support/farm_suite.h"

#include <string>

namespace test_support {

std::unique_ptr<sim::Farm> FarmSuite::farm_;

void FarmSuite::StartFarm(const std::function<void(sim::Farm&)>& add) {
    farm_ = std::make_unique<sim::Farm>(sim::FarmOptions::Hermetic());
    // A null `add` starts a farm with no boards.
    if (add) add(*farm_);
    std::string error;
    ASSERT_TRUE(farm_->Start(error)) << error;
}

void FarmSuite::StopFarm() { farm_.reset(); }

}  // namespace test_support
