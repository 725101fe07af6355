#include "farm/ui/main_window.h"

#include <strings.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <future>

#include "farm/core/device_search.h"
#include "farm/core/device_sort.h"
#include "farm/core/model_catalogue.h"
#include "farm/ops/device_naming.h"
#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_steps.h"
#include "farm/ui/about_dlg.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/dlg_dev_set.h"
#include "farm/ui/dlg_inspection.h"
#include "farm/ui/dlg_ip_range.h"
#include "farm/ui/dlg_operation.h"
#include "farm/ui/dlg_setname.h"
#include "farm/ui/dlg_setpool.h"
#include "farm/ui/dlg_setting.h"
#include "farm/ui/log_pane.h"
#include "farm/ui/scan_driver.h"
#include "farm/ui/window_texts.h"
#include "link/datagram_station.h"

namespace farm_ui {

namespace {

constexpr int kSearchScrollFromRow = 30;
// How long the window waits for each of the dispatcher and the listener at shutdown.
constexpr auto kThreadEndWait = std::chrono::milliseconds(5000);

QString Qs(const std::string& s) { return QString::fromStdString(s); }

std::string Printf(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Printf(const char* format, const std::string& value) {
    std::vector<char> buffer(std::strlen(format) + value.size() + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value.c_str());
    return buffer.data();
}

}  // namespace

// The window's side of the datagram routes; called on the dispatcher thread.
class CRigvaneDlg::Hooks : public farm::FarmDatagramHooks {
public:
    explicit Hooks(CRigvaneDlg& window) : window_(window) {}
    void OnDeviceName(const std::string& mac, const std::string& name) override { window_.ApplyDeviceName(mac, name); }
    // The naming dialog, while open, holds its session in the window's slot.
    bool NamingDialogOpen() const override { return window_.namingSlot_.IsOpen(); }
    void OnAnnouncement(const devlink::DevRecord& record, std::size_t length) override {
        if (auto session = window_.namingSlot_.Session()) session->OnAnnouncement(record, length);
    }
    void OnSetNameResult(const devlink::DevReport& report) override {
        auto session = window_.namingSlot_.Session();
        farm_ops::HandleSetNameResult(report, window_.station_->targets(), *window_.sink_, session.get());
    }

private:
    CRigvaneDlg& window_;
};

CRigvaneDlg::CRigvaneDlg(farm::ConfigStore& config, CRigvaneDlgOptions options, QWidget* parent)
    : QMainWindow(parent),
      config_(config),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : common::DefaultClock()),
      ranges_(config) {
    positions_ = farm_ops::LoadPositionList(config_.AllDevs());
    model_ = std::make_unique<DeviceListModel>(table_);
    BuildControls();
    BuildMenus();
    StartSequence();
}

CRigvaneDlg::~CRigvaneDlg() { Shutdown(); }

QString CRigvaneDlg::Tr(common::BiText text) const { return QString::fromUtf8(text.in(config_.Language())); }

common::NetPorts CRigvaneDlg::ports() const {
    common::NetPorts p = options_.ports;
    if (!options_.apiPortGiven) p.api = static_cast<uint16_t>(config_.ApiPort());
    return p;
}

std::string CRigvaneDlg::ModelFilterText() const {
    std::lock_guard lock(filterMutex_);
    return modelFilterText_;
}

bool CRigvaneDlg::scanning() const { return scan_ && scan_->Running(); }

// --- building ------------------------------------------------------------------------------------

void CRigvaneDlg::BuildControls() {
    setObjectName(QStringLiteral("TarnwellRigvane"));
    setWindowTitle(QString::fromUtf8(kWindowCaption.cn));

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Left column: scan and search controls, the range list, the two log panes.
    auto* left = new QWidget(central);
    left->setObjectName(QStringLiteral("leftPanel"));
    left->setFixedWidth(280);
    scanButton_ = new QPushButton(left);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    scanButton_->setDefault(true);
    modelFilter_ = new QComboBox(left);
    modelFilter_->setObjectName(QStringLiteral("modelFilter"));
    modelFilter_->setMaxVisibleItems(20);
    modelLabel_ = new QLabel(left);
    searchButton_ = new QPushButton(left);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchEdit_ = new QLineEdit(left);
    searchEdit_->setObjectName(QStringLiteral("searchEdit"));
    searchEdit_->setClearButtonEnabled(true);
    autoScanBox_ = new QCheckBox(left);
    autoScanBox_->setObjectName(QStringLiteral("autoScanBox"));
    clearColours_ = new QPushButton(left);
    clearColours_->setObjectName(QStringLiteral("clearColoursButton"));
    clearColours_->hide();
    countButton_ = new QPushButton(left);
    countButton_->setObjectName(QStringLiteral("countButton"));
    selectAll_ = new QCheckBox(left);
    selectAll_->setObjectName(QStringLiteral("selectAllBox"));
    addButton_ = new QPushButton(left);
    addButton_->setObjectName(QStringLiteral("addButton"));
    deleteButton_ = new QPushButton(left);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));

    rangeList_ = new QTreeWidget(left);
    rangeList_->setObjectName(QStringLiteral("rangeList"));
    rangeList_->setColumnCount(2);
    rangeList_->setRootIsDecorated(false);
    rangeList_->setUniformRowHeights(true);
    rangeList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rangeList_->setSelectionMode(QAbstractItemView::SingleSelection);
    rangeList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rangeList_->setColumnWidth(0, kRangeColumnWidth);
    rangeList_->setColumnWidth(1, kNoteColumnWidth);
    rangeList_->header()->setStretchLastSection(true);

    operationPane_ = new LogPane(Qt::red, /*dropWhileHidden=*/false, left);
    operationPane_->setObjectName(QStringLiteral("operationPane"));
    debugPane_ = new LogPane(Qt::blue, /*dropWhileHidden=*/true, left);
    debugPane_->setObjectName(QStringLiteral("debugPane"));
    sink_ = std::make_unique<PaneLogSink>(*debugPane_, *operationPane_);
    prompter_ = std::make_unique<QtPrompter>(this, QStringLiteral("Rigvane"));

    auto* controls = new QGridLayout;
    controls->setHorizontalSpacing(6);
    controls->setVerticalSpacing(6);
    controls->addWidget(scanButton_, 0, 0);
    controls->addWidget(modelFilter_, 0, 1);
    controls->addWidget(modelLabel_, 0, 2);
    controls->addWidget(searchButton_, 1, 0);
    controls->addWidget(searchEdit_, 1, 1, 1, 2);
    controls->addWidget(autoScanBox_, 2, 0);
    controls->addWidget(countButton_, 2, 2);
    controls->addWidget(selectAll_, 3, 0);
    controls->addWidget(addButton_, 3, 1);
    controls->addWidget(deleteButton_, 3, 2);
    controls->setColumnStretch(1, 1);

    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(6);
    leftLayout->addLayout(controls);
    leftLayout->addWidget(rangeList_, 3);
    leftLayout->addWidget(operationPane_, 4);
    leftLayout->addWidget(debugPane_, 2);

    // Right: count labels and progress above the device list, which takes the rest.
    auto* right = new QWidget(central);
    totalLabel_ = new QLabel(right);
    totalLabel_->setObjectName(QStringLiteral("totalLabel"));
    normalBox_ = new QCheckBox(right);
    normalBox_->setObjectName(QStringLiteral("normalBox"));
    lowBox_ = new QCheckBox(right);
    lowBox_->setObjectName(QStringLiteral("lowBox"));
    offlineBox_ = new QCheckBox(right);
    offlineBox_->setObjectName(QStringLiteral("offlineBox"));
    failBox_ = new QCheckBox(QString::fromUtf8("失败"), right);
    failBox_->hide();
    progress_ = new QProgressBar(right);
    progress_->setObjectName(QStringLiteral("progressBar"));
    progress_->setMinimumWidth(260);
    progress_->setTextVisible(true);

    list_ = new CExListCtrl(*model_, right);
    list_->setObjectName(QStringLiteral("deviceList"));

    auto* counts = new QHBoxLayout;
    counts->setSpacing(18);
    counts->addWidget(totalLabel_);
    counts->addWidget(normalBox_);
    counts->addWidget(lowBox_);
    counts->addWidget(offlineBox_);
    counts->addStretch(1);
    counts->addWidget(progress_);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(6);
    rightLayout->addLayout(counts);
    rightLayout->addWidget(list_, 1);

    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(8, 8, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(left);
    layout->addWidget(right, 1);

    connect(scanButton_, &QPushButton::clicked, this, &CRigvaneDlg::OnScanButton);
    connect(searchButton_, &QPushButton::clicked, this, &CRigvaneDlg::OnSearch);
    connect(searchEdit_, &QLineEdit::returnPressed, this, &CRigvaneDlg::OnSearch);
    connect(countButton_, &QPushButton::clicked, this, &CRigvaneDlg::OnCount);
    connect(clearColours_, &QPushButton::clicked, this, &CRigvaneDlg::OnClearColours);
    connect(autoScanBox_, &QCheckBox::clicked, this, &CRigvaneDlg::OnAutoScanBox);
    connect(selectAll_, &QCheckBox::clicked, this, &CRigvaneDlg::OnSelectAllRanges);
    connect(addButton_, &QPushButton::clicked, this, &CRigvaneDlg::OnAddRange);
    connect(deleteButton_, &QPushButton::clicked, this, &CRigvaneDlg::OnDeleteRanges);
    connect(rangeList_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnRangeClicked(rangeList_->indexOfTopLevelItem(item)); });
    connect(rangeList_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnRangeDoubleClicked(rangeList_->indexOfTopLevelItem(item)); });
    connect(modelFilter_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        {
            std::lock_guard lock(filterMutex_);
            modelFilterText_ = text.toStdString();
        }
        if (scan_) scan_->SetModelFilter(text.toStdString());
    });
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CRigvaneDlg::OnColumnClicked);
    connect(list_, &CExListCtrl::rowClicked, this, &CRigvaneDlg::OnRowClicked);
    connect(list_, &CExListCtrl::emptyClicked, this, &CRigvaneDlg::OnEmptyClicked);
    connect(list_, &CExListCtrl::contextRequested, this, &CRigvaneDlg::ShowRowMenu);
    connect(&autoScanTimer_, &QTimer::timeout, this, &CRigvaneDlg::OnAutoScanTimer);

    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    resize(1280, 720);
}

