/*
 * Builds the station's main window and turns its widgets into calls on a StationSession. The
 * constructor creates every control, hides or disables them by station mode, sets their bilingual
 * captions and wires the buttons, the session's notifications and two answer timers. Notifications
 * arrive through StationEvents, mostly queued onto the window thread. They end in RefreshState,
 * which recomputes every enabled state, port indicator and the busy animation from one session
 * snapshot. Button handlers run the window's own checks (selection count, MAC present, package
 * chosen) before handing work to the session. After each step they call RefreshState so that the
 * buttons show the new pending state.
 */
#include "station/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "station/ui/about_dlg.h"
#include "station/ui/dlg_dev_set.h"
#include "station/ui/station_boxes.h"
#include "station/ui/station_texts.h"

namespace station_ui {

using station::StationMode;
using station::StationTest;

namespace {

// How long the LED and serial tests wait for an answer before the notice appears; each timer is
// single-shot and restarted by each new test.
constexpr int kLedTimeoutMs = 5000;
constexpr int kUartTimeoutMs = 6000;
// One starting width in pixels per list column. The last entry is overridden by the stretching
// last section and is skipped when SetCaptions widens columns.
constexpr std::array<int, station::kListColumns> kColumnWidths = {50, 130, 100, 100, 120, 150, 50, 140, 120};

// Turns the UTF-8 text constants into QString for widget captions and message boxes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The order matters here. BuildControls must create the list, model and controls before
// OperationControls takes references to them, and ApplyMode and SetCaptions need the finished
// controls.
CScoutrelDlg::CScoutrelDlg(station::StationSession& session, StationLogPane* pane, StationEvents& events,
                           QWidget* parent)
    : QMainWindow(parent), session_(session), events_(events), pane_(pane) {
    setObjectName(QStringLiteral("CScoutrelDlg"));
    setWindowTitle(QStringLiteral("Scoutrel"));
    BuildControls();
    operations_ = new OperationControls(session_, *list_, *model_, *this, controls_);
    ApplyMode();
    SetCaptions();

    // Both timers are single-shot, so each test run gets one time-out; StartTimedTest restarts
    // them and RefreshState stops them once the test is no longer pending.
    ledTimer_.setSingleShot(true);
    ledTimer_.setInterval(kLedTimeoutMs);
    uartTimer_.setSingleShot(true);
    uartTimer_.setInterval(kUartTimeoutMs);
    connect(&ledTimer_, &QTimer::timeout, this, [this] {
        // The timer alone shows nothing: the notice appears only when the session's TimedOut
        // agrees that the test is still without an answer.
        if (!session_.tests().TimedOut(StationTest::Led)) return;
        RefreshState();
        ShowBox(this, StationBox::Notice, Q(kLedTimeout));
    });
    connect(&uartTimer_, &QTimer::timeout, this, [this] {
        if (!session_.tests().TimedOut(StationTest::Uart)) return;
        RefreshState();
        ShowBox(this, StationBox::Notice, Q(kUartTimeout));
    });
    // Left on the default connection, so Qt queues it when the signal comes from a thread other
    // than the window's; the other notifications are queued explicitly.
    connect(&events_, &StationEvents::listChanged, model_, &StationListModel::Changed);
    connect(&events_, &StationEvents::boardListed, this, &CScoutrelDlg::OnBoardListed, Qt::QueuedConnection);
    connect(&events_, &StationEvents::stateChanged, this, &CScoutrelDlg::RefreshState, Qt::QueuedConnection);
    connect(&events_, &StationEvents::upgradeEnded, this, &CScoutrelDlg::OnUpgradeEnded, Qt::QueuedConnection);
    connect(
        &events_, &StationEvents::settingRefused, this,
        [this](int result, const QString& target) {
            // A refused setting is reported with its result code and target, through a message
            // that is not a question.
            ShowRefusal(this, station::SettingRefusedText(result, target.toStdString()), false);
        },
        Qt::QueuedConnection);
    // The first refresh disables the serial and LED tests, since portTestsArmed_ starts false and
    // only a listed board in factory mode arms them.
    RefreshState();
    list_->setFocus();
}

CScoutrelDlg::~CScoutrelDlg() = default;

// Helper for buttons that are not auto-default; the serial-group buttons use it directly because
// they take no caption through the central lambdas.
QPushButton* CScoutrelDlg::Button(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

void CScoutrelDlg::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    // Widgets are created without text; each one is recorded here with its bilingual text, and
    // SetCaptions fills in the current language later and again on each language switch.
    auto caption = [this](QWidget* w, common::BiText t) { captions_.emplace_back(w, t); };
    auto label = [&](const char* name, common::BiText t) {
        auto* l = new QLabel(central);
        l->setObjectName(QString::fromLatin1(name));
        caption(l, t);
        return l;
    };
    auto button = [&](const char* name, common::BiText t) {
        QPushButton* b = Button(name, central);
        caption(b, t);
        return b;
    };
    // A width of zero leaves the field free to grow with its layout.
    auto field = [&](const char* name, int width = 0) {
        auto* f = new QLineEdit(central);
        f->setObjectName(QString::fromLatin1(name));
        if (width) f->setMaximumWidth(width);
        return f;
    };

    StationControls& c = controls_;
    // Top row: search and the upgrade controls.
    c.search = button("searchButton", kSearchText);
    c.searchAccount = button("searchAccountButton", kSearchAccountText);
    c.account = field("accountField", 160);
    // The account field holds at most 31 characters; OnSearchByAccount also cuts its text to 31
    // before searching.
    c.account->setMaxLength(31);
    busy_ = new CPictureEx(central);
    c.setIp = button("setIpButton", kSetIpText);
    c.selectPackage = button("selectPackButton", kSelectPackText);
    c.updateSelected = button("updateSelectedButton", kUpdateSelectedText);
    c.updateAll = button("updateAllButton", kUpdateAllText);
    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{c.search, c.searchAccount, c.account, busy_}) top->addWidget(w);
    top->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{c.setIp, c.selectPackage, c.updateSelected, c.updateAll}) {
        top->addWidget(w);
    }

