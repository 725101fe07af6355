/*
 * Builds the main window. The left column holds the scan and search controls, the scan range list,
 * and the two log panes the caller hands in. The right side holds the counters, the progress bar
 * and the device list view over a DeviceListModel of the session's table. User actions go either
 * to the session (scans, auto scan, model filter, row commands) or to core functions on the table
 * (sorting, searching), after which the model is synced. Widgets and menus start without text.
 * Start must run once afterwards to start the session and fill in the texts through
 * SwitchLanguage, which the settings dialog also calls. Menu commands arrive by id at
 * OnMenuCommand.
 */
#include "farm/ui/main_window.h"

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
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "common/strings.h"
#include "farm/core/device_search.h"
#include "farm/core/device_sort.h"
#include "farm/core/model_catalogue.h"
#include "farm/core/upgrade_campaign.h"
#include "farm/history/scan_snapshot.h"
#include "farm/ops/device_naming.h"
#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_steps.h"
#include "farm/ui/about_dlg.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/dialog_env.h"
#include "farm/ui/dlg_dev_set.h"
#include "farm/ui/dlg_history.h"
#include "farm/ui/dlg_inspection.h"
#include "farm/ui/dlg_ip_range.h"
#include "farm/ui/dlg_operation.h"
#include "farm/ui/dlg_setname.h"
#include "farm/ui/dlg_setpool.h"
#include "farm/ui/dlg_setting.h"
#include "farm/ui/dlg_update.h"
#include "farm/ui/list_file_commands.h"
#include "farm/ui/log_pane.h"
#include "farm/ui/single_line_fields.h"
#include "farm/ui/window_texts.h"
#include "link/datagram_station.h"

namespace farm_ui {

namespace {

// Rows below this are left where the view shows them. A found row at 30 or beyond is scrolled to
// the top; for example, row 45 sets the scroll bar to 45.
constexpr int kSearchScrollFromRow = 30;

QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// model_ is made in the initialiser list because BuildControls hands it to the device list view.
// The two panes come from the caller and are reparented when they are placed in the left column's
// layout.
CRigvaneDlg::CRigvaneDlg(farm_app::RigvaneSession& session, LogPane* debugPane, LogPane* operationPane, QWidget* parent)
    : QMainWindow(parent),
      debugPane_(debugPane),
      operationPane_(operationPane),
      session_(session),
      model_(std::make_unique<DeviceListModel>(session.table())) {
    SingleLineFields::Install();
    BuildControls();
    BuildMenus();
}

// The session has ended before the window goes (see RigvaneApp); its queued reports are
// dropped with the window.
CRigvaneDlg::~CRigvaneDlg() = default;

// The selection is copied at the moment of the call, so a dialog works on the rows that were
// selected when it opened.
DialogEnv CRigvaneDlg::DialogEnvironment() { return DialogEnv{session_, list_->SelectedRows(), this}; }

// Reads the language from the config on every call, so texts follow a switch made in the settings
// dialog.
QString CRigvaneDlg::Tr(common::BiText text) const { return QString::fromUtf8(text.in(session_.config().Language())); }

// --- building ------------------------------------------------------------------------------------

void CRigvaneDlg::BuildControls() {
    setObjectName(QStringLiteral("TarnwellRigvane"));
    // The title is set once, from the Chinese caption, and SwitchLanguage does not change it.
    setWindowTitle(QString::fromUtf8(kWindowCaption.cn));

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Left column: scan and search controls, the range list, the two log panes.
    auto* left = new QWidget(central);
    left->setObjectName(QStringLiteral("leftPanel"));
    // A fixed width keeps the controls, range list and panes from growing. The right side takes
    // all extra width through its stretch of 1.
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

    // Two columns, range and note. Row clicks drive the check marks, and nothing is edited in
    // place.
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
    // Stretch factors 3, 4 and 2 share the column's spare height among the range list, the
    // operation pane and the debug pane. With the debug pane hidden, the other two share it 3 to
    // 4.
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

    // Built over *model_, which wraps the session's table. Sorting and searching call
    // model_->Sync() before they rely on the view's rows.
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
    // indexOfTopLevelItem turns the clicked item into the row number that the ranges store uses.
    connect(rangeList_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnRangeClicked(rangeList_->indexOfTopLevelItem(item)); });
    connect(rangeList_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnRangeDoubleClicked(rangeList_->indexOfTopLevelItem(item)); });
    // Every change of the combo box's text goes to the session, including the changes Start makes
    // while filling the box.
    connect(modelFilter_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { session_.SetModelFilter(text.toStdString()); });
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CRigvaneDlg::OnColumnClicked);
    connect(list_, &CExListCtrl::rowClicked, this, &CRigvaneDlg::OnRowClicked);
    connect(list_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnRowDoubleClicked(index.row()); });
    connect(list_, &CExListCtrl::emptyClicked, this, &CRigvaneDlg::OnEmptyClicked);
    connect(list_, &CExListCtrl::contextRequested, this, &CRigvaneDlg::ShowRowMenu);
    // closeEvent stops this timer, so no tick reaches the session once the window begins to close.
    connect(&autoScanTimer_, &QTimer::timeout, this, &CRigvaneDlg::OnAutoScanTimer);

    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    resize(1280, 720);
}

