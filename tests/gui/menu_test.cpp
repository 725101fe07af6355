// The main window's menu: every command present in both languages, the About box, the
// download page, and the commands whose dialogs come later.
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "farm/ui/about_dlg.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::Settle;
using gui_test::WindowRig;

// The catcher is registered as the https handler, so QDesktopServices::openUrl calls its open slot
// and records the URL instead of launching a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The slot's name must stay "open", because setUrlHandler looks the method up by that string.
    void open(const QUrl& url) { urls << url; }
};

// Flattens every menu's items in menu-bar order. Each top-level action is assumed to carry a menu,
// since menu() is dereferenced unchecked.
QStringList Items(WindowRig& rig) {
    QStringList out;
    for (QAction* top : rig.window->menuBar()->actions()) {
        for (QAction* a : top->menu()->actions()) out << a->text();
    }
    return out;
}

TEST(MainMenu, EveryCommandIsThereInBothLanguages) {
    WindowRig rig("[COMMON]\n");
    const QStringList chinese = Items(rig);
    // 26 is the sum of the expected table below: 4 File, 17 Operation, 3 Settings and 2 About
    // items.
    ASSERT_EQ(chinese.size(), 26);
    EXPECT_EQ(chinese.front(), QString::fromUtf8("导出老化结果"));
    EXPECT_TRUE(chinese.contains(QString::fromUtf8("设置安全温度")));
    // Changing the configured language alone does not relabel anything; SwitchLanguage must follow
    // for the captions to change.
    rig.config->SetLanguage(common::Lang::En);
    rig.window->SwitchLanguage();
    const QStringList english = Items(rig);
    EXPECT_TRUE(english.contains(QStringLiteral("Set Safe Temp(°C)")));
    EXPECT_TRUE(english.contains(QStringLiteral("Get new version")));
    EXPECT_EQ(english.back(), QStringLiteral("About Us"));
}

TEST(MainMenu, AboutBoxShowsTheProductVersion) {
    WindowRig rig("[COMMON]\n");
    QString version;
    // kNextOnly handles just the next modal widget. Reading the label and closing it lets
    // OnMenuCommand's modal loop return.
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
        version = Find<QLabel>(*w, "versionLabel")->text();
        w->close();
    });
    rig.window->OnMenuCommand(farm_ui::kCmdAbout);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(version, QStringLiteral("Rigvane 1.0.1.21"));
}

// With no DOWNLOADURL key the command only logs a message naming the key. With the key set, the
// page opens through the catcher. The final check expects exactly one URL, which shows the first
// rig opened nothing.
TEST(MainMenu, NewVersionOpensTheConfiguredPageOrSaysThereIsNone) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    {
        WindowRig rig("[COMMON]\n");
        rig.window->OnMenuCommand(farm_ui::kCmdNewVersion);
        EXPECT_TRUE(rig.OperationText().contains(QStringLiteral("DOWNLOADURL")));
    }
    {
        WindowRig rig("[COMMON]\nDOWNLOADURL=https://downloads.example.org/rigvane\n");
        rig.window->OnMenuCommand(farm_ui::kCmdNewVersion);
    }
    // The handler is removed while the catcher still exists, so later https opens cannot reach a
    // destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.org/rigvane"))});
}

// Each command id with its own two captions, menu by menu in the order of the menu bar.
struct MenuEntry {
    // Compared with the item's action->data().toInt(), so each caption is tied to its command id
    // and not only to its position.
    int command;
    const char* cn;
    const char* en;
};
struct ExpectedMenu {
    const char* cn;
    const char* en;
    std::vector<MenuEntry> entries;
};

