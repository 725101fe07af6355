// The global settings dialog, opened from the main window's menu as the operator does.
#include <QMenuBar>

#include "farm/core/config_store.h"
#include "farm/ui/dlg_setting.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::ReadKey;
using gui_test::Settle;
using gui_test::WindowRig;

// Takes the active modal widget, so this gives null unless it is called while the settings dialog
// is up and on top.
farm_ui::CDlgSetting* OpenDialog() { return qobject_cast<farm_ui::CDlgSetting*>(QApplication::activeModalWidget()); }

// Fields are found by object names equal to their config keys, such as AUTOSCANINTVL. A missing
// field fails with the key in the message.
void SetText(QWidget* dialog, const char* key, const QString& text) {
    auto* edit = Find<QLineEdit>(*dialog, key);
    ASSERT_NE(edit, nullptr) << key;
    edit->setText(text);
}

QPushButton* Button(QWidget* dialog, const char* name) { return Find<QPushButton>(*dialog, name); }

// Opens the dialog through its menu command and runs `inside` while it is up; `inside` ends
// it (OK or Cancel). Returns whether the dialog ran.
bool WithDialog(WindowRig& rig, const std::function<void(farm_ui::CDlgSetting*)>& inside) {
    bool ran = false;
    // Set up before the menu command because the dialog runs modally inside that call. `ran`
    // records that the callback fired at all.
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget*) {
        ran = true;
        inside(OpenDialog());
    });
    // Returns once the dialog closes, which is why `inside` must click OK or Cancel.
    rig.window->OnMenuCommand(farm_ui::kCmdSettings);
    Settle();
    return ran;
}

TEST(SettingsDialog, AutoScanBelowFiveMinutesIsRefusedButTheFloorsAreTakenOver) {
    // AGINGTIME=4 on disk makes it visible whether anything gets saved.
    WindowRig rig("[COMMON]\nAGINGTIME=4\n");
    QString message;
    bool stillOpen = false;
    ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
        ASSERT_NE(d, nullptr);
        // An interval of 4 is below 5, which makes OK refuse. The other two fields hold values the
        // dialog takes.
        SetText(d, "AUTOSCANINTVL", QStringLiteral("4"));
        SetText(d, "AGINGTIME", QStringLiteral("6.5"));
        SetText(d, "HASHRATEQVJ3", QStringLiteral("61000"));
        // Closes the warning box that OK raises and keeps its text. Like WithDialog's driver, it
        // is set up before the click that opens the box.
        ModalDriver box(ModalDriver::kNextOnly, ModalDriver::CloseBox());
        QTest::mouseClick(Button(d, "okButton"), Qt::LeftButton);
        message = box.text();
        // After the refusal the dialog is still shown, so Cancel is needed to end it.
        stillOpen = d->isVisible();
        QTest::mouseClick(Button(d, "cancelButton"), Qt::LeftButton);
    }));
    EXPECT_EQ(message, QString::fromUtf8("自动扫描时间需大于或等于5分钟"));
    EXPECT_TRUE(stillOpen);
    // The aging time and the QV-J3 floor are already in the in-memory config after the refused OK,
    // even though Cancel followed.
    EXPECT_FLOAT_EQ(rig.config->AgingTime(), 6.5f);
    EXPECT_FLOAT_EQ(rig.config->Floor(farm::FloorKey::QvJ3), 61000.0f);
    EXPECT_EQ(rig.config->Get(farm::IntSetting::AutoScanIntvl), 10);   // not taken
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "AGINGTIME"), "4");  // nothing saved
}

TEST(SettingsDialog, ConfirmedValuesAreSavedWithTheirFloorsAndLimits) {
    struct Case {
        const char* autoScan;
        const char* updateTimeout;
        const char* listenPort;
        const char* savedUpdateTimeout;
        const char* savedListenPort;
    };
    // In the first case a timeout of 10 is raised to 20 and port 0 is replaced by 4029. In the
    // second case values inside the limits are saved unchanged.
    const Case cases[] = {
        {"5", "10", "0", "20", "4029"},
        {"12", "45", "4100", "45", "4100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updateTimeout);
        // A fresh rig for each case, with debug off, so ticking SHOWDEBUG can be seen to show the
        // debug pane.
        WindowRig rig("[COMMON]\nSHOWDEBUG=0\n");
        ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
            SetText(d, "AUTOSCANINTVL", QString::fromLatin1(c.autoScan));
            SetText(d, "UPDATETIMEOUT", QString::fromLatin1(c.updateTimeout));
            SetText(d, "LISTENPORT", QString::fromLatin1(c.listenPort));
            Find<QCheckBox>(*d, "SHOWDEBUG")->setChecked(true);
            QTest::mouseClick(Button(d, "okButton"), Qt::LeftButton);
        }));
        EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "UPDATETIMEOUT"), c.savedUpdateTimeout);
        EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "LISTENPORT"), c.savedListenPort);
        EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "AUTOSCANINTVL"), c.autoScan);
        EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "SHOWDEBUG"), "1");
        // Floors left untouched in the dialog are still written on OK, in six-decimal form; ZR17's
        // is 30000 here.
        EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "HASHRATEZR17"), "30000.000000");
        // ApiPort in memory matches the port written to the file.
        EXPECT_EQ(std::to_string(rig.config->ApiPort()), c.savedListenPort);
        EXPECT_TRUE(rig.window->debugPane().isVisibleTo(rig.window));
    }
}

