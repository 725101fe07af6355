#pragma once
// The busy animation (`CPictureEx`): a ring of dots turning while the station waits for a
// board. Start runs it from its first frame; Stop ends it and leaves the widget blank.
#include <QTimer>
#include <QWidget>

namespace station_ui {

class CPictureEx : public QWidget {
    Q_OBJECT
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool running() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int frame_ = 0;
};

// A serial port's indicator: the good picture (green) or the not-good picture (red).
class PortIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PortIndicator(QWidget* parent = nullptr);
    void SetGood(bool good);
    bool good() const { return good_; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool good_ = false;
};

}  // namespace station_ui
