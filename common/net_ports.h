#pragma once
// The ports of the farm's protocols. The defaults are what the programs use on a farm; every
// one can be overridden (config [NET] keys, command-line options) so that tests run side by
// side on loopback.
#include <cstdint>
#include <string>

namespace common {

struct NetPorts {
    uint16_t api = 4029;         // miner JSON API (Rigvane reads LISTENPORT)
    uint16_t svc = 4350;         // device command service
    uint16_t transfer = 2425;    // board's firmware data port (push)
    uint16_t fileServer = 2425;  // station's package file server (pull)
    uint16_t boardUdp = 6667;    // where boards listen for datagrams
    uint16_t stationUdp = 6667;  // where the station listens for replies
    std::string broadcast = "255.255.255.255";
};

// Parses "1".."65535"; false for anything else.
bool ParsePort(const std::string& text, uint16_t& port);

}  // namespace common