TEST(SettingsDialog, FloorsShowOneDecimalWithoutRoundingAnUntouchedValue) {
    // A stored floor of 2.88 lets the displayed rounding be told apart from the stored value.
    WindowRig rig("[COMMON]\nHASHRATEQVY3=2.88\n");
    QString zr17;
    QString qvy3;
    ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
        zr17 = Find<QLineEdit>(*d, "HASHRATEZR17")->text();
        qvy3 = Find<QLineEdit>(*d, "HASHRATEQVY3")->text();
        QTest::mouseClick(Button(d, "okButton"), Qt::LeftButton);
    }));
    // Fields show one decimal: 30000 reads 30000.0, and 2.88 reads 2.9.
    EXPECT_EQ(zr17, QStringLiteral("30000.0"));
    EXPECT_EQ(qvy3, QStringLiteral("2.9"));
    // OK with the field untouched keeps 2.88 and does not take back the shown 2.9.
    EXPECT_FLOAT_EQ(rig.config->Floor(farm::FloorKey::QvY3), 2.88f);
}

TEST(SettingsDialog, OtherToolTypesHideFiveFloorsAndKeepTheirValues) {
    // TOOLTYPE=100 selects the layout that hides some floors. QVY1 gets a value so a hidden floor
    // can be seen to keep it.
    WindowRig rig("[COMMON]\nTOOLTYPE=100\nHASHRATEQVY1=1234\n");
    std::vector<std::string> hidden;
    ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
        // Every floor key's field is checked. For each hidden field, its label named with the
        // label_ prefix must be hidden too.
        for (const auto& info : farm::kFloorKeys) {
            if (Find<QLineEdit>(*d, info.name)->isHidden()) {
                hidden.emplace_back(info.name);
                EXPECT_TRUE(Find<QLabel>(*d, (std::string("label_") + info.name).c_str())->isHidden());
            }
        }
        QTest::mouseClick(Button(d, "okButton"), Qt::LeftButton);
    }));
    // Sorted so the comparison does not depend on the order of kFloorKeys.
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{"HASHRATEQV2D", "HASHRATEQV2DPLUS", "HASHRATEQVF1MAX",
                                                "HASHRATEQVG1MAX", "HASHRATEQVY1"}));
    // Saving with the QVY1 field hidden keeps its 1234, both in memory and in the file.
    EXPECT_FLOAT_EQ(rig.config->Floor(farm::FloorKey::QvY1), 1234.0f);
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "HASHRATEQVY1"), "1234.000000");
}

TEST(SettingsDialog, EnglishBoxRelabelsTheWindowAtOnceAndStaysAfterCancel) {
    WindowRig rig("[COMMON]\nSHOWDEBUG=1\n");
    QStringList menus;
    QString scan, header, total, caption;
    ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
        // Ticking VER switches the language while the dialog is still open, so all texts are read
        // inside the callback, before Cancel.
        QTest::mouseClick(Find<QCheckBox>(*d, "VER"), Qt::LeftButton);
        caption = d->windowTitle();
        for (QAction* a : rig.window->menuBar()->actions()) menus << a->text();
        scan = rig.Text("scanButton");
        total = rig.Text("totalLabel");
        header = rig.window->model().headerData(farm::kColHashrate, Qt::Horizontal, Qt::DisplayRole).toString();
        QTest::mouseClick(Button(d, "cancelButton"), Qt::LeftButton);
    }));
    // Everything reads in English: the dialog caption, the four menus, the scan button, the zero
    // count label and the hashrate column header.
    EXPECT_EQ(caption, QStringLiteral("Global Setting"));
    EXPECT_EQ(menus, (QStringList{"File", "Operation", "Settings", "About"}));
    EXPECT_EQ(scan, QStringLiteral("Scan"));
    EXPECT_EQ(total, QStringLiteral("Total(0)"));
    EXPECT_EQ(header, QStringLiteral("Hashrate(G)"));
    // The language choice is written at once and survives the Cancel.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "VER"), "EN");
    EXPECT_EQ(rig.config->Language(), common::Lang::En);

    // And back: the Chinese titles of the switched menu.
    rig.config->SetLanguage(common::Lang::Cn);
    // Called after SetLanguage to relabel the menus and labels from the config's language.
    rig.window->SwitchLanguage();
    menus.clear();
    for (QAction* a : rig.window->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{QString::fromUtf8("文件"), QString::fromUtf8("设备操作"), QString::fromUtf8("设置"),
                                  QString::fromUtf8("关于")}));
    EXPECT_EQ(rig.Text("totalLabel"), QString::fromUtf8("总数（0）"));
}

TEST(SettingsDialog, ConfirmingWithAutoScanOnStartsAScanAndTheTimer) {
    // A 7-minute interval and one checked three-address range, so confirming should both start the
    // timer and scan that range.
    WindowRig rig("[COMMON]\nAUTOSCANINTVL=7\n[VLAN]\nCOUNT=1\nVLANRANGE0=127.67.0.1-3\nVLANCHECK0=1\n");
    EXPECT_FALSE(rig.window->autoScanTimer().isActive());
    ASSERT_TRUE(WithDialog(rig, [&](farm_ui::CDlgSetting* d) {
        Find<QCheckBox>(*d, "AUTOSCAN")->setChecked(true);
        QTest::mouseClick(Button(d, "okButton"), Qt::LeftButton);
    }));
    EXPECT_TRUE(rig.window->autoScanTimer().isActive());
    // The interval is kept in minutes and set in milliseconds: 7 × 60000 = 420000.
    EXPECT_EQ(rig.window->autoScanTimer().interval(), 7 * 60000);
    // The main window's own auto scan box follows the choice made in the dialog.
    EXPECT_TRUE(gui_test::Find<QCheckBox>(*rig.window, "autoScanBox")->isChecked());
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "COMMON", "AUTOSCAN"), "1");
    // The immediate scan shows in the operation log by its range. The test then waits for it to
    // end before the rig goes away.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.OperationText().contains(QString::fromUtf8("扫描127.67.0.1-3")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->scanning(); }, 30000));
}

}  // namespace
