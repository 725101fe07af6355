#pragma once
// The History view: a chart of the farm's hashrate and of its normal / low hashrate / offline
// counts over the last 24 h, 7 d or 30 d, and the recorded events, filtered by miner, kind and
// time. Opened for one miner (a double-click on its row), it charts that miner's hashrate at
// its changes and lists its events. It reads history.db and never writes it.
#include <QDialog>
#include <cstdint>
#include <string>

#include "common/language.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace farm_ui {

struct HistoryViewOptions {
    std::string path;  // history.db; empty when the history is switched off
    common::Lang lang = common::Lang::Cn;
    std::string minerKey;    // one miner (its MAC, or its IP when it has none); empty: the farm
    std::string minerLabel;  // how the caption names that miner
    std::int64_t now = 0;    // seconds since the epoch; 0 takes the system clock's
};

// Events shown at most; the newest are kept.
inline constexpr int kHistoryMaxRows = 5000;

class CDlgHistory : public QDialog {
    Q_OBJECT
public:
    explicit CDlgHistory(HistoryViewOptions options, QWidget* parent = nullptr);

    QChart* chart() const;
    QTableWidget* eventsTable() const { return table_; }
    // 0: 24 h, 1: 7 d, 2: 30 d; the chart and the table follow.
    void SetPeriod(int index);
    // Reads the store again with the filters as they stand.
    void Reload();

private:
    void ReloadChart();
    void ReloadEvents();
    std::int64_t Now() const;
    QString Text(common::BiText text) const;

    const HistoryViewOptions options_;
    QComboBox* period_ = nullptr;
    QChartView* chartView_ = nullptr;
    QLineEdit* miner_ = nullptr;
    QComboBox* kind_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace farm_ui