    // The list and the log pane share the height.
    model_ = new StationListModel(session_.list(), this);
    model_->SetLanguage(session_.lang());
    // Rows are selected whole and several at a time; SelectedRows relies on whole-row selection to
    // report one index per row.
    list_ = new QTableView(central);
    list_->setObjectName(QStringLiteral("deviceList"));
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->setWordWrap(false);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setHighlightSections(false);
    for (std::size_t col = 0; col < kColumnWidths.size(); ++col) {
        list_->setColumnWidth(static_cast<int>(col), kColumnWidths[col]);
    }
    // The last column takes the remaining width, which is why SetCaptions leaves it out of its
    // widening loop.
    list_->horizontalHeader()->setStretchLastSection(true);
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CScoutrelDlg::OnColumnClicked);
    connect(list_, &QTableView::clicked, this, &CScoutrelDlg::OnRowClicked);
    // A double click on a valid cell opens the address dialog for that row, the same dialog as the
    // set-IP button.
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) OpenAddressDialog(index.row());
    });
    // The log pane is moved under the central widget, which makes the window its owner.
    pane_->setParent(central);

    // Serial code fields and their buttons.
    c.qrLabel = label("qrLabel", kQrText);
    c.qr = field("qrField");
    c.barcodeLabel = label("barcodeLabel", kBarcodeText);
    c.barcode = field("barcodeField");
    c.writeE2 = button("writeE2Button", kWriteE2Text);
    c.readE2 = button("readE2Button", kReadE2Text);
    c.eraseE2 = button("eraseE2Button", kEraseE2Text);
    auto* e2Row = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{c.qrLabel, c.qr, c.barcodeLabel, c.barcode, c.writeE2, c.readE2, c.eraseE2}) {
        e2Row->addWidget(w);
    }

    // Tests and service buttons.
    c.miniTest = button("miniTestButton", kMiniTestText);
    c.boardTest = button("boardTestButton", kBoardTestText);
    c.rkTest = button("rkTestButton", kRkTestText);
    c.hashrate = button("hashrateButton", kHashrateText);
    c.firstMiner = button("firstMinerButton", kFirstMinerText);
    c.pool = button("poolButton", kPoolText);
    c.blink = button("blinkButton", kBlinkText);
    c.restart = button("restartButton", kRestartText);
    c.reboot = button("rebootButton", kRebootText);
    auto* testRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{c.miniTest, c.boardTest, c.rkTest, c.hashrate, c.firstMiner,
                                                      c.pool, c.blink, c.restart, c.reboot}) {
        testRow->addWidget(w);
    }
    testRow->addStretch(1);

    c.exec = button("execButton", kExecText);
    c.execText = field("execField");
    c.temperature = button("tempButton", kTempText);
    c.lowTempLabel = label("loTempLabel", kLoTempText);
    c.lowTemp = field("loTempField", 60);
    c.highTempLabel = label("hiTempLabel", kHiTempText);
    c.highTemp = field("hiTempField", 60);
    auto* execRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{c.exec, c.execText, c.temperature, c.lowTempLabel, c.lowTemp,
                                                      c.highTempLabel, c.highTemp}) {
        execRow->addWidget(w);
    }

    c.minerCommand = button("minerCmdButton", kMinerCmdText);
    c.commandLabel = label("commandLabel", kCommandText);
    c.command = field("commandField");
    c.parameterLabel = label("parameterLabel", kParameterText);
    c.parameter = field("parameterField");
    auto* cmdRow = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{c.minerCommand, c.commandLabel, c.command, c.parameterLabel, c.parameter}) {
        cmdRow->addWidget(w);
    }

    auto* left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(list_, 1);
    left->addWidget(pane_, 1);
    left->addLayout(e2Row);
    left->addLayout(testRow);
    left->addLayout(execRow);
    left->addLayout(cmdRow);

    // Right: the serial-port test group (factory) or the monitor panel (service).
    serialGroup_ = new QGroupBox(central);
    serialGroup_->setObjectName(QStringLiteral("serialGroup"));
    auto* serial = new QVBoxLayout(serialGroup_);
    c.uartTest = Button("uartTestButton", serialGroup_);
    caption(c.uartTest, kUartTestText);
    serial->addWidget(c.uartTest);
    // Five port rows; indicator i shows bit i of the session's port mask in RefreshState, and
    // factory mode hides rows 4 and 5.
    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        portLabels_[static_cast<std::size_t>(i)] = new QLabel(Q(kPortLabels[i]), serialGroup_);
        portLabels_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("portLabel%1").arg(i + 1));
        ports_[static_cast<std::size_t>(i)] = new PortIndicator(serialGroup_);
        ports_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("portIndicator%1").arg(i + 1));
        row->addWidget(portLabels_[static_cast<std::size_t>(i)]);
        row->addWidget(ports_[static_cast<std::size_t>(i)]);
        row->addStretch(1);
        serial->addLayout(row);
    }
    c.ledTest = Button("ledTestButton", serialGroup_);
    caption(c.ledTest, kLedTestText);
    serial->addWidget(c.ledTest);
    serial->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addWidget(serialGroup_);
    // The monitor panel exists only outside factory mode; every use of monitor_ checks it for
    // null.
    if (session_.mode() != StationMode::Factory) {
        monitor_ = new CDlgMonitor(session_.settings(), central);
        monitor_->languageBox()->setChecked(session_.lang() == common::Lang::Cn);
        // The language box is checked for Chinese; toggling it switches the whole window, and
        // SwitchLanguage blocks this signal while it sets the box back.
        connect(monitor_->languageBox(), &QCheckBox::toggled, this,
                [this](bool on) { SwitchLanguage(on ? common::Lang::Cn : common::Lang::En); });
        connect(monitor_->monitorBox(), &QCheckBox::toggled, this, &CScoutrelDlg::OnMonitorToggled);
        monitor_->setMinimumHeight(300);
        right->addWidget(monitor_);
    }
    right->addStretch(1);

    auto* outer = new QHBoxLayout(central);
    outer->addLayout(left, 1);
    outer->addLayout(right);

    // The about entry; a desktop without a system menu shows it in the window's menu bar.
    QMenu* help = menuBar()->addMenu(QStringLiteral("Scoutrel"));
    QAction* about = help->addAction(Q(kAboutEntry));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &CScoutrelDlg::ShowAbout);

    connect(c.search, &QPushButton::clicked, this, &CScoutrelDlg::OnSearch);
    connect(c.searchAccount, &QPushButton::clicked, this, &CScoutrelDlg::OnSearchByAccount);
    connect(c.uartTest, &QPushButton::clicked, this, &CScoutrelDlg::OnUartTest);
    connect(c.ledTest, &QPushButton::clicked, this, &CScoutrelDlg::OnLedTest);
    connect(c.miniTest, &QPushButton::clicked, this, [this] { OnFlagTest(StationTest::Mini); });
    connect(c.rkTest, &QPushButton::clicked, this, [this] { OnFlagTest(StationTest::Rk); });
    connect(c.boardTest, &QPushButton::clicked, this, &CScoutrelDlg::OnBoardTest);
    connect(c.writeE2, &QPushButton::clicked, this, [this] { OnE2(station::E2Action::Write); });
    connect(c.readE2, &QPushButton::clicked, this, [this] { OnE2(station::E2Action::Read); });
    connect(c.eraseE2, &QPushButton::clicked, this, [this] { OnE2(station::E2Action::Erase); });
    connect(c.setIp, &QPushButton::clicked, this, &CScoutrelDlg::OnSetIp);
    connect(c.selectPackage, &QPushButton::clicked, this, &CScoutrelDlg::OnSelectPackage);
    connect(c.updateSelected, &QPushButton::clicked, this, [this] { OnUpgrade(station::UpgradeKind::Selected); });
    connect(c.updateAll, &QPushButton::clicked, this, [this] { OnUpgrade(station::UpgradeKind::All); });

    // Keyboard flow of the serial-code fields: a scanner types the code and Enter.
    for (QLineEdit* f : {controls_.qr, controls_.barcode}) f->installEventFilter(this);
    // Enter in the QR field moves to the barcode field with its text selected, so the next scan
    // replaces it.
    connect(controls_.qr, &QLineEdit::returnPressed, this, [this] {
        controls_.barcode->selectAll();
        controls_.barcode->setFocus();
    });
    // Enter in the barcode field starts an EEPROM write with the two codes as they stand.
    connect(controls_.barcode, &QLineEdit::returnPressed, this, [this] {
        OnE2(station::E2Action::Write);
        // After any message box has handed the focus back, so that the next scan lands here.
        QTimer::singleShot(0, controls_.qr, [this] {
            controls_.qr->selectAll();
            controls_.qr->setFocus();
        });
    });
    connect(controls_.qr, &QLineEdit::textChanged, this, &CScoutrelDlg::FollowQrField);

    // Starting texts for the temperature and code fields, set after the filters and connections,
    // so FollowQrField also sees the QR start text.
    controls_.lowTemp->setText(Q(kLoTempStart));
    controls_.highTemp->setText(Q(kHiTempStart));
    controls_.qr->setText(Q(kQrStart));
    controls_.barcode->setText(Q(kBarcodeStart));
    resize(1280, 820);
}

