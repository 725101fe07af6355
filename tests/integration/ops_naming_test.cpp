// Naming miners: announcements from simulated boards through Rigvane's datagram station, the
// proposal and confirmation, the set-name command each board received, the results, the
// rows with their warnings, and the CSV files.
#include <atomic>

#include "common/clock.h"
#include "common/text_codec.h"
#include "datagram_harness.h"
#include "farm/core/datagram_routes.h"
#include "farm/ops/device_naming.h"
#include "link/datagram_station.h"
#include "ops_harness.h"
#include "sim/mgmt_service.h"

namespace {

using namespace ops_test;
using farm_ops::NamedDevice;

using datagram_test::Waitable;
// Boards and station both default to this loopback broadcast address, so every datagram in these
// tests stays on the local machine.
const std::string kBroadcast = datagram_test::kLoopbackBroadcast;

// Stores each appended line in a Waitable, so a test can block until the dispatcher's thread has
// logged a given number of lines before it reads them.
class WaitingLog : public common::LogSink {
public:
    void Append(common::LogPane pane, std::string_view text, bool highlight) override {
        lines.Add({pane, std::string(text), highlight});
    }
    Waitable<common::LoggedLine> lines;
};

// One OnRowAdded notification as the dialog would get it; an empty `colours` means a plain row,
// while a repeated MAC brings kRepeatRowColours.
struct AddedRow {
    int row;
    NamedDevice device;
    std::optional<farm_ops::TEXT_BK> colours;
};

// Records the session's calls to the naming dialog, as Waitables, so a test can wait for index
// changes, added rows and focus requests from another thread.
class DialogRecorder : public farm_ops::NamingObserver {
public:
    void OnIndexChanged(int number) override { indexes.Add(number); }
    void OnRowAdded(int row, const NamedDevice& d, const std::optional<farm_ops::TEXT_BK>& c) override {
        rows.Add({row, d, c});
    }
    void OnFocusList() override { focus.Add(true); }
    Waitable<int> indexes;
    Waitable<AddedRow> rows;
    Waitable<bool> focus;
};

// What the main window's datagram hooks do while the naming dialog is open.
class WindowHooks : public farm::FarmDatagramHooks {
public:
    // Both references must outlive the hooks; the fixture declares station_ (which owns the
    // targets) before hooks_, so hooks_ is destroyed first.
    WindowHooks(devlink::DatagramTargets& targets, common::LogSink& log) : targets_(targets), log_(log) {}
    bool NamingDialogOpen() const override { return slot.IsOpen(); }
    // Announcements reach a session only while the slot holds one; `s` keeps the returned pointer
    // for the length of the call.
    void OnAnnouncement(const devlink::DevRecord& record, std::size_t length) override {
        if (auto s = slot.Session()) s->OnAnnouncement(record, length);
    }
    // Results are handled even with no open session (a null pointer is passed); the targets let
    // the handler name the address the command went to, which
    // LateResultIsToldWithTheAddressItsCommandWentTo checks.
    void OnSetNameResult(const devlink::DevReport& report) override {
        farm_ops::HandleSetNameResult(report, targets_, log_, slot.Session().get());
    }
    farm_ops::NamingSlot slot;

private:
    devlink::DatagramTargets& targets_;
    common::LogSink& log_;
};

// Each test calls AddBoard, then Start, before it touches session_; Start wires boards, station,
// hooks, routes and the session in that order.
class OpsNaming : public ::testing::Test {
protected:
    // Boards must be added before Start, because Start starts the service that serves them.
    void AddBoard(const std::string& ip, const std::string& mac, std::function<void(sim::MgmtProfile&)> tweak = {}) {
        sim::MgmtProfile p;
        p.mac = mac;
        if (tweak) tweak(p);
        boards_.AddBoard(ip, &p);
    }

