/*
 * Simulates the management side of a set of boards over one UDP socket: Start binds it and
 * launches Serve, which reads each datagram along with its destination address and passes it to
 * Handle. Handle picks the boards the datagram reaches and records a MgmtReceived for each.
 * HandleForBoard and HandleCommand then change board state and queue replies in a Pending. All
 * board state lives in boards_ under mutex_. Replies and upgrade handler calls run only after the
 * lock is released, and SendFrom sends each one from the board's own address. Tests read state
 * through the getters and block on changed_ through WaitReceived.
 */
#include "sim/mgmt_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/ipv4.h"
#include "common/strings.h"

namespace sim {

namespace {

using common::EqualsNoCase;

std::string DefaultGateway(const std::string& address) {
    auto ip = common::ParseIpv4(address);
    return ip ? common::Ipv4Text((*ip & 0xFFFFFF00u) | 1u) : std::string();
}

// Without profile data, the block is all 0xFF bytes at full size, with a checksum computed over
// that content.
devlink::E2Block InitialE2(const MgmtProfile& p) {
    if (p.e2Data.empty()) {
        devlink::E2Block blank;
        blank.data.fill(0xFF);
        blank.size = devlink::kE2DataSize;
        blank.checksum = devlink::E2BlockChecksum(blank);
        return blank;
    }
    // Data longer than kE2DataSize is cut to that size rather than rejected.
    auto size = static_cast<uint32_t>(std::min(p.e2Data.size(), devlink::kE2DataSize));
    return devlink::MakeE2Block(p.e2Data, size);
}

// A short record is sent at this size and leaves out temperature, server version and run time.
constexpr std::size_t kShortRecordSize = 200;
// This covers the largest IPv4 UDP payload, so recvmsg never truncates a datagram.
constexpr std::size_t kReceiveSize = 65536;

}  // namespace

MgmtService::MgmtService(const common::NetPorts& ports) : ports_(ports), stationPort_(ports.stationUdp) {}

MgmtService::~MgmtService() { Stop(); }

// A null profile gives a default MgmtProfile. Adding the same ip again replaces the board, which
// resets its counters, name, E2 data and received list.
void MgmtService::AddBoard(const std::string& ip, const MgmtProfile* profile) {
    Board board;
    if (profile) board.profile = *profile;
    board.key = ip;
    board.address = ip;
    board.mask = board.profile.mask;
    // An empty profile gateway falls back to the .1 address of the board's own /24.
    board.gateway = board.profile.gateway.empty() ? DefaultGateway(ip) : board.profile.gateway;
    board.deviceName = board.profile.deviceName;
    board.e2 = InitialE2(board.profile);
    std::lock_guard lock(mutex_);
    boards_[ip] = std::move(board);
}

bool MgmtService::Start(std::string& error) {
    // A running service is left as it is and counts as success.
    if (thread_.joinable()) return true;
    fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd_) {
        error = std::string("management socket: ") + std::strerror(errno);
        return false;
    }
    // IP_PKTINFO makes recvmsg report each datagram's destination address, which Handle uses to
    // choose boards.
    int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(ports_.boardUdp);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "management port " + std::to_string(ports_.boardUdp) + ": " + std::strerror(errno);
        fd_.reset();
        return false;
    }
    // With boardUdp set to 0, the system picks the port, and getsockname reads it back for port().
    socklen_t len = sizeof addr;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort_.store(ntohs(addr.sin_port));
    // The thread starts only after both descriptors are ready, because Serve polls them both from
    // its first call.
    if (!wake_.Open()) {
        error = std::string("wake descriptor: ") + std::strerror(errno);
        fd_.reset();
        return false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// Joining before fd_ is reset keeps Serve from polling a closed descriptor. The destructor calls
// this as well.
void MgmtService::Stop() {
    if (thread_.joinable()) {
        wake_.Wake();
        thread_.join();
    }
    fd_.reset();
    wake_.Close();
}

void MgmtService::UpdateBoard(const std::string& ip, const std::function<void(MgmtProfile&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    if (it != boards_.end()) change(it->second.profile);
}

void MgmtService::SetUpgradeHandler(UpgradeHandler handler) {
    std::lock_guard lock(mutex_);
    upgradeHandler_ = std::move(handler);
}

void MgmtService::Serve() {
    std::vector<uint8_t> buf(kReceiveSize);
    // Entry 0 is the management socket and entry 1 is the wake descriptor. poll waits without a
    // timeout, so only a datagram, a wake or an error ends the wait.
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    for (;;) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A wake is checked before data, so Stop ends the loop even when datagrams are queued.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // A failed receive, such as a datagram already consumed, is skipped and the loop polls
        // again.
        ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
        if (n < 0) continue;
        // When no IP_PKTINFO message arrives, to stays 0, which matches no board address.
        uint32_t to = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = ntohl(info.ipi_addr.s_addr);
            }
        }
        Handle(std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(n)), ntohl(from.sin_addr.s_addr), to);
    }
}