// Creates the menus and their actions with empty texts, which SwitchLanguage fills in later. Each
// action carries its command id as data and in its object name. It is kept in actions_ under that
// id so it can be relabelled.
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

// Must run once after construction. The filter entries depend on the ToolType setting. Adding them
// fires currentTextChanged, so the session sees other filters before ALL.
void CRigvaneDlg::Start() {
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // The model filter, "ALL" selected.
    for (const std::string& entry : farm::ModelFilterEntries(config().Get(farm::IntSetting::ToolType))) {
        modelFilter_->addItem(Qs(entry));
    }
    modelFilter_->setCurrentText(QString::fromLatin1(farm::kModelFilterAll));
    // Set explicitly as well, because setCurrentText emits no change signal when ALL is already
    // the current text.
    session_.SetModelFilter(farm::kModelFilterAll);
    // The datagram socket, the window-start settings and ranges, the auto scan, the datagram
    // dispatcher and listener.
    const farm_app::SessionStart start = session_.Start();
    // A failed socket is reported, but the start goes on, so the window still shows its ranges and
    // settings.
    if (!start.senderOpen) session_.prompter().ReportFailure(Tr(kUdpSocketFailed).toStdString());
    FillRangeList();
    debugPane_->setVisible(config().Get(farm::IntSetting::ShowDebug) != 0);
    // setChecked emits no clicked signal. The box only shows the state the session started with
    // and does not call OnAutoScanBox.
    autoScanBox_->setChecked(start.autoScan);
    // Runs last, so every widget created without text above gets its text in the configured
    // language.
    SwitchLanguage();
}

// --- shutdown ------------------------------------------------------------------------------------

void CRigvaneDlg::closeEvent(QCloseEvent* event) {
    // No scan starts from a window that is going; the session ends with the program.
    autoScanTimer_.stop();
    QMainWindow::closeEvent(event);
}

void CRigvaneDlg::keyPressEvent(QKeyEvent* event) {
    // Returning without calling the base handler swallows the key. All other keys go on to
    // QMainWindow.
    if (event->key() == Qt::Key_Escape) return;  // Escape never closes the window
    QMainWindow::keyPressEvent(event);
}

// --- language ------------------------------------------------------------------------------------

