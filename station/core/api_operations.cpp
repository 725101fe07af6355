/*
 * Decides whether a miner-API or pool operation may start, gives each mode's request text and
 * texts, and turns a board's reply into log lines. CheckApiOperation comes before a run;
 * ApiOperationRequest and SentWithoutReply shape each board's exchange; FirstPoolReplyLines and
 * HashrateReplyLines share PayloadOf's checks, while other modes keep the reply raw.
 */
#include "station/core/api_operations.h"

#include <cstdlib>

#include "common/strings.h"
#include "link/miner_api.h"
#include "station/core/e2_serial.h"

namespace station {

namespace {

// A default-format line with its flag unset.
StationLine Line(std::string text) { return {std::move(text), common::LineFormat::Default, false}; }

// The checks both readings share: JSON, STATUS, then the payload array.
const Json::Value* PayloadOf(std::string_view text, const char* member, Json::Value& root, ReplyLines& out) {
    // Marked failed first so each early return reports failure; only a reply that passes every
    // check clears it.
    out.failed = true;
    if (!devlink::ParseApiJson(text, root)) {
        out.lines.push_back(Line("设备端接收数据解析失败！\r\n"));
        return nullptr;
    }
    // Parsed JSON without STATUS is the only case that sets alert.
    if (!root.isObject() || !root.isMember("STATUS")) {
        out.lines.push_back(Line("设备端接收数据解析出错！"));
        out.alert = true;
        return nullptr;
    }
    // `payload` points into `root`, which is why the caller owns root; a missing member reads as
    // null and fails the array check.
    const Json::Value& payload = root[member];
    if (!payload.isArray()) {
        out.lines.push_back(Line("设备端接收数据格式错误！\r\n"));
        return nullptr;
    }
    out.failed = false;
    return &payload;
}

}  // namespace

std::optional<OperationRefusal> CheckApiOperation(const ApiOperation& op, bool busy, std::size_t rows) {
    // A busy station refuses every mode first, as a question box.
    if (busy) return OperationRefusal{kUpgradeBusyText, true};
    switch (op.mode) {
        case ApiMode::MinerCommand:
            if (rows == 0) return OperationRefusal{kListEmptyText};
            if (op.command.empty()) return OperationRefusal{kCommandEmptyText};
            // The static-address command is refused, in any letter case, only for more than one
            // row; a single row may take it.
            if (rows > 1 && common::EqualsNoCase(op.command, kStaticIpCommand))
                return OperationRefusal{kSameAddressText};
            break;
        case ApiMode::SafeTemp:
            // Equal limits pass; this mode needs no listed rows.
            if (op.low > op.high) return OperationRefusal{kLowAboveHighText};
            break;
        case ApiMode::SetPools:
            if (rows == 0) return OperationRefusal{kListEmptyText};
            break;
        // These modes have no checks beyond the busy flag.
        case ApiMode::FirstPool:
        case ApiMode::Hashrate:
            break;
    }
    return std::nullopt;
}

std::string ApiOperationRequest(const ApiOperation& op) {
    switch (op.mode) {
        case ApiMode::MinerCommand:
            return devlink::ApiRequest(op.command, op.parameter);
        case ApiMode::FirstPool:
            return devlink::ApiRequest("pools");
        case ApiMode::SafeTemp:
            // Low 40 and high 80 give the parameter "40,80".
            return devlink::ApiRequest("pgasetwarnsafe", common::Format("%lld,%lld", op.low, op.high));
        case ApiMode::Hashrate:
            return devlink::ApiRequest("summary");
        case ApiMode::SetPools:
            // The pool configuration has no API request: it gives an empty string and goes by its
            // own path.
            break;
    }
    return {};
}

bool SentWithoutReply(const ApiOperation& op) {
    return op.mode == ApiMode::MinerCommand && common::EqualsNoCase(op.command, kStaticIpCommand);
}

const char* AllBoardsQuestion(ApiMode mode) {
    switch (mode) {
        case ApiMode::MinerCommand:
            return "确认所有设备执行miner命令？";
        case ApiMode::FirstPool:
            return "确认获取所有设备矿工信息？";
        case ApiMode::SafeTemp:
            return "确认设置所有设备温度？";
        case ApiMode::SetPools:
            return "确认对所有设备配置矿池？";
        case ApiMode::Hashrate:
            return "确认获取所有设备算力统计？";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

const char* ThreadFailureText(ApiMode mode) {
    switch (mode) {
        case ApiMode::MinerCommand:
            return "创建命令执行线程失败！";
        case ApiMode::FirstPool:
            return "创建获取矿工线程失败！";
        case ApiMode::SafeTemp:
            return "创建设置温度线程失败！";
        case ApiMode::SetPools:
            return "创建矿池配置线程失败！";
        case ApiMode::Hashrate:
            return "创建获取算力线程失败！";
    }
    return "";
}

ReplyLines FirstPoolReplyLines(std::string_view text, const std::string& address) {
    ReplyLines out;
    Json::Value root;
    const Json::Value* pools = PayloadOf(text, "POOLS", root, out);
    if (!pools) return out;
    // An empty array reads as null and so falls to the not-found line.
    const Json::Value& first = pools->empty() ? Json::Value::nullSingleton() : (*pools)[0];
    // Both URL and User must be strings; the line is the address, the URL and the user.
    if (first.isObject() && first["User"].isString() && first["URL"].isString()) {
        out.lines.push_back(
            Line(common::Format("%s %s %s\r\n", address.c_str(), first["URL"].asCString(), first["User"].asCString())));
    } else {
        out.lines.push_back(Line("未能发现矿池信息\r\n"));
        out.failed = true;
    }
    return out;
}

ReplyLines HashrateReplyLines(std::string_view text, const std::string& address) {
    ReplyLines out;
    Json::Value root;
    const Json::Value* summary = PayloadOf(text, "SUMMARY", root, out);
    if (!summary) return out;
    const Json::Value& first = summary->empty() ? Json::Value::nullSingleton() : (*summary)[0];
    // Only a number written as a real counts: an integer is no hashrate reading.
    if (first.isObject() && first["MHS av"].type() == Json::realValue) {
        // %f prints six decimals: 13.5 becomes "13.500000Mh/s".
        out.lines.push_back(Line(common::Format("%s\t%fMh/s\r\n", address.c_str(), first["MHS av"].asDouble())));
    } else {
        out.lines.push_back(Line("未能发现算力信息信息\r\n"));
        out.failed = true;
    }
    return out;
}

ReplyLines RawReplyLines(std::string_view text) {
    ReplyLines out;
    // Never failed and never an alert, whatever the text.
    out.lines.push_back(Line(std::string(text) + "\r\n"));
    return out;
}

long long FieldNumber(std::string_view text) {
    const std::string s(common::Trim(text));
    // "  -12abc" gives -12, "abc" gives 0, and a number beyond range is clamped by strtoll to
    // LLONG_MAX or LLONG_MIN.
    return std::strtoll(s.c_str(), nullptr, 10);
}

// With a limit of 512, a 463-byte text fits and a 464-byte one is too long.
bool ShellCommandTooLong(std::string_view text) { return text.size() + 49 > devlink::kMaxCommandDatagram; }

}  // namespace station
