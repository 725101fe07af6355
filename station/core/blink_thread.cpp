/*
 * Runs the blink on a thread of its own. Start resets the stop flag and spawns Run. Run opens a
 * UDP socket and keeps sending a flicker datagram to each row's MAC and IP on the board port until
 * Stop sets the flag. The flag stop_ is guarded by mutex_ and paired with wake_, so a Pause ends
 * at once on Stop. running_ and sent_ are atomics the caller can poll, and Run clears running_
 * itself when it leaves.
 */
#include "station/core/blink_thread.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "common/ipv4.h"
#include "common/unique_fd.h"
#include "link/dev_package.h"
#include "station/core/list_sort.h"

namespace station {

namespace {

constexpr auto kAllRowsPause = std::chrono::milliseconds(1000);
constexpr auto kSelectedRowPause = std::chrono::milliseconds(600);

// True only when sendto hands over the whole datagram. An address that is not IPv4 text sends
// nothing, so that row is not counted.
bool SendBlink(int fd, const std::string& mac, const std::string& address, uint16_t port) {
    const auto host = common::ParseIpv4(address);
    if (!host) return false;
    const devlink::Bytes datagram = devlink::BuildNetLedFlicker(mac);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(*host);
    return ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

}  // namespace

BlinkThread::BlinkThread(StationDeviceList& list, uint16_t boardPort, common::StationLogSink& log,
                         common::Prompter* prompter)
    : list_(list), boardPort_(boardPort), log_(log), prompter_(prompter) {}

BlinkThread::~BlinkThread() { Stop(); }

bool BlinkThread::Start(Selection selection) {
    if (running_.load()) return false;
    // A finished thread is joined here so thread_ can take the new one.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    sent_.store(0);
    // Set before the thread exists, so running() is already true when Start returns true. The
    // catch undoes it when no thread could be created.
    running_.store(true);
    try {
        thread_ = std::thread([this, selection = std::move(selection)] { Run(selection); });
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void BlinkThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joining waits for Run to leave, so no datagram follows Stop. With no thread this does
    // nothing.
    if (thread_.joinable()) thread_.join();
    running_.store(false);
}

bool BlinkThread::Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true when stop_ became true. Pause is therefore false
    // exactly when Stop cut it short.
    return !wake_.wait_for(lock, time, [this] { return stop_; });
}

void BlinkThread::Run(Selection selection) {
    auto stopped = [this] {
        std::lock_guard lock(mutex_);
        return stop_;
    };
    common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        if (prompter_) prompter_->ReportFailure("创建套接字失败");
        running_.store(false);
        return;
    }
    // The mode is fixed once. No selection, or an empty one at the start, means every row, and the
    // selection is then never read again.
    const bool everyRow = !selection || selection().empty();
    if (everyRow) {
        log_.Append("闪烁所有设备!!!!!!!!!!!!!!!\r\n", common::LineFormat::Default, false);
        while (!stopped()) {
            // Rows() is a copy taken under the list's lock, so rows added during a pass wait for
            // the next pass.
            for (const ListRow& row : list_.Rows()) {
                if (stopped()) break;
                if (SendBlink(fd.get(), row[kColMac], row[kColIp], boardPort_)) sent_.fetch_add(1);
            }
            if (!Pause(kAllRowsPause)) break;
        }
    } else {
        log_.Append("依次闪烁选中设备!\r\n", common::LineFormat::Default, false);
        while (!stopped()) {
            // Re-read each pass so the blink follows the selection. Indexes past the list end and
            // rows without a MAC are skipped.
            const std::vector<std::size_t> rows = selection();
            bool any = false;
            for (std::size_t index : rows) {
                if (stopped()) break;
                const auto row = list_.Row(index);
                if (!row || (*row)[kColMac].empty()) continue;
                if (SendBlink(fd.get(), (*row)[kColMac], (*row)[kColIp], boardPort_)) {
                    sent_.fetch_add(1);
                    any = true;
                    if (!Pause(kSelectedRowPause)) break;
                }
            }
            // A selection that sends nothing (emptied, rows without MAC) must not spin.
            if (!any && !Pause(kSelectedRowPause)) break;
        }
    }
    running_.store(false);
}

}  // namespace station
