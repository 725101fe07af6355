// Every way a board can fail a batch operation, one board per way: the service closed, a
// board that reads the request and hangs up, a reply cut short or reset half-way, a reply
// with the wrong status or the wrong shape. Each case asserts the exact lines of both panes
// in English and in Chinese.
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

using Tweak = std::function<void(sim::BoardProfile&, sim::Faults&)>;

// The expected lines with "%s" standing for the board's address.
std::vector<common::LoggedLine> ForIp(std::vector<common::LoggedLine> lines, const std::string& ip) {
    // Replaces every "%s" in each line. The loop repeats the search, so a line may hold the marker
    // more than once.
    for (auto& line : lines) {
        for (std::size_t at; (at = line.text.find("%s")) != std::string::npos;) line.text.replace(at, 2, ip);
    }
    return lines;
}

// Fills a default OperationInputs through the lambda, so that the inputs below can be built as
// const values.
OperationInputs Inputs(std::function<void(OperationInputs&)> fill) {
    OperationInputs in;
    fill(in);
    return in;
}

// One pass of the mode over the selected row (blinking is stopped after its first pass).
void RunOnce(OpsFarm& f, OperationKind kind, const OperationInputs& inputs, int row, const std::string& logFolder) {
    // Each run uses a copy of the harness environment, with only the log folder replaced.
    farm_ops::OperationEnv env = f.Env();
    env.logFolder = logFolder;
    RunRecorder recorder;
    OperationRunner runner(kind, env, &recorder);
    // Stopping at the end of the first pass keeps repeating modes, such as blinking, to one pass.
    // The handler must be set before Start, and runner stays alive until Wait returns.
    recorder.onPassEnd = [&](std::size_t) { runner.Stop(); };
    runner.SetInputs(inputs);
    ASSERT_EQ(runner.Start({row}), farm_ops::RunControl::StartResult::Started);
    // Wait blocks until the run ends, so the log is complete when the caller checks it.
    runner.Wait();
}

struct FailureCase {
    const char* name;
    OperationKind kind;
    OperationInputs inputs;
    Tweak tweak;
    std::vector<common::LoggedLine> english;
    std::vector<common::LoggedLine> chinese;  // empty: the same lines in both languages
};

void ClosedSvc(sim::BoardProfile&, sim::Faults& x) { x.svc.closed = true; }
void ClosedApi(sim::BoardProfile&, sim::Faults& x) { x.api.closed = true; }
void HangUpSvc(sim::BoardProfile&, sim::Faults& x) { x.svc.hangUp = true; }
void HangUpApi(sim::BoardProfile&, sim::Faults& x) { x.api.hangUp = true; }
void ResetSvc(sim::BoardProfile&, sim::Faults& x) { x.svc.resetMidReply = true; }
// Cuts the service reply after its first 100 bytes. The exec case shows that this still includes
// the status, while 8 bytes do not.
void ShortSvc(sim::BoardProfile&, sim::Faults& x) { x.svcReplyBytes = 100; }
// Makes the board answer the given service code with the status "500 failed".
Tweak SvcStatus(uint32_t code) {
    return [code](sim::BoardProfile& p, sim::Faults&) { p.svcStatus[code] = "500 failed"; };
}
// Replaces the board's whole reply to the pools command with the given text.
Tweak PoolsReply(std::string reply) {
    return [reply](sim::BoardProfile& p, sim::Faults&) { p.rawReplies["pools"] = reply; };
}

const OperationInputs kUptime = Inputs([](auto& in) { in.systemCommand = "uptime"; });
const OperationInputs kVoltage = Inputs([](auto& in) { in.voltage = "86"; });
const OperationInputs kTemperatures = Inputs([](auto& in) {
    in.lowTemperature = "10";
    in.highTemperature = "85";
});
const OperationInputs kPllSet = Inputs([](auto& in) {
    in.minerCommand = "pgaGlobalPllset";
    in.minerArgument = "30";
});
// The request line the voltage operation logs before its connect fails, ending in CRLF.
constexpr const char* kVoltageRequest = R"(Exec:{"parameter": "86", "command": "pgasetvoltage"})"
                                        "\r\n";

