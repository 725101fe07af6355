#pragma once
// A scanning side for tests and benchmarks against a simulated farm: a config.ini loaded as at
// a program's start whose miner API and command service ports are the farm's, and a scan
// observer that wants nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "farm/core/config_store.h"
#include "farm/core/scan_engine.h"

namespace test_support {

std::unique_ptr<farm::ConfigStore> ConfigForFarm(const std::string& path, uint16_t api, uint16_t svc);

class QuietScanObserver : public farm::ScanObserver {
public:
    void ScanCaption(const std::string&) override {}
    void ScanButtonEnabled(bool) override {}
    void Progress(int) override {}
    void Counts(const farm::ListCounters&) override {}
};

}  // namespace test_support