void CRigvaneDlg::BuildMenus() {
    for (std::size_t m = 0; m < kMenus.size(); ++m) {
        QMenu* menu = menuBar()->addMenu(QString());
        menus_[m] = menu;
        for (int i = 0; i < kMenus[m].count; ++i) {
            const int command = kMenus[m].items[i].command;
            QAction* action = menu->addAction(QString());
            action->setData(command);
            action->setObjectName(QStringLiteral("cmd%1").arg(command));
            connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
            actions_[command] = action;
        }
    }
}

void CRigvaneDlg::StartSequence() {
    // 2. The datagram queue and the scan's locks come with their owners below.
    // 3. The local address: the default route's interface.
    if (options_.localAddress) {
        localAddress_ = *options_.localAddress;
    } else {
        localAddress_ = farm::LocalAddressFromDefaultRoute();
    }
    // 4.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // 5. The datagram socket.
    devlink::StationOptions stationOptions = devlink::RigvaneStationOptions(ports());
    stationOptions.senderBindAddress = options_.senderBindAddress;
    stationOptions.listenAddress = options_.listenAddress;
    stationOptions.prompter = prompter_.get();
    stationOptions.clock = &clock_;
    station_ = std::make_unique<devlink::DatagramStation>(stationOptions);
    if (!station_->OpenSender()) {
        QMessageBox::warning(this, QStringLiteral("Rigvane"), Tr(kUdpSocketFailed));
    }
    // 6. The package file server's listening socket comes with the firmware transfer.
    // 7. The model filter, "ALL" selected.
    for (const std::string& entry : farm::ModelFilterEntries(config_.Get(farm::IntSetting::ToolType))) {
        modelFilter_->addItem(Qs(entry));
    }
    modelFilter_->setCurrentText(QString::fromLatin1(farm::kModelFilterAll));
    {
        std::lock_guard lock(filterMutex_);
        modelFilterText_ = farm::kModelFilterAll;
    }
    // 8. Columns (the model's) and the ranges; 9 and 12: the window-start settings with the
    // serial-counter check and the grade defaults.
    ranges_.Assign(config_.LoadWindowStart(clock_));
    if (options_.apiPortGiven) config_.Set(farm::IntSetting::ListenPort, options_.ports.api);
    if (options_.timeoutMs > 0) config_.Set(farm::IntSetting::Timeout, options_.timeoutMs);
    FillRangeList();
    debugPane_->setVisible(config_.Get(farm::IntSetting::ShowDebug) != 0);
    scan_ = std::make_unique<ScanDriver>(*this);
    scan_->SetModelFilter(ModelFilterText());
    autoScanBox_->setChecked(scan_->StartAutoScan());
    // 10. The panes keep their starting format as the normal one.
    // 11. The datagram dispatcher and listener.
    hooks_ = std::make_unique<Hooks>(*this);
    routes_ = std::make_unique<farm::FarmDatagramRoutes>(*hooks_, *station_, *sink_);
    station_->StartDispatcher(*routes_);
    station_->StartLisServ();
    // 13.
    SwitchLanguage();
    // 14. The version is compiled in (About box).
}

