#pragma once
// What the farm-operation tests share: a farm of simulated boards on loopback with ports of
// its own, a device list, settings in a temporary folder, and recorders for the log panes,
// the message boxes and the runners' notifications. Waits are for conditions, never for a
// guessed time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/operation_runner.h"
#include "sim/farm.h"
#include "support/temp_folder.h"

namespace ops_test {

using namespace std::chrono_literals;

// Message boxes as the operator would see them; OK/Cancel answered by SetAnswerFor's choice,
// else OK.
class RecordingPrompter : public common::Prompter {
public:
    void Inform(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            told_.push_back(text);
        }
        changed_.notify_all();
        if (onInform) onInform(text);
    }
    // Told like any other box, and remembered as a success.
    void ReportSuccess(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            succeeded_.push_back(text);
        }
        Inform(text);
    }
    bool AskYesNo(const std::string& text) override { return Ask(text); }
    bool AskOkCancel(const std::string& text) override { return Ask(text); }
    // Remembers the caption ("" for the kind's own), then tells or asks as above.
    bool Captioned(common::BoxPurpose purpose, const std::string& caption, const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            captions_.push_back({caption, text});
        }
        return Prompter::Captioned(purpose, caption, text);
    }

    // Caption and text of each box that named its caption, in order.
    std::vector<std::pair<std::string, std::string>> Captions() const {
        std::lock_guard lock(mutex_);
        return captions_;
    }
    std::vector<std::string> Told() const {
        std::lock_guard lock(mutex_);
        return told_;
    }
    std::vector<std::string> Succeeded() const {
        std::lock_guard lock(mutex_);
        return succeeded_;
    }
    std::vector<std::string> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    bool WaitTold(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return told_.size() >= count; });
    }
    bool WaitAsked(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return asked_.size() >= count; });
    }

    // Any thread may ask meanwhile (a dispatcher that is already running).
    void SetAnswerFor(std::function<bool(const std::string&)> choose) {
        std::lock_guard lock(mutex_);
        answerFor_ = std::move(choose);
    }
    // Set before the run starts.
    std::function<void(const std::string&)> onInform;

private:
    bool Ask(const std::string& text) {
        std::function<bool(const std::string&)> choose;
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(text);
            choose = answerFor_;
        }
        changed_.notify_all();
        return choose ? choose(text) : true;
    }
    std::function<bool(const std::string&)> answerFor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> told_;
    std::vector<std::string> succeeded_;
    std::vector<std::string> asked_;
    std::vector<std::pair<std::string, std::string>> captions_;
};

// The runner's notifications; hooks are set before the run starts.
class RunRecorder : public farm_ops::OperationObserver {
public:
    void OnDeviceStart(int row, const std::string& ip) override {
        {
            std::lock_guard lock(mutex_);
            rows_.push_back(row);
            ips_.push_back(ip);
        }
        if (onDeviceStart) onDeviceStart(row, ip);
    }
    void OnBlinkPause(std::chrono::milliseconds pause) override {
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            pauses_.push_back(pause);
            count = pauses_.size();
        }
        if (onBlinkPause) onBlinkPause(count);
    }
    void OnPassEnd(int handled) override {
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            passes_.push_back(handled);
            count = passes_.size();
        }
        if (onPassEnd) onPassEnd(count);
    }
    void OnProgress(const std::string& text) override {
        std::lock_guard lock(mutex_);
        progress_.push_back(text);
    }

    std::vector<int> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<std::chrono::milliseconds> Pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    std::vector<int> Passes() const {
        std::lock_guard lock(mutex_);
        return passes_;
    }

    std::function<void(int, const std::string&)> onDeviceStart;
    std::function<void(std::size_t)> onBlinkPause;
    std::function<void(std::size_t)> onPassEnd;

private:
    mutable std::mutex mutex_;
    std::vector<int> rows_;
    std::vector<std::string> ips_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::vector<int> passes_;
    std::vector<std::string> progress_;
};

inline common::LoggedLine Debug(std::string text, bool highlight = false) {
    return {common::LogPane::Debug, std::move(text), highlight};
}
inline common::LoggedLine Operation(std::string text, bool highlight = false) {
    return {common::LogPane::Operation, std::move(text), highlight};
}