void CScoutrelDlg::ApplyMode() {
    const StationControls& c = controls_;
    // These four controls are hidden in every mode; the LED test button thus stays hidden even
    // though RefreshState still sets its enabled state.
    for (QWidget* w : std::initializer_list<QWidget*>{c.searchAccount, c.account, c.eraseE2, c.ledTest}) w->hide();
    if (session_.mode() == StationMode::Factory) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 c.setIp,        c.selectPackage,  c.updateSelected, c.updateAll, c.exec,         c.execText,
                 c.restart,      c.reboot,         c.blink,          c.pool,      c.firstMiner,   c.temperature,
                 c.lowTempLabel, c.lowTemp,        c.highTempLabel,  c.highTemp,  c.minerCommand, c.commandLabel,
                 c.command,      c.parameterLabel, c.parameter}) {
            w->hide();
        }
        // Factory mode keeps only the first three port rows (indices 0 to 2) visible.
        for (int i = 3; i < 5; ++i) {
            portLabels_[static_cast<std::size_t>(i)]->hide();
            ports_[static_cast<std::size_t>(i)]->hide();
        }
    } else {
        serialGroup_->hide();
    }
    // A listener started outside service mode leaves the broadcast upgrade out.
    if (session_.mode() != StationMode::Service && session_.settings().listens()) c.updateAll->hide();
    // Both tests and both upgrades start disabled. RefreshState enables the tests once they are
    // armed, and ChoosePackage or SetMonitorButtons enable the upgrades.
    for (QWidget* w : std::initializer_list<QWidget*>{c.ledTest, c.uartTest, c.updateSelected, c.updateAll}) {
        w->setEnabled(false);
    }
}