// A case with an empty Chinese list expects its English lines in both languages.
std::vector<FailureCase> Cases() {
    return {
        // Blinking waits for the reply (AGING is 0 here).
        {"blink, service closed",
         OperationKind::Blink,
         {},
         ClosedSvc,
         {Debug("%s connection timeout please check it!\r\n", true)},
         {Debug("连接设备%s失败，请检查!\r\n", true)}},
        {"blink, hang-up",
         OperationKind::Blink,
         {},
         HangUpSvc,
         {Debug("Failed to blink %s ，please check it!\r\n", true)},
         {Debug("设备%s闪烁失败,请检查！\r\n", true)}},
        {"blink, reset",
         OperationKind::Blink,
         {},
         ResetSvc,
         {Debug("Failed to blink %s ，please check it!\r\n", true)},
         {Debug("设备%s闪烁失败,请检查！\r\n", true)}},
        {"blink, wrong status",
         OperationKind::Blink,
         {},
         SvcStatus(devlink::SVC_BLINK),
         {Operation("Failed to blink %s!\r\n", true)},
         {Operation("设备%s闪烁失败!\r\n", true)}},
        // SVC_EXEC: the same texts in both languages.
        {"exec, service closed",
         OperationKind::SystemCommand,
         kUptime,
         ClosedSvc,
         {Debug("%s connection failed，please check it\r\n", true)},
         {}},
        {"exec, hang-up",
         OperationKind::SystemCommand,
         kUptime,
         HangUpSvc,
         {Operation("%s: function Stream_Recv() failure\r\n", true)},
         {}},
        // One receive decides: the start of a reply, its status included, counts as the reply.
        {"exec, reply cut after its status",
         OperationKind::SystemCommand,
         kUptime,
         ShortSvc,
         {Operation("%s:succdeded to exec cmd \r\n\r\n")},
         {}},
        {"exec, reset after half the reply",
         OperationKind::DeleteName,
         {},
         ResetSvc,
         {Operation("%s:succdeded to exec cmd \r\n\r\n")},
         {}},
        {"exec, reply cut before its status",
         OperationKind::SystemCommand,
         kUptime,
         [](auto&, sim::Faults& x) { x.svcReplyBytes = 8; },
         {Operation("%s:failed to exec cmd\r\n", true)},
         {}},
        {"exec, wrong status",
         OperationKind::SystemCommand,
         kUptime,
         SvcStatus(devlink::SVC_EXEC),
         {Operation("%s:failed to exec cmd\r\n", true)},
         {}},
        {"delete name, wrong status",
         OperationKind::DeleteName,
         {},
         SvcStatus(devlink::SVC_EXEC),
         {Operation("%s:failed to exec cmd\r\n", true)},
         {}},
        {"dhcp, service closed",
         OperationKind::SetDhcp,
         {},
         ClosedSvc,
         {Debug("%s connection failed，please check it\r\n", true)},
         {}},
        {"factory reset, service closed",
         OperationKind::FactoryReset,
         {},
         ClosedSvc,
         {Debug("连接设备%s失败，请检查\r\n", true)},
         {}},
        // The miner API operations.
        {"miner command, API closed",
         OperationKind::MinerCommand,
         kPllSet,
         ClosedApi,
         {Debug("%s Stream_Connect() failure please check it\r\n", true)},
         {}},
        {"miner command, hang-up",
         OperationKind::MinerCommand,
         kPllSet,
         HangUpApi,
         {Operation("设备%s执行命令失败，请检查\r\n", true)},
         {}},
        {"voltage not set up",
         OperationKind::SetVoltage,
         Inputs([](auto& in) { in.voltage = ""; }),
         {},
         {Operation("Valtage not set up！\r\n")},
         {Operation("没有设置电压！\r\n")}},
        {"voltage, API closed",
         OperationKind::SetVoltage,
         kVoltage,
         ClosedApi,
         {Debug(kVoltageRequest), Debug("%s connection timeout\r\n")},
         {}},
        {"safe temperature not set up",
         OperationKind::SafeTemperature,
         Inputs([](auto& in) { in.lowTemperature = "10"; }),
         {},
         {Operation("Temperature not set up!\r\n")},
         {}},
        {"safe temperature, API closed",
         OperationKind::SafeTemperature,
         kTemperatures,
         ClosedApi,
         {Debug("Function Stream_Connect() connection failure!\r\n")},
         {}},
        {"first pool, API closed",
         OperationKind::FirstPool,
         {},
         ClosedApi,
         {Debug("Function Stream_Connect() failed\r\n")},
         {}},
        {"first pool, hang-up", OperationKind::FirstPool, {}, HangUpApi, {Debug("recv() failure!\r\n")}, {}},
        {"first pool, cut reply",
         OperationKind::FirstPool,
         {},
         [](auto&, sim::Faults& x) { x.invalidJson = true; },
         {Debug("Function parse() failed！\r\n")},
         {}},
        {"first pool, no STATUS",
         OperationKind::FirstPool,
         {},
         [](auto&, sim::Faults& x) { x.noStatus = true; },
         {Debug("Failed to analyse the data on the device！\r\n")},
         {}},
        {"first pool, POOLS not an array",
         OperationKind::FirstPool,
         {},
         PoolsReply(R"({"STATUS":[{"STATUS":"S"}],"POOLS":{"0":{}},"id":1})"),
         {Debug("Failed to analyse the received data on the device！\r\n")},
         {}},
        {"first pool, current pool without texts",
         OperationKind::FirstPool,
         {},
         PoolsReply(R"({"STATUS":[{"STATUS":"S"}],"POOLS":[{"Priority":1,"URL":"u1","User":"w1"},)"
                    R"({"Priority":0,"URL":"u0","User":7},{"Priority":0,"URL":"u2","User":"w2"}],"id":1})"),
         {Operation("Mining pools not found\r\n"), Operation("%s u2 w2\r\n")},
         {}},
        // The log fetch.
        {"get log, service closed",
         OperationKind::GetLog,
         {},
         ClosedSvc,
         {Debug("DEV %s connection failed,please check it\r\n", true)},
         {}},
        {"get log, hang-up",
         OperationKind::GetLog,
         {},
         HangUpSvc,
         {Operation("Dev %s can't get the log!\r\n", true)},
         {}},
        {"get log, short reply",
         OperationKind::GetLog,
         {},
         ShortSvc,
         {Operation("Dev %s can't get the log!\r\n", true)},
         {}},
        {"get log, reset", OperationKind::GetLog, {}, ResetSvc, {Operation("Dev %s can't get the log!\r\n", true)}, {}},
        {"get log, transfer ends early",
         OperationKind::GetLog,
         {},
         [](sim::BoardProfile& p, sim::Faults& x) {
             // The log is 13 bytes long, but the board announces 100, so the transfer ends before
             // the announced length.
             p.log = "first\nsecond\n";
             x.logLength = 100;
         },
         {Operation("Dev %s get the log,length:100\r\n", true), Operation("Function recv() data failure\r\n", true)},
         {Operation("设备%s 准备获取日志，长度为100\r\n", true), Operation("Function recv() data failure\r\n", true)}},
    };
}

