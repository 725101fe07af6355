#pragma once
// A test suite that shares one simulated farm on loopback, made when the suite starts and
// owned here until it ends:
//
//   class CliScan : public test_support::FarmSuite {
//   protected:
//       static void SetUpTestSuite() { StartFarm([](sim::Farm& f) { f.AddBoard(...); }); }
//       static void TearDownTestSuite() { StopFarm(); }
//   };
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sim/farm.h"

namespace test_support {

class FarmSuite : public ::testing::Test {
protected:
    // A farm with ports of its own, the boards `add` puts in, listening when this returns.
    static void StartFarm(const std::function<void(sim::Farm&)>& add);
    static void StopFarm();
    static sim::Farm& farm() { return *farm_; }

private:
    static std::unique_ptr<sim::Farm> farm_;
};

}  // namespace test_support
