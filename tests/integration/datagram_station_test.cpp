// Scoutrel's datagram side against the simulated boards' management service on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "common/unique_fd.h"
#include "datagram_harness.h"
#include "station/core/datagram_listing.h"

namespace {

using namespace datagram_test;
using devlink::ListenVerdict;

// The barrier board is in every test; its LedTest report marks that all replies to earlier sends
// have been dispatched, and its address must pass any address filter a test sets.
const std::string kBarrierIp = "127.0.1.12";
const std::string kBarrierMac = "0000000000BB";

// 3661 seconds is 3600 + 60 + 1, listed as the run time 1H01M01S.
sim::MgmtProfile Board(const std::string& mac) {
    sim::MgmtProfile p;
    p.mac = mac;
    p.version = "v2.0.1";
    p.hostName = "miner";
    p.runSeconds = 3661;
    p.temperature = 57;
    return p;
}

class ScoutrelDatagrams : public ::testing::Test {
protected:
    void SetUp() override {
        // Added in SetUp, so the barrier is already in the service when a test calls Start.
        sim::MgmtProfile barrier = Board(kBarrierMac);
        boards_.AddBoard(kBarrierIp, &barrier);
    }

    void TearDown() override {
        if (station_) station_->Shutdown();
        station_.reset();
        routes_.reset();
        boards_.Stop();
    }

    void AddBoard(const std::string& ip, const sim::MgmtProfile& profile) { boards_.AddBoard(ip, &profile); }

    // With dispatch false, the listener queues datagrams while nothing takes them off, so a test
    // can fill the queue.
    void Start(std::size_t queueBuffers = 256, bool dispatch = true) {
        std::string error;
        ASSERT_TRUE(boards_.Start(error)) << error;
        auto options = devlink::ScoutrelStationOptions(LoopbackPorts(boards_.port(), 0));
        options.queueBuffers = queueBuffers;
        station_ = std::make_unique<devlink::DatagramStation>(LoopbackStation(options, prompts_, screened_, traces_));
        ASSERT_TRUE(station_->OpenSender());
        routes_ = std::make_unique<station::StationDatagramRoutes>(hooks_, *station_, log_);
        if (dispatch) {
            ASSERT_TRUE(station_->StartDispatcher(*routes_));
        }
        ASSERT_EQ(station_->StartLisServ(), 1);
        // Only after this do the boards know where to send their replies.
        boards_.SetStationPort(station_->listenerPort());
    }

    // Once this returns, every reply to what the station sent before has been dispatched:
    // the boards answer in order from one socket, and the station queues in order.
    void Barrier() {
        // The count is taken before sending, so each Barrier waits for a new report and not for
        // one an earlier Barrier already saw.
        std::size_t before = BarrierReports(hooks_.reports.Items());
        ASSERT_TRUE(station_->sender().SendTo(devlink::BuildCommand(kBarrierMac, devlink::CMD_LedTest), kBarrierIp,
                                              boards_.port()));
        ASSERT_TRUE(
            hooks_.reports.WaitFor([&](const std::vector<RecordedReport>& v) { return BarrierReports(v) > before; }));
    }

    static std::size_t BarrierReports(const std::vector<RecordedReport>& v) {
        return std::count_if(v.begin(), v.end(), [](const RecordedReport& r) {
            return r.report.code == devlink::CMD_LedTest && r.report.target == kBarrierMac;
        });
    }

    // Search tests ask for records, and the barrier board answers every search too; this leaves
    // only the test's own boards.
    std::vector<devlink::DevRecord> RecordsOtherThanBarrier() {
        std::vector<devlink::DevRecord> out;
        for (auto& [r, length] : hooks_.records.Items()) {
            if (r.mac != kBarrierMac) out.push_back(r);
        }
        return out;
    }