const std::vector<ExpectedMenu>& ExpectedMenus() {
    // Function-local static: the table is built once, on the first call, and shared by every later
    // call.
    static const std::vector<ExpectedMenu> menus = {
        {"文件",
         "File",
         {{32796, "导出老化结果", "Export Aging Result"},
          {32771, "导出列表", "Export File"},
          {32772, "导入列表", "Import File"},
          {32773, "退出", "Quit"}}},
        {"设备操作",
         "Operation",
         {{32774, "重启程序", "Restart"},
          {32784, "重启系统", "Reboot"},
          {32776, "升级固件", "Update Machine"},
          {32777, "设置固定IP", "Set Static IP"},
          {32778, "设置DHCP", "Set DHCP"},
          {32781, "配置矿池", "Set Pool"},
          {32783, "设置设备标识", "Set Name"},
          {32785, "闪烁设备", "Blink Device"},
          {32786, "巡检设备", "Inspection"},
          {32787, "设置电压", "Set Voltage"},
          {32788, "获取首个矿池", "Get First Worker"},
          {32789, "设置安全温度", "Set Safe Temp(°C)"},
          {32791, "执行系统命令", "Exec System Cmd"},
          {32792, "执行miner命令", "Exec Miner Cmd"},
          {32793, "恢复出厂设置", "Restore Machine"},
          {32794, "获取日志", "Get Log File"},
          {32795, "删除设备标识", "Delete Name"}}},
        {"设置",
         "Settings",
         {{32782, "全局设置", "Global Settings"},
          {32901, "报警邮件设置", "Alert Mail Settings"},
          {32902, "历史记录", "History"}}},
        {"关于", "About", {{32780, "获取新版本", "Get new version"}, {32779, "关于", "About Us"}}},
    };
    return menus;
}

// The menu bar as the operator sees it: titles, and per item its command id and caption.
void ExpectMenus(WindowRig& rig, common::Lang lang) {
    const QList<QAction*> tops = rig.window->menuBar()->actions();
    const auto& menus = ExpectedMenus();
    // The menu counts are checked before indexing, so a missing menu stops the helper instead of
    // reading past tops.
    ASSERT_EQ(static_cast<std::size_t>(tops.size()), menus.size());
    for (std::size_t m = 0; m < menus.size(); ++m) {
        const ExpectedMenu& menu = menus[m];
        // lang picks which of the two columns, cn or en, every title and caption is compared with.
        EXPECT_EQ(tops[static_cast<int>(m)]->text(), QString::fromUtf8(lang == common::Lang::Cn ? menu.cn : menu.en));
        const QList<QAction*> items = tops[static_cast<int>(m)]->menu()->actions();
        ASSERT_EQ(static_cast<std::size_t>(items.size()), menu.entries.size()) << menu.en;
        for (std::size_t i = 0; i < menu.entries.size(); ++i) {
            const MenuEntry& e = menu.entries[i];
            // Adds the command id to every failure message inside this iteration.
            SCOPED_TRACE(e.command);
            QAction* action = items[static_cast<int>(i)];
            EXPECT_EQ(action->data().toInt(), e.command);
            EXPECT_EQ(action->text(), QString::fromUtf8(lang == common::Lang::Cn ? e.cn : e.en));
        }
    }
}

// Switching back to Chinese checks that the captions are restored, not only changed once.
TEST(MainMenu, EachCommandIdCarriesItsOwnCaptionsInBothLanguages) {
    WindowRig rig("[COMMON]\n");
    ExpectMenus(rig, common::Lang::Cn);
    rig.config->SetLanguage(common::Lang::En);
    rig.window->SwitchLanguage();
    ExpectMenus(rig, common::Lang::En);
    rig.config->SetLanguage(common::Lang::Cn);
    rig.window->SwitchLanguage();
    ExpectMenus(rig, common::Lang::Cn);
}

TEST(MainMenu, ChoosingAnItemRunsItsOwnCommand) {
    // Quit is the one item whose effect shows without a dialog: triggered by its caption, it
    // must close the window, and the item next to it must not.
    WindowRig rig("[COMMON]\n");
    QAction* quit = nullptr;
    QAction* newVersion = nullptr;
    for (QAction* top : rig.window->menuBar()->actions()) {
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == QString::fromUtf8("退出")) quit = a;
            if (a->text() == QString::fromUtf8("获取新版本")) newVersion = a;
        }
    }
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(newVersion, nullptr);
    // The neighbouring item runs first. It must leave the window open and only log the missing
    // DOWNLOADURL key, proving the trigger reached its own command.
    newVersion->trigger();
    Settle();
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_TRUE(rig.OperationText().contains(QStringLiteral("DOWNLOADURL")));
    quit->trigger();
    Settle();
    EXPECT_FALSE(rig.window->isVisible());
}