void CScoutrelDlg::SetCaptions() {
    const common::Lang lang = session_.lang();
    // Only buttons and labels take the text; any other widget recorded here is skipped silently.
    for (auto& [w, text] : captions_) {
        const QString t = QString::fromUtf8(text.in(lang));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(t);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(t);
        }
    }
    model_->SetLanguage(lang);
    // The English titles are longer than the widths the Chinese ones were given.
    QHeaderView* header = list_->horizontalHeader();
    // Each column except the last gets the larger of its starting width and the header's size
    // hint. A base of 50 with a hint of 72 becomes 72; a hint of 40 keeps 50.
    for (std::size_t c = 0; c + 1 < kColumnWidths.size(); ++c) {
        const int column = static_cast<int>(c);
        list_->setColumnWidth(column, std::max(kColumnWidths[c], header->sectionSizeHint(column)));
    }
    // The loop above has just reset the running upgrade's button to its normal caption. While a
    // run is under way and the busy flag is set, it gets the stop caption back.
    if (session_.upgradeActive() && session_.busyFlag().load())
        UpgradeButton(runKind_)->setText(Q(kStopUpgrade.in(lang)));
}

void CScoutrelDlg::SwitchLanguage(common::Lang lang) {
    session_.SwitchLanguage(lang);
    SetCaptions();
    if (monitor_) {
        // The blocker keeps setChecked from firing toggled and calling SwitchLanguage again.
        const QSignalBlocker block(monitor_->languageBox());
        monitor_->languageBox()->setChecked(session_.lang() == common::Lang::Cn);
        monitor_->languageBox()->setText(QStringLiteral("Chinese"));
    }
}

