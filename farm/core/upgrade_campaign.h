#pragma once
// Upgrade campaigns: by hand from the upgrade dialog (a thread of its own, over the selected
// rows or every row), and automatically at the end of a scan when AUTOUPDATE is on (on the
// scan thread, over every listed device whose version is older than the package). Each
// device gets the push of package_transfer.h; upgrade results that boards report by
// datagram count in the same counters.
//
//   farm::UpgradeCampaign campaign(env);
//   campaign.Press(path, selectedRows);   // start: confirmation, name check, thread
//   campaign.Press(path, selectedRows);   // stop after the device in hand
//   scanEngine.SetAutoUpgrade([&] { campaign.RunAutomatic(); });
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/log_sink.h"
#include "common/net_ports.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "link/package_transfer.h"

namespace farm {

inline constexpr common::BiText kUpgradeCaption{"升级设备", "Update Devices"};
inline constexpr common::BiText kUpgradeTargetsLabel{"将要升级%d个设备", "%d devices will be updated"};
inline constexpr common::BiText kUpgradeStart{"开始升级", "UPDATE"};
inline constexpr common::BiText kUpgradeStop{"停止升级", "STOP UPDATA"};
inline constexpr common::BiText kUpgradeDeviceLabel{"将会对设备%s(%d)进行升级\r\n", "%s(%d) will be updated\r\n"};
inline constexpr common::BiText kUpgradeAllQuestion{"确定需要将所有设备都将升级？",
                                                    "Confirm that all devices need to be upgraded？"};
inline constexpr common::BiText kUpgradeStopQuestion{"停止当前升级流程？", "Stop updating now？"};
inline constexpr common::BiText kUpgradeNotEnded{"退出更新处理尚未结束，请稍等",
                                                 "The exit update process has not ended, please wait"};
inline constexpr common::BiText kPackageNotReadable{
    "请检查升级包是否存在或可读", "Please check if there's a update package which really exists or be readable"};
inline constexpr common::BiText kPackageEmpty{"请检查升级包是否为空",
                                              "Please check if there is a non-empty update package"};
// The automatic upgrade leaves alone what it cannot compare: a device whose version text
// cannot be read (IP, text), and every device when the package's own version cannot be.
inline constexpr common::BiText kDeviceVersionUnreadable{
    "设备%s的版本[%s]无法识别，不自动升级\r\n",
    "Device %s: version [%s] cannot be read, not upgraded automatically\r\n"};
inline constexpr common::BiText kPackageVersionUnreadable{
    "升级包%s的版本无法识别，不自动升级\r\n", "The version of the package %s cannot be read, no automatic upgrade\r\n"};
// The menu's refusal on an empty list, Chinese in both languages, caption included.
inline constexpr const char* kUpgradeNoDevices = "当前设备为零，请先连接设备并扫描";
inline constexpr const char* kUpgradeNoDevicesCaption = "提示信息";
// The captions the campaign's boxes carry, whichever window shows them.
inline constexpr const char* kUpgradeQuestionCaption = "Question";  // start over every row, stop
inline constexpr const char* kUpgradeInfoCaption = "Info";          // name refused, close refused
inline constexpr common::BiText kPackageNotReadableCaption{"提示信息", "提示信息"};
inline constexpr common::BiText kPackageEmptyCaption{"提示信息", "Information"};

// What a campaign works with. `reboot` restarts a freshly upgraded device after the automatic
// pass; without it the reboot goes out silently through the command service or the API.
struct UpgradeEnv {
    DeviceTable& table;
    ConfigStore& config;
    common::LogSink& log;
    common::Prompter& prompter;
    common::NetPorts ports;
    devlink::ProgramVersion version;
    std::function<void(const std::string& ip)> reboot;
};

// Called on the campaign's thread (and on the pressing thread for OnStateChanged).
class UpgradeObserver {
public:
    virtual ~UpgradeObserver() = default;
    // running() / finished() changed: the start button's caption follows running().
    virtual void OnStateChanged() {}
    // Label 1024: the device being upgraded, shown for devices with a MAC.
    virtual void OnDeviceLabel(const std::string& /*text*/) {}
    // A push is under way: bytes of the package sent so far.
    virtual void OnDeviceProgress(const std::string& /*ip*/, uint64_t /*sent*/, uint64_t /*size*/) {}
    // A device's push has ended.
    virtual void OnDeviceDone(const std::string& /*ip*/, devlink::PushOutcome /*outcome*/) {}
};

struct AutoUpgradeSummary {
    bool ran = false;  // false when the package was refused or unreadable
    int total = 0;
    int notNeeded = 0;
    int successes = 0;
    int failures = 0;
};

class UpgradeCampaign {
public:
    explicit UpgradeCampaign(UpgradeEnv env);
    // Stops a manual campaign after its device and waits for it.
    ~UpgradeCampaign();
    UpgradeCampaign(const UpgradeCampaign&) = delete;
    UpgradeCampaign& operator=(const UpgradeCampaign&) = delete;

