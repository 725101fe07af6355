// The runs over the miner API and the pool configuration run.
#include "station/core/api_runs.h"

#include <cerrno>

#include "link/miner_api.h"
#include "station/core/station_pools.h"

namespace station {

namespace {

// Each board gets up to 2 seconds to take the request and 2 more to reply.
constexpr std::chrono::milliseconds kApiTimeout{2000};

StationLine Plain(std::string text) { return {std::move(text), common::LineFormat::Default, false}; }

}  // namespace

bool ApiRuns::Start(const ApiOperation& op, std::vector<BoardTarget> selected, bool allConfirmed) {
    // The pool counters restart only for a pool run, so other runs leave the last pool counts
    // standing.
    failures_.store(0);
    if (op.mode == ApiMode::SetPools) {
        poolSuccesses_.store(0);
        poolFailures_.store(0);
    }
    return env_.operations.Queue([this, op, selected = std::move(selected), allConfirmed] {
        // Reset before any board, so a report left from an earlier run is not taken for this one.
        env_.link.reportEvent().Reset();
        std::vector<BoardTarget> boards = selected;
        if (boards.empty()) {
            if (allConfirmed || env_.prompter.AskYesNo(AllBoardsQuestion(op.mode))) {
                // The rows are read when the job runs, not when it was queued.
                for (const ListRow& row : env_.list.Rows()) boards.push_back({row[kColIp], row[kColMac]});
                Run(op, boards, true);
                return;
            }
            // A refused question still runs over no boards, so a pool run still clears busy and
            // logs zero counts.
            boards.clear();
        }
        Run(op, boards, false);
    });
}

void ApiRuns::Run(const ApiOperation& op, const std::vector<BoardTarget>& boards, bool everyRow) {
    for (const BoardTarget& board : boards) {
        if (env_.stopping.load()) break;
        // A row without a MAC is passed over.
        if (board.mac.empty()) continue;
        if (op.mode == ApiMode::SetPools) {
            // A pool run ends at the first board whose report never came.
            if (!RunSetPoolsOnBoard(op, board, everyRow)) break;
        } else {
            RunOnBoard(op, board, everyRow);
        }
    }
    if (op.mode == ApiMode::SetPools) {
        // Cleared only after the loop; RunSetPoolsOnBoard sets it for each board.
        env_.busy.store(false);
        const PoolCounts counts = poolCounts();
        // The reported pool failures join the timeouts already counted in failures_.
        failures_.fetch_add(counts.failures);
        Emit(env_.log, {Plain(Format("矿池配置成功%d个，失败%d个\r\n", counts.successes, counts.failures))});
    }
}

void ApiRuns::RunOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow) {
    devlink::ApiExchange exchange;
    exchange.ip = board.address;
    exchange.port = env_.settings.ports.api;
    exchange.connect = devlink::ConnectMethod::Plain;
    exchange.request = ApiOperationRequest(op);
    // The static-address command waits for no reply, and a success then logs nothing.
    exchange.style = SentWithoutReply(op) ? devlink::ReadStyle::NoReply : devlink::ReadStyle::Single1M;
    exchange.receiveTimeout = kApiTimeout;
    exchange.sendTimeout = kApiTimeout;
    // Lets the exchange end at once when the station closes.
    exchange.stopFd = env_.stopFd;
    const devlink::ApiReply reply = devlink::ExchangeApi(exchange);
    // The station is closing: nothing is said of a board it stopped asking.
    if (reply.plainConnect.error == devlink::PlainConnectError::Cancelled || reply.systemError == ECANCELED) return;
    // Only the send and receive error lines take this ending.
    const char* lineEnd = everyRow ? "\r\n" : "";
    switch (reply.error) {
        case devlink::ApiError::ConnectFailed:
            failures_.fetch_add(1);
            Emit(env_.log, {Plain(devlink::StationConnectFailureLine(reply.plainConnect, board.address,
                                                                     devlink::StationConnectUse::Operation))});
            return;
        case devlink::ApiError::SendFailed:
            failures_.fetch_add(1);
            Emit(env_.log, {Plain(std::string("发送命令出错") + lineEnd)});
            return;
        case devlink::ApiError::NothingReceived:
            failures_.fetch_add(1);
            Emit(env_.log, {Plain(std::string("接收命令执行结果出错") + lineEnd)});
            return;
        default:
            break;
    }
    if (exchange.style == devlink::ReadStyle::NoReply) return;
    ReplyLines lines;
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
    Emit(env_.log, lines.lines);
    if (lines.failed) failures_.fetch_add(1);
    if (lines.alert) alert_.Play();
}

bool ApiRuns::RunSetPoolsOnBoard(const ApiOperation& op, const BoardTarget& board, bool everyRow) {
    Emit(env_.log, {Plain(Format("对设备%s %s配置矿池\r\n", board.address.c_str(), board.mac.c_str()))});
    env_.busy.store(true);
    // Built for each board, since the JSON takes the board's address.
    const devlink::PoolsJson json = StationPoolsJson(op.pools, board.address);
    if (!json.ok()) {
        // The operator's own texts are at fault; nothing malformed goes to the board.
        Emit(env_.log, {{devlink::PoolsRefusalLine(json, board.address, kMaxStationPoolsJson, env_.lang.get()),
                         common::LineFormat::Red, false}});
        poolFailures_.fetch_add(1);
        // True: the run goes on to the next board.
        return true;
    }
    // The gate expects the report before the packet goes out, so a fast report is not missed;
    // every path that gives up cancels it.
    env_.gate.Expect(devlink::CMD_SetPools, board.mac);
    if (!env_.link.sender().SendSetPools(board.mac, json.text)) {
        env_.gate.Cancel(devlink::CMD_SetPools);
        Emit(env_.log, {Plain("发送矿池配置包失败！\r\n")});
        poolFailures_.fetch_add(1);
        return true;
    }
    // A report within reportTimeout lets the run go on; OnPoolsReport counts its outcome.
    if (env_.link.reportEvent().Wait(env_.reportTimeout)) return true;
    env_.gate.Cancel(devlink::CMD_SetPools);
    // A stop ends the wait without a timeout line.
    if (env_.stopping.load()) return true;
    failures_.fetch_add(1);
    Emit(env_.log, {Plain(everyRow ? Format("为%s %s配置矿池超时\r\n", board.address.c_str(), board.mac.c_str())
                                   : Format("为%s配置矿池超时\r\n", board.address.c_str()))});
    // The run stops here; the timeout counted in failures_ stays out of the pool counters.
    return false;
}

}  // namespace station