void CScoutrelDlg::ShowAbout() {
    // Without the panel (factory mode) the box takes its English variant.
    const bool chinese = monitor_ && monitor_->languageBox()->isChecked();
    CAboutDlg about(chinese ? common::Lang::Cn : common::Lang::En, this);
    about.exec();
}

// --- notifications -------------------------------------------------------------------------

void CScoutrelDlg::RefreshState() {
    // After closeEvent, queued notifications still arriving must not touch the controls.
    if (closing_) return;
    const station::StationState s = session_.state();
    const StationControls& c = controls_;
    // The serial and LED buttons need both an armed station and no test of their kind pending; the
    // other tests only need their own test not pending.
    c.uartTest->setEnabled(portTestsArmed_ && !s.Pending(StationTest::Uart));
    c.ledTest->setEnabled(portTestsArmed_ && !s.Pending(StationTest::Led));
    c.miniTest->setEnabled(!s.Pending(StationTest::Mini));
    c.rkTest->setEnabled(!s.Pending(StationTest::Rk));
    c.boardTest->setEnabled(!s.Pending(StationTest::Board));
    for (QWidget* w : std::initializer_list<QWidget*>{c.minerCommand, c.command, c.parameter}) {
        // Miner commands are allowed only while the session reports no operation under way.
        w->setEnabled(s.operations == 0);
    }
    if (!s.Pending(StationTest::Uart)) uartTimer_.stop();
    if (!s.Pending(StationTest::Led)) ledTimer_.stop();
    // Port i is good when bit i of the mask is set; a mask of 0b00101 marks ports 1 and 3 good and
    // the rest not good.
    for (int i = 0; i < 5; ++i) ports_[static_cast<std::size_t>(i)]->SetGood(s.portMask & (1u << i));
    operations_->Refresh();
    // Start and Stop are called only on a change, so the animation is not restarted on each
    // refresh.
    if (s.busy && !busy_->running()) busy_->Start();
    if (!s.busy && busy_->running()) busy_->Stop();
}

// The unnamed flag, whether the board was newly added, is not used here.
void CScoutrelDlg::OnBoardListed(const QString& mac, bool, bool shown) {
    model_->Sync();
    if (session_.mode() == StationMode::Factory) {
        // The first board is taken for the operator; a board the operator picked stays
        // picked when another one answers between the click and the write.
        if (model_->rowCount() == 1 || !list_->selectionModel()->hasSelection()) {
            SelectRow(0);
            list_->setFocus();
        }
        // The first listed board arms the serial and LED tests once; OnSearch disarms them again.
        if (model_->rowCount() > 0 && !portTestsArmed_) {
            portTestsArmed_ = true;
            RefreshState();
        }
    }
    // A board marked as shown is looked up by MAC after the sync and selected if it is still in
    // the list.
    if (shown) {
        if (std::optional<int> row = model_->RowOfMac(mac.toStdString())) SelectRow(*row);
        list_->setFocus();
    }
}

void CScoutrelDlg::OnRowClicked(const QModelIndex& index) {
    // Only the service panel has a MAC field; in factory mode clicks do nothing here.
    if (!monitor_) return;
    if (const station::ListRow* r = model_->Row(index.row())) {
        monitor_->macField()->setText(QString::fromStdString((*r)[station::kColMac]));
    }
}

