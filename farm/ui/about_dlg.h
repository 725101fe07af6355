#pragma once
// The About box (`CAboutDlg`) and its link label (`CHyperLink`).
#include <QDialog>
#include <QLabel>

#include "common/language.h"

namespace farm_ui {

// Underlined, blue, red while the mouse is over it, hand cursor; a click opens the address.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    CHyperLink(const QString& text, QString url, QWidget* parent = nullptr);
    const QString& url() const { return url_; }

signals:
    // The address is empty: the deployment has not set one.
    void missingUrl();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Paint(bool hover);
    QString url_;
};

// "Rigvane a.b.c.d" from the version the build was given.
QString ProductVersionText();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(common::Lang lang, const QString& homepageUrl, QWidget* parent = nullptr);
    CHyperLink* link() const { return link_; }

private:
    CHyperLink* link_;
};

}  // namespace farm_ui
