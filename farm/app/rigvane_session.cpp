#include "farm/app/rigvane_session.h"

#include "common/strings.h"
#include "farm/core/classify.h"
#include "farm/core/scan_mode_setting.h"
#include "farm/ops/operation_steps.h"
#include "link/datagram_station.h"

namespace farm_app {

// The scan's reports pass through the session on their way to the front end, which keeps the
// last counts for whoever asks later.
class RigvaneSession::Relay : public farm::ScanObserver {
public:
    explicit Relay(RigvaneSession& session) : session_(session) {}
    void ScanCaption(const std::string& caption) override { session_.observer_.ScanCaption(caption); }
    void ScanButtonEnabled(bool enabled) override { session_.observer_.ScanButtonEnabled(enabled); }
    void Progress(int percent) override { session_.observer_.Progress(percent); }
    void Counts(const farm::ListCounters& counters) override {
        {
            std::lock_guard lock(session_.countersMutex_);
            session_.counters_ = counters;
        }
        session_.observer_.Counts(counters);
    }

private:
    RigvaneSession& session_;
};

// The farm's reactions to datagrams; called on the dispatcher thread.
class RigvaneSession::Hooks : public farm::FarmDatagramHooks {
public:
    explicit Hooks(RigvaneSession& session) : session_(session) {}
    void OnDeviceName(const std::string& mac, const std::string& name) override { session_.ApplyDeviceName(mac, name); }
    bool NamingDialogOpen() const override { return session_.namingSlot_.IsOpen(); }
    void OnAnnouncement(const devlink::DevRecord& record, std::size_t length) override {
        if (auto naming = session_.namingSlot_.Session()) naming->OnAnnouncement(record, length);
    }
    void OnUpgradeResult(const std::string& device, bool success) override {
        session_.upgrades_->campaign().OnUpgradeResult(device, success);
    }
    void OnSetNameResult(const devlink::DevReport& report) override {
        auto naming = session_.namingSlot_.Session();
        farm_ops::HandleSetNameResult(report, session_.station_->targets(), session_.log_, naming.get());
    }

private:
    RigvaneSession& session_;
};

namespace {

farm::ScanOptions ScanOptionsFor(const common::Clock& clock) {
    farm::ScanOptions o;
    o.clock = &clock;
    return o;
}

devlink::FileServerOptions FileServerOptionsFor(const RigvaneSessionOptions& options, const farm::ConfigStore& config) {
    devlink::FileServerOptions o;
    o.bindAddress = options.fileServerAddress;
    o.port = config.Ports().fileServer;
    o.messageLang = common::Lang::En;  // Rigvane tells its start-up failures in English
    return o;
}

}  // namespace

RigvaneSession::RigvaneSession(farm::ConfigStore& config, common::LogSink& log, common::Prompter& prompter,
                               RigvaneObserver& observer, RigvaneSessionOptions options)
    : config_(config),
      log_(log),
      prompter_(prompter),
      observer_(observer),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : common::DefaultClock()),
      localAddress_(options_.localAddress ? *options_.localAddress : farm::LocalAddressFromDefaultRoute()),
      ranges_(config),
      relay_(std::make_unique<Relay>(*this)),
      status_(table_, config, log) {
    status_.SetPositionLookup(locator_.Lookup());
    farm::UpgradeEnv upgradeEnv{
        table_, config_, log_, prompter_, config_.Ports(), devlink::ProgramVersion{}, [this](const std::string& ip) {
            farm_ops::RestartStep(OperationEnv(prompter_), ip, farm::RestartKind::Reboot, true);
        }};
    upgrades_ = std::make_unique<farm::UpgradeService>(std::move(upgradeEnv), FileServerOptionsFor(options_, config_));
    engine_ = std::make_unique<farm::ScanEngine>(status_, config_, log_, prompter_, *relay_, ScanOptionsFor(clock_));
    engine_->SetLocalAddress(localAddress_);
    engine_->SetAutoUpgrade([this] { upgrades_->campaign().RunAutomatic(); });
    auto_ = std::make_unique<farm::AutoScan>(config_, *engine_, ranges_, observer_, *relay_);
    if (options_.frontEnd == FrontEnd::Window) {
        devlink::StationOptions stationOptions = devlink::RigvaneStationOptions(config_.Ports());
        stationOptions.senderBindAddress = options_.senderBindAddress;
        stationOptions.listenAddress = options_.listenAddress;
        stationOptions.prompter = &prompter_;
        stationOptions.clock = &clock_;
        station_ = std::make_unique<devlink::DatagramStation>(stationOptions);
    }
}

RigvaneSession::~RigvaneSession() { Shutdown(); }

farm_history::HistorySettings RigvaneSession::historySettings() const {
    return farm_history::HistorySettingsOf(config_);
}

void RigvaneSession::StartHistory() {
    const farm_history::HistorySettings settings = historySettings();
    if (!options_.recordHistory || !settings.enabled()) return;
    history_ = std::make_unique<farm_history::HistoryRecorder>(settings, config_, log_);
    // A store that cannot be opened now is tried again at the first scan.
    history_->Start(farm_history::UnixNow());
    engine_->SetScanRecorder([this](const farm::ScanRun& run) {
        std::vector<farm::DeviceRow> rows;
        table_.Read([&](const std::vector<farm::DeviceRow>& all) { rows = all; });
        history_->Record(run, rows);
    });
}

