// The core's message boxes over a window: each purpose has its own look, a worker's box is
// shown on the window thread, and closing answers a waiting worker "no".
#include "common_ui/window_prompter.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <atomic>
#include <thread>

#include "support/box_taker.h"
#include "support/modal_driver.h"

namespace {

using common::BoxPurpose;
using gui_test::ModalDriver;

using gui_test::BoxTaker;

// Each purpose goes through its own prompter method once, with a BoxTaker that presses the first
// button of the pair. The box it took is then checked against the row's expected caption, icon,
// buttons and text format.
TEST(WindowPrompter, EachPurposeHasItsCaptionIconAndButtons) {
    // The looks give every purpose the caption "Rigvane" and replace it only for Success and
    // OkCancel. That is why the Inform, Failure and YesNo rows below expect "Rigvane" as their
    // title.
    common_ui::WindowPrompter prompter(nullptr, common_ui::BoxLooks(QStringLiteral("Rigvane"))
                                                    .Set(BoxPurpose::Success, QStringLiteral("设置标识"))
                                                    .Set(BoxPurpose::OkCancel, QStringLiteral("Set Miner Name")));
    // Describes one row: the box a purpose must produce, checked field by field against what the
    // driver saw.
    const struct Case {
        BoxPurpose purpose;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {BoxPurpose::Inform, QStringLiteral("Rigvane"), QMessageBox::Information, QMessageBox::Ok},
        {BoxPurpose::Success, QStringLiteral("设置标识"), QMessageBox::Information, QMessageBox::Ok},
        {BoxPurpose::Failure, QStringLiteral("Rigvane"), QMessageBox::Warning, QMessageBox::Ok},
        {BoxPurpose::YesNo, QStringLiteral("Rigvane"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
        {BoxPurpose::OkCancel, QStringLiteral("Set Miner Name"), QMessageBox::Question,
         QMessageBox::Ok | QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        // The first button of the pair answers yes.
        BoxTaker driver(c.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
        // `shown` is a reference into the driver, filled while the box is up during the call
        // below. It is read only after that call returns.
        const gui_test::BoxShown& shown = driver.shown();
        // The text carries markup on purpose. The format check at the end of the loop requires
        // Qt::PlainText, so the tags must be shown as written and not rendered.
        const std::string text = "<b>10.0.0.1</b>";
        bool answer = false;
        // The three one-way boxes return nothing, so `answer` is set true by hand and one
        // EXPECT_TRUE covers all five rows. For YesNo and OkCancel it is the prompter's own reply
        // to the pressed Yes or Ok.
        switch (c.purpose) {
            case BoxPurpose::Inform:
                prompter.Inform(text);
                answer = true;
                break;
            case BoxPurpose::Success:
                prompter.ReportSuccess(text);
                answer = true;
                break;
            case BoxPurpose::Failure:
                prompter.ReportFailure(text);
                answer = true;
                break;
            case BoxPurpose::YesNo:
                answer = prompter.AskYesNo(text);
                break;
            case BoxPurpose::OkCancel:
                answer = prompter.AskOkCancel(text);
                break;
        }
        // The purpose's enum value labels each failure, so a broken row can be told apart from the
        // others.
        const int n = static_cast<int>(c.purpose);
        EXPECT_TRUE(driver.seen()) << n;
        EXPECT_TRUE(answer) << n;
        EXPECT_EQ(shown.text, QString::fromStdString(text)) << n;
        EXPECT_EQ(shown.title, c.title) << n;
        EXPECT_EQ(shown.icon, c.icon) << n;
        EXPECT_EQ(shown.buttons, c.buttons) << n;
        EXPECT_EQ(shown.format, Qt::PlainText) << n;
    }
}

// A box that names its own caption keeps its kind's icon and buttons; an empty caption is
// the kind's own. A worker's captioned box comes over to the window thread like any other.
TEST(WindowPrompter, AMessagesOwnCaptionReplacesOnlyTheKindsCaption) {
    // Only the shared caption is set, so an empty caption must fall back to "Rigvane".
    common_ui::WindowPrompter prompter(nullptr, common_ui::BoxLooks(QStringLiteral("Rigvane")));
    const struct Case {
        BoxPurpose purpose;
        std::string caption;
        bool fromWorker;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {BoxPurpose::Inform, "提示信息", true, QStringLiteral("提示信息"), QMessageBox::Information, QMessageBox::Ok},
        {BoxPurpose::Inform, "", false, QStringLiteral("Rigvane"), QMessageBox::Information, QMessageBox::Ok},
        {BoxPurpose::YesNo, "Question", false, QStringLiteral("Question"), QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No},
        {BoxPurpose::YesNo, "Question", true, QStringLiteral("Question"), QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No},
    };
    for (const Case& c : cases) {
        // Unlike the first test, this driver presses No whenever the box has it. A question
        // therefore returns false and Inform (Ok only) returns true, which is what the check on
        // `answer` expects.
        BoxTaker driver(c.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
        const gui_test::BoxShown& shown = driver.shown();
        bool answer = false;
        // A worker's call blocks until its box is answered on the window thread. The test thread
        // waits in qWaitFor, which keeps processing events so the box can appear and be taken.
        if (c.fromWorker) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                answer = prompter.Captioned(c.purpose, c.caption, "text");
                done.store(true);
            });
            EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, ModalDriver::kWaitMs));
            worker.join();
        } else {
            answer = prompter.Captioned(c.purpose, c.caption, "text");
        }
        // Labels a failure by caption and origin; the empty-caption row is labelled by the empty
        // string alone.
        const std::string n = c.caption + (c.fromWorker ? " from a worker" : "");
        EXPECT_TRUE(driver.seen()) << n;
        EXPECT_EQ(answer, c.purpose == BoxPurpose::Inform) << n << ": a question answered No";
        EXPECT_EQ(shown.title, c.title) << n;
        EXPECT_EQ(shown.icon, c.icon) << n;
        EXPECT_EQ(shown.buttons, c.buttons) << n;
    }
}

// The first block answers a worker's question through a driver. The second leaves a question
// unanswered and relies on Close alone to release the worker.
TEST(WindowPrompter, AWorkersQuestionIsAnsweredOnTheWindowThreadAndClosingReleasesIt) {
    common_ui::WindowPrompter prompter(nullptr, common_ui::BoxLooks(QStringLiteral("Question")));
    {
        // kNextOnly makes the driver act on the next modal widget only, pressing No on it as a
        // message box.
        ModalDriver driver(ModalDriver::kNextOnly,
                           [](QWidget* w) { ModalDriver::Press(qobject_cast<QMessageBox*>(w), QMessageBox::No); });
        // -1 means the worker has not returned yet; 1 and 0 stand for yes and no.
        std::atomic<int> answer{-1};
        std::thread worker([&] { answer = prompter.AskYesNo("Stop the upgrade?") ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != -1; }, ModalDriver::kWaitMs));
        worker.join();
        EXPECT_EQ(driver.text(), QStringLiteral("Stop the upgrade?"));
        EXPECT_EQ(answer.load(), 0);
    }
    // Nobody answers the next box: closing the prompter releases the worker with "no", and
    // later questions are not shown at all.
    std::atomic<int> answer{-1};
    // No driver exists here, so nothing answers this box. The worker stays blocked until Close, or
    // is refused if Close runs before it asks.
    std::thread worker([&] { answer = prompter.AskOkCancel("Set the name?") ? 1 : 0; });
    prompter.Close();
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    // After Close a question returns false on the calling thread without any driver to answer it.
    EXPECT_FALSE(prompter.AskYesNo("Again?"));
}

}  // namespace
