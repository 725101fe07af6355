/*
 * Watches boards over their API port on a background thread. Start ends any previous run and
 * starts one that, board by board, waits the interval, asks a hook for the address and calls
 * VisitBoard. A visit connects, sends the monitor request and turns the outcome into log lines and
 * an alert flag, which Run hands to the log and alert hooks. Each run has its own shared flag, so
 * Stop and Pause act on that run only.
 */
#include "station/core/device_monitor.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"
#include "link/miner_api.h"

namespace station {

namespace {

// errno values only the creation of a socket gives (no descriptor, no memory for one).
bool SocketCreationFailed(const devlink::PlainConnectResult& r) {
    // Only failures classed as Other with one of these codes count here. Every other connect
    // failure is reported against the board, with an alert.
    return r.error == devlink::PlainConnectError::Other &&
           (r.code == EMFILE || r.code == ENFILE || r.code == ENOBUFS || r.code == ENOMEM || r.code == EAFNOSUPPORT ||
            r.code == EPROTONOSUPPORT);
}

// A member's text whatever its JSON type: a miner that sends a number or an object where text
// belongs must not stop the monitor.
std::string TextOf(const Json::Value& v) {
    if (v.isString()) return v.asString();
    // Null, array and object give empty text. Numbers and booleans go through asString.
    if (v.isNull() || v.isArray() || v.isObject()) return {};
    return v.asString();
}

void Add(MonitorVisit& visit, std::string text) {
    visit.lines.push_back({std::move(text), common::LineFormat::Default, false});
}

}  // namespace

int MonitorInterval(long long fieldValue) {
    // Values below the minimum are raised to it and large ones are capped at 2^30, so the result
    // fits an int.
    return static_cast<int>(std::clamp<long long>(fieldValue, kMinMonitorInterval.count(), 1LL << 30));
}

MonitorVisit ReadMonitorReply(const std::string& text) {
    MonitorVisit visit;
    Json::Value json;
    switch (devlink::ParseApiReply(text, json)) {
        case devlink::ApiError::NotJson:
            break;  // dropped without a line and without the alert
        case devlink::ApiError::NoStatus:
            Add(visit, "设备端接收数据解析失败！");
            visit.alert = true;
            break;
        default: {
            const Json::Value& status = json["STATUS"];
            if (status.isArray()) {
                // An empty STATUS array, or a first entry that is not an object, still gives the
                // line with an empty description.
                const Json::Value first = status.empty() ? Json::Value() : status[0u];
                Add(visit, Format("设备版本信息%s\r\n", first.isObject() ? TextOf(first["Description"]).c_str() : ""));
            }
            break;
        }
    }
    return visit;
}

MonitorVisit VisitBoard(const std::string& address, uint16_t apiPort,
                        const std::function<void(const StationLines&)>& logNow, int stopFd) {
    MonitorVisit visit;
    {
        // The socket comes first: without one there is nothing to announce.
        common::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!probe) {
            Add(visit, "监控线程创建套接字失败请检查\r\n");
            visit.socketFailed = true;
            return visit;
        }
    }
    const StationLines announce = {
        {Format("将要连接设备 %s\r\n", address.c_str()), common::LineFormat::Default, false}};
    // With logNow the announcement is logged before the exchange, which can wait up to the receive
    // limit. Without it, the line leads the returned lines.
    if (logNow) {
        logNow(announce);
    } else {
        visit.lines = announce;
    }
    devlink::ApiExchange exchange;
    exchange.ip = address;
    exchange.port = apiPort;
    exchange.connect = devlink::ConnectMethod::Plain;
    exchange.request = std::string(devlink::kMonitorDevsRequest);
    exchange.style = devlink::ReadStyle::Single1M;
    exchange.receiveTimeout = kMonitorReceiveLimit;
    exchange.sendTimeout = std::chrono::milliseconds::zero();
    exchange.stopFd = stopFd;
    devlink::ApiReply reply = devlink::ExchangeApi(exchange);

