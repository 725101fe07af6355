// Scoutrel's own message boxes: each purpose keeps its caption, icon and buttons, over the
// helper and through the window's buttons.
#include "station/ui/station_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "support/box_taker.h"
#include "support/station_rig.h"

namespace {

using station_ui::StationBox;

using Look = gui_test::BoxShown;
using gui_test::BoxTaker;

// The two-button set the confirming purposes expect; comparing against the whole flag set also
// catches any extra button.
const QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;

// Each purpose is shown twice, answered Yes and then No. An Ok-only box must return true for both
// presses, while a Yes/No box returns true only for Yes.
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
        // The tags in this text must come back unchanged and the format must stay plain text, so
        // markup is shown literally rather than rendered.
        const QString text = QStringLiteral("<b>127.0.0.1</b>");
        for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
            BoxTaker taker(press);
            const bool answer = station_ui::ShowBox(nullptr, c.box, text);
            // The purpose's numeric value tags each failure, so the failing row of the table can
            // be told apart.
            const int n = static_cast<int>(c.box);
            EXPECT_EQ(taker.shown(), (Look{c.title, text, c.icon, c.buttons, Qt::PlainText})) << n;
            // Worked case: Confirm answered No has buttons kYesNo and press No, so false is
            // expected. Notice answered No has buttons Ok, so true is expected.
            EXPECT_EQ(answer, c.buttons == QMessageBox::Ok || press == QMessageBox::Yes) << n;
        }
    }
}

TEST(StationBoxes, WindowRefusesWhileBusyAndAsksBeforeEveryBoardUnderTheirCaptions) {
    gui_test::StationRig rig("[COMMON]\nTOOLTYPE=2\n", {{"127.0.22.2", gui_test::Board("0011223344D1")}});
    ASSERT_TRUE(rig.Search(1));
    auto* hashrate = gui_test::Find<QAbstractButton>(rig.window(), "hashrateButton");
    // Setting the session's busy flag directly makes the hashrate button refuse with an
    // Information box under the Busy caption.
    rig.session().busyFlag().store(true);
    {
        BoxTaker taker(QMessageBox::Ok);
        hashrate->click();
        EXPECT_EQ(taker.shown(), (Look{QStringLiteral("Question"), QStringLiteral("设备升级中请稍后再试！"),
                                       QMessageBox::Information, QMessageBox::Ok, Qt::PlainText}));
    }
    rig.session().busyFlag().store(false);
    // With no row selected, the reboot button addresses every board, which is why a Yes/No
    // question appears; the taker answers No.
    rig.window().list().clearSelection();
    {
        BoxTaker taker(QMessageBox::No);
        gui_test::Find<QAbstractButton>(rig.window(), "rebootButton")->click();
        EXPECT_EQ(taker.shown(), (Look{QStringLiteral("Question"), QStringLiteral("确认要重启局域网内所有设备？"),
                                       QMessageBox::Question, kYesNo, Qt::PlainText}));
    }
}

}  // namespace