TEST(MainMenu, PoolAndUpgradeDialogsNeedDevices) {
    struct Case {
        int command;
        common::Lang lang;
        bool withRow;
        // A non-null name is the objectName expected of the dialog that opens.
        const char* dialog;  // the dialog that opens; nullptr: the box below
    };
    // Without rows, both commands in both languages show the same guard box. Its text and title
    // stay Chinese even in the English cases. With a row, each command opens its own dialog
    // instead.
    const Case cases[] = {
        {farm_ui::kCmdSetPool, common::Lang::Cn, false, nullptr},
        {farm_ui::kCmdSetPool, common::Lang::En, false, nullptr},
        {farm_ui::kCmdUpdate, common::Lang::Cn, false, nullptr},
        {farm_ui::kCmdUpdate, common::Lang::En, false, nullptr},
        {farm_ui::kCmdSetPool, common::Lang::Cn, true, "CDlgSetpool"},
        {farm_ui::kCmdUpdate, common::Lang::En, true, "CDlgUpdate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.lang == common::Lang::En ? " English" : " Chinese")
                                        << (c.withRow ? " with a row" : " without rows"));
        WindowRig rig("[COMMON]\n");
        rig.config->SetLanguage(c.lang);
        rig.window->SwitchLanguage();
        // The row is what lets the command pass the guard and open its dialog.
        if (c.withRow) rig.table().AppendRow(gui_test::MakeRow({{1, "10.0.0.1"}}));
        Settle();
        QString name, title;
        bool box = false;
        ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
            name = w->objectName();
            title = w->windowTitle();
            // A QMessageBox means the guard answered; any other widget is the command's dialog.
            box = qobject_cast<QMessageBox*>(w) != nullptr;
            // CloseBox() returns a callable, which is applied here to close whichever widget
            // appeared.
            ModalDriver::CloseBox()(w);
        });
        rig.window->OnMenuCommand(c.command);
        ASSERT_TRUE(answer.seen());
        if (c.dialog) {
            EXPECT_FALSE(box) << answer.text().toStdString();
            EXPECT_EQ(name, QString::fromLatin1(c.dialog));
        } else {
            ASSERT_TRUE(box) << name.toStdString();
            EXPECT_EQ(answer.text(), QString::fromUtf8("当前设备为零，请先连接设备并扫描"));
            EXPECT_EQ(title, QString::fromUtf8("提示信息"));
        }
    }
}

TEST(MainMenu, QuitClosesWithoutAQuestionAndEscapeDoesNot) {
    WindowRig rig("[COMMON]\n");
    // No command of the window answers Escape.
    for (QAction* a : rig.window->findChildren<QAction*>()) {
        // Escape must not be a shortcut of any action anywhere in the window's children.
        EXPECT_FALSE(a->shortcuts().contains(QKeySequence(Qt::Key_Escape))) << a->text().toStdString();
    }
    // The window takes Escape for itself (a plain main window would pass it on unhandled).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key straight to the window. isAccepted then shows whether the
    // window's own handler consumed it.
    QApplication::sendEvent(rig.window, &press);
    EXPECT_TRUE(press.isAccepted());
    // Escape wherever the focus is: the window stays.
    for (const char* name : {"searchEdit", "rangeList", "modelFilter"}) {
        QWidget* w = Find<QWidget>(*rig.window, name);
        ASSERT_NE(w, nullptr) << name;
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        Settle();
        EXPECT_TRUE(rig.window->isVisible()) << name;
    }
    QTest::keyClick(&rig.list(), Qt::Key_Escape);
    QTest::keyClick(rig.window, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(rig.window->isVisible());
    // The quit command closes the window directly. No modal widget may remain open afterwards,
    // which shows that no confirmation was asked.
    rig.window->OnMenuCommand(farm_ui::kCmdQuit);
    Settle();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

#include "menu_test.moc"