    sim::MgmtService boards_{LoopbackPorts(0, 0)};
    StationRecorder hooks_;
    Lines log_;
    Prompts prompts_;
    Screened screened_;
    Waitable<std::string> traces_;
    std::unique_ptr<devlink::DatagramStation> station_;
    std::unique_ptr<station::StationDatagramRoutes> routes_;
};

TEST_F(ScoutrelDatagrams, SearchListsEveryBoard) {
    sim::MgmtProfile shortRecord = Board("0011223344A2");
    shortRecord.shortRecord = true;
    sim::MgmtProfile bom = Board("0011223344A3");
    bom.hostNameBom = true;
    bom.hostName = "rack-3";
    AddBoard("127.0.1.2", Board("0011223344A1"));
    AddBoard("127.0.1.3", shortRecord);
    AddBoard("127.0.1.4", bom);
    Start();

    ASSERT_TRUE(station_->sender().SendSearch());
    // Four records: the three boards added here plus the barrier.
    ASSERT_TRUE(hooks_.records.WaitCount(4));
    Barrier();

    station::SearchListing list(common::Lang::En);
    // The listing is built from the records alone; for each, the length as received is passed
    // along with it.
    for (auto& [record, length] : hooks_.records.Items()) list.Update(record, length);
    ASSERT_EQ(list.rows().size(), 4u);
    std::map<std::string, station::ListRow> byMac;
    // Column 4 is the MAC, so rows are found by board and not by arrival order.
    for (const auto& row : list.rows()) byMac[row[4]] = row;
    EXPECT_EQ(byMac["0011223344A1"][1], "127.0.1.2");
    EXPECT_EQ(byMac["0011223344A1"][2], "255.255.255.0");
    EXPECT_EQ(byMac["0011223344A1"][3], "127.0.1.1");
    EXPECT_EQ(byMac["0011223344A1"][5], "1H01M01S");
    EXPECT_EQ(byMac["0011223344A1"][6], "57");
    EXPECT_EQ(byMac["0011223344A1"][7], "v2.0.1");
    // The listing leaves the run time of a short record empty but still fills in the version.
    EXPECT_EQ(byMac["0011223344A2"][5], "") << "a short record carries no run time";
    EXPECT_EQ(byMac["0011223344A2"][7], "v2.0.1");
    // The host name is listed as the bare name.
    EXPECT_EQ(byMac["0011223344A3"][8], "rack-3");

    auto received = boards_.Received("127.0.1.2");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, devlink::PKT_Search);
    EXPECT_EQ(received[0].bytes, devlink::BuildSearch());
    EXPECT_EQ(received[0].to, kLoopbackBroadcast);
    EXPECT_EQ(received[0].from, "127.0.0.1");
}

TEST_F(ScoutrelDatagrams, SearchByAccountFindsOnlyThatAccountsBoard) {
    sim::MgmtProfile alice = Board("0011223344A1");
    alice.account = "alice";
    sim::MgmtProfile bob = Board("0011223344A2");
    bob.account = "bob";
    AddBoard("127.0.1.2", alice);
    AddBoard("127.0.1.3", bob);
    Start();

    ASSERT_TRUE(station_->sender().SendSearchByAccount("bob"));
    Barrier();
    // The barrier is dropped first, so one record means that only bob's board answered.
    auto records = RecordsOtherThanBarrier();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mac, "0011223344A2");
}

