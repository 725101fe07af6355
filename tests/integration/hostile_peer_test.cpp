// Hostile and broken peers against the core on loopback: replies nested past any miner's,
// endless, trickling, reset or oversized replies, a log of 4 GiB, datagram floods. Each must
// end within its documented deadline without a crash and give back every descriptor and
// thread, and large replies stay within the reply budget.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log_sink.h"
#include "common/prompter.h"
#include "common/unique_fd.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/power_consumption.h"
#include "farm/core/status_query.h"
#include "farm/ops/log_fetch.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/operation_steps.h"
#include "link/command_service.h"
#include "link/datagram_station.h"
#include "link/dev_package.h"
#include "link/miner_api.h"
#include "link/reply_budget.h"
#include "sim/farm.h"
#include "station/core/datagram_routes.h"
#include "support/farm_config.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counts this process's open descriptors by listing /proc/self/fd. The listing holds one
// descriptor of its own while it runs, so every count includes it in the same way and counts still
// compare.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Reads the thread count from the "Threads:" line of /proc/self/status. substr(8) skips the eight
// characters of "Threads:", and stoi skips the whitespace after them. Returns -1 when no such line
// is found, which never equals a real count, so a Settles wait on it runs to its deadline.
int Threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 only matches at the very start, so this is a prefix test.
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// Waits until `value()` equals `expected` or the deadline passes; returns the last value.
int Settles(const std::function<int()>& value, int expected, milliseconds deadline = milliseconds(10000)) {
    const auto end = Clock::now() + deadline;
    // The first reading is taken before any sleep, so a value that has already settled returns at
    // once.
    int v = value();
    while (v != expected && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));  // a poll of /proc with a deadline, not a guess
        v = value();
    }
    return v;
}

// A devs reply well past the free part of a read whose parsed form is as large as JSON text
// can make it. (Smaller than the 1 MiB buffer: a drain read takes at most 63 receives, and a
// slow, sanitized run receives in smaller pieces.)
std::string HeavyDevsReply() {
    // The pad array grows by one element per "0," until the text holds at least 300000 bytes,
    // which is about 150000 numbers, each one parsed. The closing "0]}" keeps it valid JSON, so
    // only its size is hostile.
    std::string text = R"({"STATUS":[{"STATUS":"S","Description":"heavy"}],"DEVS":[{"Name":"QV-J3","PGA":0}],"pad":[)";
    while (text.size() < 300000) text += "0,";
    text += "0]}";
    return text;
}

const char* const kDeepDevs = "127.213.0.1";
const char* const kDeepPower = "127.213.0.2";
const char* const kEndless = "127.213.0.3";
const char* const kTrickle = "127.213.0.4";
const char* const kReset = "127.213.0.5";
const char* const kNulLaden = "127.213.0.6";
const char* const kSilent = "127.213.0.7";
const char* const kHugeLog = "127.213.0.8";
const char* const kEndlessLog = "127.213.0.9";
const char* const kNormal = "127.213.0.10";
constexpr int kHeavyCount = 6;
std::string HeavyIp(int n) { return "127.213.1." + std::to_string(n + 1); }

