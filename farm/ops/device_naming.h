#pragma once
// Naming miners on the rack (CDlgSetname without its widgets). A miner announces itself by a
// search reply with a mark; the session proposes "<type>x<number>", asks the operator, and
// sends CMD_SetName; a success adds the miner to the list and advances the number.
//
// Threads: announcements and results arrive on the datagram dispatcher's thread and are
// handled there (the dispatcher waits while the operator answers). The dialog's edits
// (type, number) arrive from the window thread through SetDeviceType / SetIndexText.
// NamingObserver calls come from the dispatcher's thread.
//
// The window keeps the open session in a NamingSlot and its FarmDatagramHooks forward to it:
//   NamingDialogOpen()      -> slot.IsOpen()
//   OnAnnouncement(r, len)  -> if (auto s = slot.Session()) s->OnAnnouncement(r, len)
//   OnSetNameResult(report) -> farm_ops::HandleSetNameResult(report, targets, log, slot.Session().get())
// Closing: session->Close(clock), then slot.Close(); a call still running on the dispatcher
// keeps the session alive and no longer reaches the dialog.
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/language.h"
#include "common/log_sink.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "link/datagram_sender.h"
#include "link/datagram_state.h"
#include "link/dev_package.h"

namespace farm_ops {

// "%sx%05d" with the type in lower case; a number below 1 counts as 1.
std::string ProposedName(const std::string& deviceType, int number);

// Why a device type cannot make a name: it reaches the board's files and the CSV lists
// unquoted, so separators and shell characters are kept out of it. Empty when it can.
std::string DeviceTypeRefusal(const std::string& deviceType, common::Lang lang);

// Text and background colours of one list row (a row without one draws in the defaults).
struct TEXT_BK {
    farm::Rgb text;
    farm::Rgb background;
    bool operator==(const TEXT_BK&) const = default;
};
inline constexpr TEXT_BK kRepeatRowColours{{0, 200, 0}, {0, 0, 0}};

struct NamedDevice {
    std::string index;  // 1-based, as text
    std::string ip;
    std::string mac;
    std::string name;
    bool operator==(const NamedDevice&) const = default;
};

enum class NameWarning { None, SameIp, SameMac, SamePosition };
// Compares a new row with the previous one (case-insensitive); a later check's warning
// replaces an earlier one's.
NameWarning CompareWithPrevious(const NamedDevice& previous, const NamedDevice& current);
const char* NameWarningText(NameWarning warning);

// "序号,IP地址,Mac地址,设备标识" and one line per row, LF line ends (written as CR LF, GBK).
// A cell holding a comma, a double quote or a line end is quoted, so that a text sent by a
// board cannot add columns or rows.
std::string NameSetCsv(const std::vector<NamedDevice>& rows);
bool WriteNameSetCsv(const std::string& path, const std::vector<NamedDevice>& rows);
// "NameSet%04d%02d%02d_%02d%02d%02d.csv"
std::string AutoNameSetFileName(const std::tm& t);

// Dialog texts.
inline constexpr common::BiText kNamingCaption{"设置设备标识", "Set Miner Name"};
inline constexpr common::BiText kDeviceTypeLabel{"设备类型", "Device Type"};
inline constexpr common::BiText kDeviceIndexLabel{"设备位号", "Device Index"};
inline constexpr common::BiText kNamingHint{
    "设备标识将被设为“设备类型_设备位号”，位号可自主确定意义（典型的如100302，可解释为10架3层2号机器）",
    "The Format of device's name is like 'DeviceType_ContinuousIndex' with a index greater than 0"};
inline constexpr common::BiText kNamingColumns[4] = {
    {"序号", "Index"}, {"IP地址", "IP Addr"}, {"MAC地址", "MAC Addr"}, {"设备标识", "Dev Name"}};
inline constexpr int kNamingColumnWidths[4] = {50, 150, 150, 150};
inline constexpr common::BiText kExportText{"导出设置", "Export"};
inline constexpr common::BiText kNamingQuitText{"退出", "QUIT"};
// Confirmation box caption, and the caption of the success box.
inline constexpr const char* kConfirmNameCaption = "Set Miner Name";
inline constexpr const char* kNameSetCaption = "设置标识";
// Export save dialog.
inline constexpr const char* kExportInitialName = "NameSet.csv";
inline constexpr const char* kExportFilter = "csv file(*.csv)|*.csv|All Files (*.*)|*.*||";

// Calls come from the dispatcher's thread; each only hands the news to the window (a queued
// signal) and never waits for the window thread.
class NamingObserver {
public:
    virtual ~NamingObserver() = default;
    // The position-number field takes this number.
    virtual void OnIndexChanged(int /*number*/) {}
    // A row was appended at index `row`; colours when it repeats the previous one.
    virtual void OnRowAdded(int /*row*/, const NamedDevice& /*device*/, const std::optional<TEXT_BK>& /*colours*/) {}
    // The list should take the focus (a warning follows).
    virtual void OnFocusList() {}
};

class NamingSession {
public:
    // Opening: DEVTYPE and DEVINDEX (a number of 0 or less shows as 1).
    NamingSession(farm::ConfigStore& config, devlink::DatagramSender& sender, common::LogSink& log,
                  common::Prompter& prompter, NamingObserver* observer = nullptr);

