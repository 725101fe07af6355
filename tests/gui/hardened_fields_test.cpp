// Text fields hold one line, and message boxes show outside text as it is.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "farm/ui/qt_prompter.h"
#include "farm/ui/single_line_fields.h"
#include "support/window_harness.h"

namespace {

using gui_test::ModalAnswer;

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

TEST(QtPrompter, DeviceTextIsShownAsPlainText) {
    farm_ui::QtPrompter prompter(nullptr, QStringLiteral("Rigvane"));
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    ModalAnswer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            format = box->textFormat();
            shown = box->text();
        }
        ModalAnswer::CloseBox()(w);
    });
    prompter.Inform("<a href='http://x'>10.0.0.1</a>");
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, QStringLiteral("<a href='http://x'>10.0.0.1</a>"));
}

}  // namespace