void CScoutrelDlg::OnColumnClicked(int column) {
    // A column the list refuses to sort by leaves the model untouched.
    if (!session_.list().Sort(column)) return;
    model_->Sync();
}

// --- selection and messages ----------------------------------------------------------------

std::vector<int> CScoutrelDlg::SelectedRows() const {
    std::vector<int> rows;
    // The rows come back in the order they were selected; sorting makes them ascending, so front()
    // is the topmost selected row.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CScoutrelDlg::SelectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // ClearAndSelect with Rows leaves exactly this row selected and current; out-of-range rows are
    // ignored.
    list_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- buttons -------------------------------------------------------------------------------

void CScoutrelDlg::OnSearch() {
    // The model is brought up to date before the search so that the view matches the session's
    // list.
    model_->Sync();
    if (session_.mode() == StationMode::Factory) {
        // A factory search disarms the serial and LED tests until OnBoardListed sees a board
        // again.
        portTestsArmed_ = false;
    } else if (monitor_) {
        // Non-numeric fields read as zero; the session returns the filter it actually applied, and
        // those values are written back into the fields.
        const auto f = session_.ApplyAddressFilter(monitor_->netmaskField()->text().toLongLong(),
                                                   monitor_->ipBeginField()->text().toLongLong(),
                                                   monitor_->ipEndField()->text().toLongLong());
        monitor_->netmaskField()->setText(QString::number(f.netmask));
        monitor_->ipBeginField()->setText(QString::number(f.ipBegin));
        monitor_->ipEndField()->setText(QString::number(f.ipEnd));
    }
    session_.Search();
    model_->Sync();
    RefreshState();
    list_->setFocus();
}

void CScoutrelDlg::OnSearchByAccount() {
    // The list is cleared even when the account field is empty and no search follows.
    session_.list().Clear();
    model_->Sync();
    if (controls_.account->text().isEmpty()) {
        ShowBox(this, StationBox::Notice, Q(kAccountEmpty));
        return;
    }
    session_.SearchByAccount(controls_.account->text().left(31).toStdString());
}

void CScoutrelDlg::OnUartTest() { StartTimedTest(StationTest::Uart, uartTimer_); }

void CScoutrelDlg::OnLedTest() { StartTimedTest(StationTest::Led, ledTimer_); }

void CScoutrelDlg::StartTimedTest(StationTest test, QTimer& timeout) {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ShowBox(this, StationBox::Notice, Q(kSelectOneToTest));
        return;
    }
    // The serial test starts from every port shown as not good.
    if (test == StationTest::Uart) session_.tests().ClearPorts();
    // Only the first selected row is tested; a row that cannot be read sends an empty MAC.
    const station::ListRow* row = model_->Row(rows.front());
    session_.tests().Send(test, row ? (*row)[station::kColMac] : std::string());
    SelectRow(rows.front());
    list_->setFocus();
    // start restarts a timer that is already running, so a repeated test gets the full time again.
    timeout.start();
    RefreshState();
}

void CScoutrelDlg::OnFlagTest(StationTest test) {
    const std::vector<int> rows = SelectedRows();
    // One selected board is tested alone; none selected means all boards after a confirmation;
    // more than one is refused.
    if (rows.size() > 1) {
        ShowBox(this, StationBox::Notice, Q(kManySelected));
        return;
    }
    std::string target;
    if (rows.size() == 1) {
        const station::ListRow* row = model_->Row(rows.front());
        target = row ? (*row)[station::kColMac] : std::string();
        if (target.empty()) {
            ShowBox(this, StationBox::MissingMac, Q(kNoMac));
            return;
        }
    } else {
        if (!ShowBox(this, StationBox::Confirm, Q(test == StationTest::Mini ? kAskAllMini : kAskAllRk))) return;
        // No selection broadcasts the test to the value devlink::kAllBoards instead of a MAC.
        target = std::string(devlink::kAllBoards);
    }
    session_.tests().Send(test, target);
    RefreshState();
}

