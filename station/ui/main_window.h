#pragma once
// Scoutrel's main window (`CScoutrelDlg`): widgets, a model and timers over the station
// session. It shows and hides its controls by station mode, keeps the list, the log pane and
// the port indicators current from the session's notifications, and turns button presses into
// the session's tests and EEPROM operations after the window's own checks.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <array>
#include <vector>

#include "station/core/station_session.h"
#include "station/ui/busy_animation.h"
#include "station/ui/dlg_monitor.h"
#include "station/ui/operation_controls.h"
#include "station/ui/station_controls.h"
#include "station/ui/station_list_model.h"
#include "station/ui/station_log_pane.h"

namespace station_ui {

// The session's notifications as Qt signals: emitted on the session's threads, received
// queued on the window thread.
class StationEvents : public QObject, public station::StationObserver {
    Q_OBJECT
public:
    using QObject::QObject;
    void ListChanged() override { emit listChanged(); }
    void BoardListed(const std::string& mac, bool added, bool shown) override {
        emit boardListed(QString::fromStdString(mac), added, shown);
    }
    void StateChanged() override { emit stateChanged(); }
    void SettingRefused(int32_t result, const std::string& target) override {
        emit settingRefused(result, QString::fromStdString(target));
    }
    void UpgradeEnded(station::UpgradeKind kind) override { emit upgradeEnded(static_cast<int>(kind)); }
    void MonitorEnded() override { emit monitorEnded(); }

signals:
    void listChanged();
    void boardListed(QString mac, bool added, bool shown);
    void stateChanged();
    void settingRefused(int result, QString target);
    void upgradeEnded(int kind);
    void monitorEnded();
};

class CScoutrelDlg : public QMainWindow {
    Q_OBJECT
public:
    // The pane becomes the window's; events must outlive the session's threads.
    CScoutrelDlg(station::StationSession& session, StationLogPane* pane, StationEvents& events,
                 QWidget* parent = nullptr);
    ~CScoutrelDlg() override;

    station::StationSession& session() { return session_; }
    QTableView& list() { return *list_; }
    StationListModel& model() { return *model_; }
    StationLogPane& logPane() { return *pane_; }
    CDlgMonitor* monitor() { return monitor_; }
    OperationControls& operations() { return *operations_; }
    CPictureEx& busyAnimation() { return *busy_; }
    PortIndicator& port(int index) { return *ports_[static_cast<std::size_t>(index)]; }

    // Selected rows, in list order.
    std::vector<int> SelectedRows() const;
    void SelectRow(int row);
    void SwitchLanguage(common::Lang lang);
    void ShowAbout();

    // The buttons' work (also what tests press).
    void OnSearch();
    void OnSearchByAccount();
    void OnUartTest();
    void OnLedTest();
    void OnFlagTest(station::StationTest test);
    void OnBoardTest();
    void OnE2(station::E2Action action);
    void OnColumnClicked(int column);
    // The monitor panel's switch.
    void OnMonitorToggled(bool on);
    // The package button asks for the file; ChoosePackage keeps it, logs it and arms both upgrades.
    void OnSelectPackage();
    void ChoosePackage(const QString& path);
    // The two upgrade buttons (selected boards, all boards): start a run, or offer to stop the one
    // under way.
    void OnUpgrade(station::UpgradeKind kind);
    // The address button for the first selected row; a double click for its row.
    void OnSetIp();
    void OpenAddressDialog(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* Button(const char* name, QWidget* parent);
    void BuildControls();
    void ApplyMode();
    void SetCaptions();
    void RefreshState();
    void OnBoardListed(const QString& mac, bool added, bool shown);
    void OnRowClicked(const QModelIndex& index);
    void FollowQrField(const QString& text);
    // The serial and LED tests: the first selected row, guarded by the test's time-out.
    void StartTimedTest(station::StationTest test, QTimer& timeout);
    QPushButton* UpgradeButton(station::UpgradeKind kind) const;
    void RestoreUpgradeCaption(station::UpgradeKind kind);
    void OnUpgradeEnded(int kind);
    void SetMonitorButtons(bool monitoring);

    station::StationSession& session_;
    StationEvents& events_;
    StationLogPane* pane_;
    StationListModel* model_ = nullptr;
    QTableView* list_ = nullptr;
    CPictureEx* busy_ = nullptr;
    CDlgMonitor* monitor_ = nullptr;
    OperationControls* operations_ = nullptr;
    QWidget* serialGroup_ = nullptr;
    std::array<QLabel*, 5> portLabels_{};
    std::array<PortIndicator*, 5> ports_{};
    StationControls controls_;
    std::vector<std::pair<QWidget*, common::BiText>> captions_;
    station::UpgradeKind runKind_ = station::UpgradeKind::Selected;
    QTimer ledTimer_;              // the LED test's answer time
    QTimer uartTimer_;             // the serial-port test's answer time
    bool portTestsArmed_ = false;  // the LED and serial tests need a listed board
    bool closing_ = false;
};

}  // namespace station_ui
