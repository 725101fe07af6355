#pragma once
// Giving one miner a static address (CDlgDevSet without its widgets): the values proposed for
// the first selected row, the network script's command line built from four addresses, and
// the request to the row's listed address. DHCP is the SetDhcp batch operation.
//
// Dialog side: FirstSelectedRow (none: kSelectOneDevice), ProposeStaticIp for the fields,
// then on "修改" SetStaticIp with the values read back; the dialog's address fields hold
// 32-bit values, so every value sent is a dotted IPv4 address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "farm/ops/operation_env.h"
#include "farm/ops/operation_steps.h"

namespace farm_ops {

// Host byte order, first octet in the top byte, as the address fields give them.
struct StaticIpValues {
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    std::string mac;  // shown for identification only
    bool operator==(const StaticIpValues&) const = default;
};

inline constexpr uint32_t kProposedMask = 0xFFFF0000u;  // 255.255.0.0
inline constexpr uint32_t kProposedDns = 0x72727272u;   // 114.114.114.114

// The lowest selected row; nothing when none is selected.
std::optional<int> FirstSelectedRow(const std::vector<int>& selected);

// Address from the IP cell (0.0.0.0 when empty), mask 255.255.0.0, gateway = the IP text up
// to its last "." followed by 1, DNS 114.114.114.114, the MAC cell.
StaticIpValues ProposeStaticIp(const std::string& ipCell, const std::string& macCell);

// "/usr/local/sbin/setnetwork.sh <address> <mask> <gateway> <dns>" in dotted decimal.
std::string StaticIpCommandLine(const StaticIpValues& values);

// A value typed as text (command line, tests): strictly a dotted IPv4 address.
std::optional<uint32_t> ParseAddressValue(const std::string& text);

// Sends the command line to the command service of `listedIp` (2 s connect, no reply read)
// and logs the outcome with the listed address. Runs on the caller's thread.
StepResult SetStaticIp(const OperationEnv& env, const std::string& listedIp, const StaticIpValues& values);

// Dialog texts (the same in both languages unless a pair).
inline constexpr common::BiText kSelectOneDevice{"请选择单个设备进行设置", "Please select one dev to set!"};
inline constexpr const char* kDevSetCaption = "IP Setting ";
inline constexpr const char* kDevSetDialogFailed = "Dialog box could not be created!";
inline constexpr const char* kDevSetLabels[5] = {"IP地址", "子网掩码", "默认网关", "MAC地址", "DNS"};
inline constexpr const char* kDevSetRadios[2] = {"Static", "DHCP"};
inline constexpr const char* kDevSetApply = "修改";
inline constexpr const char* kDevSetCancel = "取消";

}  // namespace farm_ops
