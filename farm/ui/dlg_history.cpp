/*
 * Implements the History dialog. The constructor builds a period box, a chart, filter controls and
 * an events table, wires their signals, and calls SetPeriod(0) to fill everything once. SetPeriod
 * moves the from/to edits to the chosen window and calls Reload, which redraws the chart and
 * refills the table; later filter edits refill only the table through ReloadEvents. Each reload
 * opens its own HistoryStore for reading from options_.path and keeps none between calls. The
 * chart covers the selected period ending now whatever the from/to edits say, while the table
 * follows the edits.
 */
#include "farm/ui/dlg_history.h"

#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ipv4.h"
#include "common/strings.h"
#include "farm/history/history_recorder.h"
#include "farm/history/history_store.h"
#include "farm/history/history_time.h"
#include "farm/ui/history_chart.h"
#include "farm/ui/history_texts.h"

namespace farm_ui {
namespace {

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// The store keeps classes and aging states in fixed English words; the table shows them in the
// view's language.
QString ValueText(const std::string& value, common::Lang lang) {
    struct Word {
        const char* stored;
        BiText shown;
    };
    // Both "offline" and "missing" map to the same offline word; any value not listed here, such
    // as a number or an empty string, is shown unchanged.
    static constexpr Word kWords[] = {{"normal", kHistoryNormal},
                                      {"low", kHistoryLow},
                                      {"offline", kHistoryOffline},
                                      {"missing", kHistoryOffline},
                                      {"hot", kHistoryHot},
                                      {"aging", kHistoryAging},
                                      {"failed", kHistoryAgingFailed},
                                      {"success", kHistoryAgingSuccess}};
    for (const Word& w : kWords) {
        if (value == w.stored) return QString::fromUtf8(w.shown.in(lang));
    }
    return Qs(value);
}

}  // namespace

CDlgHistory::CDlgHistory(HistoryViewOptions options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("CDlgHistory"));
    // The caption names the miner only when the view was opened for one.
    setWindowTitle(options_.minerKey.empty() ? Text(kHistoryCaption)
                                             : Text(kHistoryMinerCaption).arg(Qs(options_.minerLabel)));
    resize(980, 720);

    period_ = new QComboBox(this);
    period_->setObjectName(QStringLiteral("periodBox"));
    // Items are added in kHistoryPeriods order, and SetPeriod uses their index into
    // kHistoryPeriodHours, so the two lists must line up.
    for (const BiText& p : kHistoryPeriods) period_->addItem(Text(p));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Text(kHistoryPeriod), this));
    top->addWidget(period_);
    top->addStretch(1);

    // ShowFarmChart and ShowMinerChart redraw into this same chart on every reload.
    chartView_ = new QChartView(new QChart, this);
    chartView_->setObjectName(QStringLiteral("historyChart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(300);
    chartView_->chart()->legend()->setAlignment(Qt::AlignBottom);

    miner_ = new QLineEdit(this);
    miner_->setObjectName(QStringLiteral("minerEdit"));
    miner_->setPlaceholderText(Text(kHistoryMinerHint));
    // A miner view fixes the miner filter to its key and disables the edit; the farm view starts
    // it empty and editable.
    miner_->setText(Qs(options_.minerKey));
    miner_->setEnabled(options_.minerKey.empty());
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("kindBox"));
    // Item data -1 means no kind filter; every other item carries its EventKind number, which
    // ReloadEvents reads back.
    kind_->addItem(Text(kHistoryAll), -1);
    for (int k = 0; k < farm_history::kEventKindCount; ++k) {
        kind_->addItem(QString::fromUtf8(HistoryEventName(static_cast<farm_history::EventKind>(k), options_.lang)), k);
    }
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    from_ = new QDateTimeEdit(this);
    from_->setObjectName(QStringLiteral("fromEdit"));
    from_->setDisplayFormat(format);
    to_ = new QDateTimeEdit(this);
    to_->setObjectName(QStringLiteral("toEdit"));
    to_->setDisplayFormat(format);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(Text(kHistoryMiner), this));
    filters->addWidget(miner_, 1);
    filters->addWidget(new QLabel(Text(kHistoryEvent), this));
    filters->addWidget(kind_);
    filters->addWidget(new QLabel(Text(kHistoryFrom), this));
    filters->addWidget(from_);
    filters->addWidget(new QLabel(Text(kHistoryTo), this));
    filters->addWidget(to_);

    // ReloadEvents writes its seven cells into these columns in order, so the headers must list
    // them the same way.
    table_ = new QTableWidget(0, static_cast<int>(kHistoryHeaders.size()), this);
    table_->setObjectName(QStringLiteral("eventsTable"));
    QStringList headers;
    for (const BiText& h : kHistoryHeaders) headers << Text(h);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("noteLabel"));

    auto* close = new QPushButton(Text(kHistoryClose), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note_, 1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chartView_, 3);
    layout->addLayout(filters);
    layout->addWidget(table_, 2);
    layout->addLayout(bottom);

    connect(period_, &QComboBox::currentIndexChanged, this, &CDlgHistory::SetPeriod);
    // editingFinished fires on Enter or when focus leaves, so typing a miner does not reload on
    // each keystroke.
    connect(miner_, &QLineEdit::editingFinished, this, &CDlgHistory::ReloadEvents);
    connect(kind_, &QComboBox::currentIndexChanged, this, &CDlgHistory::ReloadEvents);
    // These signals are blocked while SetPeriod moves both edits, so the table is read once and
    // not twice.
    connect(from_, &QDateTimeEdit::dateTimeChanged, this, &CDlgHistory::ReloadEvents);
    connect(to_, &QDateTimeEdit::dateTimeChanged, this, &CDlgHistory::ReloadEvents);
    // Index 0 is already current after the items were added, so this call fills the edits, chart
    // and table directly.
    SetPeriod(0);
}

