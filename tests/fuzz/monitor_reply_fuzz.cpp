// A devs reply as the station's device monitor reads it: the version line, the alert or
// nothing, whatever types the miner puts where text belongs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/core/address_setting.h"
#include "station/core/device_monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bytes = bytes.substr(0, bytes.find('\0'));
    station::ReadMonitorReply(std::string(bytes));
    // The MAC of a board's reply, as the companion tool is told of it.
    station::CompanionNoticeFor(std::string(bytes.substr(0, 32)));
    return 0;
}