bool MgmtService::IsBroadcast(uint32_t toHost) const {
    if (toHost == 0xFFFFFFFFu || (toHost & 0xFFu) == 0xFFu) return true;
    auto configured = common::ParseIpv4(ports_.broadcast);
    return configured && *configured == toHost;
}

void MgmtService::Handle(std::span<const uint8_t> datagram, uint32_t fromHost, uint32_t toHost) {
    const std::string from = common::Ipv4Text(fromHost);
    const std::string to = common::Ipv4Text(toHost);
    Pending pending;
    UpgradeHandler handler;
    {
        std::lock_guard lock(mutex_);
        // A unicast to a board's current address reaches only the boards at that address. A
        // broadcast reaches every board, and only when no board matched directly.
        std::vector<Board*> reached;
        for (auto& [key, board] : boards_) {
            if (board.address == to) reached.push_back(&board);
        }
        if (reached.empty() && IsBroadcast(toHost)) {
            for (auto& [key, board] : boards_) reached.push_back(&board);
        }
        for (Board* board : reached) {
            // Described once per board, because whether it is addressed to a board depends on that
            // board's MAC.
            MgmtReceived r = Describe(datagram, board->profile.mac);
            // answersAnyTarget makes the board accept a command whatever its target text says.
            if (board->profile.answersAnyTarget && r.type == devlink::PKT_Command) r.forMe = true;
            r.from = from;
            r.to = to;
            // Silent boards and datagrams not meant for the board are still recorded, so tests see
            // everything that reached the board.
            if (r.forMe && !board->profile.silent) HandleForBoard(*board, datagram, from, pending);
            board->received.push_back(std::move(r));
        }
        // The handler is copied under the same lock in which HandleCommand queued upgrades. Any
        // queued upgrade therefore has a non-null handler to call below.
        handler = upgradeHandler_;
    }
    // Waiters are woken before the replies go out, so WaitReceived can return while a reply is
    // still being sent.
    changed_.notify_all();
    for (const auto& o : pending.out) SendFrom(o.source, o.destination, o.port, o.bytes);
    for (const auto& u : pending.upgrades) {
        // Only an engaged result is reported now. An empty one leaves the handler to call
        // ReportUpgrade later.
        if (auto result = handler(u)) ReportUpgrade(u, *result);
    }
}

MgmtReceived MgmtService::Describe(std::span<const uint8_t> datagram, const std::string& mac) {
    MgmtReceived r;
    r.bytes.assign(datagram.begin(), datagram.end());
    devlink::DevPackage package;
    // A datagram that does not parse keeps type 0 and forMe false but is still recorded with its
    // bytes.
    if (!devlink::ParseDevPackage(datagram, package)) return r;
    r.type = package.type;
    switch (package.type) {
        case devlink::PKT_Search:
            r.forMe = true;
            break;
        case devlink::PKT_DevSetting:
        case devlink::PKT_NetLedFlicker:
            // MACs are compared case-insensitively.
            r.forMe = EqualsNoCase(package.record.mac, mac);
            break;
        case devlink::PKT_Command:
            r.code = package.request.code;
            r.forMe =
                EqualsNoCase(package.request.target, mac) || EqualsNoCase(package.request.target, devlink::kAllBoards);
            break;
        default:
            break;  // replies and reports are not for boards
    }
    return r;
}

