#include "farm/ui/scan_driver.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "farm/ui/main_window.h"

namespace farm_ui {

namespace {
farm::ScanOptions OptionsFor(const common::Clock& clock) {
    farm::ScanOptions o;
    o.clock = &clock;
    return o;
}
}  // namespace

ScanDriver::ScanDriver(CRigvaneDlg& window)
    : window_(window),
      status_(window.table(), window.config(), window.log()),
      engine_(status_, window.config(), window.log(), window.prompter(), *this, OptionsFor(window.clock_)),
      auto_(window.config(), engine_, window.ranges(), *this, *this) {
    engine_.SetLocalAddress(window.localAddress());
}

// The engine's own end stops a running scan and waits for its thread.
ScanDriver::~ScanDriver() = default;

template <typename F>
void ScanDriver::OnWindow(F&& f) {
    // Direct on the window thread, so that a handler sees its own effect at once; queued from
    // workers, so that they never wait on the window. The calls capture the window, never the
    // driver: a queued call may run after the driver is gone.
    if (QThread::currentThread() == window_.thread()) {
        f();
    } else {
        QMetaObject::invokeMethod(&window_, std::forward<F>(f), Qt::QueuedConnection);
    }
}

void ScanDriver::Press() { engine_.Toggle(window_.ranges().rows()); }

void ScanDriver::ScanCaption(const std::string& caption) {
    OnWindow([w = &window_, text = QString::fromStdString(caption)] { w->scanButton_->setText(text); });
}

void ScanDriver::ScanButtonEnabled(bool enabled) {
    OnWindow([w = &window_, enabled] { w->scanButton_->setEnabled(enabled); });
}

void ScanDriver::Progress(int percent) {
    OnWindow([w = &window_, percent] { w->progress_->setValue(percent); });
}

void ScanDriver::Counts(const farm::ListCounters& counters) {
    OnWindow([w = &window_, counters] {
        w->counters_ = counters;
        w->ShowCounters(farm::CountLabels(counters, w->config().Language()));
    });
}

void ScanDriver::StartTimer(int intervalMs) {
    OnWindow([w = &window_, intervalMs] { w->autoScanTimer_.start(intervalMs); });
}

void ScanDriver::StopTimer() {
    OnWindow([w = &window_] { w->autoScanTimer_.stop(); });
}

}  // namespace farm_ui