    std::string DeviceType() const;
    std::string IndexText() const;
    void SetDeviceType(const std::string& type);
    void SetIndexText(const std::string& text);

    // An announcement from the dispatcher (naming is busy meanwhile).
    void OnAnnouncement(const devlink::DevRecord& record, std::size_t length);
    // A successful set-name result while the dialog is open: the success box, the number
    // advanced, the row added with its warning.
    void OnNameSet(const std::string& text, const std::string& address, const devlink::DevReport& report);

    std::vector<NamedDevice> Rows() const;
    std::optional<TEXT_BK> RowColours(int row) const;
    // The address a set-name command was sent to for this MAC in this session.
    std::optional<std::string> AddressOf(const std::string& mac) const;

    // Export: false when the file could not be written (the dialog says nothing).
    bool Export(const std::string& path) const;
    // Closing: the automatic CSV in `folder` (header only when empty; failure ignored), then
    // DEVTYPE and DEVINDEX. Returns the path tried.
    std::string Close(const common::Clock& clock, const std::string& folder = ".");
    // The dialog is going away: no more observer calls after this returns.
    void DetachObserver();

private:
    void Notify(const std::function<void(NamingObserver&)>& fn);

    farm::ConfigStore& config_;
    devlink::DatagramSender& sender_;
    common::LogSink& log_;
    common::Prompter& prompter_;

    std::mutex observerMutex_;  // held while an observer call runs, so Detach waits for it
    NamingObserver* observer_;

    mutable std::mutex mutex_;  // guards everything below
    std::string deviceType_;
    std::string indexText_;
    std::vector<NamedDevice> rows_;
    std::map<int, TEXT_BK> colours_;
    std::map<std::string, std::string> sentTo_;  // MAC -> address of the announcement answered
};

// A set-name result (code 20) on the dispatcher's thread, whether the dialog is open or not:
// the success or failure line in the operation pane, and the session's part when it is open.
// A success is told with the address the session sent that MAC's command to: `last target
// address` alone would name the wrong miner for a result that arrives after the next
// command went out.
void HandleSetNameResult(const devlink::DevReport& report, const devlink::DatagramTargets& targets,
                         common::LogSink& log, NamingSession* openSession);

// The main window's reference to the open naming dialog's session, read on the dispatcher's
// thread while the window thread opens and closes it.
class NamingSlot {
public:
    void Open(std::shared_ptr<NamingSession> session);
    // Detaches the dialog and drops the reference; never waits for the dispatcher.
    void Close();
    bool IsOpen() const;
    std::shared_ptr<NamingSession> Session() const;

private:
    mutable std::mutex mutex_;  // guards session_
    std::shared_ptr<NamingSession> session_;
};

}  // namespace farm_ops