devlink::DevRecord MgmtService::RecordOf(const Board& board) const {
    devlink::DevRecord r;
    r.ip = board.address;
    r.mask = board.mask;
    r.gateway = board.gateway;
    r.mac = board.profile.mac;
    r.versionText = board.profile.version;
    // When hostNameBom is set, three fixed bytes are placed before the host name.
    r.hostName = board.profile.hostNameBom ? "\xEF\xBB\xBF" + board.profile.hostName : board.profile.hostName;
    if (board.profile.shortRecord) {
        // A short record leaves temperature, serverVersion and runSeconds at their defaults. The
        // datagram is sized to match in RecordDatagram.
        r.recordLength = kShortRecordSize;
    } else {
        r.recordLength = devlink::kRecordSize;
        r.temperature = board.profile.temperature;
        r.serverVersion = board.profile.serverVersion;
        // Narrowed to int32_t, so a run time beyond its range does not survive the cast.
        r.runSeconds = static_cast<int32_t>(board.profile.runSeconds);
    }
    return r;
}

devlink::Bytes MgmtService::RecordDatagram(uint32_t type, const Board& board, const devlink::DevRecord& record) const {
    return devlink::BuildDevRecord(type, record, board.profile.shortRecord ? kShortRecordSize : devlink::kRecordSize);
}

void MgmtService::HandleForBoard(Board& board, std::span<const uint8_t> datagram, const std::string& from,
                                 Pending& pending) {
    auto& out = pending.out;
    uint32_t magic = 0, type = 0;
    // The header is parsed again here for the type only, since Describe has already accepted the
    // datagram.
    devlink::ParseHeader(datagram, magic, type);
    // Read once, so every reply from this datagram goes to the same station port.
    const uint16_t stationPort = stationPort_.load();
    switch (type) {
        case devlink::PKT_Search: {
            devlink::DevRecord request;
            devlink::ParseDevRecord(datagram, request);
            // A plain search always gets an answer. An account search gets one only when the board
            // has a non-empty account equal to the request's versionText.
            bool answer = request.searchMode == devlink::kSearchPlain ||
                          (request.searchMode == devlink::kSearchByAccount && !board.profile.account.empty() &&
                           request.versionText == board.profile.account);
            if (answer) {
                out.push_back({board.address, from, stationPort,
                               RecordDatagram(devlink::PKT_SearchReply, board, RecordOf(board))});
            }
            break;
        }
        case devlink::PKT_DevSetting: {
            devlink::DevRecord request;
            devlink::ParseDevRecord(datagram, request);
            devlink::DevRecord reply = RecordOf(board);
            // A nonzero setResult refuses the change: the reply carries that result and the old
            // address.
            reply.setResult = board.profile.setResult;
            if (board.profile.setResult == 0 && !request.ip.empty()) {
                // The reply already comes from the new address, as the board has moved.
                board.address = request.ip;
                board.mask = request.mask;
                board.gateway = request.gateway;
                reply = RecordOf(board);
            }
            out.push_back(
                {board.address, from, stationPort, RecordDatagram(devlink::PKT_DevSettingReply, board, reply)});
            break;
        }
        case devlink::PKT_NetLedFlicker: {
            devlink::DevRecord request;
            devlink::ParseDevRecord(datagram, request);
            // A blink request is counted and gets no reply.
            ++board.blinks;
            break;
        }
        case devlink::PKT_Command: {
            devlink::CommandRequest request;
            devlink::ParseCommandRequest(datagram, request);
            HandleCommand(board, request, from, pending);
            break;
        }
        default:
            break;
    }
}