// --- shutdown ------------------------------------------------------------------------------------

void CRigvaneDlg::closeEvent(QCloseEvent* event) {
    Shutdown();
    QMainWindow::closeEvent(event);
}

void CRigvaneDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;  // Escape never closes the window
    QMainWindow::keyPressEvent(event);
}

void CRigvaneDlg::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    autoScanTimer_.stop();
    // Questions still waiting on the window are answered now, so no worker blocks the end.
    prompter_->Close();
    scan_.reset();  // stops a running scan and waits for it
    if (station_) {
        // The dispatcher and the listener get their time each; a thread that does not end in
        // time is left to the process's end rather than hang the window.
        auto* station = station_.get();
        auto done = std::async(std::launch::async, [station] { station->Shutdown(); });
        if (done.wait_for(kThreadEndWait * 2) != std::future_status::ready) {
            std::fprintf(stderr, "Rigvane: datagram threads did not end in time\n");
            (void)station_.release();
            static std::vector<std::future<void>> abandoned;
            abandoned.push_back(std::move(done));
        }
    }
    std::vector<Worker> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
}

// --- language ------------------------------------------------------------------------------------

common::Lang CRigvaneDlg::SwitchLanguage() {
    const common::Lang lang = config_.Language();
    for (std::size_t m = 0; m < kMenus.size(); ++m) {
        menus_[m]->setTitle(Tr(kMenus[m].title));
        for (int i = 0; i < kMenus[m].count; ++i) {
            actions_[kMenus[m].items[i].command]->setText(Tr(kMenus[m].items[i].text));
        }
    }
    SetScanCaption(scanning());
    searchButton_->setText(Tr(kSearchText));
    selectAll_->setText(Tr(kSelectAllText));
    countButton_->setText(Tr(kCountText));
    deleteButton_->setText(Tr(kDeleteText));
    addButton_->setText(Tr(kAddText));
    autoScanBox_->setText(Tr(kAutoScanText));
    modelLabel_->setText(Tr(kModelText));
    clearColours_->setText(Tr(kClearColoursText));
    rangeList_->setHeaderLabels({Tr(kRangeHeader), Tr(kNoteHeader)});
    model_->SetLanguage(lang);
    ShowCounters({Printf(kTotalLabel.in(lang), counters_.total), Printf(kNormalLabel.in(lang), counters_.normal),
                  Printf(kLowLabel.in(lang), counters_.low), Printf(kOfflineLabel.in(lang), counters_.offline)});
    return lang;
}

