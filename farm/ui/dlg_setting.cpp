/*
 * Builds the global settings dialog from two constant tables, one row per hashrate floor and one
 * per other value, turning each row into a label and an edit in a grid and keeping them in floors_
 * and values_. The constructor builds the widgets, hides the full-variant floors when the tool
 * type differs, fills the edits from the ConfigStore and labels everything in the current
 * language. Clicking the English box relabels at once, stores the language and calls the window's
 * callback. OK writes the floors and the aging time back first, then refuses a too-short auto-scan
 * interval, then stores the remaining values before closing.
 */
#include "farm/ui/dlg_setting.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <limits>

#include "common/ini_profile.h"
#include "farm/core/scan_mode_setting.h"

namespace farm_ui {

namespace {

using common::BiText;
using farm::FloorKey;
using farm::IntSetting;

// Picks the text of the requested language out of a BiText and reads it as UTF-8.
QString Tr(BiText t, common::Lang lang) { return QString::fromUtf8(t.in(lang)); }

// One floor field: the floor key it sets, two numeric ids carried into FloorField, and its
// two-language label; labelId is what KeepsTextOnChineseRelabel tests, while editId is only copied
// along.
struct FloorRow {
    FloorKey key;
    int editId;
    int labelId;
    BiText label;
};

// Top to bottom: the first 15 in the left column, the rest in the right one.
constexpr FloorRow kFloorRows[] = {
    {FloorKey::Zr17, 1018, 1063, {"ZR17算力下限", "ZR17LowestH"}},
    {FloorKey::D1Max, 1047, 1090, {"D1Max算力下限", "D1MaxLowestH"}},
    {FloorKey::Qv2dPlus, 1022, 1065, {"QV2DP算力下限", "QV2DPLowestH"}},
    {FloorKey::QvG1Max, 1042, 1086, {"G1Max算力下限", "G1MaxLowestH"}},
    {FloorKey::QvF1Max, 1043, 1087, {"F1Max算力下限", "F1MaxLowestH"}},
    {FloorKey::QvW1Max, 1044, 1088, {"W1Max算力下限", "W1MaxLowestH"}},
    {FloorKey::QvY1, 1045, 1089, {"QVY1算力下限", "QVY1LowestH"}},
    {FloorKey::Qv2d, 1021, 1064, {"QV2D算力下限", "QV2DLowestH"}},
    {FloorKey::QvJ1Max, 1048, 1091, {"J1Max算力下限", "J1MaxLowestH"}},
    {FloorKey::QvJ3, 1050, 1093, {"QVJ3算力下限", "QVJ3LowestH"}},
    {FloorKey::QvJ3Max, 1052, 1095, {"QVJ3MAX算力下限", "QVJ3MAXLowestH"}},
    {FloorKey::QvJ3Mini, 1054, 1097, {"J3Mini算力下限", "J3MiniLowestH"}},
    {FloorKey::QvJwMax, 1059, 1101, {"QVJWMax算力下限", "JWMaxLowestH"}},
    {FloorKey::QvY3L, 1061, 1103, {"QVY3L算力下限", "QVY3LLowestH"}},
    {FloorKey::QvJwMini, 1106, 1105, {"JWMini算力下限", "JWMiniLowestH"}},
    {FloorKey::F6401, 1031, 1066, {"6401算力下限", "6401LowestH"}},
    {FloorKey::F6402, 1034, 1067, {"6402算力下限", "6402LowestH"}},
    {FloorKey::F6433, 1035, 1068, {"6403算力下限", "6403LowestH"}},
    {FloorKey::F6404, 1036, 1069, {"6404算力下限", "6404LowestH"}},
    {FloorKey::QvJ1Plus, 1038, 1082, {"QVJ1+算力下限", "QVJ1+LowestH"}},
    {FloorKey::QvP1Max, 1041, 1085, {"QVP1Max算力下限", "QVP1MaxLowestH"}},
    {FloorKey::Qv2dPP, 1039, 1083, {"QVW1算力下限", "QVW1LowestH"}},
    {FloorKey::Qv2dXP, 1040, 1084, {"QVW2算力下限", "QVW2LowestH"}},
    {FloorKey::QvP3, 1049, 1092, {"QVP3算力下限", "QVP3LowestH"}},
    {FloorKey::QvP3Max, 1051, 1094, {"QVP3MAX算力下限", "QVP3MAXLowestH"}},
    {FloorKey::QvP3Mini, 1053, 1096, {"P3Mini算力下限", "P3MiniLowestH"}},
    {FloorKey::QvW3, 1057, 1100, {"QVW3算力下限", "QVW3LowestH"}},
    {FloorKey::QvY3, 1060, 1102, {"QVY3算力下限", "QVY3LowestH"}},
    {FloorKey::QvW3Mini, 1062, 1104, {"W3Mini算力下限", "W3MiniLowestH"}},
    {FloorKey::QvW3Plus, 1108, 1107, {"W3+算力下限", "W3PlusLowestH"}},
};
// With the 30 rows above, indexes 0 to 14 fill grid rows 0 to 14 on the left, and indexes 15 to 29
// fill grid rows 0 to 14 again on the right.
constexpr int kLeftColumnFloors = 15;

// Fields of the models that only the full program variant serves.
constexpr FloorKey kFullVariantFloors[] = {FloorKey::QvG1Max, FloorKey::Qv2d, FloorKey::Qv2dPlus, FloorKey::QvF1Max,
                                           FloorKey::QvY1};

// Labels the Chinese relabelling never touches: they keep whatever they showed before.
bool KeepsTextOnChineseRelabel(int labelId) { return labelId >= 1082 && labelId <= 1085; }

// The order in which OK takes the floors over.
constexpr FloorKey kTakeOverOrder[] = {
    FloorKey::Zr17,    FloorKey::Qv2d,     FloorKey::Qv2dPlus, FloorKey::F6401,    FloorKey::F6402,
    FloorKey::F6433,   FloorKey::F6404,    FloorKey::QvJ1Plus, FloorKey::Qv2dPP,   FloorKey::Qv2dXP,
    FloorKey::QvP1Max, FloorKey::QvG1Max,  FloorKey::QvF1Max,  FloorKey::QvW1Max,  FloorKey::QvY1,
    FloorKey::D1Max,   FloorKey::QvJ1Max,  FloorKey::QvP3,     FloorKey::QvP3Max,  FloorKey::QvJ3,
    FloorKey::QvJ3Max, FloorKey::QvJ3Mini, FloorKey::QvP3Mini, FloorKey::QvJwMax,  FloorKey::QvW3,
    FloorKey::QvY3,    FloorKey::QvY3L,    FloorKey::QvJwMini, FloorKey::QvW3Mini, FloorKey::QvW3Plus,
};
// Only the count is checked: a floor key added without an entry here stops the build, so OK cannot
// silently skip a field.
static_assert(std::size(kTakeOverOrder) == farm::kFloorKeyCount);

// A non-floor setting; key is both the edit's object name and the name Field looks the row up by.
struct ValueRow {
    const char* key;
    BiText label;
    BiText unit;
};
// The order decides the grid: the non-mail rows pair up two per grid row, left then right, and
// MAILS goes on a row of its own below them.
constexpr ValueRow kValueRows[] = {
    {"AGINGTIME", {"老化时间", "Aging Time"}, {"小时", "Hour"}},
    {"AUTOSCANINTVL", {"自动扫描", "Auto Scan"}, {"分钟", "Minute"}},
    {"BLINKINTVL", {"闪烁等待", "Blink Waiting"}, {"毫秒", "micro second"}},
    {"HIGHTEMP", {"高温警告", "High Temp Warning"}, {"温度", "Temperature"}},
    {"INSPECTION", {"间隔", "Interval"}, {"分钟", "Minute"}},
    {"TIMEOUT", {"连接超时", "Connect TimeOut"}, {"ms", "ms"}},
    {"UPDATETIMEOUT", {"升级等待超时", "Update waiting timeout"}, {"s", "s"}},
    {"LISTENPORT", {"监听端口号", "Listen Port"}, {"", ""}},
    {"MAILS", {"通知邮件", "Inform Mail"}, {"", ""}},
};

// Caption, check box, button and group-title texts, all set together by Relabel, so a language
// switch reaches every one of them.
constexpr BiText kCaption{"全局设置", "Global Setting"};
constexpr BiText kShowDebugText{"显示调试", "Show Debug"};
constexpr BiText kAutoScanText{"启动自动扫描", "Auto Scan"};
constexpr BiText kAutoUpdateText{"启动自动更新", "Auto Update"};
constexpr BiText kFastSweepText{"快速扫描", "Fast Sweep"};
constexpr BiText kEnglishText{"For English Version", "For English Version"};
constexpr BiText kSwitchText{"选择交换机配置", "Switch Configration"};
constexpr BiText kAllDevsText{"选择全部设备", "Choose All Devives"};
constexpr BiText kOkText{"确定", "OK"};
constexpr BiText kCancelText{"取消", "Cancel"};
constexpr BiText kFloorsTitle{"算力下限 (GH/s)", "Hashrate floors (GH/s)"};
constexpr BiText kOthersTitle{"其他设置", "Other settings"};

// Used with a one-decimal format, so a stored floor of 12.34 is shown as "12.3".
QString Number(const char* format, double value) { return QString::asprintf(format, value); }
// Plain decimal text of an int, for example 4029 becomes "4029".
QString Whole(int value) { return QString::number(value); }

// The leading whole number, held within int (a longer run of digits would wrap).
int WholeOf(const QLineEdit* edit) {
    // The clamp works at both ends: a leading "-99999999999" becomes the smallest int rather than
    // a wrapped positive value.
    return static_cast<int>(std::clamp<long long>(common::LeadingInt(edit->text().toStdString()),
                                                  std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
// Returns a double; TakeReal narrows it to float for the floors and the aging time, and accept
// uses it unnarrowed for the auto-scan check.
double DecimalOf(const QLineEdit* edit) { return common::LeadingReal(edit->text().toStdString()); }

}  // namespace

// Build has to come first, since the check box, the hiding loop, Fill and Relabel all use the
// widgets it creates. Relabel runs with opening set, so every floor label gets its text this time,
// including the ones a later switch to Chinese leaves alone.
CDlgSetting::CDlgSetting(farm::ConfigStore& config, bool debugShown, std::function<void(common::Lang)> applyLanguage,
                         QWidget* parent)
    : QDialog(parent), config_(config), applyLanguage_(std::move(applyLanguage)) {
    Build();
    showDebug_->setChecked(debugShown);

    // Only a tool type other than kFullToolType hides the five floors of kFullVariantFloors. The
    // hidden edits are still filled, and they are still taken over on OK, because accept walks
    // every floor field whether it is shown or not.
    if (config_.Get(IntSetting::ToolType) != farm::kFullToolType) {
        // Each listed key is matched against every field; a key with no field has no effect.
        for (FloorKey key : kFullVariantFloors) {
            for (auto& f : floors_) {
                if (f.key != key) continue;
                f.labelWidget->hide();
                f.edit->hide();
            }
        }
    }
    Fill();
    Relabel(config_.Language(), /*opening=*/true);
    config_.WriteVer(config_.StoredLanguage());
}

// Every widget gets this dialog or one of its group boxes as Qt parent, so all of them are deleted
// with the dialog and the member pointers own nothing. The object names come from the setting
// keys, which lets findChild reach them, as Relabel does for the group boxes.
void CDlgSetting::Build() {
    setObjectName(QStringLiteral("CDlgSetting"));
    auto* floorsBox = new QGroupBox(this);
    floorsBox->setObjectName(QStringLiteral("floorsBox"));
    auto* floorGrid = new QGridLayout(floorsBox);
    floorGrid->setHorizontalSpacing(10);
    // Column 2 stays empty as a gap between the left pair (columns 0 and 1) and the right pair
    // (columns 3 and 4). The stretch on column 5 keeps both pairs packed to the left.
    floorGrid->setColumnMinimumWidth(2, 24);
    int index = 0;
    for (const FloorRow& row : kFloorRows) {
        // shown stays empty here and is set by Fill.
        FloorField f{row.key, row.editId, row.labelId, row.label};
        // The key's name becomes the edit's object name, and "label_" plus that name becomes the
        // label's object name.
        const char* key = farm::FloorKeyOf(row.key).name;
        // The resource's own texts are the Chinese ones.
        f.labelWidget = new QLabel(QString::fromUtf8(row.label.cn), floorsBox);
        f.labelWidget->setObjectName(QStringLiteral("label_") + QLatin1String(key));
        f.edit = new QLineEdit(floorsBox);
        f.edit->setObjectName(QLatin1String(key));
        f.edit->setFixedWidth(110);
        f.labelWidget->setBuddy(f.edit);
        // For example, index 17 lands on the right side, in grid row 2, with the label in column 3
        // and the edit in column 4.
        const bool left = index < kLeftColumnFloors;
        const int gridRow = left ? index : index - kLeftColumnFloors;
        const int col = left ? 0 : 3;
        floorGrid->addWidget(f.labelWidget, gridRow, col);
        floorGrid->addWidget(f.edit, gridRow, col + 1);
        floors_.push_back(f);
        ++index;
    }
    floorGrid->setColumnStretch(5, 1);

    auto* othersBox = new QGroupBox(this);
    othersBox->setObjectName(QStringLiteral("othersBox"));
    auto* otherGrid = new QGridLayout(othersBox);
    otherGrid->setHorizontalSpacing(8);
    // Each non-mail row takes three columns (label, edit, unit): 0 to 2 on the left and 4 to 6 on
    // the right. Column 3 is the gap between them, and column 7 takes the stretch.
    otherGrid->setColumnMinimumWidth(3, 24);
    int n = 0;
    for (const ValueRow& row : kValueRows) {
        ValueField v{row.key, row.label, row.unit};
        v.labelWidget = new QLabel(QString::fromUtf8(row.label.cn), othersBox);
        v.edit = new QLineEdit(othersBox);
        v.edit->setObjectName(QLatin1String(row.key));
        v.labelWidget->setBuddy(v.edit);
        v.unitWidget = new QLabel(QString::fromUtf8(row.unit.cn), othersBox);
        const bool mails = std::strcmp(row.key, "MAILS") == 0;
        if (mails) {
            // The addresses line is long: it gets the whole width.
            const int gridRow = (n + 1) / 2;
            otherGrid->addWidget(v.labelWidget, gridRow, 0);
            otherGrid->addWidget(v.edit, gridRow, 1, 1, 6);
        } else {
            v.edit->setFixedWidth(110);
            const int gridRow = n / 2;
            // An even n goes to column 0 and an odd n to column 4; for example "TIMEOUT" has n =
            // 5, so it sits in grid row 2, column 4.
            const int col = (n % 2) * 4;
            otherGrid->addWidget(v.labelWidget, gridRow, col);
            otherGrid->addWidget(v.edit, gridRow, col + 1);
            otherGrid->addWidget(v.unitWidget, gridRow, col + 2);
            ++n;
        }
        // MAILS is kept in values_ as well, so Field and Relabel reach it like the others.
        values_.push_back(v);
    }
    otherGrid->setColumnStretch(7, 1);

    showDebug_ = new QCheckBox(this);
    showDebug_->setObjectName(QStringLiteral("SHOWDEBUG"));
    autoScanBox_ = new QCheckBox(this);
    autoScanBox_->setObjectName(QStringLiteral("AUTOSCAN"));
    autoUpdate_ = new QCheckBox(this);
    autoUpdate_->setObjectName(QStringLiteral("AUTOUPDATE"));
    fastSweepBox_ = new QCheckBox(this);
    fastSweepBox_->setObjectName(QString::fromUtf8(farm::kFastSweepKey));
    english_ = new QCheckBox(this);
    english_->setObjectName(QStringLiteral("VER"));
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* b : {showDebug_, autoScanBox_, autoUpdate_, fastSweepBox_, english_}) boxes->addWidget(b);
    boxes->addStretch(1);

    // The switch-port and all-devices files are chosen here but the controls stay hidden.
    switchButton_ = new QPushButton(this);
    switchEdit_ = new QLineEdit(this);
    allDevsButton_ = new QPushButton(this);
    allDevsEdit_ = new QLineEdit(this);
    // These four controls are hidden and never added to a layout, so only code that clicks the
    // buttons or calls the slots directly makes use of them.
    for (QWidget* w : {static_cast<QWidget*>(switchButton_), static_cast<QWidget*>(switchEdit_),
                       static_cast<QWidget*>(allDevsButton_), static_cast<QWidget*>(allDevsEdit_)}) {
        w->hide();
    }
    // Read-only, so the paths change only through the file choosers, which store them at once.
    switchEdit_->setReadOnly(true);
    allDevsEdit_->setReadOnly(true);
    switchButton_->setObjectName(QStringLiteral("switchFileButton"));
    allDevsButton_->setObjectName(QStringLiteral("allDevicesButton"));
    connect(switchButton_, &QPushButton::clicked, this, &CDlgSetting::ChooseSwitchFile);
    connect(allDevsButton_, &QPushButton::clicked, this, &CDlgSetting::ChooseAllDevices);

    auto* buttons = new QDialogButtonBox(this);
    // The button texts stay empty here; Relabel gives them their text.
    ok_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    cancel_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // accepted goes to the overridden accept, which can return without closing. Cancel stores none
    // of the edits, but a language switch made through the English box has already been stored and
    // stays.
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgSetting::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(floorsBox);
    layout->addWidget(othersBox);
    layout->addLayout(boxes);
    layout->addWidget(buttons);

    // clicked fires only on the user's click, not on setChecked, so Fill's setChecked does not set
    // off a language switch.
    connect(english_, &QCheckBox::clicked, this, &CDlgSetting::OnEnglishToggled);
}

// The returned reference stays valid because values_ is filled once, in Build, and never resized
// afterwards. Each lookup is a linear strcmp over the nine rows.
CDlgSetting::ValueField& CDlgSetting::Field(const char* key) {
    for (auto& v : values_) {
        if (std::strcmp(v.key, key) == 0) return v;
    }
    return values_.front();  // unreachable: every key of kValueRows is asked for by name
}

// Returns nullptr for a key that has no field.
QLineEdit* CDlgSetting::FloorEdit(farm::FloorKey key) const {
    for (const auto& f : floors_) {
        if (f.key == key) return f.edit;
    }
    return nullptr;
}

// Keeps the exact text shown for each floor and for the aging time, so that TakeReal can later
// tell an untouched edit from an edited one.
void CDlgSetting::Fill() {
    // The stored values: a command-line override holds for its run only and is never saved.
    Field("TIMEOUT").edit->setText(Whole(config_.Stored(IntSetting::Timeout)));
    Field("LISTENPORT").edit->setText(Whole(config_.Stored(IntSetting::ListenPort)));
    for (auto& f : floors_) {
        // "%.01f" gives one decimal, the same as "%.1f"; this text becomes the field's shown text.
        f.shown = Number("%.01f", config_.Floor(f.key));
        f.edit->setText(f.shown);
    }
    agingShown_ = Number("%.1f", config_.AgingTime());
    Field("AGINGTIME").edit->setText(agingShown_);
    Field("AUTOSCANINTVL").edit->setText(Whole(config_.Stored(IntSetting::AutoScanIntvl)));
    Field("BLINKINTVL").edit->setText(Whole(config_.Stored(IntSetting::BlinkIntvl)));
    Field("HIGHTEMP").edit->setText(Whole(config_.Stored(IntSetting::HighTemp)));
    Field("INSPECTION").edit->setText(Whole(config_.Stored(IntSetting::Inspection)));
    Field("MAILS").edit->setText(QString::fromStdString(config_.Mails()));
    autoScanBox_->setChecked(config_.Stored(IntSetting::AutoScan) != 0);
    autoUpdate_->setChecked(config_.Stored(IntSetting::AutoUpdate) != 0);
    // The box is checked only when the stored scan mode is Fast. With any other mode it is clear,
    // and an OK then stores Specified.
    fastSweepBox_->setChecked(farm::StoredScanMode(config_) == farm::ScanMode::Fast);
    switchEdit_->setText(QString::fromStdString(config_.SwitchFile()));
    allDevsEdit_->setText(QString::fromStdString(config_.AllDevs()));
    Field("UPDATETIMEOUT").edit->setText(Whole(config_.ReadUpdateTimeout()));
    english_->setChecked(config_.English());
}

void CDlgSetting::Relabel(common::Lang lang, bool opening) {
    setWindowTitle(Tr(kCaption, lang));
    for (auto& f : floors_) {
        // Only when switching to Chinese after opening do labels 1082 to 1085 keep their current
        // text. For example, the QvJ1Plus label still shows its English text after a switch to
        // English and back.
        if (lang == common::Lang::Cn && !opening && KeepsTextOnChineseRelabel(f.labelId)) continue;
        f.labelWidget->setText(Tr(f.label, lang));
    }
    for (auto& v : values_) {
        v.labelWidget->setText(Tr(v.label, lang));
        v.unitWidget->setText(Tr(v.unit, lang));
    }
    showDebug_->setText(Tr(kShowDebugText, lang));
    autoScanBox_->setText(Tr(kAutoScanText, lang));
    autoUpdate_->setText(Tr(kAutoUpdateText, lang));
    fastSweepBox_->setText(Tr(kFastSweepText, lang));
    english_->setText(Tr(kEnglishText, lang));
    switchButton_->setText(Tr(kSwitchText, lang));
    allDevsButton_->setText(Tr(kAllDevsText, lang));
    ok_->setText(Tr(kOkText, lang));
    cancel_->setText(Tr(kCancelText, lang));
    // The group boxes have no member pointers, so they are found by the object names Build gave
    // them.
    if (auto* box = findChild<QGroupBox*>(QStringLiteral("floorsBox"))) box->setTitle(Tr(kFloorsTitle, lang));
    if (auto* box = findChild<QGroupBox*>(QStringLiteral("othersBox"))) box->setTitle(Tr(kOthersTitle, lang));
}

// Order: the in-memory language, then the labels, then the stored language, then the window's
// callback, which is called only if one was given.
void CDlgSetting::OnEnglishToggled(bool checked) {
    const common::Lang lang = checked ? common::Lang::En : common::Lang::Cn;
    config_.SetLanguage(lang);
    Relabel(lang, /*opening=*/false);
    config_.WriteVer(lang);
    if (applyLanguage_) applyLanguage_(lang);
}

// The test is exact text equality. With a stored 12.34 shown as "12.3", leaving the edit alone or
// typing "12.3" again both keep 12.34, while "12.30" is read anew as 12.3.
float CDlgSetting::TakeReal(const QLineEdit* edit, const QString& shown, float current) {
    if (edit->text() == shown) return current;
    return static_cast<float>(DecimalOf(edit));
}

// Reads the box as it is now, so after Cancel it still reports whatever the operator ticked.
bool CDlgSetting::ShowDebug() const { return showDebug_->isChecked(); }

void CDlgSetting::accept() {
    // The floors and the aging time are taken over before anything is checked; a refusal
    // below leaves them in memory.
    for (FloorKey key : kTakeOverOrder) {
        // The fields are visited in kTakeOverOrder, hidden ones included; each key finds its own
        // field.
        for (const auto& f : floors_) {
            if (f.key == key) config_.SetFloor(key, TakeReal(f.edit, f.shown, config_.Floor(key)));
        }
    }
    config_.SetAgingTime(TakeReal(Field("AGINGTIME").edit, agingShown_, config_.AgingTime()));

    // The floor holds for the number that is stored, too: "1e3" reads as 1000 but is stored as 1.
    if (DecimalOf(Field("AUTOSCANINTVL").edit) < kMinAutoScanMinutes ||
        WholeOf(Field("AUTOSCANINTVL").edit) < kMinAutoScanMinutes) {
        // On refusal the dialog stays open and nothing after this point is stored. For example,
        // "4.9" fails the decimal test, while "5.5" passes both tests and is stored as 5.
        QMessageBox::information(this, QStringLiteral("Rigvane"), QString::fromUtf8(kAutoScanTooShort));
        return;
    }
    config_.Set(IntSetting::AutoScanIntvl, WholeOf(Field("AUTOSCANINTVL").edit));
    // autoScan_ and fastSweep_ change only once the interval check has passed; until then the
    // getters return their previous values, false on a new dialog.
    autoScan_ = autoScanBox_->isChecked();
    config_.Set(IntSetting::AutoScan, autoScan_ ? 1 : 0);
    config_.Set(IntSetting::Timeout, WholeOf(Field("TIMEOUT").edit));
    config_.Set(IntSetting::AutoUpdate, autoUpdate_->isChecked() ? 1 : 0);
    fastSweep_ = fastSweepBox_->isChecked();
    farm::StoreScanMode(config_, fastSweep_ ? farm::ScanMode::Fast : farm::ScanMode::Specified);
    config_.Set(IntSetting::BlinkIntvl, WholeOf(Field("BLINKINTVL").edit));
    config_.Set(IntSetting::HighTemp, WholeOf(Field("HIGHTEMP").edit));
    config_.Set(IntSetting::Inspection, WholeOf(Field("INSPECTION").edit));
    config_.Set(IntSetting::ListenPort, WholeOf(Field("LISTENPORT").edit));  // below 1 becomes 4029
    // The addresses are stored as typed, with no splitting or checking here.
    config_.SetMails(Field("MAILS").edit->text().toStdString());
    config_.WriteUpdateTimeout(WholeOf(Field("UPDATETIMEOUT").edit));  // raised to 20
    // The dialog closes as Accepted only after every value has been handed to the config.
    QDialog::accept();
}

// An empty path (a cancelled file dialog) changes nothing. A chosen path is written to the config
// at once rather than on OK, so Cancel does not undo it, and the reload callback runs only if
// SetFileReloads supplied one.
void CDlgSetting::ChooseSwitchFile() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QString(),
                                                      QStringLiteral("config files (*.txt);;All Files (*.*)"));
    if (path.isEmpty()) return;
    switchEdit_->setText(path);
    config_.WriteSwitchFile(path.toStdString());
    if (reloads_.switchFile) reloads_.switchFile(path.toStdString());
}

// Works like ChooseSwitchFile but filters for .csv files and uses the all-devices entry and
// reload.
void CDlgSetting::ChooseAllDevices() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QString(),
                                                      QStringLiteral("config files (*.csv);;All Files (*.*)"));
    if (path.isEmpty()) return;
    allDevsEdit_->setText(path);
    config_.WriteAllDevs(path.toStdString());
    if (reloads_.allDevices) reloads_.allDevices(path.toStdString());
}

}  // namespace farm_ui
