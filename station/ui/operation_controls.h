#pragma once
// The station window's service operations: the miner-API buttons (miner command, first
// miner, temperature, hashrate), the pool button with its dialog, the shell command with its
// report time-out, restart, reboot and the blink toggle. It acts on the window's controls and
// drives the session; the window keeps its layout and captions.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "station/core/station_session.h"
#include "station/ui/station_controls.h"

class QAbstractButton;
class QLineEdit;
class QTableView;
class QWidget;

namespace station_ui {

class StationListModel;

class OperationControls : public QObject {
    Q_OBJECT
public:
    // `window` parents the message boxes; `controls` are its (all built).
    OperationControls(station::StationSession& session, QTableView& list, StationListModel& model, QWidget& window,
                      const StationControls& controls);
    ~OperationControls() override;

    // The buttons' work (also what tests press).
    void OnApiOperation(station::ApiMode mode);
    void OnPools();
    void OnShellCommand();
    void OnRestart(bool reboot);
    void OnBlink();
    // After the session's state changed.
    void Refresh();

private:
    // The selected rows as the blink thread reads them.
    struct SharedSelection {
        std::mutex mutex;
        std::vector<std::size_t> rows;
    };
    std::vector<int> SelectedRows() const;
    std::vector<station::BoardTarget> SelectedTargets() const;
    std::string MacOf(int row) const;
    void Start(const station::ApiOperation& op);

    station::StationSession& session_;
    QTableView& list_;
    StationListModel& model_;
    QWidget& window_;
    const StationControls& controls_;
    QTimer executeTimer_;  // the command execution's answer time
    std::shared_ptr<SharedSelection> selection_ = std::make_shared<SharedSelection>();
};

}  // namespace station_ui
