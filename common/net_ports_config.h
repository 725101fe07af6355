#pragma once
// The hidden [NET] keys of a program's config.ini that move the farm's ports (tests and demo
// farms on loopback): SVCPORT, TRANSFERPORT, FILESERVERPORT, BOARDUDPPORT, STATIONUDPPORT and
// BROADCAST. A key that is absent or not a port leaves the default.
#include "common/ini_profile.h"
#include "common/net_ports.h"

namespace common {

inline constexpr const char* kNetSection = "NET";

NetPorts ReadNetPorts(const IniProfile& ini, NetPorts defaults = {});

}  // namespace common
