/*
 * Names devices as they announce themselves. Each name is built from the device type and a running
 * index, the operator confirms it, and a set-name datagram is sent. When the result comes back,
 * HandleSetNameResult logs it and hands a success to the open NamingSession. The session then adds
 * a row, advances the index and warns if the row repeats the previous row's IP, MAC or position.
 * mutex_ guards the session's type, index text, rows, colours and sent-to map, while
 * observerMutex_ alone guards the observer. NamingSlot holds the open session, and Close writes
 * the rows to a timestamped CSV and stores the type and index back in the config.
 */
#include "farm/ops/device_naming.h"

#include <algorithm>

#include "common/csv.h"
#include "common/ini_profile.h"
#include "common/text_codec.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {

namespace {

// Upper bound on the datagram size handed to SendSetName; larger announced record lengths are cut
// down to it.
constexpr std::size_t kMaxSetNameDatagram = 512;

// Splits at every 'x' and always yields at least one part: "fanx00012" gives {"fan","00012"}, a
// name without 'x' gives one part, and "axxb" gives {"a","","b"}.
std::vector<std::string> SplitAtX(const std::string& name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == 'x') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Clamps into the int range so that a huge leading number in the index text does not overflow the
// cast.
int ClampedIndex(long long value) { return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

// Numbers below 1 become 1, and wider numbers are not cut: ("Fan",7) gives "fanx00007", and 123456
// gives "fanx123456".
std::string ProposedName(const std::string& deviceType, int number) {
    return Format("%sx%05d", LowerAscii(deviceType).c_str(), std::max(number, 1));
}

// Returns an empty string when the type is acceptable, else the refusal in `lang`; bytes from 0x80
// upward pass.
std::string DeviceTypeRefusal(const std::string& deviceType, common::Lang lang) {
    for (unsigned char c : deviceType) {
        if (c < 0x20 || c == 0x7F ||
            std::string_view(",\"'\\;&|`$<>").find(static_cast<char>(c)) != std::string_view::npos) {
            return common::BiText{"设备类型不能含有控制字符或 , \" ' \\ ; & | ` $ < > 这些字符",
                                  "The device type must not hold a control character or any of , \" ' \\ ; & | ` $ < >"}
                .in(lang);
        }
    }
    return {};
}

// Each later match overrides the earlier one, so position wins over MAC and MAC over IP. Position
// is the text after the last 'x' and is compared only when both names contain an 'x'.
NameWarning CompareWithPrevious(const NamedDevice& previous, const NamedDevice& current) {
    NameWarning warning = NameWarning::None;
    if (EqualsNoCase(previous.ip, current.ip)) warning = NameWarning::SameIp;
    if (EqualsNoCase(previous.mac, current.mac)) warning = NameWarning::SameMac;
    const auto before = SplitAtX(previous.name);
    const auto now = SplitAtX(current.name);
    if (before.size() > 1 && now.size() > 1 && EqualsNoCase(before.back(), now.back()))
        warning = NameWarning::SamePosition;
    return warning;
}

const char* NameWarningText(NameWarning warning) {
    switch (warning) {
        case NameWarning::SameIp:
            return "当前设备和上次配置设备IP相同，请确认";
        case NameWarning::SameMac:
            return "当前设备和上次配置设备MAC相同，请确认";
        case NameWarning::SamePosition:
            return "当前设备和上次配置设备位置号相同，请确认";
        case NameWarning::None:
            break;
    }
    return "";
}

// Header row first, then one line per row with every field passed through CsvField.
std::string NameSetCsv(const std::vector<NamedDevice>& rows) {
    std::string csv = "序号,IP地址,Mac地址,设备标识\n";
    for (const auto& r : rows) {
        csv += common::CsvField(r.index) + "," + common::CsvField(r.ip) + "," + common::CsvField(r.mac) + "," +
               common::CsvField(r.name) + "\n";
    }
    return csv;
}

bool WriteNameSetCsv(const std::string& path, const std::vector<NamedDevice>& rows) {
    return common::WriteTextFile(path, NameSetCsv(rows), common::FileEncoding::Gbk);
}

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
std::string AutoNameSetFileName(const std::tm& t) {
    return Format("NameSet%04d%02d%02d_%02d%02d%02d.csv", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
}

// The stored index is raised to at least 1 before it becomes the editable text.
NamingSession::NamingSession(farm::ConfigStore& config, devlink::DatagramSender& sender, common::LogSink& log,
                             common::Prompter& prompter, NamingObserver* observer)
    : config_(config), sender_(sender), log_(log), prompter_(prompter), observer_(observer) {
    deviceType_ = config_.ReadNameDevType();
    indexText_ = std::to_string(std::max(config_.ReadNameDevIndex(), 1));
}

std::string NamingSession::DeviceType() const {
    std::lock_guard lock(mutex_);
    return deviceType_;
}

std::string NamingSession::IndexText() const {
    std::lock_guard lock(mutex_);
    return indexText_;
}

void NamingSession::SetDeviceType(const std::string& type) {
    std::lock_guard lock(mutex_);
    deviceType_ = type;
}

void NamingSession::SetIndexText(const std::string& text) {
    std::lock_guard lock(mutex_);
    indexText_ = text;
}

// The type and index are read together under the lock. An index below 1 is reset to "1", and the
// observer is told after the lock is released.
void NamingSession::OnAnnouncement(const devlink::DevRecord& record, std::size_t /*length*/) {
    if (record.mark.empty()) return;
    std::string type;
    int number = 0;
    bool corrected = false;
    {
        std::lock_guard lock(mutex_);
        type = deviceType_;
        number = ClampedIndex(common::LeadingInt(indexText_));
        if (number < 1) {
            number = 1;
            indexText_ = "1";
            corrected = true;
        }
    }
    if (corrected) Notify([&](NamingObserver& o) { o.OnIndexChanged(number); });

    const common::Lang lang = config_.Language();
    // A refused type is only reported to the operator; nothing is sent.
    if (const std::string refusal = DeviceTypeRefusal(type, lang); !refusal.empty()) {
        prompter_.Inform(refusal);
        return;
    }
    const std::string name = ProposedName(type, number);
    const std::string question =
        Format(common::BiText{"设备%s标识将会设置为%s", "The identification of %s will set to %s"}.in(lang),
               record.ip.c_str(), name.c_str());
    if (!prompter_.AskOkCancel(question)) return;

    // The send size is the announced record length capped at 512 bytes.
    const std::size_t sendSize = std::min<std::size_t>(record.recordLength, kMaxSetNameDatagram);
    const devlink::SendResult sent = sender_.SendSetName(record.mac, name, sendSize, record.ip);
    // `refused` means the name did not fit the datagram. Only a successful send records the
    // MAC-to-IP mapping that HandleSetNameResult later looks up.
    if (sent.refused) {
        log_.Append(
            common::LogPane::Debug,
            common::BiText{"设备标识过长，未发送\r\n", "The name is too long for the datagram; nothing was sent\r\n"}
                .in(lang),
            false);
    } else if (!sent) {
        log_.Append(common::LogPane::Debug, Format("发送标识设置失败%d\r\n", sent.error), false);
    } else {
        std::lock_guard lock(mutex_);
        sentTo_[record.mac] = record.ip;
    }
}

void NamingSession::OnNameSet(const std::string& text, const std::string& address, const devlink::DevReport& report) {
    prompter_.ReportSuccess(text);
    NamedDevice device;
    int number = 0;
    int row = 0;
    NameWarning warning = NameWarning::None;
    {
        std::lock_guard lock(mutex_);
        // The next index comes from the text as it stands now, so an operator edit made between
        // send and result is what gets advanced.
        const long long next = common::LeadingInt(indexText_) + 1;
        number = ClampedIndex(next);
        indexText_ = std::to_string(number);
        row = static_cast<int>(rows_.size());
        // Row numbers shown to the user start at 1.
        device = {std::to_string(row + 1), address, report.target, report.text};
        // Only the immediately preceding row is compared.
        if (!rows_.empty()) warning = CompareWithPrevious(rows_.back(), device);
        rows_.push_back(device);
        if (warning != NameWarning::None) colours_[row] = kRepeatRowColours;
    }
    std::optional<TEXT_BK> colours;
    if (warning != NameWarning::None) colours = kRepeatRowColours;
    // Observers run outside mutex_, so a callback can call the session's getters.
    Notify([&](NamingObserver& o) {
        o.OnIndexChanged(number);
        o.OnRowAdded(row, device, colours);
        if (colours) o.OnFocusList();
    });
    if (warning != NameWarning::None) prompter_.Inform(NameWarningText(warning));
}

// The callback runs while observerMutex_ is held, so DetachObserver waits until a running
// notification has finished.
void NamingSession::Notify(const std::function<void(NamingObserver&)>& fn) {
    std::lock_guard lock(observerMutex_);
    if (observer_) fn(*observer_);
}

void NamingSession::DetachObserver() {
    std::lock_guard lock(observerMutex_);
    observer_ = nullptr;
}

std::vector<NamedDevice> NamingSession::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::optional<TEXT_BK> NamingSession::RowColours(int row) const {
    std::lock_guard lock(mutex_);
    auto it = colours_.find(row);
    if (it == colours_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> NamingSession::AddressOf(const std::string& mac) const {
    std::lock_guard lock(mutex_);
    auto it = sentTo_.find(mac);
    if (it == sentTo_.end()) return std::nullopt;
    return it->second;
}

bool NamingSession::Export(const std::string& path) const { return WriteNameSetCsv(path, Rows()); }

std::string NamingSession::Close(const common::Clock& clock, const std::string& folder) {
    // An empty folder means the current directory, and a missing trailing '/' is added. The CSV
    // write result is ignored, and the path is returned either way.
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    path += AutoNameSetFileName(clock.LocalNow());
    WriteNameSetCsv(path, Rows());
    config_.WriteNameDevType(DeviceType());
    config_.WriteNameDevIndex(ClampedIndex(common::LeadingInt(IndexText())));
    return path;
}

void HandleSetNameResult(const devlink::DevReport& report, const devlink::DatagramTargets& targets,
                         common::LogSink& log, NamingSession* openSession) {
    std::string text;
    // A non-zero result counts as success. The address is the IP recorded when the name was sent,
    // else the last datagram target. A failure line names report.target instead.
    if (report.result != 0) {
        std::optional<std::string> sentTo;
        if (openSession) sentTo = openSession->AddressOf(report.target);
        const std::string address = sentTo ? *sentTo : targets.LastTargetAddress();
        text = Format("%s 设置标识成功\r\n", address.c_str());
        if (openSession) openSession->OnNameSet(text, address, report);
    } else {
        text = Format("%s 设置标识失败\r\n", report.target.c_str());
    }
    log.Append(common::LogPane::Operation, text, false);
}

void NamingSlot::Open(std::shared_ptr<NamingSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

// The session is taken out under the slot's lock but detached after releasing it, so the two locks
// are never held together. Holders of a pointer from Session() can keep using the session.
void NamingSlot::Close() {
    std::shared_ptr<NamingSession> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(session_);
    }
    if (closing) closing->DetachObserver();
}

bool NamingSlot::IsOpen() const {
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

std::shared_ptr<NamingSession> NamingSlot::Session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

}  // namespace farm_ops
