// The batch operations, pools and static addresses from the command line: the same core as
// the dialogs, with the operation pane on standard output and the debug pane on standard
// error.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/cli_args.h"
#include "common/ipv4.h"
#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/ops/address_setting.h"
#include "farm/ops/operation_runner.h"
#include "farm/ops/pool_assignment.h"
#include "frontend/cli_main.h"
#include "frontend/stop_signals.h"
#include "frontend/stream_prompter.h"

namespace rigvane_cli {

namespace {

using farm_ops::OperationKind;

// Printed as the last line of every usage error, under the subcommand's own usage line and any
// hint.
const char* const kTargetsHelp = "TARGETS: IP[=MAC] ... or --all a.b.c.x-y";

// The subcommand's usage line from the program's table, a hint under it when there is one.
int UsageError(const std::string& why = {}, const char* hint = nullptr) {
    // An empty reason prints only the usage lines; this happens when a subcommand gets too few
    // positional words, because that check sets no message.
    if (!why.empty()) std::fprintf(stderr, "rigvane-cli: %s\n", why.c_str());
    // When no subcommand is recorded as running, a generic usage line stands in for the table's
    // entry.
    const frontend::CliSubcommand* running = frontend::RunningSubcommand();
    std::fprintf(stderr, "usage: rigvane-cli %s\n", running ? running->usage : "SUBCOMMAND ...");
    if (hint) std::fprintf(stderr, "%s\n", hint);
    std::fprintf(stderr, "%s\n", kTargetsHelp);
    // Exit code 2 marks a usage error, as distinct from 1 for a run that started and then failed.
    return 2;
}

// Holds the result of Parse: bare words in order, single-value options as name/value pairs in
// order, and each --pool group as its five words.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // --name value
    std::vector<std::vector<std::string>> pools;               // --pool N URL WORKER PASSWORD SUFFIX

    // Keeps scanning after a match, so a repeated option yields its last value: "--dir a --dir b"
    // gives "b". An absent option gives an empty optional.
    std::optional<std::string> Option(const std::string& name) const {
        std::optional<std::string> found;
        for (const auto& [n, v] : options) {
            if (n == name) found = v;
        }
        return found;
    }
    // Returns every value of a repeatable option in command-line order; used for --all and
    // --disable.
    std::vector<std::string> All(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : options) {
            if (n == name) out.push_back(v);
        }
        return out;
    }
};

