#include "station/core/station_session.h"

#include <memory>
#include <system_error>

#include "station/core/board_tests.h"

namespace station {

using common::LineFormat;

// The dispatcher's calls, handed to the session.
class StationSession::Hooks : public StationDatagramHooks {
public:
    explicit Hooks(StationSession& s) : s_(s) {}
    void OnReportReceived(const devlink::DevReport& r, const std::string&) override {
        if (s_.options_.observer) s_.options_.observer->ReportReceived(r);
    }
    void OnDeviceRecord(const devlink::DevRecord& r, std::size_t length) override { s_.OnRecord(r, length); }
    void OnSettingRefused(int32_t result, const std::string& target) override {
        if (s_.options_.observer) s_.options_.observer->SettingRefused(result, target);
    }
    void OnLedTestReport() override { s_.OnLed(); }
    void OnUartTestReport(uint32_t mask) override { s_.OnUart(mask); }
    void OnReadE2Report(const devlink::DevReport& r, const std::string& t) override { s_.OnReadE2(r, t); }
    void OnWriteE2Report(const devlink::DevReport& r, const std::string& t) override { s_.OnWriteE2(r, t); }
    void OnMiniTestReport(const devlink::MiniTestResult& r) override { s_.OnFlagTest(StationTest::Mini, r); }
    void OnRkTestReport(const devlink::MiniTestResult& r) override { s_.OnFlagTest(StationTest::Rk, r); }
    void OnBoardTestReport(const devlink::BoardTestResult& r) override { s_.OnBoardTest(r); }
    void OnExecuteReport(const devlink::DevReport&) override { s_.OnExecuteReport(); }
    void OnSetPoolsResult(bool success) override { (success ? s_.poolSuccesses_ : s_.poolFailures_).fetch_add(1); }
    void OnUpgradeResult(bool success) override { s_.upgrade_->CountResult(success); }

private:
    StationSession& s_;
};

namespace {

StationSettings WithOverrides(StationSettings s, const common::CliCommon* cli) {
    if (!cli) return s;
    if (cli->langGiven) s.lang = cli->lang;
    s.ports = common::OverridePorts(s.ports, *cli);
    return s;
}

}  // namespace

StationSession::StationSession(StationSessionOptions options)
    : options_(std::move(options)),
      ini_(options_.configPath),
      settings_(WithOverrides(LoadStationSettings(ini_), options_.overrides)),
      list_(settings_.lang),
      gate_(BoardDirectory{[this](const std::string& mac) { return list_.AddressOf(mac); },
                           [this](const std::string& address) { return list_.MacAt(address); }}),
      fileLog_(*options_.log, options_.logFile) {
    lang_.set(settings_.lang);
    devlink::StationOptions link = devlink::ScoutrelStationOptions(settings_.ports);
    link.prompter = options_.prompter ? options_.prompter : &silentPrompter_;
    link.clock = options_.clock;
    link.senderBindAddress = options_.senderBindAddress;
    link.listenAddress = options_.listenAddress;
    link_ = std::make_unique<devlink::DatagramStation>(link);
    link_->addressFilter().Set(settings_.netmask, settings_.ipBegin, settings_.ipEnd);
    hooks_ = std::make_unique<Hooks>(*this);
    routes_ = std::make_unique<StationDatagramRoutes>(*hooks_, *link_, fileLog_);
    routes_->SetGate(&gate_, &lang_);
    blink_ = std::make_unique<BlinkThread>(list_, settings_.ports.boardUdp, fileLog_,
                                           options_.prompter ? options_.prompter : &silentPrompter_);
    list_.SetOnChanged([this] {
        if (options_.observer) options_.observer->ListChanged();
    });
    if (options_.companionSocket.empty()) options_.companionSocket = CompanionSocketPath();

    MonitorHooks monitor;
    monitor.address = [this](std::size_t row) -> std::optional<std::string> {
        auto r = list_.Row(row);
        if (!r) return std::nullopt;
        return (*r)[kColIp];
    };
    monitor.log = [this](const StationLines& lines) { Emit(lines); };
    monitor.alert = [this](const std::string& address) {
        alert_.Play();
        if (options_.observer) options_.observer->MonitorAlert(address);
    };
    monitor.ended = [this] {
        if (options_.observer) options_.observer->MonitorEnded();
    };
    monitor_ = std::make_unique<DeviceMonitor>(std::move(monitor));

    UpgradeHooks upgrade;
    upgrade.board = [this](std::size_t row) -> std::optional<UpgradeBoard> {
        auto r = list_.Row(row);
        if (!r) return std::nullopt;
        return UpgradeBoard{(*r)[kColIp], (*r)[kColMac]};
    };
    upgrade.log = [this](const StationLines& lines) { Emit(lines); };
    upgrade.timedOut = [this](const std::string& text) {
        if (options_.prompter) options_.prompter->Inform(text);
    };
    upgrade.ended = [this](UpgradeKind kind) {
        SetBusyAnimation(false);
        if (options_.observer) options_.observer->UpgradeEnded(kind);
    };
    upgrade.finished = [this] { NotifyState(); };
    upgrade.lang = &lang_;
    upgrade_ = std::make_unique<StationUpgrade>(link_->sender(), link_->reportEvent(), busyFlag_, std::move(upgrade),
                                                options_.upgradeWait);
}

StationSession::~StationSession() { Shutdown(); }

bool StationSession::Start() {
    if (!link_->OpenSender()) {
        if (options_.prompter) options_.prompter->Inform("UDP套接字创建失败，请检查！");
        return false;
    }
    if (!link_->StartDispatcher(*routes_)) return false;
    if (settings_.listens() || options_.alwaysListen) listening_ = link_->StartLisServ() == 1;
    alert_.Load(options_.soundFile, settings_.soundDevice);
    return true;
}

void StationSession::Shutdown() {
    stopping_.store(true);
    auto joinOperations = [this] {
        std::thread last;
        {
            std::lock_guard lock(mutex_);
            last = std::move(operationThread_);
        }
        if (last.joinable()) last.join();
    };
    // A waiting operation gives up at once; the one queued behind it sees the stop and sends
    // nothing. No new operation starts once the flag is set (StartE2 looks under the lock).
    monitor_->Join();
    upgrade_->Shutdown();
    link_->reportEvent().Set();
    joinOperations();
    blink_->Stop();
    link_->Shutdown();
    std::unique_ptr<devlink::PackageFileServer> server;
    {
        std::lock_guard lock(mutex_);
        server = std::move(fileServer_);
    }
    if (server) server->Stop();
    alert_.Stop();
}

common::Lang StationSession::SwitchLanguage(common::Lang lang) {
    const common::Lang now = WriteLanguage(ini_, lang);
    lang_.set(now);
    list_.SetLanguage(now);
    return now;
}

StationState StationSession::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void StationSession::NotifyState() {
    if (options_.observer) options_.observer->StateChanged();
}

void StationSession::SetBusyAnimation(bool on) {
    {
        std::lock_guard lock(mutex_);
        state_.busy = on;
    }
    NotifyState();
}

void StationSession::ClearPorts() {
    {
        std::lock_guard lock(mutex_);
        state_.portMask = 0;
    }
    NotifyState();
}

devlink::SendResult StationSession::Search() {
    list_.Clear();
    if (mode() == StationMode::Factory) ClearPorts();
    return link_->sender().SendSearch();
}

devlink::SendResult StationSession::SearchByAccount(const std::string& account) {
    list_.Clear();
    return link_->sender().SendSearchByAccount(account);
}

StationSession::Filter StationSession::ApplyAddressFilter(long long netmask, long long ipBegin, long long ipEnd) {
    Filter f{FilterOctet(netmask), FilterOctet(ipBegin), FilterOctet(ipEnd)};
    WriteAddressFilter(ini_, f.netmask, f.ipBegin, f.ipEnd);
    link_->addressFilter().Set(f.netmask, f.ipBegin, f.ipEnd);
    return f;
}

// --- monitor, upgrade, address ------------------------------------------------------------------

int StationSession::SaveMonitorInterval(long long fieldValue) {
    const int interval = MonitorInterval(fieldValue);
    ini_.WriteInt(kSectionCommon, "INTERVAL", interval);
    settings_.interval = interval;
    return interval;
}

bool StationSession::StartMonitor(int intervalMs) {
    if (stopping_.load()) return false;
    return monitor_->Start(list_.RowCount(), MonitorInterval(intervalMs), settings_.ports.api);
}

void StationSession::StopMonitor() { monitor_->Stop(); }

void StationSession::SetPackage(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (stopping_.load()) return;
    if (!fileServer_) {
        devlink::FileServerOptions o;
        o.port = settings_.ports.fileServer;
        o.messageLang = common::Lang::Cn;
        o.prompter = options_.prompter;
        fileServer_ = std::make_unique<devlink::PackageFileServer>(o);
        fileServer_->SetTransferEnded([this](const devlink::TransferSummary& summary) {
            if (devlink::TransferUploaded(summary)) fileLog_.Append(devlink::kUploadedLine, LineFormat::Default, false);
        });
        fileServer_->Start();
    }
    fileServer_->SetPackagePath(path);
}

std::string StationSession::packagePath() const {
    std::lock_guard lock(mutex_);
    return fileServer_ ? fileServer_->packagePath() : std::string();
}

bool StationSession::StartUpgrade(UpgradeKind kind, std::vector<std::size_t> rows) {
    if (stopping_.load()) return false;
    const std::string package = packagePath();
    if (package.empty()) return false;
    // The animation runs before the thread does: a run that ends at once stops it again.
    SetBusyAnimation(true);
    if (upgrade_->Start(kind, package, std::move(rows))) return true;
    SetBusyAnimation(false);
    return false;
}

devlink::SendResult StationSession::SetAddress(const AddressSetting& setting) {
    // Both front ends refuse these first; nothing malformed leaves the station either way.
    if (AddressSettingRefusal(setting, lang())) {
        devlink::SendResult refused;
        refused.refused = true;
        return refused;
    }
    devlink::SendResult sent = link_->sender().SendDevSetting(AddressRequest(setting));
    if (!sent) return sent;
    AppendChangeMac(options_.changeMacFile, setting.mac);
    NotifyCompanion(options_.companionSocket, CompanionNoticeFor(setting.mac));
    return sent;
}

// --- tests -------------------------------------------------------------------------------------

void StationSession::SetPending(StationTest test, bool on) {
    std::lock_guard lock(mutex_);
    state_.pending[static_cast<std::size_t>(test)] = on;
}

bool StationSession::TakePending(StationTest test) {
    std::lock_guard lock(mutex_);
    bool& p = state_.pending[static_cast<std::size_t>(test)];
    const bool was = p;
    p = false;
    return was;
}

devlink::SendResult StationSession::SendTest(StationTest test, const std::string& target) {
    static constexpr uint16_t kCodes[kStationTests] = {devlink::CMD_UARTTest, devlink::CMD_LedTest,
                                                       devlink::CMD_MiniTest, devlink::CMD_RkTest,
                                                       devlink::CMD_BoardTest};
    const bool timed = test == StationTest::Uart || test == StationTest::Led;
    const uint16_t code = kCodes[static_cast<std::size_t>(test)];
    // Pending (and the animation running) before the datagram leaves: on loopback the report
    // can come back before the send call has returned.
    gate_.Expect(code, target);
    {
        std::lock_guard lock(mutex_);
        state_.pending[static_cast<std::size_t>(test)] = true;
        if (timed) state_.busy = true;
    }
    devlink::SendResult sent = link_->sender().SendCommand(target, code);
    if (!sent) gate_.Cancel(code);
    if (!sent && test != StationTest::Led) {
        std::lock_guard lock(mutex_);
        state_.pending[static_cast<std::size_t>(test)] = false;
        if (timed) state_.busy = false;
    }
    NotifyState();
    return sent;
}

bool StationSession::TestTimedOut(StationTest test) {
    // A serial report after the time-out still shows the ports of the board that was asked;
    // an LED report then has nothing left to answer.
    if (test == StationTest::Led) gate_.Cancel(devlink::CMD_LedTest);
    if (!TakePending(test)) return false;
    SetBusyAnimation(false);
    return true;
}

void StationSession::OnUart(uint32_t mask) {
    bool ended;
    {
        std::lock_guard lock(mutex_);
        state_.portMask = mask & 0x1Fu;
        bool& p = state_.pending[static_cast<std::size_t>(StationTest::Uart)];
        ended = p;
        p = false;
        if (ended) state_.busy = false;
    }
    if (ended) station::Emit(fileLog_, {UartTestEndLine(mask)});
    NotifyState();
}

void StationSession::OnLed() {
    if (!TakePending(StationTest::Led)) return;
    fileLog_.Append("LED灯测试结束\r\n", LineFormat::Default, false);
    SetBusyAnimation(false);
}

void StationSession::OnFlagTest(StationTest test, const devlink::MiniTestResult& result) {
    Emit(FlagTestLines(test == StationTest::Rk ? FlagTest::Rk : FlagTest::Mini, result));
    SetPending(test, false);
    NotifyState();
}

void StationSession::OnBoardTest(const devlink::BoardTestResult& result) {
    // The expected counts are read when the report comes: the line's staff edit them as
    // new boards arrive.
    Emit(BoardTestLines(result, ExpectedChipCounts(ini_, result.chipType)));
    SetPending(StationTest::Board, false);
    NotifyState();
}

// --- device list -------------------------------------------------------------------------------

void StationSession::OnRecord(const devlink::DevRecord& record, std::size_t length) {
    ListUpdate update = list_.Update(record, length);
    if (!update.versionLine.empty()) fileLog_.Append(update.versionLine, LineFormat::Default, false);
    if (options_.observer) {
        options_.observer->RowUpdated(update.row, update.added, record.mark == "f");
        options_.observer->BoardListed(record.mac, update.added, record.mark == "f");
    }
}

// --- EEPROM ------------------------------------------------------------------------------------

std::optional<E2Refusal> StationSession::CheckE2(E2Action action, const std::string& qr, const std::string& barcode,
                                                 std::size_t rows, std::size_t selected) const {
    E2Request r;
    r.busy = busyFlag_.load();
    r.qr = qr;
    r.barcode = barcode;
    r.erweima = settings_.erweima;
    r.yiweima = settings_.yiweima;
    r.rows = rows;
    r.selected = selected;
    return CheckE2Request(action, r);
}

bool StationSession::StartE2(E2Action action, const BoardTarget& target, const std::string& qr,
                             const std::string& barcode) {
    Operation op{action, target, qr, barcode};
    return QueueOperation([this, op] { RunE2(op); });
}

bool StationSession::QueueOperation(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_.load()) return false;
        ++state_.operations;
        state_.busy = true;
        auto before = std::make_shared<std::thread>(std::move(operationThread_));
        // Operations run one after another: the read that follows a write must not reset the
        // report event while the write still waits on it.
        try {
            operationThread_ = std::thread([this, work = std::move(work), before]() mutable {
                if (before->joinable()) before->join();
                if (!stopping_.load()) work();
                OperationEnded();
            });
        } catch (const std::system_error&) {
            // No thread: the one before stays the newest, and the caller reports the failure.
            operationThread_ = std::move(*before);
            --state_.operations;
            state_.busy = state_.operations > 0;
            return false;
        }
    }
    NotifyState();
    return true;
}

