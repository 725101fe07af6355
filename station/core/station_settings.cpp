/*
 * Reads config.ini's COMMON, PRODUCE and POOLS keys into a StationSettings, with a default for
 * each key that is missing. The monitor interval is raised to at least 100 ms, and each filter
 * octet outside 0..255 becomes -1. The language and the address filter are written back key by
 * key. A chip type's expected counts are read from a section named after that type.
 */
#include "station/core/station_settings.h"

#include <algorithm>
#include <cstdio>

#include "common/net_ports_config.h"

namespace station {

namespace {

// The default pool rows: hosts are a deployment's to give; ports as the factory uses them.
constexpr std::array<const char*, 4> kDefaultPoolUrls = {
    "stratum+tcp://pool.invalid:9560", "stratum+tcp://pool.invalid:3272", "stratum+tcp://pool.invalid:5730",
    "stratum+tcp://pool.invalid:3256"};

}  // namespace

// For example, 256 and -5 both give -1, while 0 and 255 are kept.
int FilterOctet(long long value) { return value < 0 || value > 255 ? -1 : static_cast<int>(value); }

StationSettings LoadStationSettings(const common::IniProfile& ini) {
    StationSettings s;
    s.toolType = static_cast<int>(ini.GetInt(kSectionCommon, "TOOLTYPE", 2));
    // A missing LANG reads as 1 and so gives Chinese; 0, 2 or any other stored value gives
    // English.
    s.lang = ini.GetInt(kSectionCommon, "LANG", 1) == 1 ? common::Lang::Cn : common::Lang::En;
    s.listen = static_cast<int>(ini.GetInt(kSectionCommon, "LISTEN", 0));
    // INTERVAL 50 becomes 100, and a missing key gives 2000.
    s.interval = static_cast<int>(std::max<long long>(100, ini.GetInt(kSectionCommon, "INTERVAL", 2000)));
    s.netmask = FilterOctet(ini.GetInt(kSectionCommon, "NETMASK", -1));
    s.ipBegin = FilterOctet(ini.GetInt(kSectionCommon, "IPBEGIN", -1));
    s.ipEnd = FilterOctet(ini.GetInt(kSectionCommon, "IPEND", -1));
    s.erweima = ini.GetString(kSectionProduce, "erweima", "RQZ", 49);
    s.yiweima = ini.GetString(kSectionProduce, "yiweima", "TNBNEUL", 49);
    // Row i reads keys with suffix i+1, so row 0 reads URL1, WORKER1, PASSWORD1 and TYPE1. A
    // missing URL takes the default of the same index.
    for (std::size_t i = 0; i < s.pools.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        PoolRow& row = s.pools[i];
        row.url = ini.GetString(kSectionPools, "URL" + n, kDefaultPoolUrls[i]);
        row.worker = ini.GetString(kSectionPools, "WORKER" + n, "");
        row.password = ini.GetString(kSectionPools, "PASSWORD" + n, kPoolPlaceholderPassword);
        row.type = static_cast<int>(ini.GetInt(kSectionPools, "TYPE" + n, 0));
    }
    s.ports = common::ReadNetPorts(ini);
    s.soundDevice = ini.GetString(kSectionCommon, "SOUNDDEVICE", "default");
    return s;
}

common::Lang WriteLanguage(common::IniProfile& ini, common::Lang lang) {
    ini.WriteInt(kSectionCommon, "LANG", lang == common::Lang::Cn ? 1 : 0);
    // Returns what the profile holds after the write, not the argument.
    return ini.GetInt(kSectionCommon, "LANG", 1) == 1 ? common::Lang::Cn : common::Lang::En;
}

void WriteAddressFilter(common::IniProfile& ini, int netmask, int ipBegin, int ipEnd) {
    ini.WriteInt(kSectionCommon, "NETMASK", netmask);
    ini.WriteInt(kSectionCommon, "IPBEGIN", ipBegin);
    ini.WriteInt(kSectionCommon, "IPEND", ipEnd);
}

std::vector<long long> ExpectedChipCounts(const common::IniProfile& ini, uint32_t chipType) {
    char section[16];
    // For example, chip type 0x1387 gives section "1387".
    std::snprintf(section, sizeof section, "%04X", chipType);
    const long long count = ini.GetInt(section, "COUNT", 0);
    std::vector<long long> counts;
    // A count beyond what a board can carry is a typing error, not a reason to read forever.
    for (long long i = 0; i < count && i < 1024; ++i) {
        // A missing DEVi reads as 0. A COUNT of 0 or below gives an empty list; a COUNT of 5000
        // reads DEV0..DEV1023.
        counts.push_back(ini.GetInt(section, "DEV" + std::to_string(i), 0));
    }
    return counts;
}

}  // namespace station
