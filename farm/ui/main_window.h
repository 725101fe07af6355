#pragma once
// Rigvane's main window (`CRigvaneDlg`): the device list, the scan ranges, the model filter,
// the count labels, the progress bar, the two log panes and the menu from which every
// operation starts. The window thread owns every control; workers reach the device list
// through the core's DeviceTable and the panes through the log sink.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/net_ports.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/datagram_routes.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/ops/device_naming.h"
#include "farm/ops/position_table.h"
#include "farm/ui/device_list_model.h"
#include "farm/ui/pane_log_sink.h"
#include "farm/ui/qt_prompter.h"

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
class ScanDriver;

struct CRigvaneDlgOptions {
    // Every port but the miner API's, which is LISTENPORT unless apiPortGiven.
    common::NetPorts ports;
    bool apiPortGiven = false;
    // Where the datagram socket binds; the default route's address when not given.
    std::optional<std::string> senderBindAddress;
    std::string listenAddress = "0.0.0.0";
    // The PC's address as the range dialog and the scan see it; the default route's address
    // when not given.
    std::optional<std::string> localAddress;
    const common::Clock* clock = nullptr;  // the system clock when null
    // TIMEOUT for this run (a command-line option); -1 keeps the configured value.
    int timeoutMs = -1;
};

class CRigvaneDlg : public QMainWindow {
    Q_OBJECT
public:
    // The program-start settings have been read into `config`; the window reads the rest.
    CRigvaneDlg(farm::ConfigStore& config, CRigvaneDlgOptions options = {}, QWidget* parent = nullptr);
    ~CRigvaneDlg() override;

    // --- what the rest of the program (and tests) reach --------------------------------------------
    farm::DeviceTable& table() { return table_; }
    DeviceListModel& model() { return *model_; }
    CExListCtrl& list() { return *list_; }
    common::LogSink& log() { return *sink_; }
    common::Prompter& prompter() { return *prompter_; }
    LogPane& debugPane() { return *debugPane_; }
    LogPane& operationPane() { return *operationPane_; }
    farm::ConfigStore& config() { return config_; }
    farm::ScanRangeList& ranges() { return ranges_; }
    // The farm's known devices (ALLDEVS), as the inspection marks them.
    farm_ops::PositionTable& positions() { return positions_; }
    ScanDriver* scan() { return scan_.get(); }
    const farm::ListCounters& counters() const { return counters_; }
    const std::string& localAddress() const { return localAddress_; }
    common::NetPorts ports() const;
    devlink::DatagramStation* station() { return station_.get(); }
    bool scanning() const;
    int lastFoundRow() const { return lastFoundRow_; }
    std::string ModelFilterText() const;
    // Where the naming dialog keeps its session while it is open.
    farm_ops::NamingSlot& namingSlot() { return namingSlot_; }
    const common::Clock& clock() const { return clock_; }
    QTimer& autoScanTimer() { return autoScanTimer_; }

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

    // Code 21 name reports: every row with this MAC shows the name.
    void ApplyDeviceName(const std::string& mac, const std::string& name);

signals:
    void countersChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Hooks;
    friend class ScanDriver;

    void BuildControls();
    void BuildMenus();
    void StartSequence();
    void Shutdown();
    void FillRangeList();
    void RefreshRangeChecks();
    void ShowCounters(const std::array<std::string, 4>& labels);
    void ClassifyWithoutErrorAnalysis();
    void Later(const char* what);
    void SetScanCaption(bool running);
    QString Tr(common::BiText text) const;

    farm::ConfigStore& config_;
    CRigvaneDlgOptions options_;
    const common::Clock& clock_;
    farm::DeviceTable table_;
    std::unique_ptr<DeviceListModel> model_;
    farm::ScanRangeList ranges_;
    std::string localAddress_;

    // Controls (dialog 102).
    QPushButton* scanButton_ = nullptr;      // 1
    QPushButton* searchButton_ = nullptr;    // 3
    CExListCtrl* list_ = nullptr;            // 1000
    QCheckBox* selectAll_ = nullptr;         // 1006
    QPushButton* addButton_ = nullptr;       // 1007
    QPushButton* deleteButton_ = nullptr;    // 1008
    QTreeWidget* rangeList_ = nullptr;       // 1009
    QCheckBox* autoScanBox_ = nullptr;       // 1010
    QComboBox* modelFilter_ = nullptr;       // 1011
    QCheckBox* normalBox_ = nullptr;         // 1012
    QLabel* totalLabel_ = nullptr;           // 1013
    QCheckBox* lowBox_ = nullptr;            // 1014
    QCheckBox* offlineBox_ = nullptr;        // 1015
    QCheckBox* failBox_ = nullptr;           // 1016, hidden
    QProgressBar* progress_ = nullptr;       // 1017
    QLineEdit* searchEdit_ = nullptr;        // 1018
    LogPane* debugPane_ = nullptr;           // 1020
    LogPane* operationPane_ = nullptr;       // 1021
    QPushButton* clearColours_ = nullptr;    // 1030, hidden
    QPushButton* countButton_ = nullptr;     // 1045
    QLabel* modelLabel_ = nullptr;           // 1062
    std::array<QMenu*, 4> menus_{};
    std::map<int, QAction*> actions_;

    std::unique_ptr<PaneLogSink> sink_;
    std::unique_ptr<QtPrompter> prompter_;

    QTimer autoScanTimer_;  // 1001
    std::array<bool, farm::kDeviceColumnCount> ascending_{};  // every column starts descending
    int lastFoundRow_ = -1;
    farm::ListCounters counters_;

    mutable std::mutex filterMutex_;
    std::string modelFilterText_;

    farm_ops::NamingSlot namingSlot_;
    std::unique_ptr<Hooks> hooks_;
    farm_ops::PositionTable positions_;
    std::unique_ptr<devlink::DatagramStation> station_;
    std::unique_ptr<farm::FarmDatagramRoutes> routes_;
    std::unique_ptr<ScanDriver> scan_;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::vector<Worker> workers_;  // single-row commands of the context menu
    bool shutDown_ = false;
};

}  // namespace farm_ui