    // Cancellation shows either as a cancelled connect or as nothing received with ECANCELED.
    // Either way the visit ends with no further line and no alert.
    if (reply.plainConnect.error == devlink::PlainConnectError::Cancelled ||
        (reply.error == devlink::ApiError::NothingReceived && reply.systemError == ECANCELED)) {
        visit.stopped = true;
        return visit;
    }

    if (reply.error == devlink::ApiError::ConnectFailed && SocketCreationFailed(reply.plainConnect)) {
        Add(visit, "监控线程创建套接字失败请检查\r\n");
        visit.socketFailed = true;
        return visit;
    }
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            Add(visit,
                devlink::StationConnectFailureLine(reply.plainConnect, address, devlink::StationConnectUse::Monitor));
            visit.alert = true;
            break;
        case devlink::ApiError::SendFailed:
            Add(visit, "设备端已关闭连接！");
            visit.alert = true;
            break;
        case devlink::ApiError::NothingReceived:
            Add(visit, "设备端接收数据失败！");
            visit.alert = true;
            break;
        default: {
            MonitorVisit read = ReadMonitorReply(reply.text);
            visit.lines.insert(visit.lines.end(), read.lines.begin(), read.lines.end());
            // The alert comes only from the reply. A reply that is not JSON gives neither lines
            // nor alert.
            visit.alert = read.alert;
            break;
        }
    }
    return visit;
}

DeviceMonitor::~DeviceMonitor() { Join(); }

bool DeviceMonitor::Start(std::size_t boards, std::chrono::milliseconds interval, uint16_t apiPort) {
    std::lock_guard lock(mutex_);
    Flag before = run_;
    // The previous run is ended and its pause woken here. The lambda keeps it alive by shared
    // pointer so the new thread can wait on its ended flag.
    if (before) before->End();
    wake_.notify_all();
    Flag run = std::make_shared<RunState>();
    run->stop.Open();
    const bool started = threads_.Start([this, run, before, boards, interval, apiPort](std::stop_token) {
        // Two runs never visit at once: the one before has been stopped and ends promptly.
        if (before) before->ended.wait(false);
        Run(run, boards, interval, apiPort);
        run->ended.store(true);
        run->ended.notify_all();
    });
    if (!started) {
        // The previous run is already ended, so a failed start leaves no run at all.
        run_.reset();
        return false;
    }
    run_ = std::move(run);
    return true;
}

bool DeviceMonitor::running() const {
    std::lock_guard lock(mutex_);
    return run_ && run_->load();
}

void DeviceMonitor::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Ends only the current run. Its thread leaves when its pause wakes or at its next flag
        // check.
        if (run_) run_->End();
    }
    wake_.notify_all();
}

void DeviceMonitor::Join() {
    Stop();
    threads_.StopAndJoin();
}

bool DeviceMonitor::Pause(const Flag& run, std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    // False as soon as the run's flag drops, true after the full interval. Start and Stop end runs
    // under the same mutex_, so the wake-up cannot slip past the check.
    return !wake_.wait_for(lock, interval, [&run] { return !run->load(); });
}

void DeviceMonitor::Run(const Flag& run, std::size_t boards, std::chrono::milliseconds interval, uint16_t apiPort) {
    while (run->load()) {
        if (boards == 0) {
            // Nothing to watch until the monitor is switched off.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&run] { return !run->load(); });
            return;
        }
        for (std::size_t i = 0; i < boards; ++i) {
            // The pause comes before each visit, so the first board is visited one interval after
            // Start.
            if (!run->load() || !Pause(run, interval)) return;
            std::optional<std::string> address = hooks_.address ? hooks_.address(i) : std::nullopt;
            if (!address) continue;
            MonitorVisit visit = VisitBoard(*address, apiPort, hooks_.log, run->stop.fd());
            if (visit.stopped) return;
            if (visit.socketFailed) {
                // A local socket failure switches the monitor off. The flag drops, the lines are
                // logged and the ended hook runs before the thread leaves.
                run->on.store(false);
                if (hooks_.log) hooks_.log(visit.lines);
                if (hooks_.ended) hooks_.ended();
                return;
            }
            if (hooks_.log) hooks_.log(visit.lines);
            if (visit.alert && hooks_.alert) hooks_.alert(*address);
        }
    }
}

}  // namespace station
