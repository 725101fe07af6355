/*
 * Builds the About box: an icon, the product version in bold, a notice and a link label, above a
 * single OK button, with texts taken in the chosen language. CHyperLink is a QLabel that switches
 * its text colour when the mouse enters or leaves it. On a left-button release inside the label it
 * opens its address, or emits missingUrl when the address is empty.
 */
#include "farm/ui/about_dlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "farm/ui/window_texts.h"

#ifndef RIGVANE_VERSION
// A build that is given no version shows all zeros.
#define RIGVANE_VERSION "0.0.0.0"
#endif

namespace farm_ui {

CHyperLink::CHyperLink(const QString& text, QString url, QWidget* parent) : QLabel(text, parent), url_(std::move(url)) {
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    f.setPixelSize(18);
    setFont(f);
    // Starts in the colour used when the mouse is not over the label.
    Paint(false);
}

void CHyperLink::Paint(bool hover) {
    QPalette p = palette();
    // Only WindowText changes, the role a QLabel draws its text with.
    p.setColor(QPalette::WindowText, hover ? Qt::red : Qt::blue);
    setPalette(p);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    Paint(true);
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    Paint(false);
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The base class handles the release first; a release outside the label, after the press was
    // dragged away, opens nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (url_.isEmpty()) {
        emit missingUrl();
        return;
    }
    // fromUserInput also accepts an address written without a scheme.
    QDesktopServices::openUrl(QUrl::fromUserInput(url_));
}

QString ProductVersionText() {
    // The four parts of the product version, as the build states it.
    const QStringList parts = QString::fromLatin1(RIGVANE_VERSION).split(QLatin1Char('.'));
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) v[i] = parts[i].toInt();
    return QString::asprintf("Rigvane %d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

CAboutDlg::CAboutDlg(common::Lang lang, const QString& homepageUrl, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QString::fromUtf8(kAboutCaption.in(lang)));

    auto* icon = new QLabel(this);
    // Falls back to the style's computer icon when the application has no window icon.
    icon->setPixmap(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                                                        : QApplication::windowIcon().pixmap(48, 48));
    auto* version = new QLabel(ProductVersionText(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    QFont vf = version->font();
    vf.setBold(true);
    version->setFont(vf);
    auto* notice = new QLabel(QString::fromUtf8(kAboutNotice.in(lang)), this);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    link_ = new CHyperLink(QString::fromUtf8(kAboutLinkText.in(lang)), homepageUrl, this);
    link_->setObjectName(QStringLiteral("homepageLink"));
    if (!homepageUrl.isEmpty()) link_->setToolTip(homepageUrl);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(notice);
    texts->addWidget(link_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8(kOkText.in(lang)), QDialogButtonBox::AcceptRole);
    // Enter presses OK, which accepts the dialog through the accepted signal.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

}  // namespace farm_ui
