/*
 * Checks and builds firmware package names from an MD5-based check code, reads package and program
 * versions, encodes the upgrade request, and pushes one package to a board. PushPackage runs the
 * steps in order: connect to the command service, send SVC_UPGRADE with the size and version, read
 * one reply for a "221" refusal, connect to the transfer port, stream the mapped file in chunks,
 * then wait on the command connection for the final status. ReceiveReply and SendChunk loop until
 * a whole reply or chunk has gone through or a call fails.
 */
#include "link/package_transfer.h"

#include <openssl/evp.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/strings.h"
#include "link/command_service.h"
#include "link/wire_bytes.h"

namespace devlink {

namespace {

constexpr std::string_view kPackageSuffix = ".tar.gz";
// Six bytes written as two hex digits each.
constexpr std::size_t kCodeLength = 12;
// A path must be longer than the "-", the code and the suffix.
constexpr std::size_t kShortestPath = 20;

// Stands in when PushParams has no log, so the logging lambdas can always append without a null
// check.
class NoLog : public common::LogSink {
public:
    void Append(common::LogPane, std::string_view, bool) override {}
};

// Gathers one 1072-byte reply within the time-out; returns the bytes that came.
std::size_t ReceiveReply(int fd, std::chrono::milliseconds timeout, rsp_pkt& reply) {
    using Clock = std::chrono::steady_clock;
    char buffer[kRspPktSize] = {};
    std::size_t got = 0;
    const auto deadline = Clock::now() + timeout;
    while (got < kRspPktSize) {
        // The time left is worked out again on each pass, so partial reads all share one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        long n = Stream_Recv(left, fd, buffer + got, kRspPktSize - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The reply is filled from however many bytes came, so callers must check the returned count
    // against kRspPktSize before trusting it.
    rsp_pkt::unserialize(std::string_view(buffer, got), reply);
    return got;
}

// Sends the whole chunk: a blocking send may return early when its time-out strikes or a
// signal comes, and the rest must still go out, or the board would get a shortened file.
bool SendChunk(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        long n = Stream_Send(fd, data, length);
        // A return of zero or less gives up with the chunk only partly sent.
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string PackageCheckCode(std::string_view baseName) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int digestLength = 0;
    EVP_Digest(baseName.data(), baseName.size(), digest, &digestLength, EVP_md5(), nullptr);
    unsigned char folded = 0;
    for (unsigned int i = 4; i < 16; ++i) folded ^= digest[i];
    const unsigned char code[6] = {digest[0], digest[1], digest[2], digest[3], folded, 0x01};
    char text[kCodeLength + 1];
    // Each snprintf writes two digits and a terminator; the last terminator lands at text[12], and
    // only the 12 digits are copied out.
    for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02x", code[i]);
    return std::string(text, kCodeLength);
}

PackageName CheckPackageName(std::string_view path) {
    PackageName name;
    const std::size_t length = path.size();
    // The shortest possible path is one stem character, the dash, 12 code characters and 7 suffix
    // characters, which is 21.
    if (length <= kShortestPath) return name;
    // The kind: the code's last two characters, which end where the suffix begins.
    const char k0 = path[length - 9];
    const char k1 = path[length - 8];
    if (!std::isdigit(static_cast<unsigned char>(k0)) || !std::isdigit(static_cast<unsigned char>(k1))) return name;
    const int kind = (k0 - '0') * 10 + (k1 - '0');
    // On any refusal up to here, baseName and code stay empty.
    if (kind != 1) return name;
    const std::size_t dash = length - kCodeLength - 8;
    if (path[dash] != '-') return name;
    const std::size_t slash = path.rfind('/', dash);
    // In the example above, rfind gives 1, so the stem is "fw" and the base name is "fw.tar.gz".
    const std::size_t stemStart = slash == std::string_view::npos ? 0 : slash + 1;
    name.baseName = std::string(path.substr(stemStart, dash - stemStart)) + std::string(kPackageSuffix);
    name.code = std::string(path.substr(dash + 1, kCodeLength));
    // Case is ignored, so upper-case hex in a name still matches the lower-case code that is
    // computed.
    name.accepted = common::EqualsNoCase(PackageCheckCode(name.baseName), name.code);
    return name;
}

std::string CheckedPackageFileName(std::string_view baseName) {
    std::string base(baseName);
    if (base.size() < kPackageSuffix.size() ||
        base.compare(base.size() - kPackageSuffix.size(), kPackageSuffix.size(), kPackageSuffix) != 0) {
        // "fw" becomes "fw.tar.gz". The code is taken over that full base name, which is what
        // CheckPackageName works out again for "fw-<code>.tar.gz".
        base += kPackageSuffix;
    }
    const std::string stem = base.substr(0, base.size() - kPackageSuffix.size());
    return stem + "-" + PackageCheckCode(base) + std::string(kPackageSuffix);
}

std::optional<common::VersionParts> PackageVersion(const PackageName& name) {
    std::string_view stem = name.baseName;
    if (stem.size() >= kPackageSuffix.size() && stem.substr(stem.size() - kPackageSuffix.size()) == kPackageSuffix) {
        stem.remove_suffix(kPackageSuffix.size());
    }
    return common::ReadVersion(stem);
}

bool ParseProgramVersion(std::string_view text, ProgramVersion& out) {
    ProgramVersion v;
    int part = 0;
    std::size_t i = 0;
    while (part < 4) {
        uint32_t value = 0;
        std::size_t digits = 0;
        // The six-digit cap keeps value at or below 999999, so it cannot overflow before the
        // 0xFFFF check. A seventh digit stops the loop and then fails the '.' test.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 6) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 0xFFFF) return false;
        v.parts[part++] = static_cast<uint16_t>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    out = v;
    return true;
}

std::string UpgradeRequestData(uint64_t packageSize, const ProgramVersion& version) {
    std::string data(16, '\0');
    const std::span<uint8_t> buf = bytes::AsBytes(data);
    bytes::PutU32(buf, 0, static_cast<uint32_t>(packageSize >> 32));
    bytes::PutU32(buf, 4, static_cast<uint32_t>(packageSize));
    bytes::PutU32(buf, 8, (uint32_t{version.parts[2]} << 16) | version.parts[3]);
    bytes::PutU32(buf, 12, (uint32_t{version.parts[0]} << 16) | version.parts[1]);
    return data;
}

const char* PushOutcomeName(PushOutcome outcome) {
    switch (outcome) {
        case PushOutcome::Upgraded:
            return "upgraded";
        case PushOutcome::NotConnected:
            return "not connected";
        case PushOutcome::RequestNotSent:
            return "request not sent";
        case PushOutcome::VersionRefused:
            return "version refused";
        case PushOutcome::TransferNotConnected:
            return "transfer port not connected";
        case PushOutcome::MapFailed:
            return "mapping failed";
        case PushOutcome::SendFailed:
            return "send failed";
        case PushOutcome::UpgradeFailed:
            return "upgrade failed";
        case PushOutcome::NoResult:
            return "no result";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::chrono::milliseconds TransferConnectTimeout(std::chrono::milliseconds timeout) {
    // The remainder is made non-negative first. 100 ms gives 1100 ms, 2500 ms gives 1500 ms, and
    // -300 ms gives 1700 ms.
    return std::chrono::milliseconds(1000 + (timeout.count() % 1000 + 1000) % 1000);
}

PushOutcome PushPackage(const PushParams& p) {
    NoLog discard;
    common::LogSink& log = p.log ? *p.log : static_cast<common::LogSink&>(discard);
    const LinkReport report{&log, nullptr};
    auto debug = [&](const std::string& line, bool highlight = true) {
        log.Append(common::LogPane::Debug, line, highlight);
    };
    auto operation = [&](const std::string& line, bool highlight = false) {
        log.Append(common::LogPane::Operation, line, highlight);
    };
    auto both = [&](const std::string& line, bool operationHighlight) {
        debug(line);
        operation(line, operationHighlight);
    };
    const bool en = p.lang == common::Lang::En;
    // Without a package the request announces size 0. The push then fails at the mapping step,
    // after both connections are made, because MapAt refuses a zero-length window.
    const uint64_t size = p.package ? p.package->size() : 0;

    {
        operation(common::Format(en ? "%s(%d) will be updated\r\n" : "将会对设备%s(%d)进行升级\r\n", p.ip.c_str(),
                                 p.runningNumber));
    }

    common::UniqueFd svc;
    if (Stream_Connect(svc, p.ip, 0, p.connectTimeout, p.svcPort, report) != 0) {
        debug(common::Format("连接设备%s失败，请检查\r\n", p.ip.c_str()));
        return PushOutcome::NotConnected;
    }
    const std::string request = req_pkt::Raw(SVC_UPGRADE, UpgradeRequestData(size, p.version)).serialize();
    if (Stream_Send(svc.get(), request.data(), request.size(), report) != static_cast<long>(kReqPktSize)) {
        debug(common::Format("向设备%s发送请求失败，请检查\r\n", p.ip.c_str()));
        return PushOutcome::RequestNotSent;
    }
    {
        rsp_pkt first;
        // Only a complete reply starting with "221" stops the push; a short reply, no reply or any
        // other status lets it go on.
        if (ReceiveReply(svc.get(), SvcReceiveTimeout(SVC_UPGRADE), first) == kRspPktSize &&
            first.StatusStartsWith("221")) {
            both(common::Format(
                     en ? "The Rigvane version is inconsistent with the service version of the device %s . failed\r\n"
                        : "Rigvane版本与设备%s要求的版本不一致\r\n",
                     p.ip.c_str()),
                 false);
            return PushOutcome::VersionRefused;
        }
    }

    common::UniqueFd transfer;
    if (Stream_Connect(transfer, p.ip, p.transferPort, TransferConnectTimeout(p.connectTimeout), p.svcPort, report) !=
        0) {
        debug(common::Format("连接设备%s传输端口%d失败，请检查\r\n", p.ip.c_str(), p.transferPort));
        return PushOutcome::TransferNotConnected;
    }

    MappedWindow window;
    const char* kMapFailed = "MapViewOfFile failed when updating!\r\n";
    if (!p.package || !window.MapAt(p.package->fd(), size, 0)) {
        debug(kMapFailed);
        return PushOutcome::MapFailed;
    }
    uint64_t sent = 0;
    // Each chunk ends on a 64 KiB boundary, so these steps cover the whole file. When the size is
    // an exact multiple, the last step sends 0 bytes but still logs and reports progress. For
    // example, 131072 bytes takes 3 steps: 65536, 65536, then 0.
    const uint64_t steps = size / kPackageChunkSize + 1;
    for (uint64_t step = 0; step < steps; ++step) {
        const uint64_t remaining = size - sent;
        // Because chunks end on 64 KiB boundaries, sent lands exactly on each multiple of 8 MiB.
        // The remaining check skips a remap at the exact end, where the window would be empty and
        // MapAt would fail.
        if (sent > 0 && sent % kPackageWindowSize == 0 && remaining > 0) {
            if (!window.MapAt(p.package->fd(), size, sent)) {
                debug(kMapFailed);
                return PushOutcome::MapFailed;
            }
        }
        const uint64_t chunk = NextChunkLength(sent, size);
        if (chunk > 0 && !SendChunk(transfer.get(), window.At(sent), static_cast<std::size_t>(chunk))) {
            debug("file send failed when updating!\r\n");
            return PushOutcome::SendFailed;
        }
        char line[64];
        // The share is of what remains before this chunk, so it counts down. For 100000 bytes the
        // lines are "100%" and then "34%".
        const double share = size ? static_cast<double>(remaining) * 100.0 / static_cast<double>(size) : 0.0;
        std::snprintf(line, sizeof line, "%.0f%%\r\n", share);
        debug(line, false);
        sent += chunk;
        if (p.progress) p.progress(sent, size);
    }
    // Frees the mapping before the wait for the result, which can last up to resultTimeout.
    window.Unmap();
    operation(en ? "File transfer OK\r\n" : "文件传输完成\r\n");

    rsp_pkt result;
    const std::size_t got = ReceiveReply(svc.get(), p.resultTimeout, result);
    // A full reply with "200" is Upgraded, a full reply with any other status is UpgradeFailed,
    // and a short reply or no reply is NoResult.
    if (got == kRspPktSize && result.StatusStartsWith("200")) {
        const std::string line = common::Format(en ? "Device %s update OK\r\n" : "设备%s升级成功\r\n", p.ip.c_str());
        debug(line);
        operation(line, false);
        return PushOutcome::Upgraded;
    }
    if (got == kRspPktSize) {
        both(common::Format(en ? "Device %s update failed\r\n" : "设备%s升级失败\r\n", p.ip.c_str()), true);
        return PushOutcome::UpgradeFailed;
    }
    both(common::Format(en ? "Device %s update failed please check\r\n" : "设备%s升级失败，请检查\r\n", p.ip.c_str()),
         true);
    return PushOutcome::NoResult;
}

}  // namespace devlink
