/*
 * Each report becomes a closure holding copies of its arguments; the caption is converted to a
 * QString on the caller's thread. OnWindow compares the current thread with the window's thread.
 * On the window thread it calls the closure directly; elsewhere it posts the closure through
 * QMetaObject::invokeMethod with the window as context object. Counts builds its labels inside the
 * closure, so they use the window's configured language at the moment the closure runs.
 */
#include "farm/ui/window_observer.h"

#include <QProgressBar>
#include <QPushButton>

#include "farm/ui/main_window.h"

namespace farm_ui {

template <typename F>
void WindowObserver::OnWindow(F&& f) {
    if (!window_) return;
    if (QThread::currentThread() == window_->thread()) {
        f(*window_);
    } else {
        QMetaObject::invokeMethod(
            window_, [w = window_, f = std::forward<F>(f)] { f(*w); }, Qt::QueuedConnection);
    }
}

void WindowObserver::ScanCaption(const std::string& caption) {
    OnWindow([text = QString::fromStdString(caption)](CRigvaneDlg& w) { w.scanButton_->setText(text); });
}

void WindowObserver::ScanButtonEnabled(bool enabled) {
    OnWindow([enabled](CRigvaneDlg& w) { w.scanButton_->setEnabled(enabled); });
}

void WindowObserver::Progress(int percent) {
    OnWindow([percent](CRigvaneDlg& w) { w.progress_->setValue(percent); });
}

void WindowObserver::Counts(const farm::ListCounters& counters) {
    OnWindow([counters](CRigvaneDlg& w) { w.ShowCounters(farm::CountLabels(counters, w.config().Language())); });
}

void WindowObserver::StartTimer(int intervalMs) {
    OnWindow([intervalMs](CRigvaneDlg& w) { w.autoScanTimer_.start(intervalMs); });
}

void WindowObserver::StopTimer() {
    OnWindow([](CRigvaneDlg& w) { w.autoScanTimer_.stop(); });
}

}  // namespace farm_ui