void CScoutrelDlg::OnBoardTest() {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() > 1) {
        ShowBox(this, StationBox::Notice, Q(kManySelected));
        return;
    }
    // With nothing selected, a list of exactly one row tests that row; an empty list or several
    // rows asks the operator to pick one.
    int row = rows.empty() ? -1 : rows.front();
    if (row < 0) {
        if (model_->rowCount() != 1) {
            ShowBox(this, StationBox::Notice, Q(kSelectBoardToTest));
            return;
        }
        row = 0;
    }
    const station::ListRow* r = model_->Row(row);
    const std::string mac = r ? (*r)[station::kColMac] : std::string();
    if (mac.empty()) {
        ShowBox(this, StationBox::MissingMac, Q(kBoardMacEmpty));
        return;
    }
    session_.tests().Send(StationTest::Board, mac);
    RefreshState();
}

void CScoutrelDlg::OnE2(station::E2Action action) {
    model_->Sync();
    const std::vector<int> rows = SelectedRows();
    const std::string qr = controls_.qr->text().toStdString();
    const std::string barcode = controls_.barcode->text().toStdString();
    if (auto refusal =
            session_.e2().Check(action, qr, barcode, static_cast<std::size_t>(model_->rowCount()), rows.size())) {
        ShowRefusal(this, refusal->text, refusal->question);
        return;
    }
    // With no selection the first row is used and selected, so the operator sees which board is
    // written.
    int row = rows.empty() ? 0 : rows.front();
    if (rows.empty()) SelectRow(0);
    const station::ListRow* r = model_->Row(row);
    station::BoardTarget target;
    // A row that cannot be read leaves the target default-constructed.
    if (r) target = {(*r)[station::kColIp], (*r)[station::kColMac]};
    if (!session_.e2().Start(action, target, qr, barcode)) {
        controls_.updateAll->setText(Q(action == station::E2Action::Erase ? kEraseThreadFailed : kWriteThreadFailed));
    }
    RefreshState();
}

// --- fields --------------------------------------------------------------------------------

bool CScoutrelDlg::eventFilter(QObject* watched, QEvent* event) {
    // Releasing the mouse over a code field selects all of it, ready for the next scan.
    if (event->type() == QEvent::MouseButtonRelease) {
        // The zero-delay call runs after the line edit's own release handling, which would
        // otherwise move the cursor and drop the selection.
        if (auto* f = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, f, &QLineEdit::selectAll);
    }
    // The event always continues to the field; the filter only adds the selection.
    return QMainWindow::eventFilter(watched, event);
}

void CScoutrelDlg::FollowQrField(const QString& text) {
    // A line break in the QR text, as from a scanner or a paste, moves on to the barcode field;
    // the break itself stays in the QR text.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        controls_.barcode->selectAll();
        controls_.barcode->setFocus();
    }
}

// --- monitor, upgrade, address ------------------------------------------------------------

void CScoutrelDlg::SetMonitorButtons(bool monitoring) {
    // While monitoring, search, set-IP and the package choice are disabled, and the upgrades are
    // disabled too; otherwise the upgrades depend on a chosen package.
    for (QWidget* w : std::initializer_list<QWidget*>{controls_.search, controls_.setIp, controls_.selectPackage}) {
        w->setEnabled(!monitoring);
    }
    const bool package = !session_.packagePath().empty();
    controls_.updateSelected->setEnabled(!monitoring && package);
    controls_.updateAll->setEnabled(!monitoring && package);
}

void CScoutrelDlg::OnMonitorToggled(bool on) {
    if (!monitor_) return;
    QLineEdit* field = monitor_->intervalField();
    field->setEnabled(!on);
    // The session stores the interval and returns the value it kept, which replaces the typed
    // text.
    const int interval = session_.SaveMonitorInterval(field->text().toLongLong());
    field->setText(QString::number(interval));
    // Turning on while the session already monitors changes nothing but the interval field.
    if (on && !session_.monitoring()) {
        SetMonitorButtons(true);
        session_.StartMonitor(std::chrono::milliseconds(interval));
    } else if (!on) {
        session_.StopMonitor();
        SetMonitorButtons(false);
    }
}

void CScoutrelDlg::OnSelectPackage() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QString(),
                                                      QStringLiteral("update files (*.tar.gz);;All Files (*.*)"));
    // A cancelled dialog returns an empty path and leaves the current package as it was.
    if (!path.isEmpty()) ChoosePackage(path);
}

