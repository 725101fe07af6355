/*
 * Builds the About box. ScoutrelVersionText turns the dotted build version into four numbers. The
 * constructor places the program icon beside a column holding the version, the ownership text in
 * the chosen language and a clickable address, with one accepting button below.
 */
#include "station/ui/about_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "station/ui/station_texts.h"

#ifndef SCOUTREL_VERSION
#define SCOUTREL_VERSION "0.0.0.0"
#endif

namespace station_ui {

QString ScoutrelVersionText() {
    const QStringList parts = QString::fromLatin1(SCOUTREL_VERSION).split(QLatin1Char('.'));
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) v[i] = parts[i].toInt();
    return QString::asprintf("Scoutrel %d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

CAboutDlg::CAboutDlg(common::Lang lang, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QStringLiteral("关于 Scoutrel"));
    auto* icon = new QLabel(this);
    // Falls back to the style's computer icon when the application has no window icon set. Either
    // icon is drawn at 48 by 48 pixels.
    icon->setPixmap(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                                                        : QApplication::windowIcon().pixmap(48, 48));
    auto* version = new QLabel(ScoutrelVersionText(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    auto* owner = new QLabel(QString::fromUtf8(kAboutOwnership.in(lang)), this);
    owner->setObjectName(QStringLiteral("ownershipLabel"));
    const QString url = QString::fromLatin1(kMakerUrl);
    // The address is HTML-escaped before it fills both the href and the visible text. With
    // external links enabled, a click opens the desktop browser rather than emitting a signal.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), this);
    link->setObjectName(QStringLiteral("homepageLink"));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(owner);
    texts->addWidget(link);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

}  // namespace station_ui
