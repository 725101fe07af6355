// The day's serial counter as several processes share it through one config.ini: forked
// processes taking counters at once, counters that cannot be stored, and stored values out of
// range.
#include "farm/core/serial_counter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/clock.h"
#include "support/temp_folder.h"

namespace {

// Only the date fields are set and the time stays at midnight; tm_year counts from 1900 and tm_mon
// from 0, so 2026-12-17 is stored as 126, 11 and 17.
std::tm Day(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    return t;
}

// Each test gets a fresh temporary folder, and today_ matches the COUNT_DATE the tests write, so a
// stored counter counts as today's and is not started over.
class SerialCounterTest : public ::testing::Test {
protected:
    // Replaces config.ini with the given text and returns its path; the temporary ofstream is
    // flushed and closed at the end of the statement, before any ConfigStore opens the file.
    std::string Config(const std::string& text) {
        const std::string path = folder_.File("config.ini");
        std::ofstream(path) << text;
        return path;
    }
    test_support::TempFolder folder_;
    const std::tm today_ = Day(2026, 12, 17);
};

TEST_F(SerialCounterTest, ProcessesTakingCountersAtOnceNeverShareOne) {
    // The stored counter is 5 for today, so the lowest counter any process may get is 6.
    const std::string path = Config("[DATE]\nCOUNT_DATE=2026-12-17\n[SN]\nSN_SERIAL_NUMBER=5\n");
    // Block sizes cycle 1, 2, 3 with i % 3: over 40 takes that is 14·1 + 13·2 + 13·3 = 79 counters
    // per process, 316 in all, so the file should end at 5 + 316 = 321.
    constexpr int kProcesses = 4, kTakes = 40;
    std::vector<std::pair<pid_t, std::string>> children;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string out = folder_.File("taken" + std::to_string(p));
        // After fork the children share no memory with each other, so config.ini is the only place
        // where their counters can meet.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A process of its own: its own ConfigStore, as a second program has.
            farm::ConfigStore config(path);
            std::ofstream taken(out);
            for (int i = 0; i < kTakes; ++i) {
                const farm::SerialCounterBlock block = farm::TakeSerialCounters(config, today_, 1 + i % 3);
                // The child reports through its exit status: 2 for a refused block, 3 for a failed
                // write of its list. _exit skips the atexit handlers and static destructors of the
                // copied test program.
                if (!block.taken) ::_exit(2);
                // A block covers first to first + count - 1, so each counter of it is written on a
                // line of its own.
                for (int k = 0; k < 1 + i % 3; ++k) taken << block.first + k << '\n';
            }
            taken.close();
            ::_exit(taken ? 0 : 3);
        }
        children.emplace_back(pid, out);
    }
    // A multiset keeps duplicates, so a size larger than the set built from it means some counter
    // was handed out twice.
    std::multiset<int> all;
    for (const auto& [pid, out] : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Any status other than a normal exit with 0 fails here, and the status is printed to tell
        // 2 from 3 or a signal.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ifstream in(out);
        for (int v; in >> v;) all.insert(v);
    }
    const std::set<int> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size()) << "a counter was handed out twice";
    ASSERT_FALSE(unique.empty());
    EXPECT_EQ(*unique.begin(), 6) << "numbering goes on after the stored counter";
    // With 316 counters, no duplicate, a lowest value of 6 and a highest of 321 can only mean 6 to
    // 321 with no gap.
    EXPECT_EQ(*unique.rbegin(), 5 + static_cast<int>(all.size())) << "no gap, no repeat";
    // A fresh ConfigStore reads only what the children stored, so its value must be the last
    // counter handed out.
    farm::ConfigStore config(path);
    EXPECT_EQ(config.ReadSerialNumberText(""), std::to_string(5 + all.size()));
}

TEST_F(SerialCounterTest, StoredCountersOutOfRangeAreRefused) {
    struct Case {
        const char* stored;
        int count;
        bool taken;
        int first;
    };
    // Each case gives the stored text, the block size, whether the block is taken and its first
    // counter. 99999998 with one counter gives 99999999, but two would reach 100000000 and are
    // refused; non-digits and a minus sign are refused as well.
    const Case cases[] = {
        {"2147483647", 1, false, 0}, {"100000000", 1, false, 0},
        {"99999999", 1, false, 0},   {"99999998", 1, true, 99999999},
        {"99999998", 2, false, 0},   {"12ab", 1, false, 0},
        {"-3", 1, false, 0},         {"12344", 1, true, 12345},
    };
    for (const Case& c : cases) {
        // Failures inside the loop are labelled with the stored text of their case.
        SCOPED_TRACE(c.stored);
        const std::string path =
            Config(std::string("[DATE]\nCOUNT_DATE=2026-12-17\n[SN]\nSN_SERIAL_NUMBER=") + c.stored + "\n");
        farm::ConfigStore config(path);
        const farm::SerialCounterBlock block = farm::TakeSerialCounters(config, today_, c.count);
        EXPECT_EQ(block.taken, c.taken) << block.reason;
        if (c.taken) {
            EXPECT_EQ(block.first, c.first);
        } else {
            // A refusal must name the config file, and the stored text must stay exactly as
            // written, not rewritten in a normalised form.
            EXPECT_NE(block.reason.find(path), std::string::npos) << "the line names the file: " << block.reason;
            EXPECT_EQ(config.ReadSerialNumberText(""), c.stored) << "a refused counter is left as it was";
        }
    }
    // Yesterday's out-of-range counter does not matter today: the day starts over.
    farm::ConfigStore config(Config("[DATE]\nCOUNT_DATE=2026-12-16\n[SN]\nSN_SERIAL_NUMBER=2147483647\n"));
    // COUNT_DATE is the day before today_, so the stored value is not checked and numbering starts
    // again at 1.
    const farm::SerialCounterBlock block = farm::TakeSerialCounters(config, today_, 1);
    EXPECT_TRUE(block.taken) << block.reason;
    EXPECT_EQ(block.first, 1);
}

TEST_F(SerialCounterTest, ACounterThatCannotBeStoredIsNotHandedOut) {
    // config.ini is a folder here: it reads as no file and cannot be replaced.
    const std::string path = folder_.File("config.ini");
    // A directory at the file's path: reading finds no file and storing a new counter fails.
    std::filesystem::create_directory(path);
    farm::ConfigStore config(path);
    const farm::SerialCounterBlock block = farm::TakeSerialCounters(config, today_, 3);
    EXPECT_FALSE(block.taken);
    EXPECT_NE(block.reason.find("cannot be stored in " + path), std::string::npos) << block.reason;
    // The in-memory counter stays at 0 when storing fails, so no counter is spent without being
    // stored.
    EXPECT_EQ(config.SerialCounter(), 0) << "nothing was spent in memory either";
    std::string reason;
    // Starting a new day needs a write as well, so it fails for the same folder.
    EXPECT_FALSE(farm::StartSerialDay(config, today_, reason));
}

}  // namespace
