// The fast sweep over minersim boards on loopback: the same list as the scan a probe thread
// per address, for healthy, slow, silent, unreachable and refusing addresses, within a socket
// bound far below the range, and a stop that begins no further address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"
#include "sim/farm.h"
#include "support/farm_config.h"

namespace {

using namespace std::chrono_literals;
using farm::ScanMode;
using farm::ScanRange;
using farm::ScanToggle;

class ProgressObserver : public farm::ScanObserver {
public:
    void ScanCaption(const std::string&) override {}
    void ScanButtonEnabled(bool) override {}
    void Progress(int percent) override {
        std::lock_guard lock(mutex_);
        last_ = percent;
        changed_.notify_all();
    }
    void Counts(const farm::ListCounters& counters) override {
        std::lock_guard lock(mutex_);
        counts_.push_back(counters);
    }
    bool WaitForProgressAbove(int percent, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return last_ > percent; });
    }
    int last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::vector<farm::ListCounters> counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int last_ = -1;
    std::vector<farm::ListCounters> counts_;
};

class SilentPrompter : public common::Prompter {
public:
    void Inform(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }
};

// A row as both scans must agree on it: the row number depends on which device answered
// first, and the running time and the aging decision's time stamp on when each scan ran, so
// those three only have to be filled alike.
struct ComparableRow {
    std::vector<std::string> cells;
    std::map<int, farm::Rgb> backgrounds;
    farm::HashrateFigures hashrates;
    bool operator==(const ComparableRow&) const = default;
};

std::map<std::string, ComparableRow> ByAddress(const farm::DeviceTableSnapshot& snap) {
    std::map<std::string, ComparableRow> out;
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        ComparableRow row;
        for (int c = 0; c < farm::kDeviceColumnCount; ++c) {
            std::string cell = snap.rows[r][c];
            if (c == farm::kColNo || c == farm::kColRunningTime || c == farm::kColScanTime) {
                cell = cell.empty() ? "" : "(filled)";
            }
            row.cells.push_back(cell);
        }
        for (const auto& [key, style] : snap.styles) {
            if (key.row == static_cast<int>(r)) row.backgrounds[key.column] = style.background;
        }
        row.hashrates = snap.rows[r].hashrates;
        out[snap.rows[r][farm::kColIp]] = row;
    }
    return out;
}

void ExpectSameList(const std::map<std::string, ComparableRow>& specified,
                    const std::map<std::string, ComparableRow>& fast) {
    ASSERT_EQ(specified.size(), fast.size());
    for (const auto& [ip, row] : specified) {
        auto it = fast.find(ip);
        ASSERT_NE(it, fast.end()) << ip << " is missing from the fast sweep";
        EXPECT_EQ(it->second.cells, row.cells) << ip;
        EXPECT_TRUE(it->second.backgrounds == row.backgrounds) << ip;
        EXPECT_TRUE(it->second.hashrates == row.hashrates) << ip;
    }
}

// Boards of 127.49.x: .1 healthy, .2 answers 300 ms late, .3 takes the API connection and
// never answers (its command service refuses), .4 has both ports unreachable (connects time
// out), .5 has its miner program down while the command service answers; every other address
// refuses.
class FastSweepTest : public ::testing::Test {
protected:
    static constexpr const char* kRange = "127.49.0.1-12";
    static constexpr const char* kBesideLive = "127.49.2.2";
    static constexpr const char* kAlone = "127.49.3.1";

    // The API requests one reading of `ip` sends when none is ever answered: losing that many
    // replies leaves a first reading with nothing and a second one whole.
    std::size_t RequestsOfAnUnansweredReading(const std::string& ip) {
        sim::Board& board = *farm_->Find(ip);
        sim::Faults silent;
        silent.api.silent = true;
        farm_->SetFaults(board, silent);
        const std::size_t before = board.received().apiRequestTotal;
        Scan(ScanMode::Fast, {{ip + "-" + ip.substr(ip.rfind('.') + 1), "", true}});
        farm_->SetFaults(board, {});
        return board.received().apiRequestTotal - before;
    }