void CRigvaneDlg::SetScanCaption(bool running) { scanButton_->setText(Tr(running ? kStopScanText : kScanText)); }

void CRigvaneDlg::ShowCounters(const std::array<std::string, 4>& labels) {
    totalLabel_->setText(Qs(labels[0]));
    normalBox_->setText(Qs(labels[1]));
    lowBox_->setText(Qs(labels[2]));
    offlineBox_->setText(Qs(labels[3]));
    emit countersChanged();
}

void CRigvaneDlg::ClassifyWithoutErrorAnalysis() {
    counters_ = farm::ClassifyRows(table_, config_, common::StampText(clock_.LocalNow()), false, config_.Language());
    ShowCounters(farm::CountLabels(counters_, config_.Language()));
}

// --- device list -----------------------------------------------------------------------------

void CRigvaneDlg::OnColumnClicked(int column) {
    if (column < 0 || column >= farm::kDeviceColumnCount) return;
    const bool ascending = ascending_[static_cast<std::size_t>(column)];
    farm::SortDeviceTable(table_, column, ascending);
    ascending_[static_cast<std::size_t>(column)] = !ascending;
    ClassifyWithoutErrorAnalysis();
    model_->Sync();
    list_->horizontalHeader()->setSortIndicatorShown(true);
    list_->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CRigvaneDlg::OnSearch() {
    model_->Sync();
    if (lastFoundRow_ >= 0) list_->DeselectRow(lastFoundRow_);
    const std::string text = searchEdit_->text().toStdString();
    const farm::SearchResult found = farm::SearchDeviceTable(table_, text);
    const common::Lang lang = config_.Language();
    switch (found.outcome) {
        case farm::SearchOutcome::EmptyText:
            sink_->Append(common::LogPane::Operation, kSearchEmpty.in(lang), false);
            return;
        case farm::SearchOutcome::InvalidExpression:
            sink_->Append(common::LogPane::Operation, Printf(kSearchInvalid.in(lang), text), true);
            return;
        case farm::SearchOutcome::NotFound:
            sink_->Append(common::LogPane::Operation, kSearchNotFound.in(lang), false);
            return;
        case farm::SearchOutcome::Found:
            break;
    }
    lastFoundRow_ = found.row;
    if (found.row >= kSearchScrollFromRow) {
        // One row per scroll step: the found row becomes the top row.
        list_->verticalScrollBar()->setValue(found.row);
    }
    list_->SelectRow(found.row, /*addToSelection=*/true);
    sink_->Append(common::LogPane::Debug, kSearchFound.in(lang), false);
}

void CRigvaneDlg::OnCount() {
    const int selected = static_cast<int>(list_->SelectedRows().size());
    const common::Lang lang = config_.Language();
    const std::string line = selected > 0 ? Printf(kSelectedCount.in(lang), selected)
                                          : Printf(kFoundCount.in(lang), table_.RowCount());
    sink_->Append(common::LogPane::Operation, line, false);
}

void CRigvaneDlg::OnClearColours() { table_.ClearStyles(); }

void CRigvaneDlg::OnRowClicked(int row) {
    const std::string mac = table_.Cell(row, farm::kColMac);
    if (station_) station_->sender().SendBlink(mac);  // a failed send is only traced
    searchEdit_->setText(Qs(mac));
}

void CRigvaneDlg::OnEmptyClicked() { searchEdit_->clear(); }

void CRigvaneDlg::ShowRowMenu(const QPoint& globalPos) {
    if (list_->SelectedRows().empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItemText& item : kRowMenuItems) {
        QAction* action = menu->addAction(Tr(item.text));
        action->setData(item.command);
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { OnRowCommand(command); });
    }
    menu->popup(globalPos);
}