TEST_F(ScoutrelDatagrams, BroadcastUpgradeNeverWakesTheWaitingThreadOnlyItsOwnTargetDoes) {
    sim::MgmtProfile good = Board("0011223344A1");
    sim::MgmtProfile bad = Board("0011223344A2");
    bad.upgradeResult = 0;
    AddBoard("127.0.1.2", good);
    AddBoard("127.0.1.3", bad);
    Start();

    devlink::ReportEvent& event = station_->reportEvent();
    event.Reset();
    std::atomic<bool> released{false};
    // This thread stands in for one waiting on an upgrade; it must stay blocked through every
    // broadcast result.
    std::thread upgradeThread([&] { released = event.Wait(kDeadline); });

    ASSERT_TRUE(station_->sender().SendUpgrade("FFFFFFFFFFFF", 123456, ""));
    // Three results: the good board, the failing board and the barrier board.
    ASSERT_TRUE(hooks_.upgrades.WaitCount(3));  // the barrier board upgrades too
    // After Barrier every broadcast result has been dispatched, so the two checks below are not
    // early.
    Barrier();
    EXPECT_FALSE(released.load());
    EXPECT_FALSE(event.IsSet());
    // The every-board reports name their sender.
    auto lines = log_.lines.Items();
    // Results of the broadcast upgrade name each board by its IP in the log line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "升级127.0.1.2成功\r\n"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "升级127.0.1.3失败\r\n"), lines.end());

    // Only this upgrade, aimed at one board and address, may set the event and release the waiting
    // thread.
    ASSERT_TRUE(station_->sender().SendUpgrade("0011223344A1", 123456, "127.0.1.2"));
    upgradeThread.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(log_.lines.Items().back(), "升级127.0.1.2成功\r\n");
    // The last entry is the unicast upgrade; the first three are the broadcast's results.
    EXPECT_EQ(hooks_.upgrades.Items(), (std::vector<bool>{true, true, false, true}));

    devlink::CommandRequest seen;
    auto received = boards_.Received("127.0.1.2");
    // The package size given to SendUpgrade is carried in the command the board received.
    ASSERT_TRUE(devlink::ParseCommandRequest(received.back().bytes, seen));
    EXPECT_EQ(seen.packageSize, 123456u);
    EXPECT_EQ(station_->targets().LastTargetAddress(), "127.0.1.2");
}

