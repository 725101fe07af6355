// Scoutrel's own message boxes: each purpose keeps its caption, icon and buttons, over the
// helper and through the window's buttons.
#include "station/ui/station_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "support/modal_driver.h"
#include "support/station_rig.h"

namespace {

using gui_test::ModalDriver;
using station_ui::StationBox;

struct Look {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool operator==(const Look&) const = default;
};

// Takes the next box: its look, answered with `answer`.
class LookTaker {
public:
    explicit LookTaker(QMessageBox::StandardButton answer)
        : driver_(ModalDriver::kNextOnly, [this, answer](QWidget* w) {
              auto* box = qobject_cast<QMessageBox*>(w);
              ASSERT_NE(box, nullptr);
              look_ = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
              ModalDriver::Press(box, answer);
          }) {}
    const Look& look() const { return look_; }

private:
    Look look_;
    ModalDriver driver_;
};

const QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;

TEST(StationBoxes, EachPurposeHasItsCaptionIconAndButtons) {
    const struct Case {
        StationBox box;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {StationBox::Notice, QString(), QMessageBox::Information, QMessageBox::Ok},
        {StationBox::MissingMac, QStringLiteral("Info"), QMessageBox::Information, QMessageBox::Ok},
        {StationBox::Busy, QStringLiteral("Question"), QMessageBox::Information, QMessageBox::Ok},
        {StationBox::Confirm, QStringLiteral("Question"), QMessageBox::Question, kYesNo},
        {StationBox::ConfirmUpgradeAll, QStringLiteral("Query"), QMessageBox::Question, kYesNo},
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("<b>127.0.0.1</b>");
        for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
            LookTaker taker(press);
            const bool answer = station_ui::ShowBox(nullptr, c.box, text);
            const int n = static_cast<int>(c.box);
            EXPECT_EQ(taker.look(), (Look{c.title, text, c.icon, c.buttons})) << n;
            EXPECT_EQ(answer, c.buttons == QMessageBox::Ok || press == QMessageBox::Yes) << n;
        }
    }
}

TEST(StationBoxes, WindowRefusesWhileBusyAndAsksBeforeEveryBoardUnderTheirCaptions) {
    gui_test::StationRig rig("[COMMON]\nTOOLTYPE=2\n", {{"127.0.22.2", gui_test::Board("0011223344D1")}});
    ASSERT_TRUE(rig.Search(1));
    auto* hashrate = gui_test::Find<QAbstractButton>(rig.window(), "hashrateButton");
    rig.session().busyFlag().store(true);
    {
        LookTaker taker(QMessageBox::Ok);
        hashrate->click();
        EXPECT_EQ(taker.look(), (Look{QStringLiteral("Question"), QStringLiteral("设备升级中请稍后再试！"),
                                      QMessageBox::Information, QMessageBox::Ok}));
    }
    rig.session().busyFlag().store(false);
    rig.window().list().clearSelection();
    {
        LookTaker taker(QMessageBox::No);
        gui_test::Find<QAbstractButton>(rig.window(), "rebootButton")->click();
        EXPECT_EQ(taker.look(), (Look{QStringLiteral("Question"), QStringLiteral("确认要重启局域网内所有设备？"),
                                      QMessageBox::Question, kYesNo}));
    }
}

}  // namespace
