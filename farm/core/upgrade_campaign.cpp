/*
 * Runs package pushes over the device table's rows, either as a manual campaign on its own thread
 * started by Press, or as an automatic pass on the caller's thread through RunAutomatic. running_
 * asks the manual thread to stop between devices, and finished_ tells whether a manual campaign is
 * still in flight. successes_ and failures_ count the pushes of the current run and give each push
 * its running number. The observer is read atomically each time it is used and hears state
 * changes, device labels, progress and results. upgraded_, under listMutex_, keeps the addresses
 * the last automatic pass upgraded, so that the next pass skips them.
 */
#include "farm/core/upgrade_campaign.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/strings.h"
#include "common/version_number.h"
#include "farm/core/device_row.h"
#include "farm/core/restart_fallback.h"
#include "link/command_service.h"

namespace farm {

using common::Format;

UpgradeCampaign::UpgradeCampaign(UpgradeEnv env) : env_(std::move(env)) {}

// Stops both kinds of run, then joins, so the manual thread never outlives the members it uses.
UpgradeCampaign::~UpgradeCampaign() {
    running_.store(false);
    cancelAutomatic_.store(true);
    Wait();
}

void UpgradeCampaign::SetObserver(UpgradeObserver* observer) { observer_.store(observer); }

void UpgradeCampaign::Notify() {
    if (UpgradeObserver* o = observer_.load()) o->OnStateChanged();
}

std::string UpgradeCampaign::TargetsLabel(const std::vector<int>& selected) const {
    // An empty selection stands for every row of the table.
    const int count = selected.empty() ? env_.table.RowCount() : static_cast<int>(selected.size());
    return Format(kUpgradeTargetsLabel.in(lang()), count);
}

UpgradeCampaign::PressResult UpgradeCampaign::Press(const std::string& packagePath, const std::vector<int>& selected,
                                                    common::Prompter* asker) {
    const common::Lang l = lang();
    common::Prompter& prompter = asker ? *asker : env_.prompter;
    // A press during a run asks to stop the run. The thread sees running_ false before its next
    // device.
    if (running_.load()) {
        if (!prompter.Captioned(common::BoxPurpose::YesNo, kUpgradeQuestionCaption, kUpgradeStopQuestion.in(l))) {
            return PressResult::StopDeclined;
        }
        running_.store(false);
        Notify();
        return PressResult::Stopping;
    }
    // Stopping but not finished: the thread is still ending its current push or writing the
    // totals.
    if (!finished_.load()) return PressResult::Busy;
    if (selected.empty() &&
        !prompter.Captioned(common::BoxPurpose::YesNo, kUpgradeQuestionCaption, kUpgradeAllQuestion.in(l))) {
        return PressResult::Declined;
    }
    if (!devlink::CheckPackageName(packagePath).accepted) {
        prompter.Captioned(common::BoxPurpose::Inform, kUpgradeInfoCaption, devlink::kPackageNameRefused.in(l));
        return PressResult::NameRefused;
    }
    // Rows are sorted and duplicates removed, so each device is pushed once and in table order.
    std::vector<int> rows = selected;
    if (rows.empty()) {
        for (int r = 0, n = env_.table.RowCount(); r < n; ++r) rows.push_back(r);
    } else {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    std::lock_guard lock(threadMutex_);
    // Joined under threadMutex_, the same lock Wait takes, so thread_ is never joined twice at
    // once.
    if (thread_.joinable()) thread_.join();  // the last campaign has finished
    running_.store(true);
    finished_.store(false);
    try {
        // The thread uses the prompter through a pointer, so a caller's asker must stay valid for
        // the whole campaign.
        thread_ = std::thread(&UpgradeCampaign::Manual, this, packagePath, std::move(rows), &prompter);
    } catch (const std::system_error&) {
        // The flags go back to idle, so a later Press can start again.
        running_.store(false);
        finished_.store(true);
        return PressResult::ThreadFailed;
    }
    Notify();
    return PressResult::Started;
}

bool UpgradeCampaign::RequestClose(common::Prompter* asker) {
    if (finished_.load()) return true;
    common::Prompter& prompter = asker ? *asker : env_.prompter;
    prompter.Captioned(common::BoxPurpose::Inform, kUpgradeInfoCaption, kUpgradeNotEnded.in(lang()));
    return false;
}

void UpgradeCampaign::Wait() {
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
}

bool UpgradeCampaign::OpenForCampaign(const std::string& path, devlink::PackageFile& file, common::Prompter& prompter) {
    const common::Lang l = lang();
    if (file.Open(path) != devlink::PackageFile::OpenResult::Opened) {
        prompter.Captioned(common::BoxPurpose::Inform, kPackageNotReadableCaption.in(l), kPackageNotReadable.in(l));
        return false;
    }
    if (file.size() == 0) {
        prompter.Captioned(common::BoxPurpose::Inform, kPackageEmptyCaption.in(l), kPackageEmpty.in(l));
        return false;
    }
    const char* sizeLine = common::BiText{"升级包大小[%llu]\r\n", "The Update Package Size[%llu]\r\n"}.in(l);
    // The size line goes to the debug pane only after the package has opened and proved non-empty.
    env_.log.Append(common::LogPane::Debug, Format(sizeLine, static_cast<unsigned long long>(file.size())), false);
    return true;
}

devlink::PushOutcome UpgradeCampaign::PushOne(const devlink::PackageFile& file, const std::string& ip,
                                              UpgradeObserver* o) {
    devlink::PushParams p;
    p.ip = ip;
    // The running number counts the pushes already made in this run plus one. For example, 2
    // successes and 1 failure give device 4.
    p.runningNumber = successes_.load() + failures_.load() + 1;
    p.package = &file;
    p.connectTimeout = env_.config.ConnectTimeout();
    p.resultTimeout = std::chrono::seconds(env_.config.ReadUpdateTimeout());
    p.svcPort = env_.ports.svc;
    p.transferPort = env_.ports.transfer;
    p.version = env_.version;
    p.log = &env_.log;
    p.lang = lang();
    if (o) p.progress = [o, &ip](uint64_t sent, uint64_t size) { o->OnDeviceProgress(ip, sent, size); };
    const devlink::PushOutcome outcome = devlink::PushPackage(p);
    if (outcome == devlink::PushOutcome::Upgraded) {
        successes_.fetch_add(1);
    } else {
        failures_.fetch_add(1);
    }
    if (o) o->OnDeviceDone(ip, outcome);
    return outcome;
}

// The counters reset only once the package opens, so a package that cannot be read leaves the last
// run's totals in place.
void UpgradeCampaign::Manual(std::string path, std::vector<int> rows, common::Prompter* asker) {
    devlink::PackageFile file;
    if (OpenForCampaign(path, file, *asker)) {
        successes_.store(0);
        failures_.store(0);
        for (int row : rows) {
            // A stop takes effect between devices: the current push always runs to its end.
            if (!running_.load()) break;
            const std::string ip = env_.table.Cell(row, kColIp);
            if (ip.empty()) continue;  // the row has gone since the start
            // Only rows with a MAC announce a device label, but every row with an address is
            // pushed.
            if (!env_.table.Cell(row, kColMac).empty()) {
                if (UpgradeObserver* o = observer_.load()) {
                    o->OnDeviceLabel(
                        Format(kUpgradeDeviceLabel.in(lang()), ip.c_str(), successes_.load() + failures_.load() + 1));
                }
            }
            PushOne(file, ip, observer_.load());
        }
    }
    file.Close();
    // running_ turns false before the totals are logged, but finished_ turns true only after them,
    // so Press returns Busy until the log line is written.
    running_.store(false);
    Notify();
    env_.log.Append(
        common::LogPane::Operation,
        Format(common::BiText{"升级成功%d台，升级失败%d台\r\n", "%d Devices Success and %d Failure!\r\n"}.in(lang()),
               successes_.load(), failures_.load()),
        false);
    finished_.store(true);
    Notify();
}

AutoUpgradeSummary UpgradeCampaign::RunAutomatic(const std::optional<std::string>& packagePath,
                                                 UpgradeObserver* progress) {
    AutoUpgradeSummary summary;
    const common::Lang l = lang();
    const std::string path = packagePath ? *packagePath : env_.config.ReadUpdateFile();
    const devlink::PackageName name = devlink::CheckPackageName(path);
    if (!name.accepted) {
        const std::string text = devlink::kPackageNameRefused.in(l);
        // Only the first three refusals bring up a box; after that they go to the log. refusals_
        // is not reset anywhere in this class.
        if (refusals_.load() < 3) {
            refusals_.fetch_add(1);
            env_.prompter.Captioned(common::BoxPurpose::Inform, kUpgradeInfoCaption, text);
        } else {
            env_.log.Append(common::LogPane::Operation, text + "\r\n", false);
        }
        return summary;
    }
    // A version that cannot be read must never let an older package onto a newer board.
    const std::optional<common::VersionParts> packageVersion = devlink::PackageVersion(name);
    if (!packageVersion) {
        env_.log.Append(common::LogPane::Operation, Format(kPackageVersionUnreadable.in(l), name.baseName.c_str()),
                        true);
        return summary;
    }
    devlink::PackageFile file;
    if (!OpenForCampaign(path, file, env_.prompter)) return summary;

    summary.ran = true;
    successes_.store(0);
    failures_.store(0);
    // A snapshot taken under the lock, so the skip check below does not hold listMutex_ during the
    // pushes.
    const std::vector<std::string> before = upgradedList();
    std::vector<std::string> upgradedNow;
    const int rows = env_.table.RowCount();
    summary.total = rows;
    // cancelAutomatic_ is set only by the destructor, which stops the pass between rows.
    for (int row = 0; row < rows && !cancelAutomatic_.load(); ++row) {
        const std::string ip = env_.table.Cell(row, kColIp);
        if (std::find(before.begin(), before.end(), ip) != before.end()) {
            env_.log.Append(
                common::LogPane::Operation,
                Format(
                    common::BiText{"%s已经升级过，请检查该设备电源\r\n",
                                   "%sThe upgrade has been completed. Please check the power supply of the device\r\n"}
                        .in(l),
                    ip.c_str()),
                true);
            ++summary.notNeeded;
            continue;
        }
        const std::string versionText = env_.table.Cell(row, kColVersion);
        const std::optional<common::VersionParts> version = common::ReadVersion(versionText);
        if (!version) {
            env_.log.Append(common::LogPane::Operation,
                            Format(kDeviceVersionUnreadable.in(l), ip.c_str(), versionText.c_str()), true);
            ++summary.notNeeded;
            continue;
        }
        // Only boards older than the package are pushed. An equal or newer board, or one whose
        // version cannot be read, counts as not needed.
        if (common::CompareVersions(*version, *packageVersion) >= 0) {
            ++summary.notNeeded;
            continue;
        }
        if (PushOne(file, ip, progress) == devlink::PushOutcome::Upgraded) {
            upgradedNow.push_back(ip);
            // An injected reboot hook takes the place of the restart over the network.
            if (env_.reboot) {
                env_.reboot(ip);
            } else {
                farm::RestartWithFallback(ip, farm::RestartKind::Reboot, env_.config.ConnectTimeout(), env_.ports,
                                          devlink::LinkReport{&env_.log, &env_.prompter});
            }
        }
    }
    // upgraded_ is replaced only when something was upgraded, so a pass that pushed nothing keeps
    // the last list for the next pass to skip.
    if (!upgradedNow.empty()) {
        std::lock_guard lock(listMutex_);
        upgraded_ = std::move(upgradedNow);
    }
    summary.successes = successes_.load();
    summary.failures = failures_.load();
    env_.log.Append(common::LogPane::Operation,
                    Format(common::BiText{"总数:%d 不需要升级数%d 升级成功%d台 升级失败%d台\r\n",
                                          "total:%d not upgrade %d upgrade sucess %d,fail %d\r\n"}
                               .in(l),
                           summary.total, summary.notNeeded, summary.successes, summary.failures),
                    false);
    return summary;
}

std::vector<std::string> UpgradeCampaign::upgradedList() const {
    std::lock_guard lock(listMutex_);
    return upgraded_;
}

// Results reported from outside add to the same counters the current run uses.
void UpgradeCampaign::OnUpgradeResult(const std::string& device, bool success) {
    env_.log.Append(common::LogPane::Operation, Format(success ? "升级%s成功\r\n" : "升级%s失败\r\n", device.c_str()),
                    false);
    if (success) {
        successes_.fetch_add(1);
    } else {
        failures_.fetch_add(1);
    }
}

}  // namespace farm
