/*
 * Builds and sends the static-address settings for one miner. FirstSelectedRow picks the row, and
 * ProposeStaticIp fills default values from its cells. StaticIpCommandLine turns the four
 * addresses into the script's arguments, and SetStaticIp sends that line and logs the outcome in
 * the window's language.
 */
#include "farm/ops/address_setting.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/ipv4.h"
#include "farm/ops/ops_text.h"
#include "link/command_service.h"

namespace farm_ops {

namespace {

// The address fields take what inet_addr takes ("1" is 0.0.0.1); text that is no address
// gives the all-ones address, as inet_addr does.
uint32_t FieldValue(const std::string& text) {
    in_addr addr{};
    if (::inet_aton(text.c_str(), &addr) == 0) return 0xFFFFFFFFu;
    return ntohl(addr.s_addr);
}

}  // namespace

std::optional<int> FirstSelectedRow(const std::vector<int>& selected) {
    std::optional<int> first;
    for (int row : selected) {
        // Negative entries are skipped; e.g. {5, -1, 2} gives 2, and {-1} gives nothing.
        if (row >= 0 && (!first || row < *first)) first = row;
    }
    return first;
}

StaticIpValues ProposeStaticIp(const std::string& ipCell, const std::string& macCell) {
    StaticIpValues v;
    v.address = ipCell.empty() ? 0 : FieldValue(ipCell);
    v.mask = kProposedMask;
    const std::size_t dot = ipCell.rfind('.');
    const std::string prefix = dot == std::string::npos ? std::string() : ipCell.substr(0, dot + 1);
    v.gateway = FieldValue(prefix + "1");
    v.dns = kProposedDns;
    v.mac = macCell;
    return v;
}

std::string StaticIpCommandLine(const StaticIpValues& values) {
    std::string line = kDhcpCommand;
    // The order is fixed: the script reads address, mask, gateway, DNS.
    for (uint32_t value : {values.address, values.mask, values.gateway, values.dns}) {
        line += " " + common::Ipv4Text(value);
    }
    return line;
}

std::optional<uint32_t> ParseAddressValue(const std::string& text) { return common::ParseIpv4(text); }

StepResult SetStaticIp(const OperationEnv& env, const std::string& listedIp, const StaticIpValues& values) {
    devlink::SvcRequest request = devlink::MakeSvcRequest(listedIp, devlink::SVC_EXEC, StaticIpCommandLine(values),
                                                          std::chrono::seconds(2), env.ports.svc);
    // No reply is read, so Sent only means the line went out; whether the miner applied it shows
    // on a later scan.
    request.wantReply = false;
    const devlink::SvcResult result = devlink::SendSvcRequest(request, env.report());
    switch (result.outcome) {
        case devlink::SvcOutcome::NotConnected:
            env.Operation(Format(env.Pick({"%s 网络连接失败，请检查\r\n", "%s connection failed, please check it\r\n"}),
                                 listedIp.c_str()));
            return StepResult::Failed;
        case devlink::SvcOutcome::Sent:
            env.Operation(
                Format(env.Pick({"%s 设置静态IP成功，请稍后重启搜索\n", "%s set static ip success, rescan later\n"}),
                       listedIp.c_str()));
            return StepResult::Done;
        // Every other outcome counts as a failure.
        default:
            env.Operation(Format(env.Pick({"%s 设置静态IP失败\n", "%s set static ip failure\n"}), listedIp.c_str()));
            return StepResult::Failed;
    }
}

}  // namespace farm_ops
