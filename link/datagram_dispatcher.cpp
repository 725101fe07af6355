#include "link/datagram_dispatcher.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/ipv4.h"

namespace devlink {

namespace {

// Clears a record while keeping the strings' storage for the next datagram.
void Clear(DevRecord& r) {
    r.ip.clear();
    r.mask.clear();
    r.gateway.clear();
    r.mac.clear();
    r.versionText.clear();
    r.hostName.clear();
    r.mark.clear();
    r.searchMode = 0;
    r.temperature = 0;
    r.serverVersion = 0;
    r.recordLength = 0;
    r.runSeconds = 0;
    r.setResult = 0;
}

void Clear(DevReport& r) {
    r.target.clear();
    r.text.clear();
    r.sender.clear();
    r.length = 0;
    r.version = 0;
    r.code = 0;
    r.result = 0;
    r.e2 = E2Block{};
    r.test = MiniTestResult{};
    r.board = BoardTestResult{};
}

constexpr auto kEmptyQueueWait = std::chrono::milliseconds(10);

}  // namespace

std::string ReportTimeText(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

UpgradeOutcome ResolveUpgradeReport(const DevReport& report, const DatagramTargets& targets) {
    UpgradeOutcome out;
    out.success = report.result != 0;
    out.singleTarget = targets.IsLastTarget(report.target);
    out.device = out.singleTarget ? targets.LastTargetAddress() : report.target;
    return out;
}

DatagramDispatcher::DatagramDispatcher(PacketQueue& queue, std::atomic<bool>& run, const DatagramTargets& targets,
                                       DatagramRoutes& routes, const common::Clock& clock)
    : queue_(queue),
      run_(run),
      targets_(targets),
      routes_(routes),
      clock_(clock),
      work_(new uint8_t[queue.bufferSize()]) {}

DatagramDispatcher::~DatagramDispatcher() {
    if (thread_.joinable()) {
        run_.store(false);
        Join();
    }
}

bool DatagramDispatcher::Start() {
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] {
            while (run_.load()) DispatchOne(kEmptyQueueWait);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DatagramDispatcher::Join() {
    if (!thread_.joinable()) return;
    queue_.Wake();
    thread_.join();
}

bool DatagramDispatcher::DispatchOne(std::chrono::milliseconds wait) {
    const std::size_t size = queue_.bufferSize();
    std::memset(work_.get(), 0, size);
    std::size_t length = 0;
    uint32_t sender = 0;
    if (!queue_.Take(std::span<uint8_t>(work_.get(), size), length, wait, &sender)) return false;
    Route(length, sender);
    dispatched_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void DatagramDispatcher::Route(std::size_t length, uint32_t sender) {
    auto bytes = std::span<const uint8_t>(work_.get(), length);
    uint32_t magic = 0, type = 0;
    if (!ParseHeader(bytes, magic, type)) return;
    switch (type) {
        case PKT_SearchReply:
            Clear(record_);
            ParseDevRecord(bytes, record_);
            routes_.OnRecord(type, record_, length);
            break;
        case PKT_DevSettingReply:
            Clear(record_);
            ParseDevRecord(bytes, record_);
            if (record_.setResult > 0) {
                if (targets_.IsLastTarget(record_.mac)) routes_.OnSettingRefused(record_);
            } else if (record_.setResult == 0) {
                routes_.OnRecord(type, record_, length);
            }
            break;
        case PKT_Report: {
            Clear(report_);
            ParseReport(bytes, report_);
            if (sender != 0) report_.sender = common::Ipv4Text(sender);
            timeText_ = ReportTimeText(clock_.LocalNow());
            routes_.OnReport(report_, timeText_, length);
            break;
        }
        default:
            break;
    }
}

}  // namespace devlink
