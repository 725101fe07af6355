/*
 * Paints two small status widgets by hand. CPictureEx advances a frame counter on a timer and
 * repaints a ring of eight dots whose opacity follows the frame. PortIndicator draws a filled
 * circle whose colour follows SetGood.
 */
#include "station/ui/busy_animation.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace station_ui {

namespace {
constexpr int kDots = 8;
constexpr int kFrameMs = 90;
}  // namespace

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyAnimation"));
    setMinimumSize(32, 32);
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Frames run from 0 to 7 and then wrap, so one turn of the ring takes 8 × 90 = 720 ms.
        frame_ = (frame_ + 1) % kDots;
        update();
    });
}

void CPictureEx::Start() {
    frame_ = 0;
    timer_.start();
    update();
}

void CPictureEx::Stop() {
    timer_.stop();
    update();
}

void CPictureEx::paintEvent(QPaintEvent*) {
    // Nothing is drawn while the timer is stopped, which is what leaves the widget blank after
    // Stop's repaint.
    if (!timer_.isActive()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 5;
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * M_PI * i / kDots;
        // Age counts the frames since dot i was the lead dot. The lead dot (age 0) is fully opaque
        // at 255, and the oldest dot (age 7) fades to 255 − 196 = 59.
        const int age = (frame_ - i + kDots) % kDots;
        QColor c(30, 110, 220);
        c.setAlpha(255 - age * 28);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius), 3.5, 3.5);
    }
}

PortIndicator::PortIndicator(QWidget* parent) : QWidget(parent) { setMinimumSize(16, 16); }

// Repaints only when the state actually changes.
void PortIndicator::SetGood(bool good) {
    if (good_ == good) return;
    good_ = good;
    update();
}

void PortIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(good_ ? QColor(0, 190, 0) : QColor(220, 30, 30));
    // The circle is four pixels smaller than the shorter side and centred, so an 18 by 18 widget
    // gets a 14-pixel circle at (2, 2).
    const int d = std::min(width(), height()) - 4;
    p.drawEllipse(QRect((width() - d) / 2, (height() - d) / 2, d, d));
}

}  // namespace station_ui
