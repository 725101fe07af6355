/*
 * Builds and tears down the station session. The constructor reads the ini file, applies the
 * overrides, and wires the list, report gate, link, status, queue and shared StationEnv before the
 * parts built on them; the monitor and the upgrade get their hooks last. Hooks hands each
 * dispatcher call to the part it concerns. Start opens the sender, starts the dispatcher and, when
 * configured, the listener, and Shutdown stops everything in a fixed order. The other methods save
 * settings both to the ini file and to the in-memory copy, or send search, address and upgrade
 * requests.
 */
#include "station/core/station_session.h"

#include <memory>

#include "station/core/station_pools.h"

namespace station {

using common::LineFormat;

// The dispatcher's calls, handed to the part they concern.
class StationSession::Hooks : public StationDatagramHooks {
public:
    explicit Hooks(StationSession& s) : s_(s) {}
    // The report's second argument is not used.
    void OnReportReceived(const devlink::DevReport& r, const std::string&) override { s_.observer_.ReportReceived(r); }
    void OnDeviceRecord(const devlink::DevRecord& r, std::size_t length) override { s_.OnRecord(r, length); }
    void OnSettingRefused(int32_t result, const std::string& target) override {
        s_.observer_.SettingRefused(result, target);
    }
    void OnLedTestReport() override { s_.tests_.OnLed(); }
    void OnUartTestReport(uint32_t mask) override { s_.tests_.OnUart(mask); }
    void OnReadE2Report(const devlink::DevReport& r, const std::string& t) override { s_.e2_.OnReadReport(r, t); }
    void OnWriteE2Report(const devlink::DevReport& r, const std::string& t) override { s_.e2_.OnWriteReport(r, t); }
    void OnMiniTestReport(const devlink::MiniTestResult& r) override { s_.tests_.OnFlag(StationTest::Mini, r); }
    void OnRkTestReport(const devlink::MiniTestResult& r) override { s_.tests_.OnFlag(StationTest::Rk, r); }
    void OnBoardTestReport(const devlink::BoardTestResult& r) override { s_.tests_.OnBoard(r); }
    void OnExecuteReport(const devlink::DevReport&) override { s_.commands_.OnExecuteReport(); }
    void OnSetPoolsResult(bool success) override { s_.apiRuns_.OnPoolsReport(success); }
    void OnUpgradeResult(bool success) override {
        s_.upgrade_->CountResult(success);
        // Whoever waits for the counts (the command line's late reports) looks again: the
        // report's line was logged before they changed.
        s_.status_.Notify();
    }

private:
    StationSession& s_;
};

// One shared do-nothing observer for sessions that have none; the function-local static is built
// on first use.
StationObserver& NoStationObserver() {
    static StationObserver none;
    return none;
}

namespace {

// The language override replaces the stored language only when it is given, and the ports go
// through the overrides' Apply.
StationSettings WithOverrides(StationSettings s, const common::SettingOverrides& overrides) {
    if (overrides.lang) s.lang = *overrides.lang;
    s.ports = overrides.Apply(s.ports);
    return s;
}

std::unique_ptr<devlink::DatagramStation> MakeLink(const StationSettings& settings,
                                                   const StationSessionOptions& options, common::Prompter& prompter) {
    devlink::StationOptions link = devlink::ScoutrelStationOptions(settings.ports);
    link.prompter = &prompter;
    link.clock = options.clock;
    link.senderBindAddress = options.senderBindAddress;
    link.listenAddress = options.listenAddress;
    auto station = std::make_unique<devlink::DatagramStation>(link);
    // The address filter from the settings is in place before Start launches the dispatcher.
    station->addressFilter().Set(settings.netmask, settings.ipBegin, settings.ipEnd);
    return station;
}

// The descriptor of a wake that has just been opened (none when the system gave none).
int OpenedStopFd(common::WakeFd& wake) {
    // Opened here so that env_ receives a real descriptor; a negative value means none, as
    // StationEnv reads it.
    wake.Open();
    return wake.fd();
}

}  // namespace

// Members are initialized in their declaration order, so ini_ must precede settings_, and link_,
// gate_, status_, operations_ and the flags must precede env_, which holds references to them.
StationSession::StationSession(common::StationLogSink& log, common::Prompter& prompter, StationObserver& observer,
                               StationSessionOptions options)
    : prompter_(prompter),
      observer_(observer),
      options_(std::move(options)),
      ini_(options_.configPath),
      settings_(WithOverrides(LoadStationSettings(ini_), options_.overrides)),
      list_(settings_.lang),
      gate_(BoardDirectory{[this](const std::string& mac) { return list_.AddressOf(mac); },
                           [this](const std::string& address) { return list_.MacAt(address); }}),
      fileLog_(log, options_.logFile),
      link_(MakeLink(settings_, options_, prompter_)),
      status_([this] { observer_.StateChanged(); }),
      operations_(status_, stopping_),
      env_{*link_,
           gate_,
           list_,
           settings_,
           lang_,
           fileLog_,
           prompter_,
           status_,
           operations_,
           busyFlag_,
           stopping_,
           OpenedStopFd(stopWake_),
           options_.reportTimeout},
      tests_(env_, ini_),
      e2_(env_),
      apiRuns_(env_, alert_),
      commands_(env_, settings_.ports.boardUdp) {
    // The shared language flag starts with the settings' language after the overrides.
    lang_.set(settings_.lang);
    hooks_ = std::make_unique<Hooks>(*this);
    routes_ = std::make_unique<StationDatagramRoutes>(*hooks_, *link_, fileLog_);
    // The gate goes to the routes before Start hands them to the dispatcher.
    routes_->SetGate(&gate_, &lang_);
    list_.SetOnChanged([this] { observer_.ListChanged(); });
    if (options_.companionSocket.empty()) options_.companionSocket = CompanionSocketPath();

    MonitorHooks monitor;
    // The monitor and the upgrade look rows up by index when they run, and a row that is gone by
    // then gives nullopt.
    monitor.address = [this](std::size_t row) -> std::optional<std::string> {
        auto r = list_.Row(row);
        if (!r) return std::nullopt;
        return (*r)[kColIp];
    };
    monitor.log = [this](const StationLines& lines) { Emit(fileLog_, lines); };
    monitor.alert = [this](const std::string& address) {
        alert_.Play();
        observer_.MonitorAlert(address);
    };
    monitor.ended = [this] { observer_.MonitorEnded(); };
    monitor_ = std::make_unique<DeviceMonitor>(std::move(monitor));

    UpgradeHooks upgrade;
    upgrade.board = [this](std::size_t row) -> std::optional<UpgradeBoard> {
        auto r = list_.Row(row);
        if (!r) return std::nullopt;
        return UpgradeBoard{(*r)[kColIp], (*r)[kColMac]};
    };
    upgrade.log = [this](const StationLines& lines) { Emit(fileLog_, lines); };
    upgrade.timedOut = [this](const std::string& text) { prompter_.Inform(text); };
    // The end of an upgrade stops the busy animation that StartUpgrade began.
    upgrade.ended = [this](UpgradeKind kind) {
        SetBusyAnimation(false);
        observer_.UpgradeEnded(kind);
    };
    upgrade.finished = [this] { status_.Notify(); };
    upgrade.lang = &lang_;
    upgrade_ = std::make_unique<StationUpgrade>(link_->sender(), link_->reportEvent(), busyFlag_, std::move(upgrade),
                                                options_.upgradeWait);
}

// Destruction always runs Shutdown.
StationSession::~StationSession() { Shutdown(); }

bool StationSession::Start() {
    // A sender that cannot be opened fails with a message box, while a failed dispatcher start
    // returns false without one.
    if (!link_->OpenSender()) {
        prompter_.Inform("UDP套接字创建失败，请检查！");
        return false;
    }
    if (!link_->StartDispatcher(*routes_)) return false;
    // listening_ is true only when StartLisServ returns 1.
    if (settings_.listens() || options_.alwaysListen) listening_ = link_->StartLisServ() == 1;
    alert_.Load(options_.soundFile, settings_.soundDevice);
    return true;
}

void StationSession::Shutdown() {
    // Under the state's lock, so that an operation is either counted before it or refused.
    status_.Update([this](StationState&) { stopping_.store(true); });
    // Wakes every connect or receive that polls the stop descriptor before the monitor is joined.
    stopWake_.Wake();
    monitor_->Join();
    upgrade_->Shutdown();
    // A waiting operation gives up at once; the ones queued behind it see the stop and send
    // nothing.
    link_->reportEvent().Set();
    operations_.Shutdown();
    commands_.Shutdown();
    // The link goes after the queue and the blink thread, which send through it.
    link_->Shutdown();
    // The server is taken out under its lock and stopped outside it; SetPackage checks stopping_
    // under that lock, so no new server appears afterwards.
    std::unique_ptr<devlink::PackageFileServer> server;
    {
        std::lock_guard lock(serverMutex_);
        server = std::move(fileServer_);
    }
    if (server) server->Stop();
    alert_.Stop();
}

common::Lang StationSession::SwitchLanguage(common::Lang lang) {
    // WriteLanguage returns the language that was actually stored, and that value goes to both the
    // flag and the list.
    const common::Lang now = WriteLanguage(ini_, lang);
    lang_.set(now);
    list_.SetLanguage(now);
    return now;
}

void StationSession::SetBusyAnimation(bool on) {
    status_.Change([on](StationState& s) { s.busy = on; });
}

devlink::SendResult StationSession::Search() {
    list_.Clear();
    // Factory mode also clears the test ports before a new search.
    if (mode() == StationMode::Factory) tests_.ClearPorts();
    return link_->sender().SendSearch();
}

devlink::SendResult StationSession::SearchByAccount(const std::string& account) {
    list_.Clear();
    return link_->sender().SendSearchByAccount(account);
}

StationSession::Filter StationSession::ApplyAddressFilter(long long netmask, long long ipBegin, long long ipEnd) {
    // Each value passes through FilterOctet before it is written and applied, and the reduced
    // values are returned.
    Filter f{FilterOctet(netmask), FilterOctet(ipBegin), FilterOctet(ipEnd)};
    WriteAddressFilter(ini_, f.netmask, f.ipBegin, f.ipEnd);
    link_->addressFilter().Set(f.netmask, f.ipBegin, f.ipEnd);
    return f;
}

void StationSession::SavePoolRows(const std::array<PoolRow, 4>& rows) {
    station::SavePoolRows(ini_, rows);
    settings_.pools = rows;
}

void StationSession::OnRecord(const devlink::DevRecord& record, std::size_t length) {
    // A record marked "f" is reported as such to both observer calls.
    ListUpdate update = list_.Update(record, length);
    if (!update.versionLine.empty()) fileLog_.Append(update.versionLine, LineFormat::Default, false);
    observer_.RowUpdated(update.row, update.added, record.mark == "f");
    observer_.BoardListed(record.mac, update.added, record.mark == "f");
}

// --- monitor, upgrade, address ------------------------------------------------------------------

int StationSession::SaveMonitorInterval(long long fieldValue) {
    // The field value is bounded by MonitorInterval before it is saved, and the saved value is
    // returned.
    const int interval = MonitorInterval(fieldValue);
    ini_.WriteInt(kSectionCommon, "INTERVAL", interval);
    settings_.interval = interval;
    return interval;
}

bool StationSession::StartMonitor(std::chrono::milliseconds interval) {
    if (stopping_.load()) return false;
    // The interval passed in is bounded the same way, and the monitor covers the row count at this
    // moment.
    return monitor_->Start(list_.RowCount(), std::chrono::milliseconds(MonitorInterval(interval.count())),
                           settings_.ports.api);
}

void StationSession::SetPackage(const std::string& path) {
    std::lock_guard lock(serverMutex_);
    if (stopping_.load()) return;
    // The first package creates the server on the configured file-server port with Chinese
    // messages; later calls only change the path.
    if (!fileServer_) {
        devlink::FileServerOptions o;
        o.port = settings_.ports.fileServer;
        o.messageLang = common::Lang::Cn;
        o.prompter = &prompter_;
        fileServer_ = std::make_unique<devlink::PackageFileServer>(o);
        fileServer_->SetTransferEnded([this](const devlink::TransferSummary& summary) {
            // The uploaded line is logged only for transfers that TransferUploaded accepts.
            if (devlink::TransferUploaded(summary)) fileLog_.Append(devlink::kUploadedLine, LineFormat::Default, false);
        });
        fileServer_->Start();
    }
    fileServer_->SetPackagePath(path);
}

std::string StationSession::packagePath() const {
    std::lock_guard lock(serverMutex_);
    // An empty path while no server exists.
    return fileServer_ ? fileServer_->packagePath() : std::string();
}

uint16_t StationSession::fileServerPort() const {
    std::lock_guard lock(serverMutex_);
    // Port 0 while no server exists.
    return fileServer_ ? fileServer_->port() : 0;
}

bool StationSession::StartUpgrade(UpgradeKind kind, std::vector<std::size_t> rows) {
    if (stopping_.load()) return false;
    const std::string package = packagePath();
    // No upgrade starts before a package has been set.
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
    // Only a setting that was sent is recorded in the change-MAC file and announced to the
    // companion socket.
    AppendChangeMac(options_.changeMacFile, setting.mac);
    NotifyCompanion(options_.companionSocket, CompanionNoticeFor(setting.mac));
    return sent;
}

}  // namespace station