// Options take one value, except --pool, which takes five.
bool Parse(const Args& args, Parsed& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--pool") {
            // --pool needs five more words at i+1..i+5. With --pool at index 0 of six words, 5 >=
            // 6 is false and the group is accepted; with five words it is refused.
            if (i + 5 >= args.size()) {
                error = "--pool takes N URL WORKER PASSWORD ip|mac|none";
                return false;
            }
            // Copies args[i+1] through args[i+5]; the end iterator i+6 is exclusive.
            out.pools.emplace_back(args.begin() + static_cast<long>(i) + 1, args.begin() + static_cast<long>(i) + 6);
            // Skips the five consumed words; the loop's own ++i then moves past the last of them.
            i += 5;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            // The next word is taken as the value even when it starts with "--", so "--dir --all"
            // makes "--all" the folder.
            out.options.emplace_back(a, args[++i]);
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

// One device to list; mac stays empty when the word or range gave none.
struct Target {
    std::string ip;
    std::string mac;
};

// Targets are positional IP[=MAC] words from `from` on, plus the --all ranges.
bool Targets(const Parsed& p, std::size_t from, std::vector<Target>& out, std::string& error) {
    // Words before `from` are the operation's own inputs (voltage, temperatures, command) and are
    // skipped here.
    for (std::size_t i = from; i < p.positional.size(); ++i) {
        Target target;
        if (!common::ParseTargetWord(p.positional[i], target.ip, target.mac, error)) return false;
        out.push_back(std::move(target));
    }
    for (const auto& range : p.All("--all")) {
        const farm::RangeParse parsed = farm::ParseScanRange(range);
        if (!parsed.ok()) {
            error = "not a range a.b.c.x-y: " + range;
            return false;
        }
        // A zero count means the range ends before it starts; it is refused rather than silently
        // adding no devices.
        if (parsed.bounds.AddressCount() == 0) {
            error = "the range ends before it starts: " + range;
            return false;
        }
        for (int host = parsed.bounds.first; host <= parsed.bounds.last; ++host) {
            out.push_back({parsed.bounds.Address(host), {}});
        }
    }
    // Succeeding requires at least one device from either the words or the ranges.
    if (out.empty()) {
        error = "no devices given";
        return false;
    }
    return true;
}

// The panes, the prompter and the session of one command-line run; the targets are its list.
struct Context {
    // Members are built in declaration order, so log and prompter exist before cli takes
    // references to them; reordering the fields below would hand cli unbuilt objects. The
    // operation pane goes to stdout, the debug pane to stderr.
    explicit Context(const common::CliCommon& common) : log(stdout, stderr), cli(common, log, prompter) {}

    // Row numbers continue from the table's current count, so three targets in an empty table
    // become rows 1, 2 and 3 in the order given.
    void List(const std::vector<Target>& targets) {
        farm::DeviceTable& table = cli->table();
        for (const auto& t : targets) {
            farm::DeviceRow row;
            row[farm::kColNo] = std::to_string(table.RowCount() + 1);
            row[farm::kColIp] = t.ip;
            row[farm::kColMac] = t.mac;
            table.AppendRow(row);
        }
    }

    // An empty folder is passed on when --dir is not given.
    farm_ops::OperationEnv Env(const std::string& logFolder = {}) { return cli->OperationEnv(prompter, logFolder); }
    farm::ConfigStore& config() { return cli.config(); }

    common::StreamLogSink log;
    // Every confirmation the operation asks for is answered yes.
    frontend::StreamPrompter prompter{frontend::StreamPrompter::Answer::Yes};  // the command line is the consent
    CliSession cli;
};

// Stops a blink run after the requested number of passes.
class PassLimit : public farm_ops::OperationObserver {
public:
    // With passes 3, the third OnPassEnd call stops the runner. Before Attach, runner_ is null and
    // passes are counted without stopping anything.
    explicit PassLimit(int passes) : passes_(passes) {}
    void Attach(farm_ops::OperationRunner* runner) { runner_ = runner; }
    void OnPassEnd(int) override {
        if (++done_ >= passes_ && runner_) runner_->Stop();
    }

private:
    int passes_;
    int done_ = 0;
    farm_ops::OperationRunner* runner_ = nullptr;
};

struct OpEntry {
    OperationKind kind;
    // RunEntry requires at least this many positional words and passes the same count to Targets
    // as its start index.
    std::size_t inputs;  // positional inputs before the targets
};

// RunOperation searches this table linearly; an operation kind not listed here is answered with a
// usage error.
const OpEntry kOps[] = {
    {OperationKind::RestartMiner, 0},  {OperationKind::Reboot, 0},       {OperationKind::Blink, 0},
    {OperationKind::SetVoltage, 1},    {OperationKind::FirstPool, 0},    {OperationKind::SafeTemperature, 2},
    {OperationKind::SystemCommand, 1}, {OperationKind::MinerCommand, 1}, {OperationKind::FactoryReset, 0},
    {OperationKind::GetLog, 0},        {OperationKind::DeleteName, 0},   {OperationKind::SetDhcp, 0},
};

// Bounds --passes so the later cast to int cannot overflow.
constexpr long long kMaxPasses = 1000000;
// Set voltage in units of 0.1 V; safe temperatures in degrees Celsius.
constexpr long long kMinVoltage = 1, kMaxVoltage = 1000;
constexpr long long kMinTemperature = -40, kMaxTemperature = 200;

// The numbers an operation sends are checked before any device is asked.
bool CheckNumericInputs(OperationKind kind, const std::vector<std::string>& inputs, std::string& error) {
    // The parsed numbers are only a range check; the operation receives the original strings.
    long long a = 0, b = 0;
    switch (kind) {
        case OperationKind::SetVoltage:
            // inputs[0] exists because RunEntry has already checked that there are at least
            // op.inputs positional words.
            return common::ParseIntArgument(inputs[0], kMinVoltage, kMaxVoltage, "VOLTAGE", a, error);
        case OperationKind::SafeTemperature:
            // LOW above HIGH is the operation's own refusal, with its message box.
            return common::ParseIntArgument(inputs[0], kMinTemperature, kMaxTemperature, "LOW", a, error) &&
                   common::ParseIntArgument(inputs[1], kMinTemperature, kMaxTemperature, "HIGH", b, error);
        default:
            return true;
    }
}

int RunEntry(const OpEntry& op, const common::CliCommon& common, const Args& args) {
    Parsed p;
    std::string error;
    // Parsing, targets, --passes and numeric inputs are all checked before a Context exists, so a
    // usage error loads no session and asks no device.
    if (!Parse(args, p, error) || p.positional.size() < op.inputs) return UsageError(error);
    std::vector<Target> targets;
    if (!Targets(p, op.inputs, targets, error)) return UsageError(error);
    int passes = 1;
    if (auto v = p.Option("--passes")) {
        long long n = 0;
        if (!common::ParseIntArgument(*v, 1, kMaxPasses, "--passes", n, error)) return UsageError(error);
        passes = static_cast<int>(n);
    }
    // p.positional is passed whole; the inputs occupy its first op.inputs entries.
    if (!CheckNumericInputs(op.kind, p.positional, error)) return UsageError(error);

    Context ctx(common);
    ctx.List(targets);
    PassLimit limit(passes);
    // The runner is built with the limit as its observer, and Attach follows because the limit
    // needs the runner's address to stop it.
    farm_ops::OperationRunner runner(op.kind, ctx.Env(p.Option("--dir").value_or("")), &limit);
    limit.Attach(&runner);

    // Inputs start from the config's values, and only the fields of the chosen operation are
    // overwritten from the command line.
    farm_ops::OperationInputs in = farm_ops::OperationRunner::InitialInputs(ctx.config());
    switch (op.kind) {
        case OperationKind::SetVoltage:
            in.voltage = p.positional[0];
            break;
        case OperationKind::SafeTemperature:
            in.lowTemperature = p.positional[0];
            in.highTemperature = p.positional[1];
            break;
        case OperationKind::SystemCommand:
            in.systemCommand = p.positional[0];
            break;
        case OperationKind::MinerCommand:
            in.minerCommand = p.positional[0];
            // --arg is optional; without it the miner command gets an empty argument.
            in.minerArgument = p.Option("--arg").value_or("");
            break;
        default:
            break;
    }
    runner.SetInputs(in);
    // The confirmation is printed to stderr but not asked; the command line itself is taken as
    // consent.
    std::fprintf(stderr, "%s\n", runner.ConfirmationText({}).c_str());
    int signal = 0;
    {
        // The handler lives only for this block, and each signal only asks the runner to stop, so
        // the device under way finishes.
        frontend::StopSignals stop([&runner](int) {
            std::fprintf(stderr, "rigvane-cli: stopping after the device under way\n");
            runner.Stop();
        });
        if (runner.Start({}) != farm_ops::RunControl::StartResult::Started) {
            std::fprintf(stderr, "%s\n", farm_ops::kThreadFailedText);
            return 1;
        }
        runner.Wait();
        // The received signal is read before the block closes and the handler is removed.
        signal = stop.received();
    }
    if (signal != 0) {
        std::fprintf(stderr, "rigvane-cli: stopped by signal %d before every device was handled\n", signal);
        return frontend::SignalExitCode(signal);
    }
    const farm_ops::OperationTally tally = runner.Tally();
    // Exit 0 only when no device failed and none refused; any other outcome gives 1.
    return tally.failed == 0 && tally.refused == 0 ? 0 : 1;
}

// Drops every carriage return and makes sure the text ends in a newline, so "a\r\nb" prints as
// "a\nb\n". The flush shows each status at once even when stdout is piped.
class StatusPrinter : public farm_ops::PoolObserver {
public:
    void OnStatus(const std::string& text) override {
        std::string plain;
        for (char c : text) {
            if (c != '\r') plain += c;
        }
        if (plain.empty() || plain.back() != '\n') plain += '\n';
        std::fputs(plain.c_str(), stdout);
        std::fflush(stdout);
    }
};

const char* const kPoolsHint =
    "  rows not given are taken from the POOLS section of the config; the rows are saved there";

}  // namespace

