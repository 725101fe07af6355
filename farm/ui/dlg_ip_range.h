#pragma once
// The range dialog (`CDlgIPRange`): one scan range text and its note. It checks nothing; the
// range list decides what a range text means.
#include <QDialog>

#include "common/language.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace farm_ui {

class CDlgIPRange : public QDialog {
    Q_OBJECT
public:
    explicit CDlgIPRange(common::Lang lang, QWidget* parent = nullptr);

    void SetRange(const QString& range);
    void SetNote(const QString& note);
    QString Range() const { return range_; }
    QString Note() const { return note_; }

    void accept() override;

private:
    QString range_;
    QString note_;
    QLineEdit* rangeEdit_;
    QLineEdit* noteEdit_;
};

}  // namespace farm_ui