    // `broadcast`: where the station's datagrams go.
    void Start(const std::string& broadcast = kBroadcast) {
        std::string error;
        ASSERT_TRUE(boards_.Start(error)) << error;
        common::NetPorts ports;
        // The boards' service was built with port 0, so the port the system chose is read back
        // here.
        ports.boardUdp = boards_.port();
        // Port 0 lets the station's listener pick a free port; the boards learn it below through
        // SetStationPort.
        ports.stationUdp = 0;
        ports.broadcast = broadcast;
        auto options = devlink::RigvaneStationOptions(ports);
        // The sender is bound to loopback;
        // RefusedSendIsLoggedWithTheSocketErrorAndNothingIsRemembered depends on this to make a
        // non-loopback broadcast fail.
        options.senderBindAddress = "127.0.0.1";
        options.prompter = &prompter_;
        options.trace = [](std::string_view) {};
        station_ = std::make_unique<devlink::DatagramStation>(options);
        // The dispatcher needs the routes, and the routes need the hooks, which need the station's
        // targets, so the sender is opened and these are built before StartDispatcher.
        ASSERT_TRUE(station_->OpenSender());
        hooks_ = std::make_unique<WindowHooks>(station_->targets(), log_);
        routes_ = std::make_unique<farm::FarmDatagramRoutes>(*hooks_, *station_, log_);
        ASSERT_TRUE(station_->StartDispatcher(*routes_));
        ASSERT_EQ(station_->StartLisServ(), 1);
        // Only after the listener is running are the boards told its port, so no announcement is
        // sent before anything can receive it.
        boards_.SetStationPort(station_->listenerPort());
        config_.SetLanguage(common::Lang::En);
        // The session sends through the station's own sender and reports to dialog_; opening it in
        // the slot last makes it the receiver of announcements from here on.
        session_ = std::make_shared<farm_ops::NamingSession>(config_, station_->sender(), log_, prompter_, &dialog_);
        hooks_->slot.Open(session_);
    }

    // Each step is guarded because a failed ASSERT in Start can leave hooks_ or station_ unset;
    // the slot is closed before the station and boards stop.
    void TearDown() override {
        if (hooks_) hooks_->slot.Close();
        if (station_) station_->Shutdown();
        boards_.Stop();
    }

    // The set-name commands a board has received, once `count` are there.
    std::vector<sim::MgmtReceived> SetNames(const std::string& ip, std::size_t count) {
        // Only command packets with the set-name code and forMe set count as set-name commands.
        auto isSetName = [](const sim::MgmtReceived& r) {
            return r.type == devlink::PKT_Command && r.code == devlink::CMD_SetName && r.forMe;
        };
        // EXPECT rather than ASSERT, so a time-out still returns whatever did arrive and the
        // caller's size check reports the shortfall.
        EXPECT_TRUE(boards_.WaitReceived(ip, isSetName, count, 10s));
        std::vector<sim::MgmtReceived> out;
        for (auto& r : boards_.Received(ip)) {
            if (isSetName(r)) out.push_back(r);
        }
        return out;
    }

