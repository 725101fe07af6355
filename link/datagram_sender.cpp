/*
 * Sends the station's UDP requests through one broadcast-enabled socket. Open must create that
 * socket first; without it every send fails with EBADF. The dev_package builders make each
 * request, and SendTo sends it, mostly through Broadcast to the configured broadcast address and
 * the boards' port. Command senders go through SendTargeted, which claims the shared last target
 * in DatagramTargets before the datagram leaves and restores it only when the send fails. A
 * builder that refuses an over-long request gives a SendResult with refused set and nothing sent.
 */
#include "link/datagram_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/ipv4.h"
#include "common/log_sink.h"

namespace devlink {

// Codes without a case here give an empty line, so SendTargeted writes no trace for them. These
// include CMD_Reboot, CMD_SetPools, CMD_ReadE2, CMD_WriteE2 and CMD_SetName.
std::string_view CommandSendFailureTrace(uint16_t code) {
    switch (code) {
        case CMD_LedTest:
            return "send CMD_LedTest package failed\n";
        case CMD_UARTTest:
            return "send CMD_UARTTest package failed\n";
        case CMD_EXECUTE:
        case CMD_Upgrade:
        case CMD_RestartMiner:
        case CMD_MiniTest:
        case CMD_BoardTest:
        case CMD_RkTest:
            return "send CMD_EXECUTE package failed\n";
        default:
            return {};
    }
}

DatagramSender::DatagramSender(SenderOptions options, DatagramTargets& targets)
    : options_(std::move(options)), targets_(targets) {}

void DatagramSender::Trace(std::string_view line) const {
    if (options_.trace) {
        options_.trace(line);
    } else {
        common::Trace(line);
    }
}

bool DatagramSender::Open() {
    fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd_) return false;
    int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    // The bind address comes from the options when set, else from the default route. A configured
    // address that does not parse leaves local empty and skips the bind.
    std::optional<uint32_t> local;
    if (options_.bindAddress) {
        local = common::ParseIpv4(*options_.bindAddress);
    } else if (auto route = common::DefaultRouteAddress()) {
        local = route->address;
    }
    localAddress_.clear();
    if (local) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(*local);
        addr.sin_port = 0;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            localAddress_ = common::Ipv4Text(*local);
            return true;
        }
    }
    // Reached when no local address was found or bind failed. The socket stays usable without a
    // bind, so Open still returns true and localAddress stays empty.
    Trace("bind broadcast socket failed!!!!!!");
    return true;
}

