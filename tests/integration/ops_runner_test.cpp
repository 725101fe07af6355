// The batch operations against simulated boards: what each board received on which channel,
// the lines of both panes, the refusals, blinking, log files and Stop.
#include <filesystem>
#include <fstream>

#include "common/text_codec.h"
#include "farm/ops/operation_runner.h"
#include "ops_harness.h"

namespace {

using namespace ops_test;
using farm_ops::OperationInputs;
using farm_ops::OperationKind;
using farm_ops::OperationRunner;
using farm_ops::RunState;

const std::string kIp = "127.61.0.1";
// The canned reply for the miner command. The miner-command case expects it to be logged verbatim.
const std::string kMinerReply = R"({"STATUS":[{"STATUS":"S","Msg":"PLL set"}],"id":1})";

// The board profile used by the mode table. Its log "first\nsecond\n" is 13 bytes, which is the
// length:13 expected in the get-log case.
void NormalBoard(sim::BoardProfile& p, sim::Faults&) {
    p.exec["uptime"] = {"up 3 days", 0};
    p.pools = {{"stratum+tcp://a.example:3333", "alice.1", "x"}, {"stratum+tcp://b.example:3333", "bob.1", "x"}};
    p.rawReplies["pgaGlobalPllset"] = kMinerReply;
    p.log = "first\nsecond\n";
}

// Runs one mode over the listed rows to its end.
farm_ops::OperationTally RunMode(OpsFarm& f, OperationKind kind, const OperationInputs& inputs,
                                 const std::vector<int>& selected = {}, RunRecorder* recorder = nullptr) {
    // Starts the runner with the given selection and waits for the end. EXPECT rather than ASSERT
    // lets the tally still be returned after a failed check.
    OperationRunner runner(kind, f.Env(), recorder);
    runner.SetInputs(inputs);
    EXPECT_EQ(runner.Start(selected), farm_ops::RunControl::StartResult::Started);
    runner.Wait();
    EXPECT_EQ(runner.State(), RunState::Idle);
    return runner.Tally();
}

// Builds inputs through a lambda, so table rows set only the fields their mode reads.
OperationInputs Inputs(std::function<void(OperationInputs&)> fill) {
    OperationInputs in;
    fill(in);
    return in;
}

// One row of the mode table. lines holds the expected lines of both panes, in order.
struct ModeCase {
    const char* name;
    OperationKind kind;
    OperationInputs inputs;
    bool api;           // which channel carries the request
    std::string bytes;  // the request as the board received it
    std::vector<common::LoggedLine> lines;
};

TEST(OpsRunner, EachModeSendsItsRequestOnItsChannel) {
    OpsFarm f;
    f.Add(kIp, NormalBoard);
    f.Start();
    f.ListRows({kIp});
    // AGING is 0, so blinking waits for each reply and logs "Success to blink", as
    // BlinkWithoutAgingAwaitsEachReply also shows.
    f.config().Set(farm::IntSetting::Aging, 0);

    const std::vector<ModeCase> cases = {
        {"restart",
         OperationKind::RestartMiner,
         {},
         false,
         SvcBytes(0, 10, ""),
         {Debug("Sending command success!\r\n")}},
        {"reboot", OperationKind::Reboot, {}, false, SvcBytes(0, 11, ""), {Debug("Sending command success!\r\n")}},
        {"blink",
         OperationKind::Blink,
         {},
         false,
         SvcBytes(1, 5, ""),
         {Operation("Success to blink " + kIp + "!\r\n")}},
        {"voltage",
         OperationKind::SetVoltage,
         Inputs([](auto& in) { in.voltage = "86"; }),
         true,
         R"({"parameter": "86", "command": "pgasetvoltage"})",
         {Debug(R"(Exec:{"parameter": "86", "command": "pgasetvoltage"})"
                "\r\n"),
          Operation("The Voltage is 86 now\r\n")}},
        {"first pool",
         OperationKind::FirstPool,
         {},
         true,
         R"({"parameter": "", "command": "pools"})",
         {Operation(kIp + " stratum+tcp://a.example:3333 alice.1\r\n")}},
        {"safe temperature",
         OperationKind::SafeTemperature,
         Inputs([](auto& in) {
             // Low and high go out joined by a comma as one parameter: 10 and 85 become "10,85".
             in.lowTemperature = "10";
             in.highTemperature = "85";
         }),
         true,
         R"({"parameter": "10,85", "command": "pgasetwarnsafe"})",
         {Operation("The safe temperature is 10 ~ 85 ℃ now\r\n")}},
        {"system command",
         OperationKind::SystemCommand,
         Inputs([](auto& in) { in.systemCommand = "uptime"; }),
         false,
         SvcBytes(1, 4, "uptime"),
         {Operation(kIp + ":succdeded to exec cmd \r\nup 3 days\r\n")}},
        {"miner command",
         OperationKind::MinerCommand,
         Inputs([](auto& in) {
             // The command goes out verbatim as the command, and the argument as the parameter.
             in.minerCommand = "pgaGlobalPllset";
             in.minerArgument = "30";
         }),
         true,
         R"({"parameter": "30", "command": "pgaGlobalPllset"})",
         {Operation(kMinerReply, true), Operation("\r\n")}},
        {"factory reset",
         OperationKind::FactoryReset,
         {},
         false,
         SvcBytes(1, 4, "sh /usr/local/sbin/restore.sh"),
         {Operation("向设备" + kIp + "发送恢复出厂设置成功，稍等后重新搜索\r\n")}},
        {"get log",
         OperationKind::GetLog,
         {},
         false,
         SvcBytes(1, 12, ""),
         {Operation("Dev " + kIp + " get the log,length:13\r\n", true)}},
        {"delete name",
         OperationKind::DeleteName,
         {},
         false,
         SvcBytes(1, 4, "rm /etc/cgminer/name.txt"),
         {Operation(kIp + ":succdeded to exec cmd \r\n\r\n")}},
        {"dhcp",
         OperationKind::SetDhcp,
         {},
         false,
         SvcBytes(1, 4, "/usr/local/sbin/setnetwork.sh"),
         {Operation(kIp + " succdeded send cmd /usr/local/sbin/setnetwork.sh\r\n")}},
    };

    // The get-log case writes the fetched log under the logs folder, so the folder is created
    // beforehand.
    std::filesystem::create_directories(f.folder().File("logs"));
    sim::Board& board = f.farm().board(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.ClearReceived();
        f.log().Clear();
        RunRecorder recorder;
        OperationRunner* running = nullptr;
        recorder.onPassEnd = [&](std::size_t) { running->Stop(); };  // blinking cycles until stopped
        OperationRunner runner(c.kind, f.Env(), &recorder);
        // running is set only after construction, because the hook needs the runner. The hook
        // cannot fire before Start.
        running = &runner;
        runner.SetInputs(c.inputs);
        ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
        runner.Wait();

        // Waits up to five seconds for the board to record the request rather than reading
        // received() at once.
        if (c.api) {
            ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
        } else {
            ASSERT_TRUE(board.WaitForSvcPackets(1, 5s));
        }
        const sim::Received got = board.received();
        const auto& requests = c.api ? got.apiRequests : got.svcPackets;
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], c.bytes);
        EXPECT_TRUE((c.api ? got.svcPackets : got.apiRequests).empty()) << "the other channel stays unused";
        EXPECT_LINES(f.log(), c.lines);
    }
}