    void LoseReplies(const std::string& ip, std::size_t count) {
        sim::Faults lost;
        lost.api.lostReplies = static_cast<int>(count);
        farm_->SetFaults(*farm_->Find(ip), lost);
    }

    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        farm_->AddBoard("127.49.0.1", sim::ModelProfile("QV-J3", "127.49.0.1"));
        sim::Faults slow;
        slow.api.delayMs = 300;
        farm_->AddBoard("127.49.0.2", sim::ModelProfile("QV-P3", "127.49.0.2"), slow);
        sim::Faults silent;
        silent.api.silent = true;
        silent.svc.closed = true;
        farm_->AddBoard("127.49.0.3", sim::ModelProfile("QV-J3", "127.49.0.3"), silent);
        sim::Faults unreachable;
        unreachable.api.unreachable = true;
        unreachable.svc.unreachable = true;
        farm_->AddBoard("127.49.0.4", sim::ModelProfile("QV-J3", "127.49.0.4"), unreachable);
        sim::Faults apiDown;
        apiDown.api.closed = true;
        farm_->AddBoard("127.49.0.5", sim::ModelProfile("QV-W3", "127.49.0.5"), apiDown);
        // Boards whose replies get lost: one beside a healthy board, one alone in its /24.
        farm_->AddBoard(kBesideLive, sim::ModelProfile("QV-J3", kBesideLive));
        farm_->AddBoard("127.49.2.1", sim::ModelProfile("QV-J3", "127.49.2.1"));
        farm_->AddBoard(kAlone, sim::ModelProfile("QV-J3", kAlone));
        // Many healthy boards of a second range, for the socket bound and the stop.
        for (int n = 1; n <= 40; ++n) {
            const std::string ip = "127.49.1." + std::to_string(n);
            sim::Faults late;
            late.api.delayMs = 20;
            farm_->AddBoard(ip, sim::ModelProfile("QV-J3", ip), late);
        }
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }

    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("fast_sweep_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = test_support::ConfigForFarm((dir_ / "config.ini").string(), farm_->ports().api, farm_->ports().svc);
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    struct Scanned {
        farm::DeviceTableSnapshot snap;
        std::vector<farm::ListCounters> counts;
        farm::FastSweepFigures figures;
        int total = 0;
        int finished = 0;
        int lastProgress = -1;
    };

    Scanned Scan(ScanMode mode, const std::vector<ScanRange>& ranges, farm::FastSweepOptions fast = {}) {
        farm::DeviceTable table;
        farm::StatusCollection status(table, *config_, log_);
        ProgressObserver observer;
        farm::ScanOptions options;
        options.fast = fast;
        farm::ScanEngine engine(status, *config_, log_, prompter_, observer, options);
        engine.SetMode(mode);
        EXPECT_EQ(engine.Toggle(ranges), ScanToggle::Started);
        engine.Wait();
        return {table.Snapshot(), observer.counts(), engine.lastSweepFigures(),
                engine.total(),   engine.finished(), observer.last()};
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::unique_ptr<farm::ConfigStore> config_;
    common::RecordingLogSink log_;
    SilentPrompter prompter_;
};

sim::Farm* FastSweepTest::farm_ = nullptr;

TEST_F(FastSweepTest, ListsWhatTheThreadPerAddressScanListsForEveryKindOfAddress) {
    const std::vector<ScanRange> ranges{{kRange, "", true}};
    const Scanned specified = Scan(ScanMode::Specified, ranges);
    const Scanned fast = Scan(ScanMode::Fast, ranges);

    const auto a = ByAddress(specified.snap);
    const auto b = ByAddress(fast.snap);
    // The healthy, the slow, the silent one (model "UNKOWN") and the one with its miner
    // program down; the unreachable and the refusing addresses give no row.
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a.count("127.49.0.4"), 0u);
    ExpectSameList(a, b);
    ASSERT_EQ(b.count("127.49.0.3"), 1u);
    EXPECT_EQ(b.at("127.49.0.3").cells[farm::kColDevType], "UNKOWN");
    // The healthy board's hashrate figures came through the fast sweep, not just alike empty.
    ASSERT_EQ(b.count("127.49.0.1"), 1u);
    EXPECT_TRUE(b.at("127.49.0.1").hashrates.fiveSecondMhs);
    EXPECT_EQ(b.at("127.49.0.1").hashrates.chainAverageMhs.size(), 3u);
    EXPECT_FALSE(b.at("127.49.0.1").cells[farm::kColPowerConsumption].empty());
    ASSERT_EQ(specified.counts.size(), 1u);
    ASSERT_EQ(fast.counts.size(), 1u);
    EXPECT_EQ(fast.counts[0], specified.counts[0]);
    EXPECT_EQ(fast.finished, fast.total);
    EXPECT_EQ(fast.lastProgress, 100);
}

TEST_F(FastSweepTest, KeepsToASocketBoundFarBelowTheRange) {
    const std::vector<ScanRange> ranges{{"127.49.1.1-60", "", true}};
    farm::FastSweepOptions tight;
    tight.maxSockets = 6;
    const Scanned fast = Scan(ScanMode::Fast, ranges, tight);
    EXPECT_EQ(fast.figures.socketCap, 6);
    EXPECT_LE(fast.figures.peakSockets, 6);
    EXPECT_GE(fast.figures.peakSockets, 2);
    EXPECT_EQ(fast.figures.started, 60);
    EXPECT_EQ(fast.snap.rows.size(), 40u);
    EXPECT_EQ(fast.lastProgress, 100);
    for (const auto& row : fast.snap.rows) EXPECT_EQ(row[farm::kColDevType], "QV-J3-XB") << row[farm::kColIp];
}