void StationSession::OperationEnded() {
    {
        std::lock_guard lock(mutex_);
        --state_.operations;
        state_.busy = false;
    }
    operationsDone_.notify_all();
    NotifyState();
}

bool StationSession::WaitOperationsDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return operationsDone_.wait_for(lock, timeout, [this] { return state_.operations == 0; });
}

std::string StationSession::lastWritten() const {
    std::lock_guard lock(mutex_);
    return lastWritten_;
}

void StationSession::SetLastWritten(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastWritten_ = text;
}

void StationSession::RunE2(const Operation& op) {
    if (op.target.mac.empty()) return;
    devlink::DatagramSender& sender = link_->sender();
    devlink::ReportEvent& event = link_->reportEvent();
    const char* address = op.target.address.c_str();
    devlink::SendResult sent;
    const char* timeoutLine = "为%s读E2超时\r\n";
    // An erase is a write of zeros, and the board answers it as one.
    const uint16_t code = op.action == E2Action::Read ? devlink::CMD_ReadE2 : devlink::CMD_WriteE2;
    if (op.action == E2Action::Write) {
        SerialBlock block = BuildSerialBlock(op.qr, op.barcode);
        {
            std::lock_guard lock(mutex_);
            lastWritten_ = block.lastWritten;
            if (block.ok) lastWrite_ = op;
        }
        if (!block.ok) {
            Emit(block.refusal);
            return;
        }
        event.Reset();
        gate_.Expect(code, op.target.mac);
        sent = sender.SendWriteE2(op.target.mac, block.block);
        timeoutLine = "为%s写E2超时\r\n";
    } else {
        event.Reset();
        gate_.Expect(code, op.target.mac);
        sent = op.action == E2Action::Read ? sender.SendReadE2(op.target.mac) : sender.SendEraseE2(op.target.mac);
    }
    if (!sent) {
        gate_.Cancel(code);
        fileLog_.Append("发送写E2命令失败！\r\n", LineFormat::Default, true);
        return;
    }
    if (!event.Wait(std::chrono::milliseconds(options_.reportTimeoutMs))) {
        // Whatever comes later answers nothing.
        gate_.Cancel(code);
        if (!stopping_.load()) fileLog_.Append(Format(timeoutLine, address), LineFormat::Red, true);
    }
}

void StationSession::OnWriteE2(const devlink::DevReport& report, const std::string& timeText) {
    Operation write;
    {
        std::lock_guard lock(mutex_);
        write = lastWrite_;
    }
    Emit(WriteE2ReportLines(report, timeText, write.qr, write.barcode));
    if (report.result != 0) return;
    // The read-back, as if Read E2 were pressed for the board just written.
    auto refusal = CheckE2(E2Action::Read, {}, {}, std::max<std::size_t>(list_.RowCount(), 1), 1);
    if (refusal) {
        if (options_.prompter) {
            options_.prompter->Captioned(common::BoxPurpose::Inform, refusal->question ? kBusyCaption : "",
                                         refusal->text);
        }
        return;
    }
    StartE2(E2Action::Read, write.target);
}

void StationSession::OnReadE2(const devlink::DevReport& report, const std::string& timeText) {
    Emit(ReadE2ReportLines(report, timeText, lastWritten()));
}

}  // namespace station
