// The exporter's sweep loop over the program's own session and a minersim farm, in process:
// readers take the exposition while the session's scan threads sweep, and a stop aborts the
// sweep under way (a threaded test: it also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/app/metrics_sweeper.h"
#include "farm/app/rigvane_session.h"
#include "farm/app/session_sweep.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "support/farm_suite.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

class QuietPrompter : public common::Prompter {
public:
    void Inform(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

// True when a line of the exposition starts with `start` and ends with `end`.
bool HasSample(const std::string& text, const std::string& start, const std::string& end) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0 && line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0) {
            return true;
        }
    }
    return false;
}

class ExporterSweep : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            farm.AddBoard("127.72.0.1", sim::ModelProfile("QV-J3", "127.72.0.1"));
            farm.AddBoard("127.72.0.2", sim::ModelProfile("QV-P3", "127.72.0.2"));
            sim::Faults down;
            down.api.closed = true;
            farm.AddBoard("127.72.0.3", sim::ModelProfile("QV-J3", "127.72.0.3"), down);
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    void SetUp() override {
        config_ = std::make_unique<farm::ConfigStore>(folder_.File("config.ini"));
        common::SettingOverrides o;
        o.api = farm().ports().api;
        o.svc = farm().ports().svc;
        o.lang = common::Lang::En;
        config_->SetOverrides(o);
        config_->LoadProgramStart();
        farm_app::RigvaneSessionOptions options;
        options.frontEnd = farm_app::FrontEnd::CommandLine;
        session_ = std::make_unique<farm_app::RigvaneSession>(*config_, log_, prompter_, observer_, options);
        session_->Start();
        session_->SetModelFilter(farm::kModelFilterAll);
    }
    void TearDown() override { session_->Shutdown(); }

    test_support::TempFolder folder_{"exporter_sweep"};
    common::RecordingLogSink log_;
    QuietPrompter prompter_;
    farm_app::RigvaneObserver observer_;
    std::unique_ptr<farm::ConfigStore> config_;
    std::unique_ptr<farm_app::RigvaneSession> session_;

    void ReadersTakeTheExpositionWhileTheSessionSweeps(farm::ScanMode mode);
};

void ExporterSweep::ReadersTakeTheExpositionWhileTheSessionSweeps(farm::ScanMode mode) {
    session_->SetScanMode(mode);
    const std::vector<farm::ScanRange> ranges = {{"127.72.0.1-4", "Rack", true}};
    std::atomic<bool> stop{false};
    farm_app::SweeperOptions options;
    options.interval = 1ms;
    options.ranges = ranges;
    options.settings = farm::ClassifySettingsOf(*config_);
    farm_app::MetricsSweeper sweeper([&] { return farm_app::SweepFarm(*session_, ranges, stop); }, options);
    ASSERT_TRUE(sweeper.Start());

    // A reader asking all the time, as a busy Prometheus would, never waits for a sweep.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::shared_ptr<const std::string> text;
    std::size_t reads = 0;
    while (sweeper.finished() < 3 && std::chrono::steady_clock::now() < deadline) {
        text = sweeper.Exposition();
        ASSERT_TRUE(text);
        ++reads;
        std::this_thread::sleep_for(1ms);  // a reader at a thousand requests a second
    }
    ASSERT_GE(sweeper.finished(), 3u);
    text = sweeper.Exposition();
    EXPECT_NE(text->find("rigvane_range_listed_miners{range=\"127.72.0.1-4\",remark=\"Rack\"} 3\n"), std::string::npos)
        << *text;
    EXPECT_NE(text->find("rigvane_range_miners{range=\"127.72.0.1-4\",remark=\"Rack\",state=\"offline\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text->find("rigvane_miner_up{ip=\"127.72.0.3\""), std::string::npos);
    EXPECT_NE(text->find("rigvane_sweep_errors_total 0\n"), std::string::npos);
    // The exporter's own resident size: more than a megabyte, less than a gigabyte.
    const std::size_t rss = text->find("\nrigvane_process_resident_memory_bytes ");
    ASSERT_NE(rss, std::string::npos);
    const double bytes = std::stod(text->substr(rss + 39));
    EXPECT_GT(bytes, 1e6);
    EXPECT_LT(bytes, 1e9);
    // The QV-J3's 5 s and per-chain hashrates, MH/s of its replies in hashes per second.
    EXPECT_TRUE(HasSample(*text, "rigvane_miner_hashrate_5s_hashes_per_second{ip=\"127.72.0.1\"", "} 69900000000000"))
        << *text;
    EXPECT_TRUE(HasSample(*text, "rigvane_miner_chain_hashrate_hashes_per_second{ip=\"127.72.0.1\"",
                          ",chain=\"3\",pga=\"3\"} 23300000000000"));
    EXPECT_GT(reads, 3u);

    // The stop: no further sweep, the one under way aborted, the loop joined.
    stop.store(true);
    session_->AbortScan();
    const auto before = std::chrono::steady_clock::now();
    sweeper.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_FALSE(session_->scanning());
}

TEST_F(ExporterSweep, FastSweep) { ReadersTakeTheExpositionWhileTheSessionSweeps(farm::ScanMode::Fast); }

TEST_F(ExporterSweep, ThreadPerAddressScan) {
    ReadersTakeTheExpositionWhileTheSessionSweeps(farm::ScanMode::Specified);
}

}  // namespace