TEST(OpsRunner, RestartAndRebootFallBackToTheJsonChannel) {
    OpsFarm f;
    const std::string closed = "127.61.0.2", dead = "127.61.0.3";
    // One board refuses the service port; the other refuses both the service and the JSON ports.
    f.Add(closed, [](auto&, sim::Faults& x) { x.svc.closed = true; });
    f.Add(dead, [](auto&, sim::Faults& x) { x.svc.closed = x.api.closed = true; });
    f.Start();
    f.ListRows({closed, dead});
    f.config().Set(farm::IntSetting::Timeout, 300);

    struct Case {
        OperationKind kind;
        const char* command;
    } cases[] = {{OperationKind::RestartMiner, "restart"}, {OperationKind::Reboot, "reboot"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        f.farm().board(0).ClearReceived();
        f.log().Clear();
        // For board 0 the closed service port leads to the JSON channel, which carries the plain
        // restart or reboot command.
        RunMode(f, c.kind, {});
        const std::string request = std::string(R"({"parameter": "", "command": ")") + c.command + "\"}";
        ASSERT_TRUE(f.farm().board(0).WaitForApiRequests(1, 5s));
        EXPECT_EQ(f.farm().board(0).received().apiRequests, std::vector<std::string>{request});
        // The first board logs the command it sent over the JSON channel. The board with both
        // ports closed logs only a timeout.
        EXPECT_LINES(f.log(), {Debug("Exec cmd:" + request + "\r\n"), Debug(dead + " connection timeout!\r\n")});
    }

    // The list's context menu writes the Chinese texts in either language.
    f.farm().board(0).ClearReceived();
    f.log().Clear();
    const auto env = f.Env();
    // With the third argument 1, row 0 receives reboot. Row 1 is the board with both ports closed,
    // so it only produces the Chinese timeout line.
    farm_ops::RestartOrRebootDevice(env, 0, 1);
    farm_ops::RestartOrRebootDevice(env, 1, 0);
    ASSERT_TRUE(f.farm().board(0).WaitForApiRequests(1, 5s));
    EXPECT_EQ(f.farm().board(0).received().apiRequests[0], R"({"parameter": "", "command": "reboot"})");
    EXPECT_LINES(f.log(), {Debug(R"(执行命令:{"parameter": "", "command": "reboot"})"
                                 "\r\n"),
                           Debug("连接设备" + dead + "超时\r\n")});
}

TEST(OpsRunner, BlinkWithAgingSendsWithoutWaitingAndPausesByTargetCount) {
    OpsFarm f;
    const std::vector<std::string> ips = {"127.61.1.1", "127.61.1.2", "127.61.1.3", "127.61.1.4"};
    for (const auto& ip : ips) {
        // The last board never answers: with AGING set nobody waits for it.
        f.Add(ip, [&](auto&, sim::Faults& x) { x.svc.silent = ip == ips.back(); });
    }
    f.Start();
    f.ListRows(ips);
    // AGING is set and the blink interval is 100. The recorded pauses below show how the pause
    // differs from that interval.
    f.config().Set(farm::IntSetting::Aging, 1);
    f.config().Set(farm::IntSetting::BlinkIntvl, 100);

    RunRecorder recorder;
    OperationRunner runner(OperationKind::Blink, f.Env(), &recorder);
    // Each pause is counted. Eight pauses make two passes over the four boards, and the run stops
    // there.
    recorder.onBlinkPause = [&](std::size_t count) {
        if (count == 2 * ips.size()) runner.Stop();
    };
    ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // With AGING, each pause is 26 ms for four targets rather than the 100 set as the interval.
    EXPECT_EQ(recorder.Pauses(), std::vector<std::chrono::milliseconds>(8, 26ms));
    EXPECT_EQ(recorder.Passes(), (std::vector<int>{4, 4}));
    std::vector<common::LoggedLine> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& ip : ips) expected.push_back(Operation(ip + " starts to blink!\r\n"));
    }
    EXPECT_LINES(f.log(), expected);
    for (std::size_t i = 0; i < ips.size(); ++i) {
        // Even the silent board received both blink packets, because with AGING the runner does
        // not wait for its answer.
        ASSERT_TRUE(f.farm().board(i).WaitForSvcPackets(2, 5s));
        EXPECT_EQ(f.farm().board(i).received().svcPackets[1], SvcBytes(1, 5, ""));
    }
}