SendResult DatagramSender::SendTo(std::span<const uint8_t> datagram, const std::string& address, uint16_t port) {
    SendResult r;
    auto ip = common::ParseIpv4(address);
    // A missing socket takes precedence: with no socket the error is EBADF even when the address
    // also fails to parse.
    if (!fd_ || !ip) {
        r.error = fd_ ? EINVAL : EBADF;
        return r;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(*ip);
    to.sin_port = htons(port);
    ssize_t n;
    // A signal that interrupts sendto causes a retry, so EINTR never reaches the caller.
    do {
        n = ::sendto(fd_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        r.error = errno;
    } else {
        // A short send leaves sent false with error 0, so only error tells it apart from a system
        // failure.
        r.sent = static_cast<std::size_t>(n) == datagram.size();
    }
    return r;
}

SendResult DatagramSender::Broadcast(std::span<const uint8_t> datagram) {
    return SendTo(datagram, options_.ports.broadcast, options_.ports.boardUdp);
}

SendResult DatagramSender::SendSearch() {
    SendResult r = Broadcast(BuildSearch());
    if (!r) Trace("send search package failed\n");
    return r;
}

SendResult DatagramSender::SendSearchByAccount(std::string_view account) {
    SendResult r = Broadcast(BuildSearchByAccount(account));
    if (!r) Trace("send search package failed\n");
    return r;
}

SendResult DatagramSender::SendDevSetting(const DevSettingRequest& request) {
    // Claims the MAC as last target before the datagram leaves and leaves the target address
    // untouched. A failed send puts both back, unless another sender has claimed in the meantime.
    auto saved = targets_.Claim(request.mac, nullptr);
    SendResult r = Broadcast(BuildDevSetting(request));
    if (!r) {
        targets_.Restore(saved, request.mac);
        Trace("send dev setting package failed\n");
    }
    return r;
}

SendResult DatagramSender::SendBlink(std::string_view mac, std::string_view address) {
    // Blink never claims a target. An empty address broadcasts; any other address is sent straight
    // to that board.
    Bytes datagram = BuildNetLedFlicker(mac);
    SendResult r =
        address.empty() ? Broadcast(datagram) : SendTo(datagram, std::string(address), options_.ports.boardUdp);
    if (!r) Trace("send net led flicker package failed\n");
    return r;
}

SendResult DatagramSender::SendTargeted(const Bytes& datagram, std::string_view target, uint16_t code,
                                        std::optional<std::string_view> address) {
    const std::string claimed(target);
    // The copies outlive the Claim call. Only the presence of address decides whether the stored
    // address changes. SendUpgrade and SendSetName pass a string_view, which always converts to a
    // present optional, so they overwrite it even with an empty string.
    const std::string addressText(address.value_or(std::string_view{}));
    auto saved = targets_.Claim(claimed, address ? &addressText : nullptr);
    SendResult r = Broadcast(datagram);
    if (!r) {
        targets_.Restore(saved, claimed);
        // Only codes that have wording in CommandSendFailureTrace are traced; refused builds never
        // reach this point.
        if (auto line = CommandSendFailureTrace(code); !line.empty()) Trace(line);
    }
    return r;
}

SendResult DatagramSender::SendCommand(std::string_view target, uint16_t code) {
    // Codes that carry a payload are refused here without sending; they must go through their own
    // senders.
    if (!IsBareCommand(code)) {
        SendResult r;
        r.refused = true;
        return r;
    }
    return SendTargeted(BuildCommand(target, code), target, code);
}

SendResult DatagramSender::SendExecute(std::string_view target, std::string_view command) {
    auto datagram = BuildExecute(target, command);
    if (!datagram) {
        SendResult r;
        r.refused = true;
        return r;
    }
    return SendTargeted(*datagram, target, CMD_EXECUTE);
}

SendResult DatagramSender::SendUpgrade(std::string_view target, uint64_t packageSize, std::string_view address) {
    return SendTargeted(BuildUpgrade(target, packageSize), target, CMD_Upgrade, address);
}

SendResult DatagramSender::SendSetPools(std::string_view target, std::string_view json) {
    auto datagram = BuildSetPools(target, json);
    if (!datagram) {
        SendResult r;
        r.refused = true;
        return r;
    }
    return SendTargeted(*datagram, target, CMD_SetPools);
}

SendResult DatagramSender::SendReadE2(std::string_view target) {
    return SendTargeted(BuildReadE2(target), target, CMD_ReadE2);
}

SendResult DatagramSender::SendWriteE2(std::string_view target, const E2Block& block) {
    return SendTargeted(BuildWriteE2(target, block), target, CMD_WriteE2);
}

SendResult DatagramSender::SendEraseE2(std::string_view target) {
    // Erase is a write of the erase block, so it shares CMD_WriteE2's empty failure trace.
    return SendTargeted(BuildEraseE2(target), target, CMD_WriteE2);
}

SendResult DatagramSender::SendSetName(std::string_view target, std::string_view name, std::size_t sendSize,
                                       std::string_view address) {
    // A name too long for kMaxCommandDatagram is refused. Otherwise sendSize sets the datagram
    // length, which BuildSetName clamps.
    auto datagram = BuildSetName(target, name, sendSize);
    if (!datagram) {
        SendResult r;
        r.refused = true;
        return r;
    }
    return SendTargeted(*datagram, target, CMD_SetName, address);
}

}  // namespace devlink