    TempFolder folder_;
    // folder_ is declared before config_, whose file path comes from it.
    farm::ConfigStore config_{folder_.File("config.ini")};
    sim::MgmtService boards_{[] {
        common::NetPorts p;
        p.boardUdp = 0;
        p.stationUdp = 0;
        p.broadcast = kBroadcast;
        return p;
    }()};
    WaitingLog log_;
    RecordingPrompter prompter_;
    DialogRecorder dialog_;
    std::unique_ptr<devlink::DatagramStation> station_;
    std::unique_ptr<WindowHooks> hooks_;
    std::unique_ptr<farm::FarmDatagramRoutes> routes_;
    std::shared_ptr<farm_ops::NamingSession> session_;
};

TEST_F(OpsNaming, AnnouncedMinerIsNamedAndTheSameMacTwiceIsFlagged) {
    const std::string ip = "127.64.0.1", mac = "0011223344C1";
    AddBoard(ip, mac);
    Start();
    session_->SetDeviceType("K");
    session_->SetIndexText("0");

    ASSERT_TRUE(boards_.Announce(ip));
    ASSERT_TRUE(dialog_.rows.WaitCount(1));
    // The name is the device type in lower case, then "x", then the index padded to five digits:
    // type K with index 1 gives kx00001, and QV with 41 gives qvx00041 in
    // ClosingWritesTheListAndTheSettings.
    EXPECT_EQ(prompter_.Asked(), std::vector<std::string>{"The identification of " + ip + " will set to kx00001"});
    EXPECT_EQ(dialog_.indexes.Items(), (std::vector<int>{1, 2})) << "0 became 1, then the success advanced it";
    EXPECT_EQ(session_->IndexText(), "2");

    const auto sent = SetNames(ip, 1);
    ASSERT_EQ(sent.size(), 1u);
    devlink::Bytes expected(256, 0);  // as many bytes as the announcement's record
    const uint8_t head[] = {0x41, 0x5A, 0x5A, 0xF0, 5, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    // The MAC text goes at offset 8 and the name at offset 48; the rest of the record stays zero.
    std::copy(mac.begin(), mac.end(), expected.begin() + 8);
    expected[40] = 48 + 7;
    expected[44] = 2;
    expected[46] = 20;
    const std::string name = "kx00001";
    std::copy(name.begin(), name.end(), expected.begin() + 48);
    EXPECT_EQ(sent[0].bytes, expected);
    EXPECT_EQ(boards_.DeviceName(ip), "kx00001");

    auto rows = dialog_.rows.Items();
    EXPECT_EQ(rows[0].device, (NamedDevice{"1", ip, mac, "kx00001"}));
    EXPECT_FALSE(rows[0].colours);
    EXPECT_EQ(prompter_.Told(), std::vector<std::string>{ip + " 设置标识成功\r\n"});

    // A second announcement with the same MAC is still named, with the next index, but its row
    // gets the repeat colours, the list is focused and a warning follows.
    ASSERT_TRUE(boards_.Announce(ip));
    ASSERT_TRUE(dialog_.rows.WaitCount(2));
    rows = dialog_.rows.Items();
    EXPECT_EQ(rows[1].device, (NamedDevice{"2", ip, mac, "kx00002"}));
    EXPECT_EQ(rows[1].colours, farm_ops::kRepeatRowColours);
    EXPECT_EQ(session_->RowColours(1), farm_ops::kRepeatRowColours);
    EXPECT_FALSE(session_->RowColours(0));
    ASSERT_TRUE(dialog_.focus.WaitCount(1));
    // Three boxes: the two successes, which ReportSuccess also tells, and then the warning.
    ASSERT_TRUE(prompter_.WaitTold(3));
    EXPECT_EQ(prompter_.Told().back(), "当前设备和上次配置设备MAC相同，请确认");
    // The front end draws the success box under its own caption; the warning is plain.
    EXPECT_EQ(prompter_.Succeeded(), (std::vector<std::string>{ip + " 设置标识成功\r\n", ip + " 设置标识成功\r\n"}));

    // Only the two successes reach the log, both in the operation pane; the warning is shown but
    // not logged.
    ASSERT_TRUE(log_.lines.WaitCount(2));
    for (const auto& line : log_.lines.Items()) {
        EXPECT_EQ(line.pane, common::LogPane::Operation);
        EXPECT_EQ(line.text, ip + " 设置标识成功\r\n");
    }
}

TEST_F(OpsNaming, CancelEmptyMarkRefusedTypeAndFailureSendOrNameNothing) {
    const std::string quiet = "127.64.0.3", failing = "127.64.0.4", good = "127.64.0.5";
    AddBoard(quiet, "0011223344C3");
    AddBoard(failing, "0011223344C4", [](sim::MgmtProfile& p) { p.setNameResult = 0; });
    AddBoard(good, "0011223344C5");
    Start();
    session_->SetDeviceType("K");
    session_->SetIndexText("7");

    // Declines every question that mentions the quiet board's address and accepts all others.
    prompter_.SetAnswerFor([quiet](const std::string& question) { return question.find(quiet) == std::string::npos; });
    ASSERT_TRUE(boards_.Announce(quiet, ""));  // no mark: nothing is asked
    ASSERT_TRUE(boards_.Announce(quiet));      // cancelled
    ASSERT_TRUE(prompter_.WaitAsked(1));
    session_->SetDeviceType("K;reboot");
    // With the refused type the good board is told why and not asked, so it is asked again later
    // under the restored type.
    ASSERT_TRUE(boards_.Announce(good));  // refused type: told, nothing asked
    ASSERT_TRUE(prompter_.WaitTold(1));
    session_->SetDeviceType("K");
    ASSERT_TRUE(boards_.Announce(failing));
    ASSERT_TRUE(log_.lines.WaitCount(1));
    // A failed result is logged by MAC, not by address, and the index stays at 7, which is why all
    // three questions name kx00007.
    EXPECT_EQ(log_.lines.Items()[0].text, "0011223344C4 设置标识失败\r\n");
    ASSERT_TRUE(boards_.Announce(good));
    ASSERT_TRUE(dialog_.rows.WaitCount(1));

    EXPECT_EQ(prompter_.Asked(), (std::vector<std::string>{"The identification of " + quiet + " will set to kx00007",
                                                           "The identification of " + failing + " will set to kx00007",
                                                           "The identification of " + good + " will set to kx00007"}));
    EXPECT_EQ(prompter_.Told().front(),
              "The device type must not hold a control character or any of , \" ' \\ ; & | ` $ < >");
    EXPECT_TRUE(SetNames(good, 1).size() == 1u);
    auto quietCommands = boards_.Received(quiet);
    EXPECT_TRUE(std::none_of(quietCommands.begin(), quietCommands.end(),
                             [](const sim::MgmtReceived& r) { return r.code == devlink::CMD_SetName && r.forMe; }));
    EXPECT_EQ(dialog_.rows.Items().size(), 1u) << "a failure adds no row";
    // Only the good board's success advanced the index, from 7 to 8.
    EXPECT_EQ(session_->IndexText(), "8");
}

TEST_F(OpsNaming, LateResultIsToldWithTheAddressItsCommandWentTo) {
    const std::string first = "127.64.0.7", second = "127.64.0.8";
    // Both carry out the command without reporting; the first one's report comes late, below.
    AddBoard(first, "0011223344C7", [](sim::MgmtProfile& p) { p.silentCodes = {devlink::CMD_SetName}; });
    AddBoard(second, "0011223344C8", [](sim::MgmtProfile& p) { p.silentCodes = {devlink::CMD_SetName}; });
    Start();
    session_->SetDeviceType("K");
    session_->SetIndexText("1");
    ASSERT_TRUE(boards_.Announce(first));
    ASSERT_EQ(SetNames(first, 1).size(), 1u);
    ASSERT_TRUE(boards_.Announce(second));
    ASSERT_EQ(SetNames(second, 1).size(), 1u);
    // The last target is now the second board, yet the late report below must be matched to the
    // first.
    EXPECT_EQ(station_->targets().LastTargetAddress(), second);

    const devlink::Bytes late = devlink::BuildTextReport("0011223344C7", devlink::CMD_SetName, 1, "kx00001");
    // The station's sender delivers the report carrying the first board's MAC straight to its own
    // listener.
    ASSERT_TRUE(station_->sender().SendTo(late, "127.0.0.1", station_->listenerPort()));
    ASSERT_TRUE(dialog_.rows.WaitCount(1));
    EXPECT_EQ(dialog_.rows.Items()[0].device, (NamedDevice{"1", first, "0011223344C7", "kx00001"}));
    EXPECT_EQ(prompter_.Told(), std::vector<std::string>{first + " 设置标识成功\r\n"});
}

TEST_F(OpsNaming, ClosingWritesTheListAndTheSettings) {
    const std::string ip = "127.64.0.6";
    AddBoard(ip, "0011223344C6");
    Start();
    session_->SetDeviceType("QV");
    session_->SetIndexText("41");
    ASSERT_TRUE(boards_.Announce(ip));
    ASSERT_TRUE(dialog_.rows.WaitCount(1));

    const std::string exported = folder_.File("NameSet.csv");
    ASSERT_TRUE(session_->Export(exported));
    // In std::tm, tm_year counts from 1900 and tm_mon from zero, so the month in the file name
    // below is one more than tm_mon.
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    // Close writes the list into the given folder under a time-stamped name and returns that path;
    // Export wrote the same content to a path of the caller's choosing.
    const std::string path = session_->Close(common::FixedClock(t), folder_.path());
    EXPECT_EQ(path, folder_.File("NameSet20240102_030405.csv"));

    const std::string expected =
        common::Utf8ToGbk("序号,IP地址,Mac地址,设备标识\r\n1," + ip + ",0011223344C6,qvx00041\r\n");
    for (const auto& file : {exported, path}) {
        std::string bytes;
        ASSERT_TRUE(common::ReadFileBytes(file, bytes)) << file;
        EXPECT_EQ(bytes, expected) << file;
    }
    // The settings keep the type and the next index: 41 was used, so 42 is stored.
    EXPECT_EQ(config_.ReadNameDevType(), "QV");
    EXPECT_EQ(config_.ReadNameDevIndex(), 42);
}

// Pool results come back through the same station and hooks but go to the log only; they add no
// naming rows.
TEST_F(OpsNaming, PoolReportsByDatagramGoToTheOperationPane) {
    AddBoard("127.64.0.9", "0011223344C9");
    AddBoard("127.64.0.10", "0011223344CA", [](sim::MgmtProfile& p) { p.setPoolsResult = 0; });
    Start();
    const std::string json = R"({"pools":[{"url":"u","user":"w","pass":"p"}]})";
    ASSERT_TRUE(station_->sender().SendSetPools("0011223344C9", json));
    ASSERT_TRUE(log_.lines.WaitCount(1));
    ASSERT_TRUE(station_->sender().SendSetPools("0011223344CA", json));
    ASSERT_TRUE(log_.lines.WaitCount(2));
    const auto lines = log_.lines.Items();
    EXPECT_EQ(lines[0].pane, common::LogPane::Operation);
    EXPECT_EQ(lines[0].text, "矿池配置成功\r\n");
    EXPECT_EQ(lines[1].text, "矿池配置失败\r\n");
    EXPECT_TRUE(dialog_.rows.Items().empty());
}

// Without a station or an observer, a fresh config yields the default type and index, and Close
// still writes the header line.
TEST(OpsNamingFiles, ClosingWithoutNamesWritesTheHeaderOnly) {
    TempFolder folder;
    farm::ConfigStore config(folder.File("config.ini"));
    devlink::DatagramTargets targets;
    devlink::DatagramSender sender({}, targets);
    common::RecordingLogSink log;
    RecordingPrompter prompter;
    farm_ops::NamingSession session(config, sender, log, prompter);
    EXPECT_EQ(session.DeviceType(), "QV2D+");
    EXPECT_EQ(session.IndexText(), "1");
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    const std::string path = session.Close(common::FixedClock(t), folder.path());
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(folder.File("NameSet20251231_235958.csv"), bytes));
    EXPECT_EQ(bytes, common::Utf8ToGbk("序号,IP地址,Mac地址,设备标识\r\n"));
}

}  // namespace

