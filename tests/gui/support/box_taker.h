#pragma once
// Takes the next message box a test's code raises: records how it looked and answers it.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>

#include "support/modal_driver.h"

namespace gui_test {

struct BoxShown {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    bool operator==(const BoxShown&) const = default;
};

class BoxTaker {
public:
    // `answer` is the button pressed (a box without it is closed).
    explicit BoxTaker(QMessageBox::StandardButton answer)
        : driver_(ModalDriver::kNextOnly, [this, answer](QWidget* w) {
              auto* box = qobject_cast<QMessageBox*>(w);
              ASSERT_NE(box, nullptr);
              shown_ = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat()};
              ModalDriver::Press(box, answer);
          }) {}
    bool seen() const { return driver_.seen(); }
    const BoxShown& shown() const { return shown_; }

private:
    BoxShown shown_;
    ModalDriver driver_;
};

}  // namespace gui_test
