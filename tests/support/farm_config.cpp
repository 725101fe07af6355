/*
 * Loads config.ini as at program start and points its miner API and command-service ports at a
 * farm's.
 */
#include "support/farm_config.h"

namespace test_support {

std::unique_ptr<farm::ConfigStore> ConfigForFarm(const std::string& path, uint16_t api, uint16_t svc) {
    auto config = std::make_unique<farm::ConfigStore>(path);
    config->LoadProgramStart();
    config->LoadSettings();
    // The API port goes both into the listen setting and into the port set. The other ports keep
    // their loaded values.
    config->Set(farm::IntSetting::ListenPort, api);
    common::NetPorts ports = config->Ports();
    ports.api = api;
    ports.svc = svc;
    config->SetPorts(ports);
    return config;
}

}  // namespace test_support