namespace {

// The set-name datagram is broadcast; the station's socket is bound to loopback, so the kernel
// refuses a broadcast address outside it (EINVAL) at once.
TEST_F(OpsNaming, RefusedSendIsLoggedWithTheSocketErrorAndNothingIsRemembered) {
    // Start passes a broadcast address outside loopback, so the send fails at once as the comment
    // above explains.
    Start("192.0.2.255");
    session_->SetDeviceType("K");
    session_->SetIndexText("3");
    devlink::DevRecord record;
    record.ip = "192.0.2.1";
    record.mac = "0011223344D1";
    record.mark = "1";
    record.recordLength = 256;
    // The record is handed straight to the session, with no board, so only the failed send can
    // produce output.
    session_->OnAnnouncement(record, 256);

    ASSERT_TRUE(log_.lines.WaitCount(1));
    const auto lines = log_.lines.Items();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pane, common::LogPane::Debug);
    // The failure goes to the debug pane, not highlighted, with the socket error number appended.
    EXPECT_EQ(lines[0].text, "发送标识设置失败" + std::to_string(EINVAL) + "\r\n");
    EXPECT_FALSE(lines[0].highlight);
    EXPECT_EQ(session_->IndexText(), "3") << "nothing was named";
    EXPECT_TRUE(dialog_.rows.Items().empty());
}

}  // namespace