class HostilePeers : public ::testing::Test {
protected:
    // One farm serves every test in the suite and is started once, after all boards are added. A
    // failed ASSERT here only leaves this function.
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        // Each board starts from the stock QV-J3 profile for its address, and its lambda changes
        // only the profile fields or faults that make it hostile.
        auto add = [](const char* ip, const std::function<void(sim::BoardProfile&, sim::Faults&)>& shape) {
            sim::BoardProfile p = sim::ModelProfile("QV-J3", ip);
            sim::Faults f;
            shape(p, f);
            farm_->AddBoard(ip, p, f);
        };
        // 2000 opening brackets and no closing ones: nested deeper than any real reply, and never
        // valid JSON.
        const std::string deep(2000, '[');
        add(kDeepDevs, [&](sim::BoardProfile& p, sim::Faults&) { p.rawReplies["devs"] = deep; });
        add(kDeepPower, [&](sim::BoardProfile& p, sim::Faults&) {
            p.rawReplies["pgawarnstatus"] = deep;
            p.rawReplies["pools"] = deep;
        });
        // The reply never ends, arriving in segments 2 ms apart, so only the reader's own deadline
        // can stop it.
        add(kEndless, [](sim::BoardProfile&, sim::Faults& f) {
            f.api.endless = true;
            f.api.segmentPauseMs = 2;
        });
        // 400 segments 100 ms apart take about 40 s in all, far past the 1500 ms deadline the test
        // gives this board.
        add(kTrickle, [](sim::BoardProfile&, sim::Faults& f) {
            f.api.segments = 400;
            f.api.segmentPauseMs = 100;
        });
        add(kReset, [](sim::BoardProfile&, sim::Faults& f) { f.api.resetMidReply = true; });
        add(kNulLaden, [](sim::BoardProfile& p, sim::Faults&) {
            // The NUL is appended as a separate char. Inside the literal it would cut the text
            // short when the const char* is turned into a std::string.
            p.rawReplies["devs"] = std::string(R"({"STATUS":[{"STATUS":"S"}],)") + '\0' + R"("DEVS":[]})";
        });
        // Both the API and the command service stay silent, so a query can only end by its
        // time-outs.
        add(kSilent, [](sim::BoardProfile&, sim::Faults& f) {
            f.api.silent = true;
            f.svc.silent = true;
        });
        add(kHugeLog, [](sim::BoardProfile& p, sim::Faults& f) {
            p.log = "a short log\n";
            // The advertised length is 0xFFFFFFFF = 4294967295 bytes, one byte short of 4 GiB,
            // while the real log is only a few bytes long.
            f.logLength = 0xFFFFFFFFu;
        });
        add(kEndlessLog, [](sim::BoardProfile& p, sim::Faults& f) {
            p.log = std::string(100, 'l');
            // The service advertises 64 MiB and then never ends, pausing 50 ms per segment. The
            // fetch can only stop at its deadline or its run flag.
            f.logLength = 64u * 1024 * 1024;
            f.svc.endless = true;
            f.svc.segmentPauseMs = 50;
        });
        add(kNormal, [](sim::BoardProfile&, sim::Faults&) {});
        // Built once and shared by every heavy board. The capture by reference holds because add
        // runs the lambda before it returns, while heavy and ip still live.
        const std::string heavy = HeavyDevsReply();
        for (int n = 0; n < kHeavyCount; ++n) {
            const std::string ip = HeavyIp(n);
            add(ip.c_str(), [&](sim::BoardProfile& p, sim::Faults&) { p.rawReplies["devs"] = heavy; });
        }
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // The directory name holds the process id and the test name, so tests and parallel runs never
    // share a config file.
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hostile_peer_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = test_support::ConfigForFarm((dir_ / "config.ini").string(), farm_->ports().api, farm_->ports().svc);
        status_ = std::make_unique<farm::StatusCollection>(table_, *config_, log_);
        // The baseline is taken after the per-test objects exist, so only what the test body opens
        // is measured against it.
        fds_ = OpenDescriptors();
    }

    void TearDown() override {
        // The query objects are released before the descriptor count is compared.
        status_.reset();
        config_.reset();
        // Every connection the test made is closed again (the farm's side closes as it sees
        // the client go, so the count is waited for).
        EXPECT_EQ(Settles(OpenDescriptors, fds_), fds_) << "descriptors leaked";
        std::filesystem::remove_all(dir_);
    }

    // Builds an exchange to the farm's shared API port. Callers may then replace the request or
    // the read deadline.
    devlink::ApiExchange Exchange(const std::string& ip, const std::string& command) const {
        devlink::ApiExchange e;
        e.ip = ip;
        e.port = farm_->ports().api;
        e.request = devlink::ApiRequest(command);
        return e;
    }

    // Runs one device query through the status collection, which records its results in table_ and
    // its messages in log_.
    void Query(const std::string& ip) {
        farm::ProbeSlot slot;
        slot.ip = ip;
        status_->QueryDevice(slot);
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::unique_ptr<farm::ConfigStore> config_;
    farm::DeviceTable table_;
    common::RecordingLogSink log_;
    std::unique_ptr<farm::StatusCollection> status_;
    int fds_ = 0;
};

// The out-of-class definition of the static farm pointer shared by the suite.
sim::Farm* HostilePeers::farm_ = nullptr;

TEST_F(HostilePeers, DeeplyNestedDevsIsTheNotJsonCaseAndTheNameRequestStillListsTheBoard) {
    Query(kDeepDevs);
    // The devs reply fails to parse and says so in the debug pane, yet the board still gets a row.
    EXPECT_NE(log_.Joined(common::LogPane::Debug).find("parse devs 返回出错"), std::string::npos);
    // Exactly one row, keyed by the board's address.
    ASSERT_EQ(table_.RowCount(), 1);
    EXPECT_EQ(table_.Cell(0, farm::kColIp), kDeepDevs);
}

TEST_F(HostilePeers, DeeplyNestedPowerAndPoolsRepliesAreRepliesThatAreNotJson) {
    farm::DeviceRow row;
    row[farm::kColIp] = kDeepPower;
    // "was" is a prior value, so the check below shows the failed read cleared the cell rather
    // than leaving it.
    row[farm::kColPowerConsumption] = "was";
    table_.AppendRow(row);
    farm::PowerConsumptionOptions options;
    options.apiPort = farm_->ports().api;
    farm::ReadPowerConsumption(table_, options);
    EXPECT_EQ(table_.Cell(0, farm::kColPowerConsumption), "");

    common::FixedPrompter prompter(true);
    const farm_ops::OperationEnv env{table_, *config_, log_, prompter, config_->Ports(), dir_.string()};
    // The deep pools reply makes the first pool step fail, and the parse failure is logged.
    EXPECT_EQ(farm_ops::FirstPoolStep(env, kDeepPower), farm_ops::StepResult::Failed);
    EXPECT_NE(log_.Joined(common::LogPane::Debug).find("Function parse() failed"), std::string::npos);
}

