/*
 * Draws stored history into a Qt Charts chart. ShowFarmChart plots scan records as a hashrate line
 * plus the normal, low and offline counts, and ShowMinerChart plots one miner's hashrate. Each
 * call first clears the chart's series and axes, so the same chart can be redrawn. It then builds
 * the series, appends one point per record at its time converted to milliseconds, creates the time
 * axis and the value axes from the maxima, and attaches each series to its axes.
 */
#include "farm/ui/history_chart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>

#include "farm/ui/history_texts.h"

namespace farm_ui {
namespace {

QString Text(BiText text, common::Lang lang) { return QString::fromUtf8(text.in(lang)); }

// The chart is the series' parent and takes it in; the pen is 2 px wide and the points are drawn.
QLineSeries* Series(QChart& chart, const char* name, BiText title, QColor colour, common::Lang lang) {
    auto* s = new QLineSeries(&chart);
    s->setObjectName(QString::fromLatin1(name));
    s->setName(Text(title, lang));
    QPen pen(colour);
    pen.setWidth(2);
    s->setPen(pen);
    s->setPointsVisible(true);
    chart.addSeries(s);
    return s;
}

// A store younger than the period would crowd its points against the right edge: the axis
// then starts a little before the first point.
QDateTimeAxis* TimeAxis(QChart& chart, std::int64_t since, std::int64_t until, std::int64_t first) {
    // For example, with since 0, until 10000 and first 8000, the margin is (10000 - 8000) / 10 =
    // 200, so the axis starts at 7800. A first point only 50 before until gets the minimum margin
    // of 10. When first is not after since, nothing changes.
    if (first > since) since = std::max(since, first - std::max<std::int64_t>(10, (until - first) / 10));
    const std::int64_t span = until - since;
    auto* axis = new QDateTimeAxis(&chart);
    axis->setObjectName(QStringLiteral("timeAxis"));
    // A span over two days (172800 s) shows the date; a span over an hour shows hours and minutes;
    // anything shorter shows seconds.
    axis->setFormat(span > 2 * 86400 ? QStringLiteral("MM-dd hh:mm")
                    : span > 3600    ? QStringLiteral("hh:mm")
                                     : QStringLiteral("hh:mm:ss"));
    axis->setRange(QDateTime::fromSecsSinceEpoch(since), QDateTime::fromSecsSinceEpoch(until));
    axis->setTickCount(7);
    chart.addAxis(axis, Qt::AlignBottom);
    return axis;
}

QValueAxis* ValueAxis(QChart& chart, const char* name, const QString& title, double top, Qt::Alignment side) {
    auto* axis = new QValueAxis(&chart);
    axis->setObjectName(QString::fromLatin1(name));
    axis->setTitleText(title);
    // Leaves 10% headroom above the maximum, so a top of 250 gives a range of 0 to 275; a top of
    // zero or below gives 0 to 1.
    axis->setRange(0, top > 0 ? top * 1.1 : 1);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    chart.addAxis(axis, side);
    return axis;
}

void Attach(QLineSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    series->attachAxis(x);
    series->attachAxis(y);
}

// removeAllSeries deletes the series. Each axis is removed and then deleted here, since removeAxis
// hands ownership back.
void Clear(QChart& chart) {
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

// The date-time axis works in milliseconds since the epoch, so 90 s becomes 90000.0.
qreal Ms(std::int64_t seconds) { return static_cast<qreal>(seconds) * 1000.0; }

}  // namespace

void ShowFarmChart(QChart& chart, const std::vector<farm_history::ScanRecord>& scans, std::int64_t since,
                   std::int64_t until, common::Lang lang) {
    Clear(chart);
    QLineSeries* normal = Series(chart, kNormalSeries, kHistoryNormal, QColor(0, 160, 0), lang);
    QLineSeries* low = Series(chart, kLowSeries, kHistoryLow, QColor(230, 140, 0), lang);
    QLineSeries* offline = Series(chart, kOfflineSeries, kHistoryOffline, QColor(220, 0, 0), lang);
    // Drawn last and dashed: on a healthy farm it runs alongside the normal count.
    QLineSeries* hashrate = Series(chart, kHashrateSeries, kHistoryHashrate, QColor(0, 90, 200), lang);
    QPen dashed = hashrate->pen();
    dashed.setStyle(Qt::DashLine);
    hashrate->setPen(dashed);
    double topRate = 0;
    int topCount = 0;
    for (const farm_history::ScanRecord& s : scans) {
        const qreal x = Ms(s.ended);
        hashrate->append(x, s.hashrate);
        normal->append(x, s.normal);
        low->append(x, s.low);
        offline->append(x, s.offline);
        topRate = std::max(topRate, s.hashrate);
        // The maximum is taken over all three counts because they share one count axis.
        topCount = std::max({topCount, s.normal, s.low, s.offline});
    }
    // With no scans, first equals since, so the time axis keeps its full range.
    const std::int64_t first = scans.empty() ? since : scans.front().ended;
    QDateTimeAxis* time = TimeAxis(chart, since, until, first);
    QValueAxis* rate = ValueAxis(chart, "hashrateAxis", Text(kHistoryHashrate, lang), topRate, Qt::AlignLeft);
    QValueAxis* count = ValueAxis(chart, "countAxis", Text(kHistoryDevices, lang), topCount, Qt::AlignRight);
    Attach(hashrate, time, rate);
    // The hashrate uses the left axis alone, while the three counts share the right one.
    for (QLineSeries* s : {normal, low, offline}) Attach(s, time, count);
}

void ShowMinerChart(QChart& chart, const std::vector<farm_history::MinerEvent>& events, std::int64_t since,
                    std::int64_t until, common::Lang lang) {
    Clear(chart);
    QLineSeries* hashrate = Series(chart, kHashrateSeries, kHistoryHashrate, QColor(0, 90, 200), lang);
    double top = 0;
    for (const farm_history::MinerEvent& e : events) {
        hashrate->append(Ms(e.at), e.hashrate);
        top = std::max(top, e.hashrate);
    }
    // With no events the axis keeps the full range from since to until, and the rate axis falls
    // back to 0 to 1.
    const std::int64_t first = events.empty() ? since : events.front().at;
    QDateTimeAxis* time = TimeAxis(chart, since, until, first);
    QValueAxis* rate = ValueAxis(chart, "hashrateAxis", Text(kHistoryHashrate, lang), top, Qt::AlignLeft);
    Attach(hashrate, time, rate);
}

}  // namespace farm_ui
