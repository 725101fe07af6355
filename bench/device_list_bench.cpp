// The device list window with a farm-sized list: a column sort followed by the
// reclassification (goals: under 150 ms for 5,000 rows, under 100 ms for 20,000), and a repaint
// of the visible rows (goal: under 16 ms with 20,000 rows), whose cost must not grow with the
// number of coloured cells (the colours are looked up in a map per cell). A reference figure
// shows what a linear search through the colour records per cell, as the list was once drawn,
// would cost for the same repaint. Last, rows arriving from a scan thread at 2,000 a second
// until the list holds 20,000: the longest the window thread is kept from its event loop
// (goal: under 50 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_farm.h"
#include "farm/core/classify.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ui/device_list_model.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/main_window.h"
#include "farm/ui/rigvane_app.h"

namespace {

using bench_farm::FillFarm;

std::filesystem::path ScratchFolder() {
    return std::filesystem::temp_directory_path() / ("rigvane-bench-" + std::to_string(::getpid()));
}

std::string ScratchConfig() {
    std::filesystem::create_directories(ScratchFolder());
    return (ScratchFolder() / "config.ini").string();
}

// A window on loopback ports of its own, shown at a desktop size.
class BenchWindow {
public:
    BenchWindow() : config_(ScratchConfig()) {
        common::SettingOverrides overrides;
        overrides.stationUdp = 0;
        overrides.boardUdp = 9;
        config_.SetOverrides(overrides);
        farm_app::RigvaneSessionOptions options;
        options.senderBindAddress = "127.0.0.1";
        options.listenAddress = "127.0.0.1";
        options.localAddress = "";
        app_ = std::make_unique<farm_ui::RigvaneApp>(config_, options);
        app_->window().resize(1280, 720);
        app_->window().show();
    }
    farm_ui::CRigvaneDlg& operator*() { return app_->window(); }

private:
    farm::ConfigStore config_;
    std::unique_ptr<farm_ui::RigvaneApp> app_;
};

// The window handler itself: sort by a column, reclassify, let the view catch up.
void BM_ColumnSortAndReclassify(benchmark::State& state) {
    BenchWindow bench;
    farm_ui::CRigvaneDlg& window = *bench;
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
    ->Args({20000, farm::kColHashrate})
    ->Args({20000, farm::kColIp})
    ->Args({20000, farm::kColDevType})
    ->Unit(benchmark::kMillisecond);

// Every row coloured in `styled` cells, spread over the list; the visible rows are repainted.
void PaintFarm(benchmark::State& state, int rows, int styledPerRow) {
    farm::DeviceTable table;
    FillFarm(table, rows);
    table.Edit([&](farm::TableEditor& t) {
        for (int r = 0; r < t.RowCount(); ++r) {
            for (int k = 0; k < styledPerRow; ++k)
                t.SetBackground(r, (k * 7 + r) % farm::kDeviceColumnCount, farm::kRed);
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

void BM_RepaintVisibleRows(benchmark::State& state) {
    PaintFarm(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_RepaintVisibleRows)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({5000, 5})
    ->Args({20000, 1})
    ->Args({20000, 5})
    ->Unit(benchmark::kMillisecond);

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

// A scan thread adds rows at `perSecond` until the list holds `rows`, as the status collection
// inserts them; the window thread runs its event loop meanwhile. A timer of no interval fires
// at every turn of the loop: the longest gap between two firings is the longest call the
// window thread made.
void BM_RowsArrivingDuringAScan(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int perSecond = static_cast<int>(state.range(1));
    double longestMs = 0;
    long long turns = 0;
    for (auto _ : state) {
        BenchWindow bench;
        farm_ui::CRigvaneDlg& window = *bench;
        QApplication::processEvents();
        std::atomic<bool> done{false};
        std::thread scan([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < rows; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / perSecond));
                window.table().InsertRow(i, bench_farm::FarmRow(i));
            }
            done.store(true);
        });
        QElapsedTimer sinceLastTurn;
        sinceLastTurn.start();
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, static_cast<double>(sinceLastTurn.nsecsElapsed()) / 1e6);
            sinceLastTurn.restart();
            ++turns;
        });
        turn.start();
        while (!done.load()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        scan.join();
        turn.stop();
        QApplication::processEvents();
        state.counters["listed"] = static_cast<double>(window.table().RowCount());
    }
    state.counters["longest_call_ms"] = longestMs;
    state.counters["loop_turns"] = static_cast<double>(turns);
}
BENCHMARK(BM_RowsArrivingDuringAScan)->Args({20000, 2000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
