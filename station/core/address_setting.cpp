/*
 * Holds the steps of an address change: AddressSettingRefusal vets the dialog's texts,
 * AddressRequest turns them into the request sent to the board, CompanionSocketPath and
 * NotifyCompanion post the board's MAC to a local listener, AppendChangeMac logs the MAC, and
 * SettingRefusedText words a board's refusal result. None of them keeps state; each call stands on
 * its own.
 */
#include "station/core/address_setting.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ipv4.h"
#include "common/strings.h"
#include "common/unique_fd.h"
#include "common/unique_file.h"
#include "station/core/station_lines.h"

namespace station {

std::optional<std::string> AddressSettingRefusal(const AddressSetting& setting, common::Lang lang) {
    struct Field {
        common::BiText name;
        const std::string* text;
        bool required;
    };
    // Under DHCP no field is required; the DNS is never required, only checked when given.
    const Field fields[] = {
        {{"IP地址", "IP address"}, &setting.ip, !setting.dhcp},
        {{"子网掩码", "Subnet mask"}, &setting.mask, !setting.dhcp},
        {{"默认网关", "Default gateway"}, &setting.gateway, !setting.dhcp},
        {{"DNS", "DNS"}, &setting.dns, false},
    };
    for (const Field& f : fields) {
        // Skips a field that is not required and empty, and under DHCP skips address, mask and
        // gateway whatever they hold: with dhcp set, an ip of "abc" passes, while a DNS of "1.2.3"
        // is still refused.
        if (!f.required && (f.text->empty() || (setting.dhcp && f.text != &setting.dns))) continue;
        if (common::IsDottedIpv4(*f.text)) continue;
        // Only the first failing field, in the order address, mask, gateway, DNS, is reported.
        return lang == common::Lang::En ? common::Format("%s \"%s\" is not a dotted IPv4 address (four numbers 0-255)",
                                                         f.name.en, f.text->c_str())
                                        : common::Format("%s“%s”不是有效的IPv4地址（四个0-255的数，以点分隔），请检查",
                                                         f.name.cn, f.text->c_str());
    }
    return std::nullopt;
}

namespace {

// The leading hex digits of `text` as a number, as strtoul would read them.
uint32_t HexPrefix(const std::string& text) {
    uint32_t v = 0;
    for (char c : text) {
        // Reading stops at the first non-hex character, so "0A:1B" gives 0x0A and "" gives 0.
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        // toupper lets 'a' and 'A' both count as 10; for example "0A1B" gives 10*256 + 16 + 11 =
        // 2587.
        v = v * 16 +
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    return v;
}

}  // namespace

devlink::DevSettingRequest AddressRequest(const AddressSetting& s) {
    // Copies only the base request; the dhcp flag goes no further.
    devlink::DevSettingRequest r = s;
    if (s.dhcp) r.ip = r.mask = r.gateway = {};
    // Cuts userName to at most 32 characters; a shorter name is unchanged.
    r.userName.resize(std::min(r.userName.size(), kMaxTerminalText));
    return r;
}

CompanionNotice CompanionNoticeFor(const std::string& mac) {
    CompanionNotice n;
    // For "0A1B2C3D4E5F" first is 2587 and second is 0x2C3D4E5F = 742215263; a MAC of four
    // characters or fewer leaves second at 0.
    n.first = HexPrefix(mac.substr(0, 4));
    if (mac.size() > 4) n.second = HexPrefix(mac.substr(4, 8));
    return n;
}

std::string CompanionNoticeText(const CompanionNotice& notice) {
    return Format("%u %u %u\n", kCompanionMessage, notice.first, notice.second);
}

namespace {

// A folder only this user can enter: the notice tells where a board's address goes, and any
// local user could listen in a shared one.
bool IsPrivateFolder(const std::string& dir) {
    struct stat st {};
    // lstat does not follow a link, so a symbolic link counts as no folder; the owner must be this
    // user and no group or other permission bit may be set.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string CompanionSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) return std::string(runtime) + "/" + kCompanionName;
    // No runtime folder: one of this user's own in the temporary folder, made private.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/scoutrel-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    if (!IsPrivateFolder(dir)) return {};  // someone else's, or open to others: no notice
    return dir + "/" + kCompanionName;
}

bool NotifyCompanion(const std::string& socketPath, const CompanionNotice& notice) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit sun_path, which the memcpy below copies whole.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking, so a listener whose queue is full makes connect fail at once rather than wait;
    // UniqueFd closes the socket on every return.
    common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // Posted, not sent: a tool that does not read cannot hold the station.
    const std::string text = CompanionNoticeText(notice);
    // True only when the whole line went out in this one send; a partial send counts as failure.
    return ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
}

bool AppendChangeMac(const std::string& path, const std::string& mac) {
    common::UniqueFile f = common::OpenFile(path, "ab");
    if (!f) return false;
    const std::string line = mac + "\n";
    const bool ok = std::fwrite(line.data(), 1, line.size(), f.get()) == line.size();
    // The close result counts too, since buffered bytes are written out at close.
    return common::CloseFile(f) && ok;
}

std::string SettingRefusedText(int32_t setResult, const std::string& mac) {
    // Only results 1 to 3 have a text; 0 and any other value give an empty string.
    switch (setResult) {
        case 1:
            return Format("设置终端%s IP失败：用户名不存在", mac.c_str());
        case 2:
            return Format("设置终端%s IP失败：密码错误", mac.c_str());
        case 3:
            return Format("设置终端%s IP失败：未知错误", mac.c_str());
        default:
            return {};
    }
}

}  // namespace station