TEST(OpsRunner, BlinkWithoutAgingAwaitsEachReply) {
    OpsFarm f;
    const std::string good = "127.61.1.11", shortReply = "127.61.1.12";
    f.Add(good);
    // The reply is cut to 100 bytes, which counts as a failed blink.
    f.Add(shortReply, [](auto&, sim::Faults& x) { x.svcReplyBytes = 100; });
    f.Start();
    f.ListRows({good, shortReply});
    f.config().Set(farm::IntSetting::Aging, 0);
    f.config().Set(farm::IntSetting::BlinkIntvl, 100);

    RunRecorder recorder;
    OperationRunner runner(OperationKind::Blink, f.Env(), &recorder);
    // Stops after the first pass, so each board is blinked once.
    recorder.onPassEnd = [&](std::size_t) { runner.Stop(); };
    ASSERT_EQ(runner.Start({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // Without AGING, each device is followed by the full 100 ms interval.
    EXPECT_EQ(recorder.Pauses(), std::vector<std::chrono::milliseconds>(2, 100ms));
    // The success goes to the Operation pane and the failure to Debug.
    EXPECT_LINES(f.log(), {Operation("Success to blink " + good + "!\r\n"),
                           Debug("Failed to blink " + shortReply + " ，please check it!\r\n", true)});
}

TEST(OpsRunner, SafeTemperatureRefusesLowAboveHighOncePerDevice) {
    OpsFarm f;
    const std::vector<std::string> ips = {"127.61.2.1", "127.61.2.2"};
    for (const auto& ip : ips) f.Add(ip);
    f.Start();
    f.ListRows(ips);

    // Low above high is refused once per device. That gives two prompts and no pane lines.
    auto tally = RunMode(f, OperationKind::SafeTemperature, Inputs([](auto& in) {
                             in.lowTemperature = "90";
                             in.highTemperature = "80";
                         }));
    EXPECT_EQ(tally.refused, 2);
    EXPECT_EQ(f.prompter().Told(), std::vector<std::string>(2, "The lowest temperature is too high,please reset it!"));
    EXPECT_LINES(f.log(), {});

    // Equal low and high values are accepted; only low above high is refused.
    RunMode(f, OperationKind::SafeTemperature, Inputs([](auto& in) {
                in.lowTemperature = "80";
                in.highTemperature = "80";
            }));
    for (std::size_t i = 0; i < ips.size(); ++i) {
        sim::Board& board = f.farm().board(i);
        ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
        EXPECT_EQ(board.received().apiRequests,
                  std::vector<std::string>{R"({"parameter": "80,80", "command": "pgasetwarnsafe"})"})
            << "nothing was sent by the refused run";
        EXPECT_EQ(board.state().warnLow, 80);
        EXPECT_EQ(board.state().warnHigh, 80);
    }
    // The accepted run added no prompt.
    EXPECT_EQ(f.prompter().Told().size(), 2u);
}

TEST(OpsRunner, MinerCommandChecks) {
    OpsFarm f;
    f.Add("127.61.3.1");
    f.Add("127.61.3.2");
    f.Start();
    f.ListRows({"127.61.3.1", "127.61.3.2"});

    struct Case {
        const char* command;
        const char* argument;
        const char* box;  // nullptr: sent
    } cases[] = {
        {"", "", "No cmd input!！"},
        {"chgalgorithm", "", "Must have a argument【0 Dcr 1 Sia 2 Hsr】"},
        {"pgasetstaticipparam", "10.0.0.9", "The same IP on different devices is not allowed！"},
        // The static-address check compares case-sensitively: this one goes out.
        {"PGASETSTATICIPPARAM", "10.0.0.9", nullptr},
        {"chgAlgorithm", "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        for (std::size_t i = 0; i < 2; ++i) f.farm().board(i).ClearReceived();
        // The prompter accumulates across cases, so only the growth is compared.
        const std::size_t boxesBefore = f.prompter().Told().size();
        RunMode(f, OperationKind::MinerCommand, Inputs([&](auto& in) {
                    in.minerCommand = c.command;
                    in.minerArgument = c.argument;
                }),
                {0});
        const auto told = f.prompter().Told();
        if (c.box) {
            ASSERT_EQ(told.size(), boxesBefore + 1);
            EXPECT_EQ(told.back(), c.box);
            EXPECT_TRUE(f.farm().board(0).received().apiRequests.empty());
        } else {
            EXPECT_EQ(told.size(), boxesBefore);
            ASSERT_TRUE(f.farm().board(0).WaitForApiRequests(1, 5s));
            // The request puts the argument before the command, with both inserted verbatim.
            EXPECT_EQ(f.farm().board(0).received().apiRequests[0],
                      std::string(R"({"parameter": ")") + c.argument + R"(", "command": ")" + c.command + "\"}");
        }
        EXPECT_TRUE(f.farm().board(1).received().apiRequests.empty()) << "row 1 was not selected";
    }
}

TEST(OpsRunner, EmptySystemCommandIsStoredAndSendsNothing) {
    OpsFarm f;
    f.Add("127.61.4.1");
    f.Add("127.61.4.2");
    f.Start();
    f.ListRows({"127.61.4.1", "127.61.4.2"});
    ASSERT_TRUE(f.config().WriteExecSysCmd("uptime"));
    // InitialInputs fills the system command from the stored EXECSYSCMD.
    EXPECT_EQ(OperationRunner::InitialInputs(f.config()).systemCommand, "uptime");

    RunMode(f, OperationKind::SystemCommand, Inputs([](auto& in) { in.systemCommand = ""; }));
    // The empty command is stored: the key stays, with an empty value.
    EXPECT_TRUE(f.config().profile().HasKey(farm::kSectionCommon, "EXECSYSCMD"));
    EXPECT_EQ(f.config().ReadExecSysCmd(), "");
    // There is one "No cmd setting up!" line per listed device, and nothing is sent.
    EXPECT_LINES(f.log(), {Operation("No cmd setting up!\r\n"), Operation("No cmd setting up!\r\n")});
    EXPECT_EQ(f.farm().board(0).received().svcConnections + f.farm().board(1).received().svcConnections, 0);
}

TEST(OpsRunner, GetLogWritesOnlyDottedAddressesInsideItsFolder) {
    OpsFarm f;
    const std::string withLog = "127.61.5.1", withoutLog = "127.61.5.2";
    f.Add(withLog, [](sim::BoardProfile& p, auto&) { p.log = "alpha\nbeta\n"; });
    // This board has no log to send, so it produces the "can't get the log" line and no file.
    f.Add(withoutLog, [](sim::BoardProfile& p, auto&) { p.log.reset(); });
    f.Start();
    // Addresses as an imported or hand-edited list may hold them.
    f.ListRows({withLog, withoutLog, "../../x", withLog + "/../../y", "/tmp/z"});
    const std::string folder = f.folder().File("logs");
    std::filesystem::create_directories(folder);

    RunMode(f, OperationKind::GetLog, {});

    std::vector<std::string> files;
    // Walks the whole folder recursively, so a file written outside logs would also be found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder().path())) {
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, std::vector<std::string>{withLog + "_log.txt"}) << "no file for the device without SENDFILE";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "../../x_log.txt"));
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(folder + "/" + withLog + "_log.txt", bytes));
    // The file has CRLF line endings, while the logged length 11 is the byte count of
    // "alpha\nbeta\n" as sent.
    EXPECT_EQ(bytes, "alpha\r\nbeta\r\n");
    // Each address that is not a dotted IPv4 address gets its own refusal line, and no file is
    // written for it.
    EXPECT_LINES(
        f.log(),
        {Operation("Dev " + withLog + " get the log,length:11\r\n", true),
         Operation("Dev " + withoutLog + " can't get the log!\r\n", true),
         Operation("Dev ../../x: the address is not a dotted IPv4 address; no log file is written\r\n", true),
         Operation("Dev " + withLog + "/../../y: the address is not a dotted IPv4 address; no log file is written\r\n",
                   true),
         Operation("Dev /tmp/z: the address is not a dotted IPv4 address; no log file is written\r\n", true)});
}

