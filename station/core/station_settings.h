#pragma once
// Scoutrel's config.ini: the station mode, the language, the listener switch, the monitor's
// interval and address filter, the serial-code checks, the pool rows, the expected chip counts
// of the board test, and the hidden [NET] port overrides. Read at start; the language and the
// filter are written back key by key when the operator changes them.
#include <array>
#include <string>
#include <vector>

#include "common/ini_profile.h"
#include "common/language.h"
#include "common/net_ports.h"

namespace station {

inline constexpr const char* kSectionCommon = "COMMON";
inline constexpr const char* kSectionProduce = "PRODUCE";
inline constexpr const char* kSectionPools = "POOLS";

// Station modes (TOOLTYPE).
enum class StationMode { Factory = 0, ServiceNoListener = 1, Service = 2 };

// The password of a default pool row and of the generated pool files.
inline constexpr const char* kPoolPlaceholderPassword = "x";

struct PoolRow {
    std::string url;
    std::string worker;
    std::string password;
    int type = 0;  // 0: the board's address is appended to the worker
};

struct StationSettings {
    int toolType = 2;
    common::Lang lang = common::Lang::Cn;  // LANG 1 = Chinese, anything else English
    int listen = 0;
    int interval = 2000;  // ms, at least 100
    int netmask = -1;
    int ipBegin = -1;
    int ipEnd = -1;
    std::string erweima = "RQZ";      // what every QR code contains
    std::string yiweima = "TNBNEUL";  // what every barcode contains
    std::array<PoolRow, 4> pools;
    common::NetPorts ports;
    // The ALSA output of the alert sound (hidden SOUNDDEVICE); empty = no sound.
    std::string soundDevice = "default";

    StationMode mode() const {
        return toolType == 0   ? StationMode::Factory
               : toolType == 1 ? StationMode::ServiceNoListener
                               : StationMode::Service;
    }
    // The listener runs in service mode, or when LISTEN asks for it in the others.
    bool listens() const { return mode() == StationMode::Service || listen != 0; }
};

StationSettings LoadStationSettings(const common::IniProfile& ini);

// Values outside 0..255 mean "any" (-1).
int FilterOctet(long long value);

// Writes LANG as 1 (Chinese) or 0 and reads it back, as the language checkbox does.
common::Lang WriteLanguage(common::IniProfile& ini, common::Lang lang);
// NETMASK, IPBEGIN, IPEND as the search saves them.
void WriteAddressFilter(common::IniProfile& ini, int netmask, int ipBegin, int ipEnd);

// The expected chip counts of a chip type: section "%04X", COUNT keys DEV0.., largest first.
std::vector<long long> ExpectedChipCounts(const common::IniProfile& ini, uint32_t chipType);

}  // namespace station