void CRigvaneDlg::OnRowCommand(int command) {
    const std::vector<int> selected = list_->SelectedRows();
    if (selected.empty()) return;
    const std::string ip = table_.Cell(selected.front(), farm::kColIp);
    if (command == kRowOpenHomepage) {
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + Qs(ip)));
        return;
    }
    if (command != kRowRestart && command != kRowReboot) return;
    const int row = selected.front();
    const int kind = command == kRowRestart ? 0 : 1;
    // The exchange waits on the network; the window keeps answering meanwhile.
    std::lock_guard lock(workersMutex_);
    if (shutDown_) return;
    // Finished workers are joined here so that a long session does not collect them.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, row, kind, done] {
        const farm_ops::OperationEnv env{table_, config_, *sink_, *prompter_, ports(), {}};
        farm_ops::RestartOrRebootDevice(env, row, kind);
        done->store(true);
    });
    workers_.push_back({std::move(thread), std::move(done)});
}

void CRigvaneDlg::ApplyDeviceName(const std::string& mac, const std::string& name) {
    table_.Edit([&](farm::TableEditor& t) {
        for (int r = 0; r < t.RowCount(); ++r) {
            if (strcasecmp(t.Row(r)[farm::kColMac].c_str(), mac.c_str()) == 0) {
                t.MutableRow(r)[farm::kColMachineName] = name;
            }
        }
    });
}