TEST_F(ScoutrelDatagrams, EveryCommandIsAnsweredAndRouted) {
    sim::MgmtProfile p = Board("0011223344A1");
    // Mask 0x07 is binary 111, and the report gives the same mask back.
    p.uartMask = 0x07;
    p.execOutputs["uptime"] = {0, "up 3 days"};
    p.miniTest = {1, 0xFD, 72, 0};
    p.rkTest = {0, 0x00, 0, 0};
    p.boardTest = {1, 0x1387, 120, 0, 48.5f, 1};
    AddBoard("127.0.1.2", p);
    Start();
    const std::string mac = "0011223344A1";
    auto& send = station_->sender();

    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_UARTTest));
    EXPECT_EQ(hooks_.Report(devlink::CMD_UARTTest)->uartMask(), 0x07u);

    ASSERT_TRUE(send.SendExecute(mac, "uptime"));
    ASSERT_TRUE(hooks_.Report(devlink::CMD_EXECUTE));
    // An execute report logs two lines: that the command on the device ended, then its result code
    // and output.
    ASSERT_TRUE(log_.lines.WaitCount(2));
    EXPECT_EQ(log_.lines.Items()[0], "设备0011223344A1系统命令运行结束\r\n");
    EXPECT_EQ(log_.lines.Items()[1], "运行结果[0]:\r\nup 3 days\r\n");
    // The over-long command is refused by the sender itself, before anything goes out.
    EXPECT_TRUE(send.SendExecute(mac, std::string(464, 'x')).refused);

    // Reset before each command whose report should set the event, so each Wait sees only its own
    // report.
    station_->reportEvent().Reset();
    const std::string json = R"({"pools":[{"url":"stratum+tcp://pool:3333","user":"w.127x0x1x2","pass":"x"}]})";
    ASSERT_TRUE(send.SendSetPools(mac, json));
    EXPECT_TRUE(station_->reportEvent().Wait(kDeadline));
    EXPECT_EQ(boards_.PoolsJson("127.0.1.2"), json);

    // A 40-byte block, zero except for two text fields at offsets 0 and 15.
    std::vector<uint8_t> data(40, 0);
    std::memcpy(data.data(), "400147", 6);
    std::memcpy(data.data() + 15, "70114032594", 11);
    ASSERT_TRUE(send.SendWriteE2(mac, devlink::MakeE2Block(data, 40)));
    EXPECT_TRUE(station_->reportEvent().Wait(kDeadline));
    EXPECT_EQ(hooks_.Report(devlink::CMD_WriteE2)->result, 0);
    ASSERT_TRUE(send.SendReadE2(mac));
    EXPECT_TRUE(station_->reportEvent().Wait(kDeadline));
    auto read = hooks_.Report(devlink::CMD_ReadE2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->result, 0);
    EXPECT_EQ(read->e2.size, 40u);
    // The data is read as a C string and stops at the zero byte at offset 6, giving "400147".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->e2.data.data())), "400147");
    // The block read back carries a checksum that matches its data.
    EXPECT_EQ(devlink::E2BlockChecksum(read->e2), read->e2.checksum);
    ASSERT_TRUE(send.SendEraseE2(mac));
    EXPECT_TRUE(station_->reportEvent().Wait(kDeadline));
    // Erasing leaves all 256 bytes of the board's block zero.
    EXPECT_EQ(boards_.E2("127.0.1.2").data, (std::array<uint8_t, 256>{}));

    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_MiniTest));
    EXPECT_EQ(hooks_.Report(devlink::CMD_MiniTest)->test.flags, 0xFD);
    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_RkTest));
    EXPECT_EQ(hooks_.Report(devlink::CMD_RkTest)->test.result, 0);
    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_BoardTest));
    auto board = hooks_.Report(devlink::CMD_BoardTest);
    EXPECT_EQ(board->board.chipCount, 120);
    EXPECT_FLOAT_EQ(board->board.temperature, 48.5f);

    // No report is awaited for these two; Barrier makes sure the board has handled both before
    // they are counted.
    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_RestartMiner));
    ASSERT_TRUE(send.SendCommand(mac, devlink::CMD_Reboot));
    Barrier();
    EXPECT_EQ(boards_.RestartCount("127.0.1.2"), 1);
    EXPECT_EQ(boards_.RebootCount("127.0.1.2"), 1);

    // Scoutrel sends no name commands of its own, but routes their reports.
    ASSERT_TRUE(send.SendTo(*devlink::BuildSetName(mac, "kx00001", 256), kLoopbackBroadcast, boards_.port()));
    ASSERT_TRUE(send.SendTo(devlink::BuildCommand(mac, devlink::CMD_ReadName), kLoopbackBroadcast, boards_.port()));
    ASSERT_TRUE(hooks_.Report(devlink::CMD_ReadName));
    EXPECT_EQ(boards_.DeviceName("127.0.1.2"), "kx00001");
    EXPECT_TRUE(log_.lines.WaitFor([](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), "读取名字成功 kx00001\r\n") != lines.end();
    }));
}

TEST_F(ScoutrelDatagrams, AddressSettingAndRefusal) {
    sim::MgmtProfile mover = Board("0011223344A1");
    sim::MgmtProfile refuser = Board("0011223344A2");
    refuser.setResult = 2;
    AddBoard("127.0.1.2", mover);
    AddBoard("127.0.1.3", refuser);
    Start();

    devlink::DevSettingRequest move{"127.0.3.9", "255.255.0.0", "127.0.3.1", "0011223344A1", "", "9.9.9.9"};
    ASSERT_TRUE(station_->sender().SendDevSetting(move));
    ASSERT_TRUE(hooks_.records.WaitCount(1));
    // The only record is the moved board's, reporting its new address and mask.
    auto [record, length] = hooks_.records.Items()[0];
    EXPECT_EQ(record.ip, "127.0.3.9");
    EXPECT_EQ(record.mask, "255.255.0.0");
    EXPECT_EQ(boards_.Address("127.0.1.2"), "127.0.3.9");
    EXPECT_EQ(station_->targets().LastTarget(), "0011223344A1");

    // The refusing board answers with setResult 2, which reaches the hooks as a refusal paired
    // with the target MAC.
    devlink::DevSettingRequest refused{"", "", "", "0011223344A2", "admin", "9.9.9.9"};
    ASSERT_TRUE(station_->sender().SendDevSetting(refused));
    ASSERT_TRUE(hooks_.refusals.WaitCount(1));
    EXPECT_EQ(hooks_.refusals.Items()[0], (std::pair<int32_t, std::string>{2, "0011223344A2"}));
}

