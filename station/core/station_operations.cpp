// The station session's operations over the miner API, the pool configuration run, the
// datagram-only operations (shell command, restart, reboot, blink) and the alert hook.
#include "link/miner_api.h"
#include "station/core/station_session.h"

namespace station {

namespace {

// Both the send and the receive of one board's API exchange give up after two seconds.
constexpr std::chrono::milliseconds kApiTimeout{2000};

// A pane line in the default format that is not copied to log.txt.
StationLine Plain(std::string text) { return {std::move(text), common::LineFormat::Default, false}; }

}  // namespace

// The counters are reset when the operation is queued, not when it runs; the pool counts are reset
// only for a pool run, so other operations leave them as they were.
bool StationSession::StartApiOperation(const ApiOperation& op, std::vector<BoardTarget> selected, bool allConfirmed) {
    apiFailures_.store(0);
    if (op.mode == ApiMode::SetPools) {
        poolSuccesses_.store(0);
        poolFailures_.store(0);
    }
    return QueueOperation([this, op, selected = std::move(selected), allConfirmed] {
        // Clears any report signalled earlier, so the pool waits below see only reports that
        // arrive during this run.
        link_->reportEvent().Reset();
        std::vector<BoardTarget> boards = selected;
        // An empty selection means every board. Without a prompter the silent one answers, and an
        // earlier confirmation skips the question; the rows' address and MAC are copied as they
        // stand at this moment.
        if (boards.empty()) {
            common::Prompter& ask = options_.prompter ? *options_.prompter : silentPrompter_;
            if (allConfirmed || ask.AskYesNo(AllBoardsQuestion(op.mode))) {
                for (const ListRow& row : list_.Rows()) boards.push_back({row[kColIp], row[kColMac]});
                RunApiOperation(op, boards, true);
                return;
            }
            // A declined question runs with no boards, and for a pool run that still logs the
            // summary line.
            boards.clear();
        }
        RunApiOperation(op, boards, false);
    });
}

void StationSession::RunApiOperation(const ApiOperation& op, const std::vector<BoardTarget>& boards, bool everyRow) {
    for (const BoardTarget& board : boards) {
        // A stop ends the loop between boards, and rows without a MAC are skipped.
        if (stopping_.load()) break;
        if (board.mac.empty()) continue;
        if (op.mode == ApiMode::SetPools) {
            // A pool run ends at the first board whose report does not arrive in time; a refused
            // JSON or a failed send goes on to the next board.
            if (!RunSetPoolsOnBoard(op, board, everyRow)) break;
        } else {
            RunApiOnBoard(op, board, everyRow);
        }
    }
    if (op.mode == ApiMode::SetPools) {
        // Only after the last board is the busy flag cleared and the pool failures added to the
        // API failures; with 3 successes and 2 failures the line reads 矿池配置成功3个，失败2个.
        busyFlag_.store(false);
        const PoolCounts counts = poolCounts();
        apiFailures_.fetch_add(counts.failures);
        Emit({Plain(Format("矿池配置成功%d个，失败%d个\r\n", counts.successes, counts.failures))});
    }
}

void StationSession::RunApiOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow) {
    devlink::ApiExchange exchange;
    exchange.ip = board.address;
    exchange.port = settings_.ports.api;
    exchange.connect = devlink::ConnectMethod::Plain;
    exchange.request = ApiOperationRequest(op);
    // Operations sent without a reply read nothing, and every other one reads in the Single1M
    // style.
    exchange.style = SentWithoutReply(op) ? devlink::ReadStyle::NoReply : devlink::ReadStyle::Single1M;
    exchange.receiveTimeout = kApiTimeout;
    exchange.sendTimeout = kApiTimeout;
    const devlink::ApiReply reply = devlink::ExchangeApi(exchange);
    // Only a run over every row ends the error lines with CRLF; for a selected board the error
    // text stays unterminated.
    const char* lineEnd = everyRow ? "\r\n" : "";
    // Each of the three transport errors counts one failure and logs one line; any other error
    // value falls through to the reply handling.
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            apiFailures_.fetch_add(1);
            Emit({Plain(devlink::StationConnectFailureLine(reply.plainConnect, board.address,
                                                           devlink::StationConnectUse::Operation))});
            return;
        case devlink::ApiError::SendFailed:
            apiFailures_.fetch_add(1);
            Emit({Plain(std::string("发送命令出错") + lineEnd)});
            return;
        case devlink::ApiError::NothingReceived:
            apiFailures_.fetch_add(1);
            Emit({Plain(std::string("接收命令执行结果出错") + lineEnd)});
            return;
        default:
            break;
    }
    // A no-reply exchange that got through has nothing to parse.
    if (exchange.style == devlink::ReadStyle::NoReply) return;
    ReplyLines lines;
    // FirstPool and Hashrate replies are worded with the board's address, and every other mode
    // logs the raw reply.
    switch (op.mode) {
        case ApiMode::FirstPool:
            lines = FirstPoolReplyLines(reply.text, board.address);
            break;
        case ApiMode::Hashrate:
            lines = HashrateReplyLines(reply.text, board.address);
            break;
        default:
            lines = RawReplyLines(reply.text);
            break;
    }
    Emit(lines.lines);
    // The parsed reply may be marked failed, which counts one failure, and may ask for the alert
    // sound.
    if (lines.failed) apiFailures_.fetch_add(1);
    if (lines.alert) PlayAlert();
}