// Lines of the panes without the socket layer's own trace lines ("last error ...").
inline std::vector<common::LoggedLine> OpLines(const common::RecordingLogSink& log) {
    std::vector<common::LoggedLine> out;
    for (auto& line : log.Lines()) {
        if (line.text.rfind("last error ", 0) == 0) continue;
        out.push_back(line);
    }
    return out;
}

inline std::string Describe(const std::vector<common::LoggedLine>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l.pane == common::LogPane::Debug ? "[debug" : "[operation";
        out += l.highlight ? ", highlighted] " : "] ";
        out += l.text;
        if (out.back() != '\n') out += '\n';
    }
    return out;
}

inline bool SameLines(const std::vector<common::LoggedLine>& a, const std::vector<common::LoggedLine>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].pane != b[i].pane || a[i].text != b[i].text || a[i].highlight != b[i].highlight) return false;
    }
    return true;
}

#define EXPECT_LINES(log, ...)                                                                               \
    do {                                                                                                     \
        const std::vector<common::LoggedLine> expected_ = __VA_ARGS__;                                       \
        const auto actual_ = ops_test::OpLines(log);                                                         \
        EXPECT_TRUE(ops_test::SameLines(actual_, expected_)) << "expected:\n"                                \
                                                             << ops_test::Describe(expected_) << "actual:\n" \
                                                             << ops_test::Describe(actual_);                 \
    } while (0)

// A temporary folder per test, removed afterwards.
using TempFolder = test_support::TempFolder;

// A farm with its own ports and settings; boards are added before Start.
class OpsFarm {
public:
    OpsFarm() : config_(folder_.File("config.ini")) {
        config_.LoadSettings();
        // Loopback answers at once; a longer connect time-out only spares a loaded machine.
        config_.Set(farm::IntSetting::Timeout, 1000);
        config_.SetLanguage(common::Lang::En);
    }

    sim::Board& Add(const std::string& ip, const std::function<void(sim::BoardProfile&, sim::Faults&)>& tweak = {}) {
        sim::BoardProfile profile = sim::ModelProfile("QV-J3", ip);
        sim::Faults faults;
        if (tweak) tweak(profile, faults);
        return farm_.AddBoard(ip, profile, faults);
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(farm_.Start(error)) << error;
    }

    // One list row per address (with the simulator's MAC for it).
    void ListRows(const std::vector<std::string>& ips) {
        for (const auto& ip : ips) {
            farm::DeviceRow row;
            row[farm::kColNo] = std::to_string(table_.RowCount() + 1);
            row[farm::kColIp] = ip;
            row[farm::kColMac] = ip.empty() ? std::string() : sim::MacForAddress(ip);
            table_.AppendRow(row);
        }
    }

    farm_ops::OperationEnv Env() {
        common::NetPorts ports = config_.Ports();
        ports.api = farm_.ports().api;
        ports.svc = farm_.ports().svc;
        return farm_ops::OperationEnv{table_, config_, log_, prompter_, ports, folder_.File("logs")};
    }

    sim::Farm& farm() { return farm_; }
    farm::DeviceTable& table() { return table_; }
    farm::ConfigStore& config() { return config_; }
    common::RecordingLogSink& log() { return log_; }
    RecordingPrompter& prompter() { return prompter_; }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    farm::ConfigStore config_;
    sim::Farm farm_{sim::FarmOptions::Hermetic()};
    farm::DeviceTable table_;
    common::RecordingLogSink log_;
    RecordingPrompter prompter_;
};

// A command-service request as the boards read it: big-endian header words, the length
// word in the code's order, the text and zero bytes to 1044.
inline std::string SvcBytes(uint32_t flag, uint32_t code, const std::string& text, bool lengthBigEndian = false) {
    std::string b(1044, '\0');
    auto be = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    be(0, 1);
    be(4, 1036);
    be(8, flag);
    be(12, code);
    const auto len = static_cast<uint32_t>(text.size());
    if (lengthBigEndian) {
        be(16, len);
    } else {
        for (int i = 0; i < 4; ++i) b[16 + static_cast<std::size_t>(i)] = static_cast<char>(len >> (8 * i));
    }
    b.replace(20, text.size(), text);
    return b;
}

}  // namespace ops_test