TEST_F(HostilePeers, MinersimAnswersADeepRequestAndKeepsServing) {
    devlink::ApiExchange e = Exchange(kNormal, "devs");
    // 5000 opening brackets sent as the request to a normal board. Any answer is accepted as long
    // as the connection was made.
    e.request = std::string(5000, '[');
    const devlink::ApiReply deep = devlink::ExchangeApi(e);
    EXPECT_NE(deep.error, devlink::ApiError::ConnectFailed);
    // A plain request afterwards must still succeed, so the simulator survived the deep request.
    EXPECT_TRUE(devlink::ExchangeApi(Exchange(kNormal, "devs")).ok());
}

TEST_F(HostilePeers, EndlessTricklingResetAndNulLadenRepliesEndWithinTheirBounds) {
    struct Case {
        const char* ip;
        int deadlineMs;
    };
    // The reset and NUL-laden replies end on their own. With a deadline of 0, their time bound
    // below works out to the receive time-out plus 1000 ms.
    for (const Case& c : {Case{kEndless, 3000}, Case{kTrickle, 1500}, Case{kReset, 0}, Case{kNulLaden, 0}}) {
        SCOPED_TRACE(c.ip);
        devlink::ApiExchange e = Exchange(c.ip, "devs");
        e.readDeadline = milliseconds(c.deadlineMs);
        const auto start = Clock::now();
        const devlink::ApiReply reply = devlink::ExchangeApi(e);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        // None of the four replies may count as a success.
        EXPECT_FALSE(reply.ok());
        // 1048575 is 1 MiB minus one byte, so the bytes taken in stay within the 1 MiB read
        // buffer.
        EXPECT_LE(reply.received, 1048575u);
        // The read's own bound plus one receive time-out.
        EXPECT_LT(took, c.deadlineMs + devlink::kDefaultReceiveTimeout.count() + 1000);
    }
}

TEST_F(HostilePeers, ASilentBoardCostsOnlyItsTimeOuts) {
    const auto start = Clock::now();
    Query(kSilent);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    // Two attempts at most, each one API receive (2 s) and one name receive (1 s), plus slack.
    EXPECT_LT(took, 2 * (2000 + 1000) + 3000);
    // A board that answers nothing may be listed or not, but never more than once.
    EXPECT_LE(table_.RowCount(), 1);
}

TEST_F(HostilePeers, ALogOf4GiBIsRefusedBeforeAnythingIsWritten) {
    const farm_ops::LogFetchResult huge =
        farm_ops::FetchLog(kHugeLog, dir_.string(), std::chrono::seconds(2), farm_->ports().svc);
    // The refusal keeps the advertised length, 0xFFFFFFFF, as it came.
    EXPECT_EQ(huge.outcome, farm_ops::LogFetchOutcome::TooLong);
    EXPECT_EQ(huge.length, 0xFFFFFFFFu);
    // No log file exists afterwards, so nothing was written for the refused length.
    EXPECT_FALSE(std::filesystem::exists(farm_ops::LogFilePath(dir_.string(), kHugeLog)));
}

TEST_F(HostilePeers, ALogThatNeverEndsStopsAtItsDeadlineOrWhenStopped) {
    farm_ops::LogFetchLimits limits;
    limits.deadline = std::chrono::milliseconds(800);
    auto start = Clock::now();
    farm_ops::LogFetchResult r =
        farm_ops::FetchLog(kEndlessLog, dir_.string(), std::chrono::seconds(2), farm_->ports().svc, {}, limits);
    EXPECT_EQ(r.outcome, farm_ops::LogFetchOutcome::TimedOut) << farm_ops::LogFetchOutcomeName(r.outcome);
    // The bound is 800 ms of deadline plus 3000 and 1000 ms of slack, 4800 ms in all.
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), 800 + 3000 + 1000);
    // Some bytes did arrive before the deadline stopped the fetch.
    EXPECT_GT(r.received, 0u);

    // The run flag is already false when the fetch starts, and the deadline is 60 s, so only the
    // flag can end it as Stopped.
    std::atomic<bool> run{false};
    limits.deadline = std::chrono::milliseconds(60000);
    limits.run = &run;
    r = farm_ops::FetchLog(kEndlessLog, dir_.string(), std::chrono::seconds(2), farm_->ports().svc, {}, limits);
    EXPECT_EQ(r.outcome, farm_ops::LogFetchOutcome::Stopped) << farm_ops::LogFetchOutcomeName(r.outcome);
}