common::Lang CRigvaneDlg::SwitchLanguage() {
    // Relabels every menu, action, button and header from the config's current language and passes
    // that language to the model. It then redraws the counters from the session's numbers and
    // returns the language.
    const common::Lang lang = config().Language();
    for (std::size_t m = 0; m < kMenus.size(); ++m) {
        menus_[m]->setTitle(Tr(kMenus[m].title));
        for (int i = 0; i < kMenus[m].count; ++i) {
            actions_[kMenus[m].items[i].command]->setText(Tr(kMenus[m].items[i].text));
        }
    }
    // The scan button shows the stop caption while a scan runs.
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
    const farm::ListCounters counts = session_.counters();
    ShowCounters({common::Format(kTotalLabel.in(lang), counts.total),
                  common::Format(kNormalLabel.in(lang), counts.normal), common::Format(kLowLabel.in(lang), counts.low),
                  common::Format(kOfflineLabel.in(lang), counts.offline)});
    return lang;
}

void CRigvaneDlg::SetScanCaption(bool running) { scanButton_->setText(Tr(running ? kStopScanText : kScanText)); }

// labels come in the order total, normal, low hashrate, offline.
void CRigvaneDlg::ShowCounters(const std::array<std::string, 4>& labels) {
    totalLabel_->setText(Qs(labels[0]));
    normalBox_->setText(Qs(labels[1]));
    lowBox_->setText(Qs(labels[2]));
    offlineBox_->setText(Qs(labels[3]));
    // Emitted after all four labels are set, whoever supplied them.
    emit countersChanged();
}

// --- device list -----------------------------------------------------------------------------

void CRigvaneDlg::OnColumnClicked(int column) {
    if (column < 0 || column >= farm::kDeviceColumnCount) return;
    // ascending_ holds the order to use on the next click of each column and is flipped after use,
    // so repeated clicks on one column alternate the order.
    const bool ascending = ascending_[static_cast<std::size_t>(column)];
    farm::SortDeviceTable(table(), column, ascending);
    ascending_[static_cast<std::size_t>(column)] = !ascending;
    // Sorting moves rows, so the classification and the model are refreshed before the header
    // shows the order just applied.
    session_.Reclassify();
    model_->Sync();
    list_->horizontalHeader()->setSortIndicatorShown(true);
    list_->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CRigvaneDlg::OnSearch() {
    // Synced first, so the row number the search returns matches the view's rows.
    model_->Sync();
    // The previous hit is deselected before the new search. Rows the user selected by hand stay
    // selected.
    if (lastFoundRow_ >= 0) list_->DeselectRow(lastFoundRow_);
    const std::string text = searchEdit_->text().toStdString();
    const farm::SearchResult found = farm::SearchDeviceTable(table(), text);
    const common::Lang lang = config().Language();
    switch (found.outcome) {
        case farm::SearchOutcome::EmptyText:
            log().Append(common::LogPane::Operation, kSearchEmpty.in(lang), false);
            return;
        case farm::SearchOutcome::InvalidExpression:
            // An invalid expression is logged highlighted, together with the text the user typed.
            log().Append(common::LogPane::Operation, common::Format(kSearchInvalid.in(lang), text.c_str()), true);
            return;
        case farm::SearchOutcome::NotFound:
            log().Append(common::LogPane::Operation, kSearchNotFound.in(lang), false);
            return;
        case farm::SearchOutcome::Found:
            break;
    }
    lastFoundRow_ = found.row;
    if (found.row >= kSearchScrollFromRow) {
        // One row per scroll step: the found row becomes the top row.
        list_->verticalScrollBar()->setValue(found.row);
    }
    // Added to the selection, so earlier selections stay.
    list_->SelectRow(found.row, /*addToSelection=*/true);
    // A hit is logged in the debug pane. The three failures above go to the operation pane.
    log().Append(common::LogPane::Debug, kSearchFound.in(lang), false);
}

void CRigvaneDlg::OnCount() {
    const int selected = static_cast<int>(list_->SelectedRows().size());
    const common::Lang lang = config().Language();
    // With rows selected it counts them; otherwise it counts every row of the table.
    const std::string line = selected > 0 ? common::Format(kSelectedCount.in(lang), selected)
                                          : common::Format(kFoundCount.in(lang), table().RowCount());
    log().Append(common::LogPane::Operation, line, false);
}

void CRigvaneDlg::OnClearColours() { table().ClearStyles(); }

void CRigvaneDlg::OnRowClicked(int row) {
    // Besides blinking the device, it puts the clicked row's MAC into the search field, where
    // Search can find the row again.
    session_.Blink(row);
    searchEdit_->setText(Qs(table().Cell(row, farm::kColMac)));
}

void CRigvaneDlg::OnEmptyClicked() { searchEdit_->clear(); }

void CRigvaneDlg::ShowRowMenu(const QPoint& globalPos) {
    // No menu appears without a selection, since every row command needs a selected row.
    if (list_->SelectedRows().empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // The menu frees itself once it closes. popup returns at once rather than waiting for a
    // choice.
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
    // Only the first selected row is used, for the homepage and for restart or reboot alike.
    const std::string ip = table().Cell(selected.front(), farm::kColIp);
    if (command == kRowOpenHomepage) {
        // The address in the IP column is opened as a plain http page in the desktop's browser.
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + Qs(ip)));
        return;
    }
    // Any other command id does nothing.
    if (command != kRowRestart && command != kRowReboot) return;
    // The exchange waits on the network; the window keeps answering meanwhile.
    session_.RunRowCommand(selected.front(),
                           command == kRowRestart ? farm_app::RowCommand::RestartMiner : farm_app::RowCommand::Reboot);
}

