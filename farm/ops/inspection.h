#pragma once
// The timed inspection: a sweep over the checked scan ranges that asks every address for its
// miner program's state, restarts the ones whose miner does not answer (after lowering the
// frequency of the overheated ones), marks the farm's known devices in the position table,
// and mails a report of the abnormal ones. The dialog's countdown to the next run is
// InspectionCountdown.
//
//   farm_ops::Inspection inspection(env, positions, mail, &progress);
//   runner.SetInspectionHooks(inspection.Hooks(ranges, [&] { countdown.Arm(...); }));
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "farm/core/config_store.h"
#include "farm/ops/alert_mail_settings.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/operation_runner.h"
#include "farm/ops/position_list.h"

namespace farm_ops {

// How InspectDevice ended.
enum class InspectResult : int {
    NoAnswer = 1,  // no usable answer from the miner API
    Answered = 2,  // answered normally
    Overheated = 3,
};

// The addresses one range row covers in the inspection's reading of a.b.c.s-e: the end is the
// number after the last "-", the start the leading number of the fourth "."-part, the first
// three parts as written. Fewer than four parts: none. Host numbers stay within 0..255.
std::vector<std::string> InspectionAddresses(const std::string& rangeText);

// What the summary reply says about heat: each of Temp1..Temp4 above the limit raises the
// highest temperature. From a reply text, so that a fuzzer reads it directly.
struct SummaryReading {
    bool parsed = false;  // JSON with STATUS and a non-empty SUMMARY
    bool overheated = false;
    double highest = 0;   // the highest temperature above the limit, or 0
    std::string devName;  // "devname" of the first element when a string
};
SummaryReading ReadSummary(std::string_view replyText, double highTemp);

// The report mail's subject, recipients and body lines.
struct ReportMail {
    std::string subject;
    std::vector<std::string> recipients;
    std::vector<std::string> body;
    std::vector<std::string> offlineLines;  // the body's lines under the offline count
};
ReportMail ComposeReportMail(const std::vector<PositionEntry>& positions, double highestTemperature,
                             const std::string& mails);

// The MAILS text split at ";", empty parts left out, the others as they are.
std::vector<std::string> SplitRecipients(const std::string& mails);

class Inspection {
public:
    // progress: the dialog's progress line ("巡检" and the address), on the worker thread.
    Inspection(const OperationEnv& env, PositionTable& positions, AlertMailSettings mail,
               std::function<void(const std::string&)> progress = {});

    // One address; updates the sweep's copy of the positions and the highest temperature.
    InspectResult InspectDevice(const std::string& ip);
    // Takes a copy of the position table with every entry offline, then asks every address of
    // the checked rows, in order, to the end, and writes the marked copy back to the table.
    // The window may replace the table meanwhile; the sweep's own marks win.
    void Sweep(const std::vector<farm::ScanRange>& ranges);
    // After the sweep: the abnormal count, and the mail (or the line that says none is sent).
    void Report();
    // Sweep and Report.
    void Run(const std::vector<farm::ScanRange>& ranges);

    // For the runner: the position table's size as its device count, the sweep before the
    // pass, the report and then `armCountdown` after it.
    InspectionHooks Hooks(std::function<std::vector<farm::ScanRange>()> ranges, std::function<void()> armCountdown);

    double highestTemperature() const;
    int abnormalCount() const;
    // Entries marked miner down and those still offline.
    int minerDownCount() const;
    int offlineCount() const;

private:
    struct DeviceIdentity {
        std::string name;
        std::string mac;
    };
    bool AskName(const std::string& ip, DeviceIdentity& id);
    void CoolDown(const std::string& ip);
    void Restart(const std::string& ip);
    void Mark(const std::string& ip, const DeviceIdentity& id, bool byMac, PositionState state);
    void SendReport(const ReportMail& mail);
    void Debug(const std::string& line) const { env_.Debug(line); }

    OperationEnv env_;
    PositionTable& positions_;
    // The copy the marks go to, taken again by each sweep; the running thread's alone.
    std::vector<PositionEntry> marked_;
    AlertMailSettings mail_;
    std::function<void(const std::string&)> progress_;

    mutable std::mutex mutex_;  // guards the counts below; the table belongs to the run
    double highest_ = 0;
    int abnormal_ = 0;
    int minerDown_ = 0;
    int offline_ = 0;
};

// The dialog's countdown to the next run, one tick per second.
class InspectionCountdown {
public:
    // INSPECTION minutes as seconds.
    static int SecondsOf(int inspectionMinutes) { return inspectionMinutes * 60; }
    void Arm(int seconds);
    int left() const { return left_; }
    struct Tick {
        std::string progress;  // "%d秒后将对设备进行巡检\n"
        bool startRun = false;
    };
    // Counts one second down; the run starts at 0 or below when the dialog is idle.
    Tick OnTick(bool idle);

private:
    int left_ = 0;
};

}  // namespace farm_ops
