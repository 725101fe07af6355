#pragma once
// Rigvane's main window (`CRigvaneDlg`): the device list, the scan ranges, the model filter,
// the count labels, the progress bar, the two log panes and the menu from which every
// operation starts. The window thread owns every control; workers reach the device list
// through the core's DeviceTable and the panes through the log sink.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/net_ports.h"
#include "farm/app/rigvane_session.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/ops/device_naming.h"
#include "farm/ui/device_list_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace devlink {
class DatagramStation;
}

namespace farm_ui {

class CExListCtrl;
class LogPane;
struct DialogEnv;

class CRigvaneDlg : public QMainWindow {
    Q_OBJECT
public:
    // The window over `session`, which reports to it through its observer (WindowObserver).
    // The window takes the two panes the session logs into; it does not start the session.
    CRigvaneDlg(farm_app::RigvaneSession& session, LogPane* debugPane, LogPane* operationPane,
                QWidget* parent = nullptr);
    ~CRigvaneDlg() override;

    // Starts the session with the window's settings: the model filter, the datagram station,
    // the ranges, the auto scan, the debug pane, the language. Once, after the window's
    // prompter and observer have been attached to it.
    void Start();

    // --- what the rest of the program (and tests) reach --------------------------------------------
    farm_app::RigvaneSession& session() { return session_; }
    farm::DeviceTable& table() { return session_.table(); }
    DeviceListModel& model() { return *model_; }
    CExListCtrl& list() { return *list_; }
    common::LogSink& log() { return session_.log(); }
    LogPane& debugPane() { return *debugPane_; }
    LogPane& operationPane() { return *operationPane_; }
    farm::ConfigStore& config() { return session_.config(); }
    farm::ScanRangeList& ranges() { return session_.ranges(); }
    farm::ListCounters counters() const { return session_.counters(); }
    common::NetPorts ports() const { return session_.ports(); }
    devlink::DatagramStation* station() { return session_.station(); }
    bool scanning() const { return session_.scanning(); }
    int lastFoundRow() const { return lastFoundRow_; }
    farm_ops::NamingSlot& namingSlot() { return session_.namingSlot(); }
    // The switch-port table, the position list and the switch walk of this run.
    farm_ops::SwitchLocator& locator() { return session_.locator(); }
    QTimer& autoScanTimer() { return autoScanTimer_; }
    // What a dialog opened from the window works with.
    DialogEnv DialogEnvironment();

    // The UI language switch: relabels menus, buttons, labels, headers and count labels for
    // the current language flag and returns it.
    common::Lang SwitchLanguage();
    // The settings dialog's OK, after it has put the values into memory.
    void ApplySettings(bool showDebug, bool autoScan);

    // Handlers, callable directly by the program's own parts and by tests.
    void OnScanButton();
    void OnSearch();
    void OnCount();
    void OnClearColours();
    void OnColumnClicked(int column);
    void OnRowClicked(int row);
    // A double-click on a row: that miner's history.
    void OnRowDoubleClicked(int row);
    void OnEmptyClicked();
    void OnAutoScanBox(bool checked);
    void OnAutoScanTimer();
    void OnAddRange();
    void OnDeleteRanges();
    void OnSelectAllRanges(bool checked);
    void OnRangeClicked(int row);
    void OnRangeDoubleClicked(int row);
    void OnMenuCommand(int command);
    void OnRowCommand(int command);
    // Shows the row menu at a global position; nothing when no row is selected.
    void ShowRowMenu(const QPoint& globalPos);
    void OpenSettings();
    // The History view of the farm, or of the miner of one row.
    void OpenHistory(int row = -1);
    // The Update Machine menu: the upgrade dialog, or a box when the list is empty.
    void OpenUpdateDialog();

    // Code 21 name reports: every row with this MAC shows the name.
    void ApplyDeviceName(const std::string& mac, const std::string& name);

signals:
    void countersChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class WindowObserver;  // shows the session's reports on the controls

    void BuildControls();
    void BuildMenus();
    void FillRangeList();
    void RefreshRangeChecks();
    void ShowCounters(const std::array<std::string, 4>& labels);
    void Later(const char* what);
    void SetScanCaption(bool running);
    QString Tr(common::BiText text) const;

    // Controls.
    QPushButton* scanButton_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    CExListCtrl* list_ = nullptr;
    QCheckBox* selectAll_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QTreeWidget* rangeList_ = nullptr;
    QCheckBox* autoScanBox_ = nullptr;
    QComboBox* modelFilter_ = nullptr;
    QCheckBox* normalBox_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QCheckBox* lowBox_ = nullptr;
    QCheckBox* offlineBox_ = nullptr;
    QCheckBox* failBox_ = nullptr;  // hidden
    QProgressBar* progress_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    LogPane* debugPane_ = nullptr;
    LogPane* operationPane_ = nullptr;
    QPushButton* clearColours_ = nullptr;  // hidden
    QPushButton* countButton_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    std::array<QMenu*, 4> menus_{};
    std::map<int, QAction*> actions_;

    farm_app::RigvaneSession& session_;
    std::unique_ptr<DeviceListModel> model_;

    QTimer autoScanTimer_;                                    // the auto scan's
    std::array<bool, farm::kDeviceColumnCount> ascending_{};  // every column starts descending
    int lastFoundRow_ = -1;
};

}  // namespace farm_ui