bool StationSession::RunSetPoolsOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow) {
    Emit({Plain(Format("对设备%s %s配置矿池\r\n", board.address.c_str(), board.mac.c_str()))});
    // Raised for each board, so EEPROM operations stay refused while pools are configured; only
    // the end of the whole run clears it.
    busyFlag_.store(true);
    const devlink::PoolsJson json = StationPoolsJson(op.pools, board.address);
    if (!json.ok()) {
        // The operator's own texts are at fault; nothing malformed goes to the board.
        Emit({{devlink::PoolsRefusalLine(json, board.address, kMaxStationPoolsJson, lang()), common::LineFormat::Red,
               false}});
        poolFailures_.fetch_add(1);
        return true;
    }
    // The wait is recorded before the datagram leaves, so a quick report is already taken as an
    // answer; a failed send cancels it.
    gate_.Expect(devlink::CMD_SetPools, board.mac);
    if (!link_->sender().SendSetPools(board.mac, json.text)) {
        gate_.Cancel(devlink::CMD_SetPools);
        Emit({Plain("发送矿池配置包失败！\r\n")});
        poolFailures_.fetch_add(1);
        return true;
    }
    // Any report event ends the wait and the loop goes on; this function counts nothing for the
    // board here.
    if (link_->reportEvent().Wait(std::chrono::milliseconds(options_.reportTimeoutMs))) return true;
    gate_.Cancel(devlink::CMD_SetPools);
    // A time-out reached while the session stops logs and counts nothing, and the loop's own stop
    // check then ends the run.
    if (stopping_.load()) return true;
    // A time-out counts as an API failure rather than a pool failure, and false ends the run.
    apiFailures_.fetch_add(1);
    // A run over every row names the board's MAC as well.
    Emit({Plain(everyRow ? Format("为%s %s配置矿池超时\r\n", board.address.c_str(), board.mac.c_str())
                         : Format("为%s配置矿池超时\r\n", board.address.c_str()))});
    return false;
}

void StationSession::SavePoolRows(const std::array<PoolRow, 4>& rows) {
    station::SavePoolRows(ini_, rows);
    // The in-memory settings take the saved rows too, so later dialogs and runs see them without
    // rereading the file.
    settings_.pools = rows;
}

// --- datagram operations -----------------------------------------------------------------------

devlink::SendResult StationSession::SendShellCommand(const std::string& target, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        state_.executing = true;
        state_.busy = true;
    }
    devlink::SendResult sent = link_->sender().SendExecute(target, text);
    if (!sent) {
        std::lock_guard lock(mutex_);
        state_.executing = false;
        state_.busy = false;
    }
    NotifyState();
    return sent;
}

void StationSession::OnExecuteReport() {
    {
        std::lock_guard lock(mutex_);
        // Only the first of report and time-out clears the flags and notifies.
        if (!state_.executing) return;
        state_.executing = false;
        state_.busy = false;
    }
    NotifyState();
}

bool StationSession::ExecuteTimedOut() {
    {
        std::lock_guard lock(mutex_);
        if (!state_.executing) return false;
        state_.executing = false;
        state_.busy = false;
    }
    NotifyState();
    return true;
}

devlink::SendResult StationSession::SendRestart(const std::string& target) {
    return link_->sender().SendCommand(target, devlink::CMD_RestartMiner);
}

devlink::SendResult StationSession::SendReboot(const std::string& target) {
    devlink::SendResult sent = link_->sender().SendCommand(target, devlink::CMD_Reboot);
    if (!sent) fileLog_.Append("发送重启命令失败，请重试！\r\n", common::LineFormat::Default, false);
    return sent;
}

bool StationSession::StartBlink(BlinkThread::Selection selection) {
    // Nothing starts while stopping, and blinking is set only when the thread started.
    if (stopping_.load() || !blink_->Start(std::move(selection))) return false;
    {
        std::lock_guard lock(mutex_);
        state_.blinking = true;
    }
    NotifyState();
    return true;
}

void StationSession::StopBlink() {
    blink_->Stop();
    {
        std::lock_guard lock(mutex_);
        state_.blinking = false;
    }
    NotifyState();
}

}  // namespace station