// Each case gets its own board at 127.64.0.(i+1) in row i. Each case then runs twice, in English
// and in Chinese, with the log cleared before each run.
TEST(OpsFailureLines, EachFaultGivesItsLinesInBothLanguages) {
    OpsFarm f;
    const std::vector<FailureCase> cases = Cases();
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ips.push_back("127.64.0." + std::to_string(i + 1));
        f.Add(ips.back(), cases[i].tweak);
    }
    f.Start();
    f.ListRows(ips);
    f.config().Set(farm::IntSetting::Aging, 0);
    const std::string logs = f.folder().File("logs");
    std::filesystem::create_directories(logs);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FailureCase& c = cases[i];
        for (const common::Lang lang : {common::Lang::En, common::Lang::Cn}) {
            SCOPED_TRACE(std::string(c.name) + (lang == common::Lang::En ? " (English)" : " (Chinese)"));
            f.config().SetLanguage(lang);
            f.log().Clear();
            RunOnce(f, c.kind, c.inputs, static_cast<int>(i), logs);
            // Falls back to the English lines when a case lists no Chinese ones.
            const auto& expected = lang == common::Lang::Cn && !c.chinese.empty() ? c.chinese : c.english;
            EXPECT_LINES(f.log(), ForIp(expected, ips[i]));
        }
    }
}

// The first board announces 4096 bytes but sends only "alpha\nbeta\n". The second board's
// "alpha\n" is 6 bytes, the length its line reports below.
TEST(OpsFailureLines, LogFetchKeepsWhatArrivedAndSaysWhenItCannotWriteTheFile) {
    OpsFarm f;
    const std::string early = "127.64.1.1", fine = "127.64.1.2";
    f.Add(early, [](sim::BoardProfile& p, sim::Faults& x) {
        p.log = "alpha\nbeta\n";
        x.logLength = 4096;
    });
    f.Add(fine, [](sim::BoardProfile& p, auto&) { p.log = "alpha\n"; });
    f.Start();
    f.ListRows({early, fine});
    const std::string logs = f.folder().File("logs");
    std::filesystem::create_directories(logs);

    RunOnce(f, OperationKind::GetLog, {}, 0, logs);
    std::string bytes;
    ASSERT_TRUE(common::ReadFileBytes(logs + "/" + early + "_log.txt", bytes));
    // The two lines written before the break are kept, with "\n" stored as "\r\n".
    EXPECT_EQ(bytes, "alpha\r\nbeta\r\n") << "the bytes written before the transfer broke stay";

    // The log folder is a plain file: nothing can be opened inside it.
    const std::string notAFolder = f.folder().File("not-a-folder");
    std::ofstream(notAFolder) << "x";
    f.log().Clear();
    // Row 1 is the board that sends its whole log, so the only failure left is opening the file
    // inside a path that is a plain file.
    RunOnce(f, OperationKind::GetLog, {}, 1, notAFolder);
    EXPECT_LINES(f.log(), {Operation("Dev " + fine + " get the log,length:6\r\n", true),
                           Operation("Function fopen() failure!\r\n", true)});
}

}  // namespace
