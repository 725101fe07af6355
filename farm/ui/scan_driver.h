#pragma once
// The window's side of a scan: the core's scan engine and auto scan, with the window's
// controls as their observer and timer 1001 as their timer. Observer calls made on a worker
// thread reach the controls through the window's event queue, in the order they were made.
#include <memory>

#include "farm/core/scan_auto.h"
#include "farm/core/scan_engine.h"
#include "farm/core/status_query.h"

namespace farm_ui {

class CRigvaneDlg;

class ScanDriver : public farm::ScanObserver, public farm::ScanTimer {
public:
    explicit ScanDriver(CRigvaneDlg& window);
    ~ScanDriver() override;

    // Button 1.
    void Press();
    // Timer 1001.
    void OnTimer() { auto_.OnTimer(); }
    // Box 1010 and the settings dialog.
    void SwitchAutoScan(bool on) { auto_.Switch(on); }
    // At window start; returns the state of box 1010.
    bool StartAutoScan() { return auto_.Startup(); }
    void SetModelFilter(const std::string& text) { status_.SetModelFilter(text); }
    // The upgrade dialog holds the auto-scan timer off while it is open.
    void SetUpgradeDialogOpen(bool open) { auto_.SetUpgradeDialogOpen(open); }

    bool Running() const { return engine_.running(); }
    farm::ScanEngine& engine() { return engine_; }
    farm::StatusCollection& status() { return status_; }

    // ScanObserver
    void ScanCaption(const std::string& caption) override;
    void ScanButtonEnabled(bool enabled) override;
    void Progress(int percent) override;
    void Counts(const farm::ListCounters& counters) override;
    // ScanTimer
    void StartTimer(int intervalMs) override;
    void StopTimer() override;

private:
    template <typename F>
    void OnWindow(F&& f);

    CRigvaneDlg& window_;
    farm::StatusCollection status_;
    farm::ScanEngine engine_;
    farm::AutoScan auto_;
};

}  // namespace farm_ui