// --- ranges -----------------------------------------------------------------------------------

void CRigvaneDlg::FillRangeList() {
    rangeList_->clear();
    for (const farm::ScanRange& r : ranges_.rows()) {
        auto* item = new QTreeWidgetItem(rangeList_, {Qs(r.range), Qs(r.remark)});
        // The check follows the row click, not a click on the box alone.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CRigvaneDlg::RefreshRangeChecks() {
    const auto& rows = ranges_.rows();
    for (int i = 0; i < rangeList_->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        rangeList_->topLevelItem(i)->setCheckState(0, rows[static_cast<std::size_t>(i)].checked ? Qt::Checked
                                                                                                 : Qt::Unchecked);
    }
}

void CRigvaneDlg::OnAddRange() {
    const common::Lang lang = config_.Language();
    CDlgIPRange dialog(lang, this);
    const farm::RangeDialogTexts defaults = ranges_.AddDefaults(localAddress_, lang);
    dialog.SetRange(Qs(defaults.range));
    dialog.SetNote(Qs(defaults.remark));
    if (dialog.exec() != QDialog::Accepted) return;
    const farm::RangeDialogTexts texts{dialog.Range().toStdString(), dialog.Note().toStdString()};
    const farm::RangeProblem problem = ranges_.Add(texts);
    if (problem != farm::RangeProblem::None) {
        QMessageBox::warning(this, QStringLiteral("Rigvane"), Qs(farm::RangeProblemText(problem, texts.range, lang)));
        return;
    }
    FillRangeList();
}

void CRigvaneDlg::OnDeleteRanges() {
    if (ranges_.DeleteChecked(*prompter_)) FillRangeList();
}

void CRigvaneDlg::OnSelectAllRanges(bool checked) {
    ranges_.SelectAll(checked);
    RefreshRangeChecks();
}

void CRigvaneDlg::OnRangeClicked(int row) {
    if (row < 0) return;
    ranges_.Click(row);
    RefreshRangeChecks();
}

void CRigvaneDlg::OnRangeDoubleClicked(int row) {
    const auto current = ranges_.EditDefaults(row);
    if (!current) return;
    const common::Lang lang = config_.Language();
    CDlgIPRange dialog(lang, this);
    dialog.SetRange(Qs(current->range));
    dialog.SetNote(Qs(current->remark));
    if (dialog.exec() != QDialog::Accepted) return;
    const farm::RangeDialogTexts texts{dialog.Range().toStdString(), dialog.Note().toStdString()};
    const farm::RangeProblem problem = ranges_.Edit(row, texts);
    if (problem != farm::RangeProblem::None) {
        QMessageBox::warning(this, QStringLiteral("Rigvane"), Qs(farm::RangeProblemText(problem, texts.range, lang)));
        return;
    }
    if (QTreeWidgetItem* item = rangeList_->topLevelItem(row)) {
        item->setText(0, dialog.Range());
        item->setText(1, dialog.Note());
    }
}

// --- scan ---------------------------------------------------------------------------------------

void CRigvaneDlg::OnScanButton() {
    if (scan_) scan_->Press();
}

void CRigvaneDlg::OnAutoScanBox(bool checked) {
    if (scan_) scan_->SwitchAutoScan(checked);
}

void CRigvaneDlg::OnAutoScanTimer() {
    if (scan_) scan_->OnTimer();
}

// --- menus and dialogs -------------------------------------------------------------------------

void CRigvaneDlg::Later(const char* what) {
    QMessageBox::information(this, QStringLiteral("Rigvane"), QString::fromUtf8(what) + QStringLiteral("\n") +
                                                                   Tr(kComesLater));
}

void CRigvaneDlg::OnMenuCommand(int command) {
    const common::Lang lang = config_.Language();
    auto captionOf = [&](int id) -> const char* {
        for (const MenuText& m : kMenus) {
            for (int i = 0; i < m.count; ++i) {
                if (m.items[i].command == id) return m.items[i].text.in(lang);
            }
        }
        return "";
    };
    switch (command) {
        case kCmdQuit:
            close();
            return;
        case kCmdSettings:
            OpenSettings();
            return;
        case kCmdAbout: {
            CAboutDlg about(lang, Qs(config_.profile().GetString(farm::kSectionCommon, kHomepageUrlKey, "")), this);
            connect(about.link(), &CHyperLink::missingUrl, this,
                    [this] { sink_->Append(common::LogPane::Operation, kNoHomepageUrl.in(config_.Language()), false); });
            about.exec();
            return;
        }
        case kCmdNewVersion: {
            const std::string url = config_.profile().GetString(farm::kSectionCommon, kDownloadUrlKey, "");
            if (url.empty()) {
                sink_->Append(common::LogPane::Operation, kNoDownloadUrl.in(lang), false);
                return;
            }
            QDesktopServices::openUrl(QUrl::fromUserInput(Qs(url)));
            return;
        }
        case kCmdSetPool:
            OpenPoolDialog(*this);
            return;
        case kCmdSetName:
            OpenNamingDialog(*this);
            return;
        case kCmdStaticIp:
            OpenStaticIpDialog(*this);
            return;
        case kCmdInspection:
            OpenInspectionDialog(*this);
            return;
        case kCmdAlertMail:
            OpenMailSettings(*this);
            return;
        default:
            if (const auto kind = farm_ops::OperationKindFromMenu(command)) {
                OpenOperationDialog(*this, *kind);
                return;
            }
            Later(captionOf(command));
            return;
    }
}

void CRigvaneDlg::OpenSettings() {
    CDlgSetting dialog(config_, debugPane_->isVisibleTo(this), [this](common::Lang) { SwitchLanguage(); }, this);
    if (dialog.exec() != QDialog::Accepted) return;
    ApplySettings(dialog.ShowDebug(), dialog.AutoScan());
}

void CRigvaneDlg::ApplySettings(bool showDebug, bool autoScan) {
    debugPane_->setVisible(showDebug);
    config_.Set(farm::IntSetting::ShowDebug, showDebug ? 1 : 0);
    config_.SaveSettings();
    ClassifyWithoutErrorAnalysis();
    // The box mirrors the setting so that the window and the file agree.
    autoScanBox_->setChecked(autoScan);
    if (scan_) scan_->SwitchAutoScan(autoScan);
}

}  // namespace farm_ui