TEST(OpsRunner, InputsThatWouldReshapeARequestAreRefused) {
    OpsFarm f;
    f.Add("127.61.6.1");
    f.Start();
    f.ListRows({"127.61.6.1"});
    const std::string ip = "127.61.6.1";

    // The command-line case is "echo " (5 bytes) plus 1019 a's plus "; reboot" (8 bytes), 1032
    // bytes in all, which is over 1023.
    struct Case {
        const char* name;
        OperationKind kind;
        OperationInputs inputs;
        std::string line;
    } cases[] = {
        {"voltage with a second member", OperationKind::SetVoltage,
         Inputs([](auto& in) { in.voltage = R"(86", "command": "reboot)"; }),
         ip + ": the voltage text holds a double quote, a backslash or a control character; nothing was sent\r\n"},
        {"voltage too long for its buffer", OperationKind::SetVoltage,
         Inputs([](auto& in) { in.voltage = std::string(160, '8'); }),
         ip + ": the voltage text is too long; nothing was sent\r\n"},
        {"miner argument with a quote", OperationKind::MinerCommand, Inputs([](auto& in) {
             // The argument closes its string and adds a command member. It is refused before it
             // is spliced into the request.
             in.minerCommand = "pgaGlobalPllset";
             in.minerArgument = R"(30", "command": "reboot)";
         }),
         ip + ": the command or its argument holds a double quote, a backslash or a control character; nothing was "
              "sent\r\n"},
        {"miner command with a backslash", OperationKind::MinerCommand,
         Inputs([](auto& in) { in.minerCommand = "restart\\u0022"; }),
         ip + ": the command or its argument holds a double quote, a backslash or a control character; nothing was "
              "sent\r\n"},
        {"command line that would be cut", OperationKind::SystemCommand,
         Inputs([](auto& in) { in.systemCommand = "echo " + std::string(1019, 'a') + "; reboot"; }),
         ip + ": the command line is longer than 1023 bytes; nothing was sent\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.log().Clear();
        const auto tally = RunMode(f, c.kind, c.inputs);
        // There is one refusal per case, because only one device is listed.
        EXPECT_EQ(tally.refused, 1);
        EXPECT_LINES(f.log(), {Operation(c.line, true)});
    }
    const sim::Received got = f.farm().board(0).received();
    // No case opened any connection on either channel.
    EXPECT_EQ(got.apiConnections + got.svcConnections, 0);
}

TEST(OpsRunner, SelectedRowsInIndexOrderAndEmptyAddressesSkipped) {
    OpsFarm f;
    std::vector<std::string> ips;
    for (int i = 1; i <= 6; ++i) ips.push_back("127.61.7." + std::to_string(i));
    for (const auto& ip : ips) f.Add(ip);
    f.Start();
    // The board for row 3 exists, but the list row has no address, so that row is skipped.
    ips[3].clear();
    f.ListRows(ips);

    RunRecorder recorder;
    // The selection {5, 2, 3} is handled in index order, and row 3 is dropped for its empty
    // address.
    RunMode(f, OperationKind::DeleteName, {}, {5, 2, 3}, &recorder);
    EXPECT_EQ(recorder.Rows(), (std::vector<int>{2, 5})) << "row 3 has no address";
    EXPECT_LINES(f.log(), {Operation(ips[2] + ":succdeded to exec cmd \r\n\r\n"),
                           Operation(ips[5] + ":succdeded to exec cmd \r\n\r\n")});
    for (int i : {0, 1, 4}) EXPECT_EQ(f.farm().board(static_cast<std::size_t>(i)).received().svcConnections, 0);

    OperationRunner runner(OperationKind::DeleteName, f.Env());
    // An empty selection counts all six rows, including the row with no address.
    EXPECT_EQ(runner.TargetCount({}), 6);
    EXPECT_EQ(runner.ConfirmationText({1, 2}), "Will delete the name of 2 devices");
    // Start is enabled only when there is at least one target.
    EXPECT_FALSE(runner.Buttons(0).startEnabled) << "nothing to act on";
    EXPECT_TRUE(runner.Buttons(6).startEnabled);
}

TEST(OpsRunner, StopLetsTheDeviceInHandFinish) {
    OpsFarm f;
    const std::vector<std::string> ips = {"127.61.8.1", "127.61.8.2", "127.61.8.3"};
    f.Add(ips[0], [](sim::BoardProfile& p, sim::Faults& x) {
        p.exec["uptime"] = {"up 1 day", 0};
        // The 200 ms delay keeps row 0's command in progress while Stop is pressed.
        x.svc.delayMs = 200;
    });
    f.Add(ips[1]);
    f.Add(ips[2]);
    f.Start();
    f.ListRows(ips);

    RunRecorder recorder;
    OperationRunner runner(OperationKind::SystemCommand, f.Env(), &recorder);
    runner.SetInputs(Inputs([](auto& in) { in.systemCommand = "uptime"; }));
    farm_ops::DialogButtons whileStopping;
    bool quitAllowed = true;
    // Runs when row 0 starts. It presses Stop, snapshots the buttons during stopping, and tries to
    // quit, which is refused with a prompt.
    recorder.onDeviceStart = [&](int row, const std::string&) {
        if (row != 0) return;
        runner.Toggle({});  // the Stop button
        whileStopping = runner.Buttons(3);
        quitAllowed = runner.RequestQuit();
    };
    ASSERT_EQ(runner.Toggle({}), farm_ops::RunControl::StartResult::Started);
    runner.Wait();

    // While stopping, the button already reads START, but both it and Quit are disabled.
    EXPECT_EQ(whileStopping.startText, "START");
    EXPECT_FALSE(whileStopping.startEnabled);
    EXPECT_FALSE(whileStopping.quitEnabled);
    EXPECT_FALSE(quitAllowed);
    EXPECT_EQ(f.prompter().Told(), std::vector<std::string>{"Please quit after stopping oprating!"});
    // Only row 0 was handled, and its command still finished and logged its output.
    EXPECT_EQ(recorder.Rows(), std::vector<int>{0});
    EXPECT_LINES(f.log(), {Operation(ips[0] + ":succdeded to exec cmd \r\nup 1 day\r\n")});
    EXPECT_EQ(f.farm().board(1).received().svcConnections + f.farm().board(2).received().svcConnections, 0);

    // Once idle, quitting is allowed and both buttons are enabled again.
    EXPECT_EQ(runner.State(), RunState::Idle);
    EXPECT_TRUE(runner.RequestQuit());
    const auto idle = runner.Buttons(3);
    EXPECT_TRUE(idle.quitEnabled);
    EXPECT_TRUE(idle.startEnabled);
}

}  // namespace
