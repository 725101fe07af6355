// Text fields hold one line, and message boxes show outside text as it is.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "common_ui/window_prompter.h"
#include "farm/ui/single_line_fields.h"
#include "support/window_harness.h"

namespace {

using gui_test::ModalDriver;

// Install makes every QLineEdit drop line breaks once it is shown and polished. Both insert and
// setText are checked: CR and LF are removed and the pieces on either side are joined with nothing
// in between.
TEST(SingleLineFields, PastedLineBreaksAreRemovedFromEveryField) {
    farm_ui::SingleLineFields::Install();
    QLineEdit edit;
    edit.show();  // polished: the application's filter takes the field on
    QApplication::processEvents();
    edit.insert(QStringLiteral("stratum+tcp://pool:3333\r\n[COMMON]\nVER=EN"));
    EXPECT_EQ(edit.text(), QStringLiteral("stratum+tcp://pool:3333[COMMON]VER=EN"));
    edit.setText(QStringLiteral("a\nb"));
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
}

TEST(WindowPrompter, DeviceTextIsShownAsPlainText) {
    common_ui::WindowPrompter prompter(nullptr, common_ui::BoxLooks(QStringLiteral("Rigvane")));
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // Records the format and text of the next modal box and then closes it, so that Inform
    // returns.
    ModalDriver answer(ModalDriver::kNextOnly, [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            format = box->textFormat();
            shown = box->text();
        }
        ModalDriver::CloseBox()(w);
    });
    // The text carries link markup. Qt::PlainText means the box shows that markup literally, and
    // the text reads back byte for byte.
    prompter.Inform("<a href='http://x'>10.0.0.1</a>");
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, QStringLiteral("<a href='http://x'>10.0.0.1</a>"));
}

}  // namespace
