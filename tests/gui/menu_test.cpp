// The main window's menu: every command present in both languages, the About box, the
// download page, and the commands whose dialogs come later.
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#include "farm/ui/about_dlg.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalAnswer;
using gui_test::Settle;
using gui_test::WindowRig;

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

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
    ASSERT_EQ(chinese.size(), 25);
    EXPECT_EQ(chinese.front(), QString::fromUtf8("导出老化结果"));
    EXPECT_TRUE(chinese.contains(QString::fromUtf8("设置安全温度")));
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
    ModalAnswer answer([&](QWidget* w) {
        version = Find<QLabel>(*w, "versionLabel")->text();
        w->close();
    });
    rig.window->OnMenuCommand(farm_ui::kCmdAbout);
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(version, QStringLiteral("Rigvane 1.0.1.21"));
}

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
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.org/rigvane"))});
}

TEST(MainMenu, PoolDialogNeedsDevicesAndLaterDialogsSaySo) {
    WindowRig rig("[COMMON]\n");
    struct Case {
        int command;
        bool withRow;
        const char* expected;
    };
    const Case cases[] = {
        {farm_ui::kCmdSetPool, false, "当前设备为零，请先连接设备并扫描"},
        {farm_ui::kCmdUpdate, false, "当前设备为零，请先连接设备并扫描"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        if (c.withRow && rig.table().RowCount() == 0) rig.table().AppendRow(gui_test::MakeRow({{1, "10.0.0.1"}}));
        ModalAnswer answer(ModalAnswer::CloseBox());
        rig.window->OnMenuCommand(c.command);
        ASSERT_TRUE(answer.seen());
        EXPECT_TRUE(answer.text().contains(QString::fromUtf8(c.expected))) << answer.text().toStdString();
    }
}

TEST(MainMenu, QuitClosesWithoutAQuestionAndEscapeDoesNot) {
    WindowRig rig("[COMMON]\n");
    QTest::keyClick(rig.window.get(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(rig.window->isVisible());
    rig.window->OnMenuCommand(farm_ui::kCmdQuit);
    Settle();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

#include "menu_test.moc"