void MgmtService::HandleCommand(Board& board, const devlink::CommandRequest& q, const std::string& from,
                                Pending& pending) {
    // Called from Handle with mutex_ held, which is why upgradeHandler_ can be read directly here.
    const MgmtProfile& p = board.profile;
    const std::string& t = q.target;
    devlink::Bytes report;
    switch (q.code) {
        case devlink::CMD_LedTest:
            report = devlink::BuildReport(t, q.code, 0);
            break;
        case devlink::CMD_UARTTest:
            report = devlink::BuildReport(t, q.code, static_cast<int32_t>(p.uartMask));
            break;
        case devlink::CMD_EXECUTE: {
            auto it = p.execOutputs.find(q.text);
            // Looks up the exact command text and falls back to execDefault for text it does not
            // know.
            const ExecOutput& o = it != p.execOutputs.end() ? it->second : p.execDefault;
            report = devlink::BuildTextReport(t, q.code, o.status, o.output);
            break;
        }
        case devlink::CMD_Upgrade:
            // With a handler installed, the report comes from the handler or from ReportUpgrade,
            // never from this method.
            if (upgradeHandler_) {
                // The handler may take its time (it pulls the package): it runs outside the lock.
                if (!p.silentCodes.count(q.code)) {
                    // The board's current address and the sender are captured, so a later
                    // ReportUpgrade answers from where the board is now.
                    pending.upgrades.push_back({board.key, board.address, from, t, q.packageSize});
                }
                return;
            }
            report = devlink::BuildReport(t, q.code, p.upgradeResult);
            break;
        case devlink::CMD_RestartMiner:
            ++board.restarts;
            report = devlink::BuildReport(t, q.code, 1);
            break;
        case devlink::CMD_Reboot:
            ++board.reboots;
            report = devlink::BuildReport(t, q.code, 1);
            break;
        case devlink::CMD_SetPools:
            // The pools text is kept only when the profile's result is nonzero.
            if (p.setPoolsResult != 0) board.poolsJson = q.text;
            report = devlink::BuildReport(t, q.code, p.setPoolsResult);
            break;
        case devlink::CMD_ReadE2: {
            // The checksum is recomputed on a copy, so the stored block is never changed by a
            // read.
            devlink::E2Block block = board.e2;
            block.checksum = devlink::E2BlockChecksum(block);
            // Flipping bits of a correct checksum makes the station see a mismatch while the data
            // stays intact.
            if (p.e2BadChecksum) block.checksum ^= 0x5A5A;
            report = devlink::BuildReadE2Report(t, p.readE2Error, block);
            break;
        }
        case devlink::CMD_WriteE2: {
            // A profile error takes precedence. Otherwise an oversized block gives 3 and a bad
            // checksum gives 2, and only a block that passes both checks is stored.
            int32_t error = p.writeE2Error;
            if (error == 0 && q.e2.size > devlink::kE2DataSize) error = 3;
            if (error == 0 && devlink::E2BlockChecksum(q.e2) != q.e2.checksum) error = 2;
            if (error == 0) board.e2 = q.e2;
            report = devlink::BuildReport(t, q.code, error);
            break;
        }
        case devlink::CMD_MiniTest:
            report = devlink::BuildMiniTestReport(t, q.code, p.miniTest);
            break;
        case devlink::CMD_RkTest:
            report = devlink::BuildMiniTestReport(t, q.code, p.rkTest);
            break;
        case devlink::CMD_BoardTest:
            report = devlink::BuildBoardTestReport(t, p.boardTest);
            break;
        case devlink::CMD_SetName:
            // The name changes only when setNameResult is nonzero, and the reply carries whatever
            // name the board then holds.
            if (p.setNameResult != 0) board.deviceName = q.text;
            report = devlink::BuildTextReport(t, q.code, p.setNameResult, board.deviceName);
            break;
        case devlink::CMD_ReadName:
            // Status 0 means no name is set and 1 means one is.
            report = devlink::BuildTextReport(t, q.code, board.deviceName.empty() ? 0 : 1, board.deviceName);
            break;
        default:
            return;  // codes the boards do not know go unanswered
    }
    // Silent codes still apply their effects (counters, E2 writes, names) and drop only the reply.
    if (p.silentCodes.count(q.code)) return;
    pending.out.push_back({board.address, from, stationPort_.load(), std::move(report)});
}