// Every positional word is a target here, so Targets starts at 0.
int CmdPools(const common::CliCommon& common, const Args& args) {
    Parsed p;
    std::string error;
    if (!Parse(args, p, error)) return UsageError(error, kPoolsHint);
    std::vector<Target> targets;
    if (!Targets(p, 0, targets, error)) return UsageError(error, kPoolsHint);

    Context ctx(common);
    ctx.List(targets);
    // Rows start from the config; a --pool group replaces one row, and --disable then clears a
    // row's enabled flag.
    farm_ops::PoolRows rows = farm_ops::LoadPoolRows(ctx.config());
    // atoi plus the digit check accept "02" as row 2 and reject "2x", "-1" and "" (0); a valid
    // number 1..kPoolRows becomes a zero-based index.
    auto rowIndex = [](const std::string& text, std::size_t& index) {
        const int n = std::atoi(text.c_str());
        if (n < 1 || n > farm::kPoolRows || text.find_first_not_of("0123456789") != std::string::npos) return false;
        index = static_cast<std::size_t>(n - 1);
        return true;
    };
    for (const auto& pool : p.pools) {
        std::size_t index = 0;
        if (!rowIndex(pool[0], index)) return UsageError("--pool: no row " + pool[0], kPoolsHint);
        farm::WorkerSuffix suffix;
        if (pool[4] == "ip") {
            suffix = farm::WorkerSuffix::Ip;
        } else if (pool[4] == "mac") {
            suffix = farm::WorkerSuffix::Mac;
        } else if (pool[4] == "none") {
            suffix = farm::WorkerSuffix::None;
        } else {
            return UsageError("--pool: the suffix is ip, mac or none, not " + pool[4], kPoolsHint);
        }
        // A given row is always enabled; because --disable is applied afterwards, "--pool 1 ...
        // --disable 1" leaves row 1 disabled.
        rows[index] = {true, pool[1], pool[2], pool[3], farm_ops::StoredType(suffix)};
    }
    for (const auto& n : p.All("--disable")) {
        std::size_t index = 0;
        if (!rowIndex(n, index)) return UsageError("--disable: no row " + n, kPoolsHint);
        rows[index].enabled = false;
    }

    StatusPrinter status;
    farm_ops::PoolRunner runner(ctx.Env(), &status);
    runner.SetRows(rows);
    // The opening status passes through the same printer as the runner's own messages.
    status.OnStatus(runner.OpeningStatus({}));
    int signal = 0;
    {
        frontend::StopSignals stop([&runner](int) {
            std::fprintf(stderr, "rigvane-cli: stopping after the device under way\n");
            runner.Stop();
        });
        // A failed start returns 1 with no message of its own.
        if (runner.Start({}) != farm_ops::RunControl::StartResult::Started) return 1;
        runner.Wait();
        signal = stop.received();
    }
    if (signal != 0) {
        std::fprintf(stderr, "rigvane-cli: stopped by signal %d before every device was handled\n", signal);
        return frontend::SignalExitCode(signal);
    }
    return runner.failures() == 0 ? 0 : 1;
}

