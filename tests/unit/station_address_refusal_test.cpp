// The address setting leaves the station only with dotted IPv4 addresses in it.
#include <gtest/gtest.h>

#include "station/core/address_setting.h"

namespace {

// Builds a setting with a fixed MAC and the four given texts; the DHCP cases below set dhcp
// themselves.
station::AddressSetting Static(const char* ip, const char* mask, const char* gateway, const char* dns) {
    station::AddressSetting s;
    s.mac = "001122334455";
    s.ip = ip;
    s.mask = mask;
    s.gateway = gateway;
    s.dns = dns;
    return s;
}

TEST(StationAddressRefusal, OnlyDottedQuadsAreSent) {
    struct Case {
        station::AddressSetting setting;
        const char* refusedPart;  // nullptr: sent
    };
    station::AddressSetting dhcp = Static("", "", "", "114.114.114.114");
    dhcp.dhcp = true;
    station::AddressSetting dhcpBadDns = dhcp;
    dhcpBadDns.dns = "8.8.8";
    const Case cases[] = {
        {Static("192.168.1.20", "255.255.255.0", "192.168.1.1", "114.114.114.114"), nullptr},
        {Static("192.168.1.20", "255.255.255.0", "192.168.1.1", ""), nullptr},
        {dhcp, nullptr},
        {Static("999.1.2.300junk", "255.255.255.0", "192.168.1.1", ""), "999.1.2.300junk"},
        {Static("192.168.1.20", "", "192.168.1.1", ""), "子网掩码"},
        {Static("192.168.1.20", "255.255.255.0", ";rm -rf /", ""), ";rm -rf /"},
        {Static("192.168.1.20", "255.255.255.0", "192.168.1.1", "1.2.3.4 "), "DNS"},
        {Static("192.168.1.", "255.255.255.0", "192.168.1.1", ""), "IP地址"},
        {dhcpBadDns, "8.8.8"},
    };
    for (const Case& c : cases) {
        auto refusal = station::AddressSettingRefusal(c.setting, common::Lang::Cn);
        if (!c.refusedPart) {
            EXPECT_FALSE(refusal) << c.setting.ip << " " << *refusal;
        } else {
            ASSERT_TRUE(refusal) << c.refusedPart;
            EXPECT_NE(refusal->find(c.refusedPart), std::string::npos) << *refusal;
        }
    }
    // With Lang::En the labels are English, and "1" is refused as an IP address.
    EXPECT_NE(station::AddressSettingRefusal(Static("1", "", "", ""), common::Lang::En)->find("IP address"),
              std::string::npos);
}

}  // namespace
