#pragma once
// The name request a station makes when a board's miner API does not answer (the status
// collection's fallback, the inspection): SVC_DEVNAME, the whole 1072-byte reply awaited for
// 1000 ms.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "link/command_service.h"

namespace devlink {

enum class NameRequestOutcome {
    NotConnected,  // the command service could not be reached
    NoName,        // reached, but the request or its reply fell short (traced)
    Named,
};

// The whole name reply must arrive within this time.
inline constexpr std::chrono::milliseconds kNameReplyTimeout{1000};

struct NameRequestResult {
    NameRequestOutcome outcome = NameRequestOutcome::NotConnected;
    DevNameInfo info;
};

// A short send traces "send req_pkt for dev name failed\r\n", a missing or short reply
// "接收%s获取名称回复失败\r\n", through `trace`.
NameRequestResult RequestDevName(const std::string& ip, std::chrono::milliseconds timeout, uint16_t svcPort,
                                 const LinkReport& report, const std::function<void(const std::string&)>& trace);

// What a SVC_DEVNAME exchange (exactly 1072 bytes awaited) made for a caller that performed
// it itself; traces as RequestDevName does.
NameRequestResult NameRequestFromReply(const SvcResult& result, const std::string& ip,
                                       const std::function<void(const std::string&)>& trace);

}  // namespace devlink