void CRigvaneDlg::ApplyDeviceName(const std::string& mac, const std::string& name) {
    session_.ApplyDeviceName(mac, name);
}

// --- ranges -----------------------------------------------------------------------------------

void CRigvaneDlg::FillRangeList() {
    // Rebuilds every item, so it is used after adds and deletes. RefreshRangeChecks only updates
    // the marks.
    rangeList_->clear();
    for (const farm::ScanRange& r : ranges().rows()) {
        auto* item = new QTreeWidgetItem(rangeList_, {Qs(r.range), Qs(r.remark)});
        // The check follows the row click, not a click on the box alone.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CRigvaneDlg::RefreshRangeChecks() {
    const auto& rows = ranges().rows();
    // Stops at the shorter of the widget's rows and the store's rows, so a mismatch never indexes
    // past either one.
    for (int i = 0; i < rangeList_->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        rangeList_->topLevelItem(i)->setCheckState(
            0, rows[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CRigvaneDlg::OnAddRange() {
    const common::Lang lang = config().Language();
    CDlgIPRange dialog(lang, this);
    // The proposed range and note come from the ranges store, based on the session's local
    // address.
    const farm::RangeDialogTexts defaults = ranges().AddDefaults(session_.localAddress(), lang);
    dialog.SetRange(Qs(defaults.range));
    dialog.SetNote(Qs(defaults.remark));
    if (dialog.exec() != QDialog::Accepted) return;
    const farm::RangeDialogTexts texts{dialog.Range().toStdString(), dialog.Note().toStdString()};
    // The store checks the texts. On any problem the user is told the reason, and the list stays
    // as it was.
    const farm::RangeProblem problem = ranges().Add(texts);
    if (problem != farm::RangeProblem::None) {
        session_.prompter().ReportFailure(farm::RangeProblemText(problem, texts.range, lang));
        return;
    }
    FillRangeList();
}

void CRigvaneDlg::OnDeleteRanges() {
    // The list is refilled only when DeleteChecked returns true.
    if (ranges().DeleteChecked(session_.prompter())) FillRangeList();
}

void CRigvaneDlg::OnSelectAllRanges(bool checked) {
    // The store changes first, and the widget only mirrors its checks.
    ranges().SelectAll(checked);
    RefreshRangeChecks();
}

void CRigvaneDlg::OnRangeClicked(int row) {
    // indexOfTopLevelItem gives -1 for an item that is not in the list, and such clicks are
    // ignored.
    if (row < 0) return;
    ranges().Click(row);
    RefreshRangeChecks();
}

void CRigvaneDlg::OnRangeDoubleClicked(int row) {
    // If the store has no defaults for the row, for example for -1, no dialog opens.
    const auto current = ranges().EditDefaults(row);
    if (!current) return;
    const common::Lang lang = config().Language();
    CDlgIPRange dialog(lang, this);
    dialog.SetRange(Qs(current->range));
    dialog.SetNote(Qs(current->remark));
    if (dialog.exec() != QDialog::Accepted) return;
    const farm::RangeDialogTexts texts{dialog.Range().toStdString(), dialog.Note().toStdString()};
    const farm::RangeProblem problem = ranges().Edit(row, texts);
    if (problem != farm::RangeProblem::None) {
        session_.prompter().ReportFailure(farm::RangeProblemText(problem, texts.range, lang));
        return;
    }
    // Only the edited item's texts change, so the widget's other items and their check marks stay
    // as they are.
    if (QTreeWidgetItem* item = rangeList_->topLevelItem(row)) {
        item->setText(0, dialog.Range());
        item->setText(1, dialog.Note());
    }
}

// --- scan ---------------------------------------------------------------------------------------

void CRigvaneDlg::OnScanButton() { session_.ToggleScan(); }

void CRigvaneDlg::OnAutoScanBox(bool checked) { session_.SwitchAutoScan(checked); }

void CRigvaneDlg::OnAutoScanTimer() { session_.OnAutoScanTimer(); }

// --- menus and dialogs -------------------------------------------------------------------------

void CRigvaneDlg::Later(const char* what) {
    // Shows the menu caption, a new line, then the translated "comes later" text. An unknown
    // command gives an empty caption.
    session_.prompter().Inform(std::string(what) + "\n" + Tr(kComesLater).toStdString());
}

void CRigvaneDlg::OnMenuCommand(int command) {
    const common::Lang lang = config().Language();
    // Finds a command id's caption in the current language by a linear search over kMenus. Returns
    // an empty text when the id is in no menu.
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
        case kCmdExportList:
        case kCmdExportAging:
            // Exports the selected rows, or every row when none is selected. kCmdExportAging picks
            // the aging export.
            ExportListCommand(this, session_.OperationEnv(session_.prompter()), session_.clock(), list_->SelectedRows(),
                              command == kCmdExportAging);
            return;
        case kCmdImportList:
            // Reclassified only when the import actually replaced the list.
            if (ImportListCommand(this, table())) session_.Reclassify();
            return;
        case kCmdAbout: {
            // The homepage address is read from the profile's common section. When it is missing,
            // the link's signal makes the window log a notice instead.
            CAboutDlg about(lang, Qs(config().profile().GetString(farm::kSectionCommon, kHomepageUrlKey, "")), this);
            connect(about.link(), &CHyperLink::missingUrl, this, [this] {
                log().Append(common::LogPane::Operation, kNoHomepageUrl.in(config().Language()), false);
            });
            about.exec();
            return;
        }
        case kCmdNewVersion: {
            const std::string url = config().profile().GetString(farm::kSectionCommon, kDownloadUrlKey, "");
            if (url.empty()) {
                log().Append(common::LogPane::Operation, kNoDownloadUrl.in(lang), false);
                return;
            }
            // fromUserInput also accepts an address that has no scheme.
            QDesktopServices::openUrl(QUrl::fromUserInput(Qs(url)));
            return;
        }
        case kCmdSetPool:
            OpenPoolDialog(DialogEnvironment());
            // Focus goes back to the device list once the dialog has closed.
            list_->setFocus();
            return;
        case kCmdSetName:
            OpenNamingDialog(DialogEnvironment());
            return;
        case kCmdStaticIp:
            // The dialog may return a row. It is selected only while it is still within the
            // model's rows.
            if (const auto row = OpenStaticIpDialog(DialogEnvironment())) {
                list_->setFocus();
                if (*row < model_->rowCount()) {
                    list_->selectionModel()->setCurrentIndex(model_->index(*row, 0),
                                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
                }
            }
            return;
        case kCmdUpdate:
            OpenUpdateDialog();
            return;
        case kCmdInspection:
            OpenInspectionDialog(DialogEnvironment());
            return;
        case kCmdAlertMail:
            OpenMailSettings(DialogEnvironment());
            return;
        case kCmdHistory:
            OpenHistory();
            return;
        default:
            // Commands not handled above open an operation dialog when they map to an operation
            // kind. Otherwise they show the "comes later" notice.
            if (const auto kind = farm_ops::OperationKindFromMenu(command)) {
                OpenOperationDialog(DialogEnvironment(), *kind);
                return;
            }
            Later(captionOf(command));
            return;
    }
}

void CRigvaneDlg::OpenUpdateDialog() {
    // With an empty table the upgrade dialog is never opened.
    if (table().RowCount() == 0) {
        QMessageBox::information(this, QString::fromUtf8(farm::kUpgradeNoDevicesCaption),
                                 QString::fromUtf8(farm::kUpgradeNoDevices));
        return;
    }
    // The auto-scan timer starts no scan while the dialog is open.
    session_.SetUpgradeDialogOpen(true);
    {
        // The dialog has its own scope, so it is destroyed before the flag is cleared. The auto
        // scan stays held back until the dialog is gone.
        CDlgUpdate dialog(DialogEnvironment());
        dialog.exec();
    }
    session_.SetUpgradeDialogOpen(false);
    list_->setFocus();
}

void CRigvaneDlg::OnRowDoubleClicked(int row) {
    // Double-clicks outside the table's rows are ignored.
    if (row >= 0 && row < table().RowCount()) OpenHistory(row);
}

void CRigvaneDlg::OpenHistory(int row) {
    // A negative row, the default, shows the whole farm. A row shows that miner, keyed by
    // MinerKeyOf and labelled with its IP and MAC.
    HistoryViewOptions options;
    options.path = session_.historySettings().path;
    options.lang = config().Language();
    if (row >= 0) {
        const std::optional<farm::DeviceRow> device = table().Row(row);
        // A row the table no longer has opens no dialog.
        if (!device) return;
        options.minerKey = farm_history::MinerKeyOf(*device);
        options.minerLabel = (*device)[farm::kColIp] + " " + (*device)[farm::kColMac];
    }
    CDlgHistory dialog(std::move(options), this);
    dialog.exec();
    list_->setFocus();
}

void CRigvaneDlg::OpenSettings() {
    // The dialog relabels the window through this callback. That does not depend on the accept
    // that gates the settings applied below.
    CDlgSetting dialog(
        config(), debugPane_->isVisibleTo(this), [this](common::Lang) { SwitchLanguage(); }, this);
    // File reloads chosen in the dialog go straight to the session: the switch file to its
    // locator, and the device file to LoadAllDevices.
    dialog.SetFileReloads({[this](const std::string& path) { session_.locator().LoadSwitchFile(path); },
                           [this](const std::string& path) { session_.LoadAllDevices(path); }});
    // A cancelled dialog leaves the scan mode, the debug pane and the auto scan unchanged.
    if (dialog.exec() != QDialog::Accepted) return;
    // FastSweep selects the Fast scan mode; otherwise the mode is Specified.
    session_.SetScanMode(dialog.FastSweep() ? farm::ScanMode::Fast : farm::ScanMode::Specified);
    ApplySettings(dialog.ShowDebug(), dialog.AutoScan());
}

void CRigvaneDlg::ApplySettings(bool showDebug, bool autoScan) {
    debugPane_->setVisible(showDebug);
    // The debug choice is stored, and the settings file is saved at once.
    config().Set(farm::IntSetting::ShowDebug, showDebug ? 1 : 0);
    config().SaveSettings();
    session_.Reclassify();
    // The box mirrors the setting so that the window and the file agree.
    autoScanBox_->setChecked(autoScan);
    // setChecked emits no clicked signal, so the session has to be told directly.
    session_.SwitchAutoScan(autoScan);
}

}  // namespace farm_ui