TEST_F(HostilePeers, LargeRepliesWaitForTheReplyBudgetAndAllArrive) {
    // The budget is process-wide, so its capacity is saved here and put back below. Only EXPECTs
    // come before the restore, so it still runs when one of them fails.
    devlink::ReplyBudget& budget = devlink::ReplyBudget::Process();
    const std::size_t before = budget.capacity();
    // Room for one large reply at a time.
    budget.SetCapacity(devlink::ReplyShareBytes(1048576));
    // Clears the recorded peak, so it reflects only this test's use.
    budget.ResetPeak();
    // The waits for the budget come out of each read's bound; a slow (sanitized) build needs
    // more than the default to parse six of these one after the other.
    status_->SetReplyDeadline(std::chrono::milliseconds(120000));
    std::vector<std::thread> probes;
    // Six threads query the six heavy boards at once and compete for a budget with room for one
    // large reply.
    for (int n = 0; n < kHeavyCount; ++n) probes.emplace_back([this, n] { Query(HeavyIp(n)); });
    for (auto& t : probes) t.join();
    EXPECT_LE(budget.peak(), budget.capacity());
    // Every share taken from the budget was given back once all six queries ended.
    EXPECT_EQ(budget.inUse(), 0u);
    budget.SetCapacity(before);
    EXPECT_EQ(table_.RowCount(), kHeavyCount);
    // "heavy" is the STATUS Description in HeavyDevsReply, so each row shows that its whole large
    // reply was parsed.
    for (int r = 0; r < table_.RowCount(); ++r) EXPECT_EQ(table_.Cell(r, farm::kColVersion), "heavy");
}

// --- datagrams -------------------------------------------------------------------------------

class NullStationLog : public common::StationLogSink {
public:
    // Drops every line so the flood below produces no output.
    void Append(std::string_view, common::LineFormat, bool) override {}
};

TEST(HostileDatagrams, WrongMagicTruncatedAndFloodsLeaveTheStationWhole) {
    // A sanitizer's runtime starts a helper thread of its own with the process's first thread:
    // one thread started first makes the count before and after compare like with like.
    std::thread([] {}).join();
    const int fdsBefore = OpenDescriptors();
    const int threadsBefore = Threads();
    {
        common::NetPorts ports;
        ports.boardUdp = 9;  // nothing is sent to boards here
        // Port 0 lets the system choose the listener's port, which the test reads back with
        // listenerPort().
        ports.stationUdp = 0;
        ports.broadcast = "127.255.255.255";
        devlink::StationOptions options = devlink::ScoutrelStationOptions(ports);
        options.listenAddress = "127.0.0.1";
        options.senderBindAddress = "127.0.0.1";
        options.trace = [](std::string_view) {};
        devlink::DatagramStation station(options);
        station::StationDatagramHooks hooks;
        NullStationLog log;
        station::StationDatagramRoutes routes(hooks, station, log);
        ASSERT_TRUE(station.StartDispatcher(routes));
        // StartLisServ reports success as 1.
        ASSERT_EQ(station.StartLisServ(), 1);

        // The sender socket closes when this scope ends, before the descriptor count is compared.
        common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(station.listenerPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto send = [&](const devlink::Bytes& bytes) {
            ::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        };
        // One valid text report; every hostile datagram below is derived from it.
        devlink::Bytes report = devlink::BuildTextReport("0200AABBCCDD", devlink::CMD_EXECUTE, 0, "out");
        devlink::Bytes wrongMagic = report;
        // Flipping every bit of the first byte makes it differ from the valid first byte, whatever
        // that byte is.
        wrongMagic[0] ^= 0xFF;
        send(wrongMagic);
        // Sends prefixes of lengths 0, 7, 14 and so on, all shorter than the report, including an
        // empty datagram at 0.
        for (std::size_t n = 0; n < report.size(); n += 7) send(devlink::Bytes(report.begin(), report.begin() + n));
        // 10240 bytes of 0xFF make a large datagram of pure junk.
        send(devlink::Bytes(10240, 0xFF));
        // 10000 valid reports sent back to back; the socket may drop some, which the test allows.
        for (int i = 0; i < 10000; ++i) send(report);
        // Everything sent is taken in or dropped; the station stays up and stops cleanly.
        EXPECT_TRUE(station.running());
        station.Shutdown();
    }
    // The station, routes and socket are gone by now. Their descriptors and threads may take a
    // moment to be released, so the counts are polled until they settle.
    EXPECT_EQ(Settles(OpenDescriptors, fdsBefore), fdsBefore);
    EXPECT_EQ(Settles(Threads, threadsBefore), threadsBefore);
}

}  // namespace