TEST_F(FastSweepTest, StopBeginsNoFurtherAddressAndFinishesThoseUnderWay) {
    farm::DeviceTable table;
    farm::StatusCollection status(table, *config_, log_);
    ProgressObserver observer;
    farm::ScanOptions options;
    options.fast.maxSockets = 2;  // one address at a time
    farm::ScanEngine engine(status, *config_, log_, prompter_, observer, options);
    engine.SetMode(ScanMode::Fast);
    ASSERT_EQ(engine.Toggle({{"127.49.1.1-40", "", true}, {"127.49.0.1-12", "", true}}), ScanToggle::Started);
    ASSERT_TRUE(observer.WaitForProgressAbove(0, 20s));
    EXPECT_TRUE(engine.RequestStop());
    engine.Wait();
    EXPECT_FALSE(engine.running());
    const farm::FastSweepFigures figures = engine.lastSweepFigures();
    EXPECT_LT(figures.started, engine.total());
    EXPECT_GE(figures.started, 1);
    // Every address begun was read to its end, and each of them holds a board.
    EXPECT_EQ(engine.finished(), figures.started);
    EXPECT_EQ(table.RowCount(), figures.started);
    // The post-scan steps still ran over what was read.
    ASSERT_EQ(observer.counts().size(), 1u);
    EXPECT_EQ(observer.counts()[0].total, figures.started);
}

TEST_F(FastSweepTest, LostRepliesBesideALiveBoardAreReadAgainInTheSameSweep) {
    const std::size_t requests = RequestsOfAnUnansweredReading(kBesideLive);
    ASSERT_GT(requests, 0u);
    LoseReplies(kBesideLive, requests);
    const Scanned fast = Scan(ScanMode::Fast, {{"127.49.2.1-3", "", true}});
    farm_->SetFaults(*farm_->Find(kBesideLive), {});

    const auto rows = ByAddress(fast.snap);
    ASSERT_EQ(rows.count(kBesideLive), 1u);
    EXPECT_EQ(rows.at(kBesideLive).cells[farm::kColDevType], "QV-J3-XB");
    EXPECT_EQ(rows.size(), 2u);
    // The lost board and the empty .3 (no row) were read twice; only the board gave a row then.
    EXPECT_EQ(fast.figures.reprobed, 2);
    EXPECT_EQ(fast.figures.recovered, 1);
    EXPECT_EQ(fast.lastProgress, 100);
}

TEST_F(FastSweepTest, LostRepliesAloneInTheirRangeAreReadAgainWhenTheBoardAnsweredTheSweepBefore) {
    const std::size_t requests = RequestsOfAnUnansweredReading(kAlone);
    ASSERT_GT(requests, 0u);
    const std::vector<ScanRange> ranges{{"127.49.3.1-1", "", true}};
    farm::DeviceTable table;
    farm::StatusCollection status(table, *config_, log_);
    ProgressObserver observer;
    farm::ScanEngine engine(status, *config_, log_, prompter_, observer);
    engine.SetMode(ScanMode::Fast);
    auto sweep = [&] {
        table.Clear();
        EXPECT_EQ(engine.Toggle(ranges), ScanToggle::Started);
        engine.Wait();
        return table.RowCount();
    };

    // Never seen and nothing live beside it: no reason to ask twice. (Its command service still
    // answers, so the first reading lists it as a board of unknown model.)
    LoseReplies(kAlone, requests);
    EXPECT_EQ(sweep(), 1);
    EXPECT_NE(table.Cell(0, farm::kColDevType), "QV-J3-XB");
    EXPECT_EQ(engine.lastSweepFigures().reprobed, 0);
    farm_->SetFaults(*farm_->Find(kAlone), {});
    EXPECT_EQ(sweep(), 1);
    // Seen in the sweep before: its lost replies are asked for again.
    LoseReplies(kAlone, requests);
    EXPECT_EQ(sweep(), 1);
    EXPECT_EQ(table.Cell(0, farm::kColDevType), "QV-J3-XB");
    EXPECT_EQ(engine.lastSweepFigures().reprobed, 1);
    EXPECT_EQ(engine.lastSweepFigures().recovered, 1);
    farm_->SetFaults(*farm_->Find(kAlone), {});
}

}  // namespace