void CScoutrelDlg::ChoosePackage(const QString& path) {
    session_.SetPackage(path.toStdString());
    // Without the panel (factory mode) the line takes its English form.
    const bool chinese = monitor_ && monitor_->languageBox()->isChecked();
    session_.log().Append(station::PackageChosenLine(path.toStdString(), chinese), common::LineFormat::Default, false);
    // Both upgrade buttons are enabled directly, without checking the monitor state.
    controls_.updateSelected->setEnabled(true);
    controls_.updateAll->setEnabled(true);
}

QPushButton* CScoutrelDlg::UpgradeButton(station::UpgradeKind kind) const {
    return kind == station::UpgradeKind::All ? controls_.updateAll : controls_.updateSelected;
}

void CScoutrelDlg::RestoreUpgradeCaption(station::UpgradeKind kind) {
    const BiText text = kind == station::UpgradeKind::All ? kUpdateAllText : kUpdateSelectedText;
    UpgradeButton(kind)->setText(Q(text.in(session_.lang())));
}

// One handler for both upgrade buttons: it starts a run, or offers to stop the run already under
// way.
void CScoutrelDlg::OnUpgrade(station::UpgradeKind kind) {
    model_->Sync();
    // While the busy flag is set, either upgrade button offers to stop the run; stopping restores
    // the caption of the button that started it, recorded in runKind_.
    if (session_.busyFlag().load()) {
        if (!ShowBox(this, StationBox::Confirm, Q(kAskStopUpgrade))) return;
        session_.StopUpgrade();
        RestoreUpgradeCaption(runKind_);
        return;
    }
    if (session_.packagePath().empty()) {
        ShowBox(this, StationBox::Notice, Q(kChoosePackageFirst));
        return;
    }
    std::vector<std::size_t> rows;
    if (kind == station::UpgradeKind::Selected) {
        // A selected-boards upgrade takes the selected rows in ascending order; an all-boards
        // upgrade takes every row after a separate confirmation.
        for (int r : SelectedRows()) rows.push_back(static_cast<std::size_t>(r));
        if (rows.empty()) {
            ShowBox(this, StationBox::Notice, Q(kSelectDevices));
            return;
        }
    } else {
        const int count = model_->rowCount();
        if (count == 0) {
            ShowBox(this, StationBox::Notice, Q(kListEmpty));
            return;
        }
        if (!ShowBox(this, StationBox::ConfirmUpgradeAll, Q(kAskUpgradeAll))) return;
        for (int r = 0; r < count; ++r) rows.push_back(static_cast<std::size_t>(r));
    }
    // If the session declines to start, captions and buttons stay as they were.
    if (!session_.StartUpgrade(kind, rows)) return;
    // The kind is remembered so that SetCaptions and a later stop change the right button.
    runKind_ = kind;
    UpgradeButton(kind)->setText(Q(kStopUpgrade.in(session_.lang())));
    // Restart and reboot stay disabled during a run until OnUpgradeEnded enables them again.
    controls_.restart->setEnabled(false);
    controls_.reboot->setEnabled(false);
    RefreshState();
}

void CScoutrelDlg::OnUpgradeEnded(int kind) {
    if (closing_) return;
    // The kind arrives as the int that StationEvents put into the signal.
    RestoreUpgradeCaption(static_cast<station::UpgradeKind>(kind));
    controls_.restart->setEnabled(true);
    controls_.reboot->setEnabled(true);
    RefreshState();
}

void CScoutrelDlg::OnSetIp() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ShowBox(this, StationBox::Notice, Q(kSelectOneDevice));
        return;
    }
    OpenAddressDialog(rows.front());
}

void CScoutrelDlg::OpenAddressDialog(int row) {
    // The model is synced first so that the row index refers to the session's current list.
    model_->Sync();
    const station::ListRow* r = model_->Row(row);
    if (!r) return;
    // The dialog is modal and gets the row and the language; only an accepted dialog sends its
    // setting to the session.
    CDlgDevSet dialog(*r, session_.lang(), this);
    if (dialog.exec() == QDialog::Accepted) session_.SetAddress(dialog.setting());
    list_->setFocus();
    // The row is selected again after the dialog, keeping the operator's place.
    SelectRow(row);
}

void CScoutrelDlg::closeEvent(QCloseEvent* event) {
    // The flag makes RefreshState and OnUpgradeEnded ignore notifications still queued, and the
    // stopped timers cannot show a time-out notice while the window closes.
    closing_ = true;
    ledTimer_.stop();
    uartTimer_.stop();
    QMainWindow::closeEvent(event);
}

}  // namespace station_ui