SessionStart RigvaneSession::Start() {
    SessionStart start;
    // Bare names are looked for in the working folder; a missing file leaves its table empty.
    locator_.LoadSwitchFile(config_.SwitchFile());
    locator_.LoadPositions(config_.AllDevs());
    if (options_.frontEnd == FrontEnd::CommandLine) {
        config_.LoadSettings();
        ranges_.Assign(config_.ReadScanRanges());
        engine_->SetMode(farm::StoredScanMode(config_));
        StartHistory();
        return start;
    }
    start.senderOpen = station_->OpenSender();
    // The package file server listens from here until the window goes.
    upgrades_->StartFileServer();
    // The window-start settings with the serial-counter check and the grade defaults.
    ranges_.Assign(config_.LoadWindowStart(clock_));
    engine_->SetMode(farm::StoredScanMode(config_));
    // Before the auto scan, whose first scan is recorded.
    StartHistory();
    start.autoScan = auto_->Startup();
    hooks_ = std::make_unique<Hooks>(*this);
    routes_ = std::make_unique<farm::FarmDatagramRoutes>(*hooks_, *station_, log_);
    station_->StartDispatcher(*routes_);
    station_->StartLisServ();
    // Only with a read community; the walk fills the ports' MACs and ends.
    locator_.StartWalk(farm_ops::SnmpOptionsFrom(config_.profile()), log_);
    return start;
}

void RigvaneSession::Shutdown() {
    if (shutDown_.exchange(true)) return;
    // The scan first: its probes end at their time-outs and nothing starts another.
    upgrades_->campaign().CancelAutomatic();
    auto_.reset();
    engine_.reset();
    // The walk ends after its current request (the SNMP library's time-out at worst).
    locator_.StopWalk();
    upgrades_->Shutdown();
    // Then the datagram threads, woken out of their waits and joined.
    if (station_) station_->Shutdown();
    // Then the single-row commands, whose exchanges end at their time-outs.
    rowWorkers_.StopAndJoin();
}

farm_ops::OperationEnv RigvaneSession::OperationEnv(common::Prompter& prompter, std::string logFolder) {
    return farm_ops::OperationEnv{table_, config_, log_, prompter, ports(), std::move(logFolder)};
}

// --- scan ------------------------------------------------------------------------------------------

farm::ScanToggle RigvaneSession::ToggleScan() { return Scan(ranges_.rows()); }

farm::ScanToggle RigvaneSession::Scan(const std::vector<farm::ScanRange>& ranges) {
    if (!engine_) return farm::ScanToggle::Busy;
    return engine_->Toggle(ranges);
}

bool RigvaneSession::RequestScanStop() { return engine_ && engine_->RequestStop(); }

bool RigvaneSession::AbortScan() { return engine_ && engine_->Abort(); }

void RigvaneSession::WaitScan() {
    if (engine_) engine_->Wait();
}

bool RigvaneSession::scanning() const { return engine_ && engine_->running(); }

farm::FastSweepFigures RigvaneSession::lastSweepFigures() const {
    return engine_ ? engine_->lastSweepFigures() : farm::FastSweepFigures{};
}

bool RigvaneSession::OnAutoScanTimer() { return auto_ && auto_->OnTimer(); }

void RigvaneSession::SwitchAutoScan(bool on) {
    if (auto_) auto_->Switch(on);
}

void RigvaneSession::SetUpgradeDialogOpen(bool open) {
    if (auto_) auto_->SetUpgradeDialogOpen(open);
}

void RigvaneSession::SetModelFilter(const std::string& text) { status_.SetModelFilter(text); }

std::string RigvaneSession::ModelFilter() const { return status_.ModelFilter(); }

farm::ListCounters RigvaneSession::Reclassify() {
    const farm::ListCounters counters =
        farm::ClassifyRows(table_, config_, common::StampText(clock_.LocalNow()), false, config_.Language());
    relay_->Counts(counters);
    return counters;
}

bool RigvaneSession::LoadAllDevices(const std::string& path) {
    if (!locator_.LoadPositions(path, &table_)) return false;
    relay_->Counts(status_.ClassifyRows(true, clock_));
    return true;
}

farm::ListCounters RigvaneSession::counters() const {
    std::lock_guard lock(countersMutex_);
    return counters_;
}

// --- rows --------------------------------------------------------------------------------------------

void RigvaneSession::Blink(int row) {
    if (station_) station_->sender().SendBlink(table_.Cell(row, farm::kColMac));
}

bool RigvaneSession::RunRowCommand(int row, RowCommand command) {
    // The exchange ends at its own time-outs; the stop token has nothing to cut short.
    return rowWorkers_.Start([this, row, command](std::stop_token) {
        farm_ops::RestartOrRebootDevice(OperationEnv(prompter_), row, static_cast<int>(command));
    });
}

void RigvaneSession::ApplyDeviceName(const std::string& mac, const std::string& name) {
    table_.Edit([&](farm::TableEditor& t) {
        for (int r = 0; r < t.RowCount(); ++r) {
            if (common::EqualsNoCase(t.Row(r)[farm::kColMac], mac)) {
                t.MutableRow(r)[farm::kColMachineName] = name;
            }
        }
    });
}

}  // namespace farm_app