QChart* CDlgHistory::chart() const { return chartView_->chart(); }

QString CDlgHistory::Text(common::BiText text) const { return QString::fromUtf8(text.in(options_.lang)); }

// A non-zero fixed now keeps every window reproducible; 0 falls back to the clock.
std::int64_t CDlgHistory::Now() const { return options_.now != 0 ? options_.now : farm_history::UnixNow(); }

void CDlgHistory::SetPeriod(int index) {
    // Out-of-range indices, including -1 from an emptied combo box, are ignored.
    if (index < 0 || index >= static_cast<int>(kHistoryPeriodHours.size())) return;
    // A call from outside with another index only moves the combo box; the signal re-enters with
    // that index current and does the work once.
    if (period_->currentIndex() != index) {
        period_->setCurrentIndex(index);  // comes back here through the signal
        return;
    }
    const std::int64_t now = Now();
    // The window start is the period's hours times 3600 seconds before now; for example, 24 hours
    // gives now − 86400.
    const std::int64_t since =
        now - static_cast<std::int64_t>(kHistoryPeriodHours[static_cast<std::size_t>(index)]) * 3600;
    // The edits follow the period without reading the table twice.
    for (QDateTimeEdit* edit : {from_, to_}) edit->blockSignals(true);
    from_->setDateTime(QDateTime::fromSecsSinceEpoch(since));
    // The end is a minute past now, so events stamped up to this moment fall inside the table's
    // window even though the edits show no seconds.
    to_->setDateTime(QDateTime::fromSecsSinceEpoch(now + 60));
    for (QDateTimeEdit* edit : {from_, to_}) edit->blockSignals(false);
    Reload();
}

void CDlgHistory::Reload() {
    ReloadChart();
    ReloadEvents();
}

void CDlgHistory::ReloadChart() {
    const std::int64_t now = Now();
    // max turns an index of -1 into the first period.
    const int index = std::max(0, period_->currentIndex());
    const std::int64_t since =
        now - static_cast<std::int64_t>(kHistoryPeriodHours[static_cast<std::size_t>(index)]) * 3600;
    std::vector<farm_history::ScanRecord> scans;
    std::vector<farm_history::MinerEvent> events;
    farm_history::HistoryStore store;
    std::string error;
    // With no path or a failed open both lists stay empty, and the chart is still redrawn, empty,
    // over the window.
    if (!options_.path.empty() && store.OpenForReading(options_.path, error)) {
        // The farm view reads scan records, while the miner view reads only that miner's events.
        if (options_.minerKey.empty()) {
            scans = store.Scans(since, now);
        } else {
            farm_history::EventFilter f;
            f.since = since;
            f.until = now;
            f.key = options_.minerKey;
            events = store.Events(f);
        }
    }
    if (options_.minerKey.empty()) {
        ShowFarmChart(*chart(), scans, since, now, options_.lang);
    } else {
        ShowMinerChart(*chart(), events, since, now, options_.lang);
    }
}

void CDlgHistory::ReloadEvents() {
    table_->setRowCount(0);
    note_->clear();
    // Switched-off history and an open failure get different notes, and the latter includes the
    // store's error text.
    if (options_.path.empty()) {
        note_->setText(Text(kHistoryOff));
        return;
    }
    farm_history::HistoryStore store;
    std::string error;
    if (!store.OpenForReading(options_.path, error)) {
        note_->setText(Text(kHistoryNone).arg(Qs(error)));
        return;
    }
    farm_history::EventFilter f;
    f.since = from_->dateTime().toSecsSinceEpoch();
    f.until = to_->dateTime().toSecsSinceEpoch();
    const std::string miner(common::Trim(miner_->text().toStdString()));
    // A dotted IPv4 filters by IP; anything else, including an empty text, is upper-cased and used
    // as the key.
    if (common::IsDottedIpv4(miner)) {
        f.ip = miner;
    } else {
        f.key = common::UpperAscii(miner);
    }
    // Kind -1 leaves the kind filter unset.
    if (const int k = kind_->currentData().toInt(); k >= 0) f.kind = static_cast<farm_history::EventKind>(k);
    // Asking for one more row than shown makes an overflow detectable: 5001 rows back means the
    // list was cut.
    f.limit = kHistoryMaxRows + 1;
    std::vector<farm_history::MinerEvent> events = store.Events(f);
    if (events.size() > static_cast<std::size_t>(kHistoryMaxRows)) {
        // The reverse loop below shows the last element first, so the front holds the oldest
        // event; erasing it keeps the newest 5000.
        events.erase(events.begin());
        note_->setText(Text(kHistoryCut).arg(kHistoryMaxRows));
    }
    // The newest first: that is what an operator looks for.
    table_->setRowCount(static_cast<int>(events.size()));
    int row = 0;
    // row counts up from 0 while the iterator walks from the end, so the table's top row is the
    // vector's last event.
    for (auto it = events.rbegin(); it != events.rend(); ++it, ++row) {
        const farm_history::MinerEvent& e = *it;
        // Hashrate is shown with one decimal, so 13.456 appears as 13.5.
        const QString cells[] = {Qs(farm_history::StampOf(e.at)),
                                 Qs(e.key),
                                 Qs(e.ip),
                                 QString::fromUtf8(HistoryEventName(e.kind, options_.lang)),
                                 ValueText(e.before, options_.lang),
                                 ValueText(e.after, options_.lang),
                                 QString::number(e.hashrate, 'f', 1)};
        for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
            table_->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    table_->resizeColumnsToContents();
}

}  // namespace farm_ui
