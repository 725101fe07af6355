#pragma once
// Answers the modal widgets a test's code raises (message boxes, dialogs, file choosers) from
// inside their own event loops. The driver looks for a new modal widget every few
// milliseconds, so the code under test runs unchanged.
//
//  - ModalDriver(kNextOnly, act): the next modal widget only; act must close it.
//  - ModalDriver(handle): every modal widget (TakeAll(act) takes each one with act); handle returns true when it takes
//  the widget,
//    else a message box is recorded (boxes()) and answered with OK. A handler must not block:
//    an action that opens another modal widget is queued, so that its box is seen from its
//    own loop.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace gui_test {

class ModalDriver {
public:
    struct Box {
        QString title;
        QString text;
    };
    using Act = std::function<void(QWidget*)>;
    using Handler = std::function<bool(QWidget*)>;
    struct NextOnly {};
    static constexpr NextOnly kNextOnly{};
    static constexpr int kWaitMs = 15000;

    explicit ModalDriver(Handler handle = {}) : handle_(std::move(handle)) { Start(); }
    ModalDriver(NextOnly, Act act) : handle_(TakeAll(std::move(act))), once_(true) { Start(); }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Whether a modal widget came up, and the first one's text when it was a message box.
    bool seen() const { return !seen_.empty(); }
    const QString& text() const { return firstText_; }
    // How many modal widgets came up.
    std::size_t count() const { return seen_.size(); }
    // The message boxes the driver answered itself, in order.
    std::vector<Box> boxes() const { return boxes_; }
    QStringList texts() const {
        QStringList out;
        for (const Box& b : boxes_) out << b.text;
        return out;
    }
    bool WaitBoxes(std::size_t count) {
        return QTest::qWaitFor([&] { return boxes_.size() >= count; }, kWaitMs);
    }
    bool WaitSeen() {
        return QTest::qWaitFor([&] { return seen(); }, kWaitMs);
    }

    // A handler that takes every modal widget with act.
    static Handler TakeAll(Act act) {
        return [act = std::move(act)](QWidget* w) {
            act(w);
            return true;
        };
    }
    // Closes a message box with OK (a dialog by closing it).
    static Act CloseBox() {
        return [](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->done(QMessageBox::Ok);
            } else {
                w->close();
            }
        };
    }
    // The box's answer is the button clicked, not the dialog's result code.
    static void Press(QPointer<QMessageBox> box, QMessageBox::StandardButton which) {
        if (!box) return;
        QAbstractButton* button = box->button(which);
        if (!button) button = box->button(QMessageBox::Yes);
        if (button) {
            button->click();
        } else {
            box->close();
        }
    }

private:
    void Start() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(5);
    }

    void Tick() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        // A box deleted and the next one made at the same address are told apart by the guard.
        if (std::any_of(seen_.begin(), seen_.end(), [w](const QPointer<QWidget>& p) { return p == w; })) return;
        if (once_) timer_.stop();
        seen_.emplace_back(w);
        auto* box = qobject_cast<QMessageBox*>(w);
        if (seen_.size() == 1 && box) firstText_ = box->text();
        if (handle_ && handle_(w)) return;
        if (box) {
            boxes_.push_back({box->windowTitle(), box->text()});
            QPointer<QMessageBox> p(box);
            // Closed from the event loop, never from inside the tick.
            QTimer::singleShot(0, [p] { Press(p, QMessageBox::Ok); });
        }
    }

    Handler handle_;
    bool once_ = false;
    QTimer timer_;
    std::vector<QPointer<QWidget>> seen_;
    QString firstText_;
    std::vector<Box> boxes_;
};

}  // namespace gui_test
