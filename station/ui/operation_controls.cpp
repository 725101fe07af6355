/*
 * Turns the station window's service buttons into session calls. Each click handler reads the
 * operator's fields and the list view's selection, and refuses through a message box when the core
 * check or a local rule says no. Otherwise it hands the work to the session's API runs or command
 * sender. Selected rows are sorted and mapped to board IP and MAC through the list model. A
 * single-shot timer watches a shell command's answer, and the blink thread reads the selection
 * through a mutex-guarded shared copy that the selection-changed handler keeps current.
 */
#include "station/ui/operation_controls.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

#include "station/ui/dlg_pool_info.h"
#include "station/ui/station_boxes.h"
#include "station/ui/station_list_model.h"

namespace station_ui {

using station::ApiMode;

namespace {

// The shell command's answer window: three seconds after a send, the timer asks the session
// whether the execution timed out.
constexpr int kExecuteTimeoutMs = 3000;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

OperationControls::OperationControls(station::StationSession& session, QTableView& list, StationListModel& model,
                                     QWidget& window, const StationControls& controls)
    : QObject(&window), session_(session), list_(list), model_(model), window_(window), controls_(controls) {
    // Each clicked signal runs its work with this object as context, so every button connection
    // ends when this object is destroyed.
    auto bind = [this](QAbstractButton* b, std::function<void()> work) {
        connect(b, &QAbstractButton::clicked, this, [work] { work(); });
    };
    bind(controls_.minerCommand, [this] { OnApiOperation(ApiMode::MinerCommand); });
    bind(controls_.firstMiner, [this] { OnApiOperation(ApiMode::FirstPool); });
    bind(controls_.temperature, [this] { OnApiOperation(ApiMode::SafeTemp); });
    bind(controls_.hashrate, [this] { OnApiOperation(ApiMode::Hashrate); });
    bind(controls_.pool, [this] { OnPools(); });
    bind(controls_.exec, [this] { OnShellCommand(); });
    bind(controls_.restart, [this] { OnRestart(false); });
    bind(controls_.reboot, [this] { OnRestart(true); });
    bind(controls_.blink, [this] { OnBlink(); });

    // Single-shot so that one send gets one check; Refresh stops it early once the session leaves
    // the executing state.
    executeTimer_.setSingleShot(true);
    executeTimer_.setInterval(kExecuteTimeoutMs);
    connect(&executeTimer_, &QTimer::timeout, this, [this] {
        // The session decides whether the command really timed out, so a fire after a report has
        // arrived does nothing.
        if (!session_.commands().ExecuteTimedOut()) return;
        Refresh();
        ShowBox(&window_, StationBox::Notice, Q("执行名失败，重新搜索设备确认设备是否仍在线！"));
    });
    // The blink thread reads the selection as it is at each pass.
    connect(list_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The rows are read before the lock is taken, so the mutex the blink thread waits on is
        // held only for the copy.
        const std::vector<int> rows = SelectedRows();
        std::lock_guard lock(selection_->mutex);
        selection_->rows.assign(rows.begin(), rows.end());
    });
}

// Stops the blink thread while this object still exists; the thread's row reader holds its own
// shared_ptr to the selection.
OperationControls::~OperationControls() { session_.commands().StopBlink(); }

// Rows of the fully selected lines in ascending order: a selection made as rows 5 then 2 gives {2,
// 5}, so front() is the lowest row.
std::vector<int> OperationControls::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : list_.selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows the model no longer has are skipped, so there can be fewer targets than selected rows.
std::vector<station::BoardTarget> OperationControls::SelectedTargets() const {
    std::vector<station::BoardTarget> targets;
    for (int row : SelectedRows()) {
        if (const station::ListRow* r = model_.Row(row))
            targets.push_back({(*r)[station::kColIp], (*r)[station::kColMac]});
    }
    return targets;
}

// An empty string stands for a row out of range; OnRestart treats it as a missing MAC.
std::string OperationControls::MacOf(int row) const {
    const station::ListRow* r = model_.Row(row);
    return r ? (*r)[station::kColMac] : std::string();
}

// --- operations over the miner API -------------------------------------------------------------

void OperationControls::OnApiOperation(ApiMode mode) {
    station::ApiOperation op;
    op.mode = mode;
    op.command = controls_.command->text().toStdString();
    op.parameter = controls_.parameter->text().toStdString();
    // Every field is read whatever the mode; the check below gets them all with the busy flag and
    // the number of listed rows.
    op.low = station::FieldNumber(controls_.lowTemp->text().toStdString());
    op.high = station::FieldNumber(controls_.highTemp->text().toStdString());
    if (auto refusal =
            station::CheckApiOperation(op, session_.busyFlag().load(), static_cast<std::size_t>(model_.rowCount()))) {
        // The refusal's question flag picks the Busy box over a plain notice.
        ShowRefusal(&window_, refusal->text, refusal->question);
        return;
    }
    Start(op);
}

void OperationControls::OnPools() {
    // Checked before the dialog opens, so no pools are entered while an upgrade runs.
    if (session_.busyFlag().load()) {
        ShowBox(&window_, StationBox::Busy, Q(station::kUpgradeBusyText));
        return;
    }
    CDlgPoolInfo dialog(session_, &window_);
    if (dialog.exec() != QDialog::Accepted) return;
    station::ApiOperation op;
    op.mode = ApiMode::SetPools;
    op.pools = dialog.table();
    // The busy flag goes in as false because it was checked before the dialog.
    if (auto refusal = station::CheckApiOperation(op, false, static_cast<std::size_t>(model_.rowCount()))) {
        ShowBox(&window_, StationBox::Notice, QString::fromStdString(refusal->text));
        return;
    }
    Start(op);
}

void OperationControls::Start(const station::ApiOperation& op) {
    // A false return means the run was not started; the failure text goes to the update-all
    // button's caption rather than to a box.
    if (!session_.apiRuns().Start(op, SelectedTargets())) {
        controls_.updateAll->setText(Q(station::ThreadFailureText(op.mode)));
        return;
    }
    if (op.mode == ApiMode::SetPools) {
        // They stay disabled after the run until a package is chosen again.
        controls_.updateSelected->setEnabled(false);
        controls_.updateAll->setEnabled(false);
    }
    // The exec button follows the session state after each start.
    Refresh();
}

// --- datagram operations -----------------------------------------------------------------------

void OperationControls::OnShellCommand() {
    const std::vector<int> rows = SelectedRows();
    // A shell command goes to one board or to all of them, never to a chosen group.
    if (rows.size() > 1) {
        ShowBox(&window_, StationBox::Notice, Q("已选中多个设备，当前版本不支持！"));
        return;
    }
    const std::string text = controls_.execText->text().toStdString();
    if (text.empty()) {
        ShowBox(&window_, StationBox::Notice, Q(station::kCommandEmptyText));
        return;
    }
    std::string target;
    // No selection means every board, after a Yes to the confirmation.
    if (rows.empty()) {
        if (!ShowBox(&window_, StationBox::Confirm, Q("确认所有设备都执行命令？"))) return;
        target = std::string(devlink::kAllBoards);
    } else {
        target = MacOf(rows.front());
    }
    // The length is checked after the target is chosen, so an all-boards command is confirmed
    // before it can be refused as too long.
    if (station::ShellCommandTooLong(text)) {
        ShowBox(&window_, StationBox::Notice, Q("命令长度超限制！"));
        return;
    }
    // A failed send ends here, without starting the timer or touching the selection.
    if (!session_.commands().SendShellCommand(target, text)) return;
    if (!rows.empty()) {
        // Makes the single target row the only selected and current row, and focuses the list.
        list_.selectionModel()->setCurrentIndex(model_.index(rows.front(), 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list_.setFocus();
    }
    executeTimer_.start();
    Refresh();
}

void OperationControls::OnRestart(bool reboot) {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() > 1) {
        ShowBox(&window_, StationBox::Notice, Q("已选中多个设备，当前不支持！"));
        return;
    }
    std::string target;
    // Exactly one row needs its MAC; no row means all boards after a confirmation.
    if (rows.size() == 1) {
        target = MacOf(rows.front());
        if (target.empty()) {
            ShowBox(&window_, StationBox::MissingMac, Q(reboot ? "获取MAC地址异常，请检查" : "No macaddr cat reboot"));
            return;
        }
    } else {
        const char* question = reboot ? "确认要重启局域网内所有设备？" : "确认要重启局域网内所有设备挖矿程序？";
        if (!ShowBox(&window_, StationBox::Confirm, Q(question))) return;
        target = std::string(devlink::kAllBoards);
    }
    if (reboot) {
        session_.commands().SendReboot(target);
    } else {
        session_.commands().SendRestart(target);
    }
}

void OperationControls::OnBlink() {
    // The button toggles on the session's blinking state; stopping restores the caption and
    // enables search again.
    if (session_.state().blinking) {
        session_.commands().StopBlink();
        controls_.blink->setText(Q("闪烁矿机"));
        controls_.search->setEnabled(true);
        return;
    }
    // The reader captures this shared_ptr, not this, so the selection stays alive for as long as
    // the thread holds the reader.
    std::shared_ptr<SharedSelection> shared = selection_;
    {
        // Seeds the shared rows with the current selection before the thread's first pass.
        const std::vector<int> rows = SelectedRows();
        std::lock_guard lock(shared->mutex);
        shared->rows.assign(rows.begin(), rows.end());
    }
    // Each pass copies the rows under the lock, so it sees a whole selection, never one that is
    // half assigned.
    const bool started = session_.commands().StartBlink([shared] {
        std::lock_guard lock(shared->mutex);
        return shared->rows;
    });
    if (!started) {
        controls_.updateAll->setText(Q("创建设备闪烁线程失败！"));
        return;
    }
    controls_.blink->setText(Q("停止闪烁"));
    // Search stays disabled while the boards blink.
    controls_.search->setEnabled(false);
}

void OperationControls::Refresh() {
    const station::StationState s = session_.state();
    // Exec stays disabled while the session executes a command; once it stops, the answer timer is
    // no longer needed.
    controls_.exec->setEnabled(!s.executing);
    if (!s.executing) executeTimer_.stop();
}

}  // namespace station_ui
