#pragma once
// Values a program's command line gives for one run. They lie over the stored settings as a
// layer: whatever reads a setting sees them, while the settings dialog edits, and the file
// keeps, the stored values underneath. Nothing in this layer is ever written back.
#include <cstdint>
#include <optional>
#include <string>

#include "common/language.h"
#include "common/net_ports.h"

namespace common {

struct SettingOverrides {
    std::optional<Lang> lang;
    std::optional<int> timeoutMs;
    std::optional<uint16_t> api;
    std::optional<uint16_t> svc;
    std::optional<uint16_t> transfer;
    std::optional<uint16_t> fileServer;
    std::optional<uint16_t> boardUdp;
    std::optional<uint16_t> stationUdp;
    std::optional<std::string> broadcast;

    // `stored` with every overridden port put in.
    NetPorts Apply(NetPorts stored) const;
};

}  // namespace common
