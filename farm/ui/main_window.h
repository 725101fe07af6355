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
#include "common_ui/window_prompter.h"
#include "farm/app/rigvane_session.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/ops/device_naming.h"
#include "farm/ui/device_list_model.h"
#include "farm/ui/pane_log_sink.h"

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

// Where the window's session binds and what it takes as the PC's address; tests put it on
// loopback. The ports and the time-out come from the settings and their command-line layer.
struct CRigvaneDlgOptions {
    // Where the datagram socket binds; the default route's address when not given.
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    // The PC's address as the range dialog and the scan see it; the default route's address
    // when not given.
    std::optional<std::string> localAddress;
    const common::Clock* clock = nullptr;  // the system clock when null
    // Where the package file server listens (on the file-server port).
    std::string fileServerAddress = "0.0.0.0";
};

class CRigvaneDlg : public QMainWindow {
    Q_OBJECT
public:
    // The program-start settings have been read into `config`, with the command line's
    // overrides laid over them; the window's session reads the rest.
    CRigvaneDlg(farm::ConfigStore& config, CRigvaneDlgOptions options = {}, QWidget* parent = nullptr);
    ~CRigvaneDlg() override;

    // --- what the rest of the program (and tests) reach --------------------------------------------
    farm_app::RigvaneSession& session() { return *session_; }
    farm::DeviceTable& table() { return session_->table(); }
    DeviceListModel& model() { return *model_; }
    CExListCtrl& list() { return *list_; }
    common::LogSink& log() { return *sink_; }
    common::Prompter& prompter() { return *prompter_; }
    LogPane& debugPane() { return *debugPane_; }
    LogPane& operationPane() { return *operationPane_; }
    farm::ConfigStore& config() { return session_->config(); }
    farm::ScanRangeList& ranges() { return session_->ranges(); }
    farm::ListCounters counters() const { return session_->counters(); }
    const std::string& localAddress() const { return session_->localAddress(); }
    common::NetPorts ports() const { return session_->ports(); }
    devlink::DatagramStation* station() { return session_->station(); }
    bool scanning() const { return session_->scanning(); }
    int lastFoundRow() const { return lastFoundRow_; }
    std::string ModelFilterText() const { return session_->ModelFilter(); }
    farm_ops::NamingSlot& namingSlot() { return session_->namingSlot(); }
    const common::Clock& clock() const { return session_->clock(); }
    // The switch-port table, the position list and the switch walk of this run.
    farm_ops::SwitchLocator& locator() { return session_->locator(); }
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
    class SessionView;

    void BuildPanes();
    void BuildControls();
    void BuildMenus();
    void StartSequence();
    void Shutdown();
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

    std::unique_ptr<PaneLogSink> sink_;
    std::unique_ptr<common_ui::WindowPrompter> prompter_;
    std::unique_ptr<SessionView> view_;
    std::unique_ptr<farm_app::RigvaneSession> session_;
    std::unique_ptr<DeviceListModel> model_;
    bool senderOpen_ = true;

    QTimer autoScanTimer_;                                    // the auto scan's
    std::array<bool, farm::kDeviceColumnCount> ascending_{};  // every column starts descending
    int lastFoundRow_ = -1;
    bool shutDown_ = false;
};

}  // namespace farm_ui