TEST_F(ScoutrelDatagrams, BlinkGoesToTheBoardsOwnAddress) {
    AddBoard("127.0.1.2", Board("0011223344A1"));
    AddBoard("127.0.1.3", Board("0011223344A2"));
    Start();
    // With an address, the blink is sent to that board alone.
    ASSERT_TRUE(station_->sender().SendBlink("0011223344A1", "127.0.1.2"));
    ASSERT_TRUE(station_->sender().SendBlink("0011223344A2"));  // Rigvane's way: to every board
    // Nothing is awaited for blinks, so the test waits for the broadcast to reach .3 before
    // counting.
    ASSERT_TRUE(boards_.WaitReceived("127.0.1.3", nullptr, 1, kDeadline));
    Barrier();
    EXPECT_EQ(boards_.BlinkCount("127.0.1.2"), 1);
    EXPECT_EQ(boards_.BlinkCount("127.0.1.3"), 1);
    EXPECT_EQ(boards_.Received("127.0.1.3").size(), 1u) << "the unicast blink reached only its board";
    EXPECT_EQ(boards_.Received("127.0.1.2").size(), 2u);
}

TEST_F(ScoutrelDatagrams, AddressFilterKeepsOnlyTheChosenRange) {
    AddBoard("127.0.1.15", Board("0011223344A1"));
    AddBoard("127.0.2.15", Board("0011223344A2"));
    AddBoard("127.0.1.21", Board("0011223344A3"));
    Start();
    station_->addressFilter().Set(1, 10, 20);
    ASSERT_TRUE(station_->sender().SendSearch());
    Barrier();
    auto records = RecordsOtherThanBarrier();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ip, "127.0.1.15");
    EXPECT_EQ(station_->listenerCounters().filtered.load(), 2u);
}

TEST_F(ScoutrelDatagrams, StationDropsItsOwnBroadcasts) {
    Start();
    auto& send = station_->sender();
    const uint16_t own = station_->listenerPort();
    // The station's own search, setting and all-boards reboot come back to its listener; each is
    // judged a request, so none is dispatched.
    ASSERT_TRUE(send.SendTo(devlink::BuildSearch(), kLoopbackBroadcast, own));
    ASSERT_TRUE(send.SendTo(devlink::BuildDevSetting({}), kLoopbackBroadcast, own));
    ASSERT_TRUE(send.SendTo(devlink::BuildCommand(devlink::kAllBoards, devlink::CMD_Reboot), kLoopbackBroadcast, own));
    ASSERT_TRUE(screened_.verdicts.WaitCount(3));
    EXPECT_EQ(screened_.verdicts.Items(),
              (std::vector<ListenVerdict>{ListenVerdict::Request, ListenVerdict::Request, ListenVerdict::Request}));
    Barrier();
    // One report and no records: nothing of the three reached the hooks.
    EXPECT_EQ(hooks_.reports.Items().size(), 1u) << "only the barrier's report";
    EXPECT_TRUE(hooks_.records.Items().empty());
}

