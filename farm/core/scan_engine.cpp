/*
 * Runs one scan at a time. Toggle sets up the counters and flags and starts a scan thread in Run.
 * Run probes each checked range with one thread per address, or hands all the ranges to the fast
 * sweep, then goes to PostScan. Two flags coordinate the window thread with the scan thread:
 * scanning_ is the stop request, and running_ stays set until PostScan has finished. Probe threads
 * report through ProbeEnded, which keeps finished_ and the progress percentage under
 * progressMutex_.
 */
#include "farm/core/scan_engine.h"

#include <array>
#include <cstdio>
#include <system_error>

#include "common/ipv4.h"
#include "common/strings.h"
#include "farm/core/arp_lookup.h"

namespace farm {

namespace {

std::string Line(const char* format, const std::string& text) { return common::Format(format, text.c_str()); }

}  // namespace

std::string LocalAddressFromDefaultRoute() {
    const auto route = common::DefaultRouteAddress();
    return route ? common::Ipv4Text(route->address) : std::string();
}

std::string FoundDevicesLine(int listed, common::Lang lang) {
    return common::Format(lang == common::Lang::En ? "%d devices were found\r\n" : "共扫描到%d个设备\r\n", listed);
}

std::string DeviceCountLine(int selected, int listed, common::Lang lang) {
    // With nothing selected, the line falls back to the number of listed devices.
    if (selected <= 0) return FoundDevicesLine(listed, lang);
    return common::Format(lang == common::Lang::En ? "%d Devices are selected\r\n" : "选择%d个设备\r\n", selected);
}

ScanEngine::ScanEngine(StatusCollection& status, const ConfigStore& config, common::LogSink& log,
                       common::Prompter& prompter, ScanObserver& observer, ScanOptions options)
    : status_(status), config_(config), log_(log), prompter_(prompter), observer_(observer), options_(options) {}

ScanEngine::~ScanEngine() {
    // shuttingDown_ is set before the wait, so a scan thread still working skips the post-scan
    // steps once it reaches them.
    shuttingDown_.store(true);
    scanning_.store(false);
    Wait();
}

void ScanEngine::SetLocalAddress(std::string address) {
    std::lock_guard lock(settingsMutex_);
    localAddress_ = std::move(address);
}

std::string ScanEngine::localAddress() const {
    std::lock_guard lock(settingsMutex_);
    return localAddress_;
}

void ScanEngine::SetAutoUpgrade(std::function<void()> upgrade) {
    std::lock_guard lock(settingsMutex_);
    autoUpgrade_ = std::move(upgrade);
}

int ScanEngine::finished() const {
    std::lock_guard lock(progressMutex_);
    return finished_;
}

void ScanEngine::Operation(const std::string& line, bool highlight) {
    log_.Append(common::LogPane::Operation, line, highlight);
}

bool ScanEngine::RequestStop() {
    // The exchange makes only one caller see true; a scan already asked to stop returns false
    // here, and Toggle goes on to its Busy check.
    if (!scanning_.exchange(false)) return false;
    observer_.ScanCaption(kScanCaption.in(config_.Language()));
    // The scan thread still finishes its range and the post-scan steps; a second scan must
    // not start over the list it is working on, so the button waits for it.
    observer_.ScanButtonEnabled(false);
    return true;
}

bool ScanEngine::Abort() {
    aborted_.store(true);
    return RequestStop();
}

ScanToggle ScanEngine::Toggle(const std::vector<ScanRange>& ranges, std::optional<ScanMode> mode) {
    const common::Lang lang = config_.Language();
    // Between a stop request and the end of PostScan, scanning_ is clear but running_ is still
    // set, so a press in that window returns Busy.
    if (RequestStop()) return ScanToggle::Stopping;
    if (running_.load()) return ScanToggle::Busy;

    if (ranges.empty()) {
        prompter_.Inform(kAddRangeFirst.in(lang));
        observer_.ScanButtonEnabled(true);
        return ScanToggle::NoRanges;
    }
    // Only checked ranges that parse are counted, so a malformed checked range adds nothing to the
    // progress total.
    const int total = ScanTotal(ranges);
    bool anyChecked = false;
    for (const ScanRange& r : ranges) anyChecked = anyChecked || r.checked;
    if (!anyChecked) {
        prompter_.Inform(kSelectRangeFirst.in(lang));
        // The timer and the auto-scan switch disable the button before they get here.
        observer_.ScanButtonEnabled(true);
        return ScanToggle::NoneChecked;
    }

    std::lock_guard lock(threadMutex_);
    // Assigning a new std::thread to a joinable one would call std::terminate, so the finished
    // thread must be joined first.
    if (thread_.joinable()) thread_.join();  // a finished scan; running_ is already clear
    status_.table().Clear();
    status_.ResetCounters();
    {
        std::lock_guard progress(progressMutex_);
        finished_ = 0;
        progress_ = 0;
    }
    // The new total is stored before any probe can call ProbeEnded, so the percentage is taken
    // against this scan's address count.
    total_.store(total);
    // Both values are written before the thread is created, and the thread's start makes them
    // visible to Run without a lock.
    runMode_ = mode.value_or(mode_.load());
    runStarted_ =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    aborted_.store(false);
    scanning_.store(true);
    running_.store(true);
    observer_.Progress(0);
    try {
        // The ranges are passed by value, so the thread works on its own copy.
        thread_ = std::thread(&ScanEngine::Run, this, ranges);
    } catch (const std::system_error&) {
        scanning_.store(false);
        running_.store(false);
        observer_.ScanCaption(kScanCaption.in(common::Lang::En));
        observer_.ScanButtonEnabled(true);
        return ScanToggle::ThreadFailed;
    }
    observer_.ScanCaption(kStopScanCaption.in(lang));
    return ScanToggle::Started;
}

void ScanEngine::Wait() {
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
}

void ScanEngine::Run(std::vector<ScanRange> ranges) {
    if (runMode_ == ScanMode::Fast) {
        SweepFast(ranges);
    } else {
        for (const ScanRange& range : ranges) {
            // The stop request is checked only between ranges; a range that has started is probed
            // to its end.
            if (!scanning_.load()) break;
            if (range.checked) ProbeRange(range);
        }
    }
    PostScan(ranges);
}

FastSweepFigures ScanEngine::lastSweepFigures() const {
    std::lock_guard lock(progressMutex_);
    return sweepFigures_;
}

void ScanEngine::ProbeRange(const ScanRange& range) {
    const common::Lang lang = config_.Language();
    Operation(Line(lang == common::Lang::En ? "Scan%s\r\n" : "扫描%s\r\n", range.range));
    const RangeParse parsed = ParseScanRange(range.range);
    if (!parsed.ok()) {
        Operation(RangeProblemText(parsed.problem, range.range, lang) + "\r\n", true);
        return;
    }
    const std::string local = localAddress();
    // Without a known local address no range gets ARP; otherwise ARP depends on SameSlash24
    // against the range's ".0" address.
    const bool sameNetwork = !local.empty() && SameSlash24(local, parsed.bounds.Address(0));

    // Slots are indexed by host number, which the parse keeps at 255 or below. The threads hold
    // references into this array, and all of them are joined before it goes out of scope.
    std::array<ProbeSlot, kProbeSlots> slots{};
    std::vector<std::thread> probes;
    probes.reserve(static_cast<std::size_t>(parsed.bounds.AddressCount()));
    // Starts are paced against the range's own clock, so that the time a thread takes to
    // start and the sleep's overshoot do not add up over 256 addresses.
    auto next = std::chrono::steady_clock::now();
    for (int n = parsed.bounds.first; n <= parsed.bounds.last; ++n) {
        ProbeSlot& slot = slots[static_cast<std::size_t>(n)];
        slot.ip = parsed.bounds.Address(n);
        try {
            probes.emplace_back(&ScanEngine::Probe, this, std::ref(slot), sameNetwork);
        } catch (const std::system_error&) {
            // The address stays unprobed; it still counts towards the progress.
            ProbeEnded();
        }
        next += options_.probeSpacing;
        std::this_thread::sleep_until(next);
    }
    // Every probe is joined before the next range begins; this also keeps the slots alive for as
    // long as any thread uses them.
    for (std::thread& t : probes) t.join();
}

void ScanEngine::Probe(ProbeSlot& slot, bool withArp) {
    ArpStep arp;
    if (withArp) {
        // The lambda captures the slot by reference and marks it found only when a MAC was
        // resolved; it returns the MAC, empty or not.
        arp = [&slot] {
            std::string mac = ResolveNeighbourMac(slot.ip);
            if (!mac.empty()) {
                slot.mac = mac;
                slot.found = true;
            }
            return mac;
        };
    }
    try {
        // Only exceptions derived from std::exception are caught here.
        status_.QueryDevice(slot, arp);
    } catch (const std::exception& e) {
        // A probe thread must never take the program down; the address simply gives no row.
        common::Trace(std::string("probe ") + slot.ip + ": " + e.what() + "\n");
    }
    // Reached after both a normal query and a caught exception, so each started probe is counted
    // exactly once.
    ProbeEnded();
}

void ScanEngine::ProbeEnded() {
    std::lock_guard lock(progressMutex_);
    ++finished_;
    const int total = total_.load();
    // For example, 127 of 254 finished gives 12700 / 254 = 50. The long long keeps the product
    // from overflowing, and a total of 0 shows 100.
    const int position = total > 0 ? static_cast<int>(static_cast<long long>(finished_) * 100 / total) : 100;
    // The percentage is reported only when it rises, and it is reported under the lock, so the
    // observer sees a rising sequence.
    if (progress_ < position) {
        progress_ = position;
        observer_.Progress(position);
    }
}

void ScanEngine::SetScanRecorder(std::function<void(const ScanRun&)> recorder) {
    std::lock_guard lock(settingsMutex_);
    recorder_ = std::move(recorder);
}

void ScanEngine::PostScan(const std::vector<ScanRange>& ranges) {
    // On shutdown both flags are cleared and every post-scan step is skipped, including the
    // classification.
    if (shuttingDown_.load()) {
        scanning_.store(false);
        running_.store(false);
        return;
    }
    const common::Clock& clock = options_.clock ? *options_.clock : common::DefaultClock();
    // A stopped scan has walked only part of its ranges: its rows are no record of the farm.
    const bool complete = scanning_.load() && !aborted_.load();
    const ListCounters counters = status_.ClassifyRows(true, clock, &aborted_);
    observer_.Counts(counters);
    // The fast sweep read each listed device's power consumption while it was at hand.
    if (runMode_ != ScanMode::Fast) status_.ReadPowerConsumption(options_.powerParallelism, &aborted_);
    const common::Lang lang = config_.Language();
    Operation(FoundDevicesLine(status_.table().RowCount(), lang));

    // Copies are taken under the lock so that the callbacks run without settingsMutex_ held.
    std::function<void()> upgrade;
    std::function<void(const ScanRun&)> recorder;
    {
        std::lock_guard lock(settingsMutex_);
        upgrade = autoUpgrade_;
        recorder = recorder_;
    }
    // aborted_ is read again because an Abort may arrive during the classification or the power
    // pass.
    if (recorder && complete && !aborted_.load()) {
        const std::int64_t ended =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        recorder(ScanRun{runStarted_, ended, ranges, counters});
    }
    // A scan stopped by RequestStop still reaches the upgrade; only Abort keeps it from running.
    if (config_.Get(IntSetting::AutoUpdate) != 0 && upgrade && !aborted_.load()) upgrade();

    // running_ is cleared last, so Toggle cannot start a new scan until the caption and the button
    // have been reset.
    scanning_.store(false);
    observer_.ScanCaption(kScanCaption.in(lang));
    observer_.ScanButtonEnabled(true);
    running_.store(false);
}

}  // namespace farm
