/*
 * Reads the [NET] port keys and BROADCAST over the defaults passed in; each key keeps its default
 * unless it is present and valid.
 */
#include "common/net_ports_config.h"

namespace common {

namespace {

void ReadPort(const IniProfile& ini, const char* key, uint16_t& port) {
    uint16_t parsed = 0;
    if (auto v = ini.Find(kNetSection, key); v && ParsePort(*v, parsed)) port = parsed;
}

}  // namespace

// The API port is not read here, so ports.api stays as passed in; an empty BROADCAST value also
// keeps the default.
NetPorts ReadNetPorts(const IniProfile& ini, NetPorts ports) {
    ReadPort(ini, "SVCPORT", ports.svc);
    ReadPort(ini, "TRANSFERPORT", ports.transfer);
    ReadPort(ini, "FILESERVERPORT", ports.fileServer);
    ReadPort(ini, "BOARDUDPPORT", ports.boardUdp);
    ReadPort(ini, "STATIONUDPPORT", ports.stationUdp);
    if (auto b = ini.Find(kNetSection, "BROADCAST"); b && !b->empty()) ports.broadcast = *b;
    return ports;
}

}  // namespace common