    void SetObserver(UpgradeObserver* observer);

    // "将要升级%d个设备" for the selected rows, or every row when none is selected.
    std::string TargetsLabel(const std::vector<int>& selected) const;

    enum class PressResult {
        Started,
        Declined,     // no device selected and the operator said No
        NameRefused,  // the package's name failed its check (message shown)
        ThreadFailed,
        Stopping,      // the running campaign will stop after its device
        StopDeclined,  // the operator chose to go on
        Busy,          // a stopped campaign is still finishing its device
    };
    // Button 1023: starts over `selected` (row indexes; empty = every row) while idle, asks to
    // stop while running. `asker` (the dialog's own) takes the questions and boxes of this
    // press and of the campaign it starts; none = the environment's prompter.
    PressResult Press(const std::string& packagePath, const std::vector<int>& selected,
                      common::Prompter* asker = nullptr);
    // The running flag: a campaign works and has not been asked to stop.
    bool running() const { return running_.load(); }
    // No campaign thread is alive.
    bool finished() const { return finished_.load(); }
    // Buttons 1 and 2: false, after the message box, while a campaign thread is alive.
    bool RequestClose(common::Prompter* asker = nullptr);
    // Waits for the manual campaign thread to end.
    void Wait();
    // Clears the running flag without asking (the program is closing).
    void StopAfterDevice() { running_.store(false); }

    // The automatic upgrade after a scan, on the caller's thread, over every listed row, with
    // the package of UPDATEFILE (or the one given). `progress` hears of each push; the
    // dialog's observer is not told of automatic passes, which outlive it.
    AutoUpgradeSummary RunAutomatic(const std::optional<std::string>& packagePath = std::nullopt,
                                    UpgradeObserver* progress = nullptr);
    // Ends automatic passes after their current device, for good (the program is closing).
    void CancelAutomatic() { cancelAutomatic_.store(true); }
    std::vector<std::string> upgradedList() const;
    int refusals() const { return refusals_.load(); }

    // An upgrade result reported by datagram: `device` is the text the dispatcher chose.
    void OnUpgradeResult(const std::string& device, bool success);

    int successes() const { return successes_.load(); }
    int failures() const { return failures_.load(); }

private:
    bool OpenForCampaign(const std::string& path, devlink::PackageFile& file, common::Prompter& prompter);
    void Manual(std::string path, std::vector<int> rows, common::Prompter* asker);
    devlink::PushOutcome PushOne(const devlink::PackageFile& file, const std::string& ip, UpgradeObserver* observer);
    void Notify();
    common::Lang lang() const { return env_.config.Language(); }

    UpgradeEnv env_;
    std::atomic<UpgradeObserver*> observer_{nullptr};
    std::atomic<int> successes_{0};
    std::atomic<int> failures_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{true};
    std::atomic<bool> cancelAutomatic_{false};
    std::atomic<int> refusals_{0};

    std::mutex threadMutex_;  // guards thread_ (start, join)
    std::thread thread_;

    mutable std::mutex listMutex_;  // guards upgraded_
    std::vector<std::string> upgraded_;
};

}  // namespace farm
