#pragma once
// The station's sending side: one UDP socket with broadcast allowed, bound to the address of
// the interface that carries the default route, and the senders of every request.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/net_ports.h"
#include "common/unique_fd.h"
#include "link/datagram_state.h"
#include "link/dev_package.h"

namespace devlink {

using TraceFn = std::function<void(std::string_view)>;

struct SendResult {
    bool sent = false;
    bool refused = false;  // the request was not built (too long); nothing was sent
    int error = 0;         // errno of a failed send
    explicit operator bool() const { return sent; }
};

struct SenderOptions {
    common::NetPorts ports;
    // Bind here instead of the default route's address (tests on loopback, a chosen NIC).
    std::optional<std::string> bindAddress;
    TraceFn trace;  // socket-level trouble; standard error when empty
};

class DatagramSender {
public:
    DatagramSender(SenderOptions options, DatagramTargets& targets);

    // Creates the socket, allows broadcast and binds it (port chosen by the system). When no
    // local address is found or the bind fails, the trace line is written and the system
    // chooses the source address. False only when the socket cannot be created.
    bool Open();
    bool isOpen() const { return fd_.valid(); }
    void Close() { fd_.reset(); }
    // The address the socket was bound to, dotted; empty when it was not bound.
    const std::string& localAddress() const { return localAddress_; }
    int fd() const { return fd_.get(); }

    // Requests to every board (the broadcast address, the boards' port).
    SendResult SendSearch();
    SendResult SendSearchByAccount(std::string_view account);
    SendResult SendDevSetting(const DevSettingRequest& request);  // last target = MAC
    // Blink one board: to its own address when given (Scoutrel), else to every board (Rigvane).
    SendResult SendBlink(std::string_view mac, std::string_view address = {});

    // Commands; each sets `last target` to the target when sent.
    SendResult SendCommand(std::string_view target, uint16_t code);  // codes without payload
    SendResult SendExecute(std::string_view target, std::string_view command);
    // Also sets `last target address`: the upgrade result is logged with it.
    SendResult SendUpgrade(std::string_view target, uint64_t packageSize, std::string_view address);
    SendResult SendSetPools(std::string_view target, std::string_view json);
    SendResult SendReadE2(std::string_view target);
    SendResult SendWriteE2(std::string_view target, const E2Block& block);
    SendResult SendEraseE2(std::string_view target);
    // Rigvane's answer to an announcement: sendSize is the announcement's record length.
    SendResult SendSetName(std::string_view target, std::string_view name, std::size_t sendSize,
                           std::string_view address);

    // Any datagram to any address and port; no state changes.
    SendResult SendTo(std::span<const uint8_t> datagram, const std::string& address, uint16_t port);

private:
    SendResult Broadcast(std::span<const uint8_t> datagram);
    SendResult SendTargeted(const Bytes& datagram, std::string_view target, uint16_t code,
                            std::optional<std::string_view> address = std::nullopt);
    void Trace(std::string_view line) const;

    SenderOptions options_;
    DatagramTargets& targets_;
    common::UniqueFd fd_;
    std::string localAddress_;
};

// The trace line of a failed command send, by code; empty for codes whose callers log their
// own line.
std::string_view CommandSendFailureTrace(uint16_t code);

}  // namespace devlink
