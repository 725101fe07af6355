#pragma once
// The exchange with the boards' device command service: one connection per request, the
// request sent whole and the reply gathered by the code's rule. The packets are in
// command_service_codec.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/net_ports.h"
#include "common/unique_fd.h"
#include "link/command_service_codec.h"
#include "link/stream_socket.h"

namespace devlink {

enum class SvcOutcome { NotConnected, SendFailed, Sent, NoReply, Reply };
const char* SvcOutcomeName(SvcOutcome outcome);

struct SvcRequest {
    std::string ip;
    uint32_t code = SVC_DEVNAME;
    std::string data;  // text, or raw bytes when rawData
    bool rawData = false;
    std::chrono::milliseconds connectTimeout{100};
    bool wantReply = true;
    std::optional<std::chrono::milliseconds> receiveTimeout;  // none = the code's own
    ReplyCount count = ReplyCount::Exact;
    uint16_t svcPort = kDefaultSvcPort;
};

// Builds a request with the code's default reply rule and receive time-out.
SvcRequest MakeSvcRequest(const std::string& ip, uint32_t code, std::string data, std::chrono::milliseconds timeout,
                          uint16_t svcPort = kDefaultSvcPort);

struct SvcResult {
    SvcOutcome outcome = SvcOutcome::NotConnected;
    int systemError = 0;
    std::size_t replyBytes = 0;
    rsp_pkt reply;         // zero-filled beyond replyBytes
    bool success = false;  // a reply whose status starts with the code's success prefix

    bool ok() const { return outcome == SvcOutcome::Sent || success; }
};

// Connects (port 0 = the service's port), sends the 1044 bytes in one call and, when a reply
// is wanted, receives it within the time-out and checks its count and status.
SvcResult SendSvcRequest(const SvcRequest& request, const LinkReport& report = {});
// The same on a connection the caller keeps: `fd` stays open afterwards, for what the board
// sends after its reply (a log).
SvcResult SendSvcRequestKeepOpen(const SvcRequest& request, common::UniqueFd& fd, const LinkReport& report = {});

// Runs a shell command line on the board and returns its output when the status is "200";
// an empty text on every failure. Failures are traced as the shell command's lines.
std::string RunAndCapture(const std::string& ip, const std::string& commandLine, uint16_t svcPort = kDefaultSvcPort,
                          const LinkReport& report = {});

}  // namespace devlink
