#pragma once
// The station's address setting: the request built from the address dialog, the request log
// (changeMac.txt), the notice to the maker's companion address tool, and the texts of a
// board's refusal.
//
// The companion tool listened for window message 2025 on its window "TarnwellIPSet". Here it
// listens on a local stream socket of that name in the user's runtime folder; the notice is
// one line of text, "2025 <first> <second>\n", the two numbers in decimal: the MAC's first 4
// hex digits and its remaining 8 read as numbers.
#include <cstdint>
#include <optional>
#include <string>

#include "common/language.h"
#include "link/dev_package.h"

namespace station {

inline constexpr const char* kChangeMacFile = "changeMac.txt";
inline constexpr const char* kCompanionName = "TarnwellIPSet";
inline constexpr uint32_t kCompanionMessage = 2025;
// The DNS field's start value: a public resolver.
inline constexpr const char* kDefaultDns = "114.114.114.114";
inline constexpr std::size_t kMaxTerminalText = 32;

// What the operator accepted in the address dialog: the request's fields as the controls held
// them, and the mode.
struct AddressSetting : devlink::DevSettingRequest {
    bool dhcp = false;
};

// Why the setting cannot be sent: a static address, mask or gateway, or a DNS server that is
// given, that is not a dotted IPv4 address. Nothing when it can be sent.
std::optional<std::string> AddressSettingRefusal(const AddressSetting& setting, common::Lang lang);

// DHCP leaves address, mask and gateway empty; the DNS text is sent either way.
devlink::DevSettingRequest AddressRequest(const AddressSetting& setting);

struct CompanionNotice {
    uint32_t first = 0;   // the MAC's first 4 hex digits
    uint32_t second = 0;  // the remaining 8
};
CompanionNotice CompanionNoticeFor(const std::string& mac);
std::string CompanionNoticeText(const CompanionNotice& notice);
// $XDG_RUNTIME_DIR/TarnwellIPSet when that folder is private to the user, else the same name
// in a private folder of the user's own under the temporary folder (made 0700); empty, and no
// notice, when neither is private.
std::string CompanionSocketPath();
// Sends the notice when something listens there; false when nothing does.
bool NotifyCompanion(const std::string& socketPath, const CompanionNotice& notice);

// Appends "MAC\n" to the request log; false when the file cannot be opened.
bool AppendChangeMac(const std::string& path, const std::string& mac);

// "设置终端%s IP失败：用户名不存在" and its kin; empty for a result the boards do not define.
std::string SettingRefusedText(int32_t setResult, const std::string& mac);

}  // namespace station
