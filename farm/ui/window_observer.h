#pragma once
// The session's reports on the main window's controls: the scan button's caption and state,
// the progress bar, the count labels and the auto-scan timer. It exists before the window, so
// that the session can be built first; reports made before the window is attached show
// nothing. A report made on the window thread acts at once, so that a handler sees its own
// effect; reports from workers are queued on the window in the order they were made (they
// never wait on it) and are dropped with it.
#include <QMetaObject>
#include <QThread>
#include <utility>

#include "farm/app/rigvane_session.h"

namespace farm_ui {

class CRigvaneDlg;

class WindowObserver : public farm_app::RigvaneObserver {
public:
    // On the window thread, before the session starts its threads.
    void Attach(CRigvaneDlg& window) { window_ = &window; }

    void ScanCaption(const std::string& caption) override;
    void ScanButtonEnabled(bool enabled) override;
    void Progress(int percent) override;
    void Counts(const farm::ListCounters& counters) override;
    void StartTimer(int intervalMs) override;
    void StopTimer() override;

private:
    template <typename F>
    void OnWindow(F&& f);

    CRigvaneDlg* window_ = nullptr;
};

}  // namespace farm_ui
