// The device list window with a farm-sized list: a column sort followed by the
// reclassification (goal: under 150 ms for 5,000 rows), and a repaint of the visible rows,
// whose cost must not grow with the number of coloured cells (the colours are looked up in a
// map per cell). A reference figure shows what a linear search through the colour records per
// cell, as the list was once drawn, would cost for the same repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_farm.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ui/device_list_model.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/main_window.h"

namespace {

using bench_farm::FillFarm;

std::filesystem::path ScratchFolder() {
    return std::filesystem::temp_directory_path() / ("rigvane-bench-" + std::to_string(::getpid()));
}

std::string ScratchConfig() {
    std::filesystem::create_directories(ScratchFolder());
    return (ScratchFolder() / "config.ini").string();
}

// The window handler itself: sort by a column, reclassify, let the view catch up.
void BM_ColumnSortAndReclassify(benchmark::State& state) {
    farm::ConfigStore config(ScratchConfig());
    common::SettingOverrides overrides;
    overrides.stationUdp = 0;
    overrides.boardUdp = 9;
    config.SetOverrides(overrides);
    farm_ui::CRigvaneDlgOptions options;
    options.senderBindAddress = "127.0.0.1";
    options.listenAddress = "127.0.0.1";
    options.localAddress = "";
    farm_ui::CRigvaneDlg window(config, options);
    window.resize(1280, 720);
    window.show();
    FillFarm(window.table(), static_cast<int>(state.range(0)));
    QApplication::processEvents();
    const int column = static_cast<int>(state.range(1));
    for (auto _ : state) {
        window.OnColumnClicked(column);
        QApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(window.table().RowCount());
    state.counters["styled_cells"] = static_cast<double>(window.table().StyleCount());
}
BENCHMARK(BM_ColumnSortAndReclassify)
    ->Args({5000, farm::kColHashrate})
    ->Args({5000, farm::kColIp})
    ->Args({5000, farm::kColRunningTime})
    ->Args({5000, farm::kColDevType})
    ->Unit(benchmark::kMillisecond);

// Every row coloured in `styled` cells, spread over the list; the visible rows are repainted.
void PaintFarm(benchmark::State& state, int styledPerRow) {
    farm::DeviceTable table;
    FillFarm(table, 5000);
    table.Edit([&](farm::TableEditor& t) {
        for (int r = 0; r < t.RowCount(); ++r) {
            for (int k = 0; k < styledPerRow; ++k) t.SetBackground(r, (k * 7 + r) % farm::kDeviceColumnCount, farm::kRed);
        }
    });
    farm_ui::DeviceListModel model(table);
    farm_ui::CExListCtrl list(model);
    list.resize(1600, 900);
    list.show();
    model.Sync();
    QApplication::processEvents();
    QPixmap target(list.viewport()->size());
    for (auto _ : state) {
        list.viewport()->render(&target);
    }
    const int visibleRows = list.viewport()->height() / farm_ui::kDeviceRowHeight + 1;
    int visibleColumns = 0;
    for (int c = 0; c < farm::kDeviceColumnCount; ++c) {
        if (list.columnViewportPosition(c) < list.viewport()->width()) ++visibleColumns;
    }
    state.counters["styled_cells"] = static_cast<double>(table.StyleCount());
    state.counters["cells_painted"] = visibleRows * visibleColumns;
    state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(visibleRows * visibleColumns),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RepaintVisibleRows(benchmark::State& state) { PaintFarm(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_RepaintVisibleRows)->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// Reference: the lookups a repaint of the same visible cells needs when each cell searches a
// flat list of colour records, as a list with one record per coloured cell would be drawn.
void BM_LinearStyleSearchReference(benchmark::State& state) {
    struct Record {
        int row, column;
        farm::CellStyle style;
    };
    std::vector<Record> records;
    const int styledPerRow = static_cast<int>(state.range(0));
    for (int r = 0; r < 5000; ++r) {
        for (int k = 0; k < styledPerRow; ++k) records.push_back({r, (k * 7 + r) % farm::kDeviceColumnCount, {}});
    }
    const int visibleRows = 36;
    const int visibleColumns = 17;
    for (auto _ : state) {
        int found = 0;
        for (int r = 2000; r < 2000 + visibleRows; ++r) {
            for (int c = 0; c < visibleColumns; ++c) {
                for (const Record& rec : records) {
                    if (rec.row == r && rec.column == c) {
                        ++found;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_LinearStyleSearchReference)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
    return 0;
}
