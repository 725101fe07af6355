// The specified scan over boards whose replies are as costly to parse as JSON can make them:
// the memory the scan takes stays within the reply budget, however many threads parsed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"
#include "link/reply_budget.h"
#include "support/farm_config.h"
#include "support/forked_farm.h"
#include "support/process_memory.h"
#include "support/temp_folder.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' own shadow and quarantine are the memory here
#else
constexpr bool kSanitized = false;
#endif

constexpr int kBoards = 60;

// 0.7 MiB of empty arrays: the most parsed nodes per byte of text.
std::string EmptyArraysReply() {
    std::string text = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[{"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < 700u * 1024) text += "[],";
    return text + "[]]}";
}

TEST(ReplyMemory, APlainScanOfSixtyCostlyRepliesStaysWithinTheReplyBudget) {
    if (kSanitized) GTEST_SKIP() << "resident size means nothing under a sanitizer";
    const std::string heavy = EmptyArraysReply();
    test_support::ForkedFarm farm([&](sim::Farm& f) {
        for (int n = 1; n <= kBoards; ++n) {
            const std::string ip = "127.217.0." + std::to_string(n);
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            p.rawReplies["devs"] = heavy;
            p.rawReplies["summary"] = heavy;
            f.AddBoard(ip, p, {});
        }
    });
    ASSERT_TRUE(farm.ok());

    test_support::TempFolder dir("reply-memory");
    const auto config = test_support::ConfigForFarm(dir.File("config.ini"), farm.api(), farm.svc());
    common::RecordingLogSink log;
    common::FixedPrompter prompter(false);
    test_support::QuietScanObserver observer;
    farm::DeviceTable table;
    farm::StatusCollection status(table, *config, log);

    // Room for three such replies at once: a small budget makes the gap to an unbounded scan
    // plain (each thread's allocator arena would keep the largest reply it ever parsed).
    devlink::ReplyBudget& budget = devlink::ReplyBudget::Process();
    const std::size_t before = budget.capacity();
    budget.SetCapacity(3 * devlink::ReplyShareBytes(1048576));
    ASSERT_TRUE(test_support::ResetPeakRss());
    const long startKiB = test_support::RssKiB();
    {
        farm::ScanEngine engine(status, *config, log, prompter, observer);
        engine.Toggle({{"127.217.0.1-" + std::to_string(kBoards), {}, true}});
        engine.Wait();
    }
    const long peakKiB = test_support::PeakRssKiB();
    const std::size_t capacity = budget.capacity();
    budget.SetCapacity(before);

    EXPECT_EQ(table.RowCount(), kBoards);
    const long allowedKiB = static_cast<long>(capacity / 1024) + 64 * 1024;  // threads' stacks, buffers, rows
    EXPECT_LE(peakKiB - startKiB, allowedKiB) << "peak " << peakKiB / 1024 << " MiB from " << startKiB / 1024;
}

}  // namespace
