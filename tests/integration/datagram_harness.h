#pragma once
// A station and a farm of simulated boards on loopback, each with ports the system chose:
// the boards' management service first, then the station, which then tells the service where
// it listens. Nothing waits a guessed time: every wait is for a condition, with a deadline
// that only a broken build would reach.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "link/datagram_station.h"
#include "sim/mgmt_service.h"
#include "station/core/datagram_routes.h"

namespace datagram_test {

using namespace std::chrono_literals;
inline constexpr auto kDeadline = 10s;
inline const std::string kLoopbackBroadcast = "127.255.255.255";

// Anything several threads append to and a test waits on.
template <typename T>
class Waitable {
public:
    void Add(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        cv_.notify_all();
    }
    bool WaitFor(const std::function<bool(const std::vector<T>&)>& done,
                 std::chrono::milliseconds timeout = kDeadline) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done(items_); });
    }
    bool WaitCount(std::size_t n) {
        return WaitFor([n](const std::vector<T>& v) { return v.size() >= n; });
    }
    std::vector<T> Items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

struct Lines : common::StationLogSink {
    Waitable<std::string> lines;
    void Append(std::string_view text, common::LineFormat, bool) override { lines.Add(std::string(text)); }
};

struct Prompts : common::Prompter {
    Waitable<std::string> told;
    Waitable<std::pair<std::string, std::string>> captioned;  // caption and text, when named
    void Inform(const std::string& text) override { told.Add(text); }
    bool Captioned(common::BoxPurpose purpose, const std::string& caption, const std::string& text) override {
        captioned.Add({caption, text});
        return Prompter::Captioned(purpose, caption, text);
    }
    bool AskYesNo(const std::string&) override { return true; }
    bool AskOkCancel(const std::string&) override { return true; }
};

struct RecordedReport {
    devlink::DevReport report;
    std::string timeText;
};

struct StationRecorder : station::StationDatagramHooks {
    Waitable<std::pair<devlink::DevRecord, std::size_t>> records;
    Waitable<RecordedReport> reports;
    Waitable<std::pair<int32_t, std::string>> refusals;
    Waitable<bool> upgrades;

    void OnReportReceived(const devlink::DevReport& r, const std::string& time) override { reports.Add({r, time}); }
    void OnDeviceRecord(const devlink::DevRecord& r, std::size_t length) override { records.Add({r, length}); }
    void OnSettingRefused(int32_t result, const std::string& target) override { refusals.Add({result, target}); }
    void OnUpgradeResult(bool ok) override { upgrades.Add(ok); }

    // The first report of this code (and target, when given), waiting for it.
    std::optional<devlink::DevReport> Report(uint16_t code, const std::string& target = {}) {
        std::optional<devlink::DevReport> found;
        reports.WaitFor([&](const std::vector<RecordedReport>& v) {
            for (const auto& r : v) {
                if (r.report.code == code && (target.empty() || r.report.target == target)) {
                    found = r.report;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

// Screening verdicts of the listener, in order.
struct Screened {
    Waitable<devlink::ListenVerdict> verdicts;
    std::function<void(devlink::ListenVerdict, bool)> Hook() {
        return [this](devlink::ListenVerdict v, bool) { verdicts.Add(v); };
    }
};

inline common::NetPorts LoopbackPorts(uint16_t boardUdp, uint16_t stationUdp) {
    common::NetPorts ports;
    ports.boardUdp = boardUdp;
    ports.stationUdp = stationUdp;
    ports.broadcast = kLoopbackBroadcast;
    return ports;
}

// Options for a station on loopback that records its start-up messages and trace lines.
inline devlink::StationOptions LoopbackStation(devlink::StationOptions options, Prompts& prompts, Screened& screened,
                                               Waitable<std::string>& traces) {
    options.senderBindAddress = "127.0.0.1";
    options.prompter = &prompts;
    options.onScreened = screened.Hook();
    options.trace = [&traces](std::string_view line) { traces.Add(std::string(line)); };
    return options;
}

}  // namespace datagram_test
