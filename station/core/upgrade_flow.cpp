/*
 * Runs an upgrade of listed rows on one thread per run. Start refuses while a run or the shared
 * in-progress flag is set, resets the counts and spawns Run. Run checks the package, then sends
 * each board's upgrade request by MAC and waits on the shared report event until the report comes
 * or reportWait passes. Clearing the in-progress flag (Stop, Shutdown) ends the loop before the
 * next board. Shutdown sets the report event to wake a waiting Run and then joins the thread.
 */
#include "station/core/upgrade_flow.h"

#include "link/package_mapping.h"

namespace station {

// Splits the size into high and low 32-bit words, e.g. 0x100000005 gives {1, 5}; any size below 4
// GiB has a high word of 0.
std::pair<uint32_t, uint32_t> UpgradeSizeWords(uint64_t size) {
    return {static_cast<uint32_t>(size >> 32), static_cast<uint32_t>(size & 0xFFFFFFFFu)};
}

std::string PackageChosenLine(const std::string& path, bool chineseBox) {
    return Format(chineseBox ? "已选择升级包[%s]\r\n" : "Select update package[%s]\r\n", path.c_str());
}

StationUpgrade::StationUpgrade(devlink::DatagramSender& sender, devlink::ReportEvent& reportEvent,
                               std::atomic<bool>& inProgress, UpgradeHooks hooks, std::chrono::milliseconds reportWait)
    : sender_(sender),
      reportEvent_(reportEvent),
      inProgress_(inProgress),
      hooks_(std::move(hooks)),
      reportWait_(reportWait) {}

StationUpgrade::~StationUpgrade() { Shutdown(); }

bool StationUpgrade::Start(UpgradeKind kind, const std::string& package, std::vector<std::size_t> rows) {
    std::lock_guard lock(mutex_);
    // Holding mutex_ keeps Start from racing Shutdown's move of the thread.
    if (shutdown_.load() || inProgress_.load() || active_.load()) return false;
    // The thread of a run that has ended is still to be joined.
    if (thread_.joinable()) thread_.join();
    inProgress_.store(true);
    active_.store(true);
    success_.store(0);
    failure_.store(0);
    // If the thread cannot be created, both flags are cleared so the next Start is not refused.
    try {
        thread_ = std::thread([this, kind, package, rows = std::move(rows)] { Run(kind, package, rows); });
    } catch (const std::system_error&) {
        inProgress_.store(false);
        active_.store(false);
        return false;
    }
    return true;
}

// The board under way keeps waiting for its report or time-out; the loop stops before the next
// board.
void StationUpgrade::Stop() { inProgress_.store(false); }

void StationUpgrade::Shutdown() {
    // Set first, so a Start that follows is refused.
    shutdown_.store(true);
    inProgress_.store(false);
    // Wakes a Run blocked in Wait, so the join below does not last a whole reportWait.
    reportEvent_.Set();
    std::thread t;
    {
        std::lock_guard lock(mutex_);
        t = std::move(thread_);
    }
    // The join happens outside the lock.
    if (t.joinable()) t.join();
}

void StationUpgrade::CountResult(bool success) { (success ? success_ : failure_).fetch_add(1); }

UpgradeCounts StationUpgrade::counts() const { return {success_.load(), failure_.load()}; }

void StationUpgrade::Log(const std::string& text) {
    if (hooks_.log) hooks_.log({{text, common::LineFormat::Default, false}});
}

void StationUpgrade::Run(UpgradeKind kind, const std::string& package, const std::vector<std::size_t>& rows) {
    uint64_t size = 0;
    bool readable = false;
    {
        // Only a regular file: the open of a FIFO would wait for a writer for ever.
        devlink::PackageFile file;
        if (file.Open(package) == devlink::PackageFile::OpenResult::Opened) {
            readable = true;
            size = file.size();
        }
    }
    if (!readable) {
        Log("请检查升级包是否存在或可读\r\n");
    } else if (size == 0) {
        Log("请检查升级包是否为空\r\n");
    } else {
        Log(Format("升级包大小[%llu]\r\n", static_cast<unsigned long long>(size)));
        // Clears a report that came before the run, so it cannot end the first board's wait.
        reportEvent_.Reset();
        for (std::size_t row : rows) {
            if (!inProgress_.load() || shutdown_.load()) break;
            std::optional<UpgradeBoard> board = hooks_.board ? hooks_.board(row) : std::nullopt;
            // A row without a MAC would re-send the previous board's request: it is left out.
            if (!board || board->mac.empty()) {
                // With no language flag given, the line is written in Chinese.
                const common::Lang lang = hooks_.lang ? hooks_.lang->get() : common::Lang::Cn;
                const std::string address = board ? board->address : std::string();
                Log(Format(
                    common::BiText{"设备%s没有MAC地址，跳过升级\r\n", "Device %s has no MAC address, not upgraded\r\n"}
                        .in(lang),
                    address.c_str()));
                continue;
            }
            Log(Format("将会对设备%s进行升级\r\n", board->address.c_str()));
            sender_.SendUpgrade(board->mac, size, board->address);
            // No time-out is reported when the wait ended because of Shutdown.
            if (!reportEvent_.Wait(reportWait_) && !shutdown_.load() && hooks_.timedOut) {
                hooks_.timedOut(Format("升级%s等待超时", board->address.c_str()));
            }
        }
    }
    // Cleared before the ended hook, so that hook already sees the flag clear.
    inProgress_.store(false);
    if (hooks_.ended) hooks_.ended(kind);
    const UpgradeCounts summary = counts();
    // Inactive before the summary: whoever reads the summary may start the next run at once.
    active_.store(false);
    Log(Format("升级成功%d台，升级失败%d台\r\n", summary.success, summary.failure));
    if (hooks_.finished) hooks_.finished();
}

}  // namespace station