bool MgmtService::ReportUpgrade(const MgmtUpgradeRequest& request, int32_t result) {
    // Returns whether the send succeeded, and callers may invoke it from any thread.
    return SendFrom(request.address, request.station, stationPort_.load(),
                    devlink::BuildReport(request.target, devlink::CMD_Upgrade, result));
}

// The datagram is built under the lock and sent after it. An unknown ip returns false without
// sending anything.
bool MgmtService::Announce(const std::string& ip, const std::string& mark, const std::string& to) {
    devlink::Bytes datagram;
    std::string source;
    {
        std::lock_guard lock(mutex_);
        auto it = boards_.find(ip);
        if (it == boards_.end()) return false;
        devlink::DevRecord record = RecordOf(it->second);
        record.mark = mark;
        datagram = RecordDatagram(devlink::PKT_SearchReply, it->second, record);
        source = it->second.address;
    }
    // An empty `to` sends to the configured broadcast address.
    return SendFrom(source, to.empty() ? ports_.broadcast : to, stationPort_.load(), datagram);
}

bool MgmtService::SendFrom(const std::string& source, const std::string& destination, uint16_t port,
                           std::span<const uint8_t> bytes) {
    auto src = common::ParseIpv4(source);
    auto dst = common::ParseIpv4(destination);
    // Every failure, including an unparsable address, a closed socket or a short send, is counted
    // in sendErrors_.
    if (!fd_ || !src || !dst) {
        sendErrors_.fetch_add(1);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(*dst);
    to.sin_port = htons(port);
    // The control buffer is zeroed so that ipi_ifindex stays 0, leaving the interface to routing.
    // Only ipi_spec_dst, the local source address, is set.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(*src);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t n;
    // Only an interrupted send is retried. Any other error falls through to the error count below.
    do {
        n = ::sendmsg(fd_.get(), &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(bytes.size())) {
        sendErrors_.fetch_add(1);
        return false;
    }
    return true;
}

// Returns a copy, so the caller can keep it after the lock is released. An unknown ip gives an
// empty list.
std::vector<MgmtReceived> MgmtService::Received(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? std::vector<MgmtReceived>{} : it->second.received;
}

bool MgmtService::WaitReceived(const std::string& ip, const std::function<bool(const MgmtReceived&)>& match,
                               std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked on every notify from Handle, with mutex_ held. A null match counts
    // every datagram, and a count of 0 succeeds at once for a known board.
    return changed_.wait_for(lock, timeout, [&] {
        auto it = boards_.find(ip);
        // An unknown board keeps the wait going until the timeout, which then returns false.
        if (it == boards_.end()) return false;
        return static_cast<std::size_t>(std::count_if(it->second.received.begin(), it->second.received.end(),
                                                      [&](const MgmtReceived& r) { return !match || match(r); })) >=
               count;
    });
}

std::string MgmtService::Address(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    // An unknown ip gives an empty string, and the other getters below return empty or zero values
    // in the same way.
    return it == boards_.end() ? std::string() : it->second.address;
}

std::string MgmtService::DeviceName(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? std::string() : it->second.deviceName;
}

std::string MgmtService::PoolsJson(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? std::string() : it->second.poolsJson;
}

devlink::E2Block MgmtService::E2(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? devlink::E2Block{} : it->second.e2;
}

int MgmtService::BlinkCount(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? 0 : it->second.blinks;
}

int MgmtService::RestartCount(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? 0 : it->second.restarts;
}

int MgmtService::RebootCount(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    auto it = boards_.find(ip);
    return it == boards_.end() ? 0 : it->second.reboots;
}

}  // namespace sim
