// The scan-range list of the main window and its range dialog.
#include <QTreeWidget>

#include "farm/ui/dlg_ip_range.h"
#include "support/window_harness.h"

namespace {

using gui_test::Find;
using gui_test::ModalDriver;
using gui_test::ReadKey;
using gui_test::Settle;
using gui_test::WindowRig;

constexpr const char* kThreeRanges =
    "[VLAN]\nCOUNT=3\n"
    "VLANRANGE0=10.1.0.1-254\nVLANREMARK0=room A\nVLANCHECK0=1\n"
    "VLANRANGE1=10.2.0.1-254\nVLANREMARK1=room B\nVLANCHECK1=0\n"
    "VLANRANGE2=10.3.0.1-254\nVLANREMARK2=room C\nVLANCHECK2=1\n";

// Looks up the window's range list by object name. Each test builds its own rig, so the pointer is
// valid only while that rig lives.
QTreeWidget* Ranges(WindowRig& rig) { return Find<QTreeWidget>(*rig.window, "rangeList"); }

// Clicks are sent to the viewport in viewport coordinates, which are the coordinates
// visualItemRect uses, so the rect's centre lands on that row.
QPoint RowCentre(QTreeWidget* list, int row) { return list->visualItemRect(list->topLevelItem(row)).center(); }

// Reads column 0's check state for each top-level row in order. A partial check counts as false;
// kThreeRanges gives {true, false, true}.
std::vector<bool> Checks(QTreeWidget* list) {
    std::vector<bool> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->checkState(0) == Qt::Checked);
    return out;
}

// Runs inside a ModalDriver callback with the modal widget it was given. ASSERT_NE returns from
// this helper only, so a wrong widget fails the test and nothing is filled in or confirmed.
void EditRangeDialog(QWidget* w, const char* range, const char* note) {
    auto* dialog = qobject_cast<farm_ui::CDlgIPRange*>(w);
    ASSERT_NE(dialog, nullptr);
    Find<QLineEdit>(*dialog, "rangeEdit")->setText(QString::fromUtf8(range));
    Find<QLineEdit>(*dialog, "noteEdit")->setText(QString::fromUtf8(note));
    // Clicking OK ends the dialog with the two new texts, which the tests then read back from the
    // list and the file.
    QTest::mouseClick(Find<QPushButton>(*dialog, "okButton"), Qt::LeftButton);
}

TEST(RangeList, LoadsTheRangesWithTheirChecksAndAClickTogglesOne) {
    WindowRig rig(kThreeRanges);
    QTreeWidget* list = Ranges(rig);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("10.2.0.1-254"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("room B"));
    EXPECT_EQ(Checks(list), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(list->headerItem()->text(0), QString::fromUtf8("IP范围"));

    // A single click on row 1 flips its check from off to on. The file check below shows the
    // change is written at once, with no separate save.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    // Lets queued events run before the check states and the file are read.
    Settle();
    EXPECT_EQ(Checks(list), (std::vector<bool>{true, true, true}));
    // ReadKey reads the file on disk, not the window's memory, so this shows the toggle was
    // persisted under index 1.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANCHECK1"), "1");
}

TEST(RangeList, DoubleClickEditsTheRowThroughTheRangeDialog) {
    WindowRig rig(kThreeRanges);
    QTreeWidget* list = Ranges(rig);
    // Set up before the clicks because the dialog opens modally during them, and only a driver
    // already waiting can answer it.
    ModalDriver answer(ModalDriver::kNextOnly, [](QWidget* w) { EditRangeDialog(w, "10.9.0.1-20", "rack 9"); });
    // A double click as the mouse makes it: its first click toggles the check, once.
    const QPoint at = RowCentre(list, 1);
    // Press and release form the first click, which toggles row 1 on. mouseDClick then sends the
    // double-click event and the extra release completes it, so one toggle is expected, not two.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    Settle();
    ASSERT_TRUE(answer.seen());
    // Row 1 ends checked; a second toggle from the double click would make it false here.
    EXPECT_EQ(Checks(list), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("10.9.0.1-20"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("rack 9"));
    // The edited texts land under the same index 1 keys, so an edit replaces the row in place
    // rather than appending one.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANRANGE1"), "10.9.0.1-20");
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANREMARK1"), "rack 9");
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANCHECK1"), "1");
}

TEST(RangeList, AddAppendsACheckedRangeAndDeleteRemovesTheCheckedOnes) {
    WindowRig rig(kThreeRanges);
    QTreeWidget* list = Ranges(rig);
    {
        // Answers the Add dialog. Its scope ends before the delete step, so the second driver is
        // the one that meets the message box.
        ModalDriver answer(ModalDriver::kNextOnly, [](QWidget* w) {
            auto* dialog = qobject_cast<farm_ui::CDlgIPRange*>(w);
            ASSERT_NE(dialog, nullptr);
            // No local address: the dialog keeps its own defaults.
            EXPECT_EQ(dialog->Range(), QStringLiteral("192.168.0.1-254"));
            EditRangeDialog(w, "10.4.0.1-100", "room D");
        });
        QTest::mouseClick(Find<QPushButton>(*rig.window, "addButton"), Qt::LeftButton);
        Settle();
        ASSERT_TRUE(answer.seen());
    }
    // The new row is appended at the end and checked, so afterwards rows 0, 2 and 3 are checked
    // and only row 1 is not.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(Checks(list), (std::vector<bool>{true, false, true, true}));
    // COUNT and the index 3 keys are written on confirm, keeping one set of keys per row.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "COUNT"), "4");
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANRANGE3"), "10.4.0.1-100");

    {
        ModalDriver answer(ModalDriver::kNextOnly, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(Find<QPushButton>(*rig.window, "deleteButton"), Qt::LeftButton);
        Settle();
        ASSERT_TRUE(answer.seen());
        EXPECT_EQ(answer.text(), QString::fromUtf8("确定删除选定网段？"));
    }
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("10.2.0.1-254"));
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "COUNT"), "1");
    // The remaining row is renumbered to index 0 and COUNT drops to 1, so the file keeps no gaps
    // after a delete.
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANRANGE0"), "10.2.0.1-254");
}

TEST(RangeList, SelectAllSetsEveryCheck) {
    WindowRig rig(kThreeRanges);
    // The box drives every row's check. It is clicked twice because the rows start mixed.
    auto* all = Find<QCheckBox>(*rig.window, "selectAllBox");
    // The first click checks all three rows, including row 1, which started off.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(Checks(Ranges(rig)), (std::vector<bool>{true, true, true}));
    // The second click clears every row, and VLANCHECK2 reading 0 shows the change reached the
    // file as well.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(Checks(Ranges(rig)), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(ReadKey(rig.ConfigPath(), "VLAN", "VLANCHECK2"), "0");
}

}  // namespace