const char* const kStaticHint =
    "  values not given are the proposals for IP (mask 255.255.0.0, gateway a.b.c.1, DNS 114.114.114.114)";

int CmdStaticIp(const common::CliCommon& common, const Args& args) {
    Parsed p;
    std::string error;
    // Exactly one positional word, the device's current address, is required.
    if (!Parse(args, p, error) || p.positional.size() != 1) return UsageError(error, kStaticHint);
    const std::string& ip = p.positional[0];
    if (!common::IsDottedIpv4(ip)) return UsageError("not a dotted IPv4 address: " + ip, kStaticHint);
    // A --mac value is checked before it feeds the proposal.
    if (auto mac = p.Option("--mac"); mac && !common::IsMacDigits(*mac)) {
        return UsageError("--mac takes 12 hexadecimal digits, not " + *mac, kStaticHint);
    }
    // The proposal supplies every value; each option given below overrides one field, and a
    // repeated option uses its last value.
    farm_ops::StaticIpValues values = farm_ops::ProposeStaticIp(ip, p.Option("--mac").value_or(""));
    const std::pair<const char*, uint32_t*> fields[] = {{"--address", &values.address},
                                                        {"--mask", &values.mask},
                                                        {"--gateway", &values.gateway},
                                                        {"--dns", &values.dns}};
    for (const auto& [name, value] : fields) {
        if (auto text = p.Option(name)) {
            auto parsed = farm_ops::ParseAddressValue(*text);
            if (!parsed)
                return UsageError(std::string(name) + " takes a dotted IPv4 address, not " + *text, kStaticHint);
            *value = *parsed;
        }
    }
    Context ctx(common);
    // The one device is listed under its current address with the MAC the values carry.
    ctx.List({{ip, values.mac}});
    // The command line is shown on stderr before it is sent to the device.
    std::fprintf(stderr, "%s\n", farm_ops::StaticIpCommandLine(values).c_str());
    // Only a Done step exits with 0.
    return farm_ops::SetStaticIp(ctx.Env(), ip, values) == farm_ops::StepResult::Done ? 0 : 1;
}

int RunOperation(farm_ops::OperationKind kind, const common::CliCommon& common, const Args& args) {
    for (const auto& op : kOps) {
        if (op.kind == kind) return RunEntry(op, common, args);
    }
    return UsageError("not an operation of the command line");
}

}  // namespace rigvane_cli