TEST_F(ScoutrelDatagrams, FullQueueDropsDatagramsWithoutHarm) {
    constexpr std::size_t kBuffers = 4;
    constexpr std::size_t kBurst = 50;
    // Without a dispatcher no buffer is freed, so only kBuffers datagrams fit.
    Start(kBuffers, /*dispatch=*/false);
    auto& send = station_->sender();
    for (std::size_t i = 0; i < kBurst; ++i) {
        ASSERT_TRUE(send.SendTo(devlink::BuildReport("0011223344A1", devlink::CMD_LedTest, static_cast<int32_t>(i)),
                                "127.0.0.1", station_->listenerPort()));
    }
    ASSERT_TRUE(screened_.verdicts.WaitCount(kBurst));
    // Of the 50 datagrams, 4 are queued and the other 46 are counted as queue full.
    EXPECT_EQ(station_->listenerCounters().queued.load(), kBuffers);
    EXPECT_EQ(station_->listenerCounters().queueFull.load(), kBurst - kBuffers);

    // Starting the dispatcher late takes the queued reports in the order they arrived, results 0
    // to 3.
    ASSERT_TRUE(station_->StartDispatcher(*routes_));
    ASSERT_TRUE(hooks_.reports.WaitCount(kBuffers));
    auto kept = hooks_.reports.Items();
    for (std::size_t i = 0; i < kBuffers; ++i)
        EXPECT_EQ(kept[i].report.result, static_cast<int32_t>(i)) << "oldest first";
    // The buffers came back: the queue takes datagrams again.
    Barrier();
    // A fifth report, the barrier's, shows that dispatched buffers return to the queue.
    EXPECT_EQ(hooks_.reports.Items().size(), kBuffers + 1);
}

TEST_F(ScoutrelDatagrams, PortHeldByAnotherProgramIsReportedAndTheRestRuns) {
    common::UniqueFd holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port; getsockname then reads which one it was.
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&addr), &len);

    std::string error;
    ASSERT_TRUE(boards_.Start(error)) << error;
    devlink::DatagramStation station(
        LoopbackStation(devlink::ScoutrelStationOptions(LoopbackPorts(boards_.port(), ntohs(addr.sin_port))), prompts_,
                        screened_, traces_));
    ASSERT_TRUE(station.OpenSender());
    station::StationDatagramRoutes routes(hooks_, station, log_);
    ASSERT_TRUE(station.StartDispatcher(routes));
    // The listener cannot bind the held port: StartLisServ returns 0 and the prompter is told
    // once, yet the station keeps running.
    EXPECT_EQ(station.StartLisServ(), 0);
    EXPECT_EQ(prompts_.told.Items(), (std::vector<std::string>{"监听端口绑定失败，请确认其他tarnwell工具已关闭!"}));
    EXPECT_TRUE(station.running());
    EXPECT_TRUE(station.sender().SendSearch());
    // Sending still works: the search reaches the barrier board even though no reply can be heard.
    EXPECT_TRUE(boards_.WaitReceived(kBarrierIp, nullptr, 1, kDeadline));
    station.Shutdown();
}

TEST(DatagramSender, UnbindableAddressLeavesTheChoiceToTheSystem) {
    Waitable<std::string> traces;
    devlink::DatagramTargets targets;
    devlink::SenderOptions options;
    options.ports = LoopbackPorts(9, 9);
    // Binding to this address fails, yet Open succeeds with no local address and one trace line.
    options.bindAddress = "203.0.113.77";  // not an address of this machine
    options.trace = [&](std::string_view line) { traces.Add(std::string(line)); };
    devlink::DatagramSender sender(options, targets);
    ASSERT_TRUE(sender.Open());
    EXPECT_EQ(sender.localAddress(), "");
    EXPECT_EQ(traces.Items(), (std::vector<std::string>{"bind broadcast socket failed!!!!!!"}));

    // A failed send changes nothing and says why.
    devlink::SenderOptions nowhere = options;
    // An unparsable broadcast address makes the send fail after Open has succeeded.
    nowhere.ports.broadcast = "not-an-address";
    devlink::DatagramSender broken(nowhere, targets);
    ASSERT_TRUE(broken.Open());
    // Set beforehand to show that the failed send leaves the last target as it was.
    targets.SetLastTarget("before");
    EXPECT_FALSE(broken.SendCommand("0011223344A1", devlink::CMD_UARTTest));
    EXPECT_EQ(targets.LastTarget(), "before");
    EXPECT_EQ(traces.Items().back(), "send CMD_UARTTest package failed\n");
}

}  // namespace
