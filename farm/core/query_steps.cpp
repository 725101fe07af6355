/*
 * Runs one address's status query as a small state machine. next_ names the step due next, and
 * each On handler takes that step's reply, fills reading_ and sets next_. An attempt begins with
 * devs. A devs reply without error goes on to summary, while any failed devs goes to the name
 * request. Summary and the name request each end the attempt. EndAttempt starts a second attempt
 * only when the first neither read DEVS nor accepted an unknown model, so at most two attempts are
 * made.
 */
#include "farm/core/query_steps.h"

#include <cstdlib>
#include <string>

#include "common/strings.h"
#include "common/time_span.h"
#include "farm/core/model_catalogue.h"

namespace farm {

namespace {
// attempt_ counts finished attempts; reaching this value ends the query.
constexpr int kAttempts = 2;
// How much of a reply that is not JSON goes to standard error: a board may send megabytes.
constexpr std::size_t kTraceExcerptBytes = 512;

// Example: a 2000-byte reply yields its first 512 bytes followed by "... (2000 bytes)".
std::string Excerpt(const std::string& text) {
    if (text.size() <= kTraceExcerptBytes) return text;
    return text.substr(0, kTraceExcerptBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}
}  // namespace

// filterIsAll_ is worked out once here, without regard to case; the first attempt starts at once,
// so next_ is Devs after construction.
QuerySteps::QuerySteps(std::string ip, std::string mac, std::string filter, common::Lang lang, DebugLine debug)
    : ip_(std::move(ip)),
      mac_(std::move(mac)),
      filter_(std::move(filter)),
      filterIsAll_(common::EqualsNoCase(filter_, kModelFilterAll)),
      lang_(lang),
      debug_(std::move(debug)) {
    StartAttempt();
}

void QuerySteps::Debug(const std::string& line) const {
    if (debug_) debug_(line);
}

bool QuerySteps::Listed() const {
    // Listed means include is set and the filter is ALL or equals the model name without regard to
    // case.
    return reading_.record.include != 0 && (filterIsAll_ || common::EqualsNoCase(filter_, reading_.record.model));
}

void QuerySteps::StartAttempt() {
    // Each attempt reads the device afresh: texts are built by appending, and a second
    // attempt must not add its readings to those of the first.
    reading_ = StatusReading{};
    // The reset cleared ip and mac, so they are restored for the new attempt.
    reading_.record.ip = ip_;
    reading_.record.mac = mac_;
    next_ = QueryStep::Devs;
}

// Example: devs ConnectFailed leads to the name request, and NotConnected brings attempt_ to 1
// with nothing read, so a second attempt begins. When that one ends, attempt_ reaches 2 and the
// query is Done.
void QuerySteps::EndAttempt() {
    ++attempt_;
    if (attempt_ >= kAttempts || devsSeen_ || acceptedUnknown_) {
        next_ = QueryStep::Done;
        return;
    }
    StartAttempt();
}

void QuerySteps::OnOutOfMemory() {
    Debug(Format("分配内存失败 %s\r\n", ip_.c_str()));
    EndAttempt();
}

void QuerySteps::OnDevs(const devlink::ApiReply& devs) {
    const char* ip = ip_.c_str();
    bool nameRequest = true;
    switch (devs.error) {
        case devlink::ApiError::ConnectFailed:
            Debug(Format("连接%s挖矿程序失败\r\n", ip));
            break;
        case devlink::ApiError::SendFailed:
            Debug(Format("向设备%s发送devs命令出错 WSAGetLastError %d\r\n", ip, devs.systemError));
            break;
        case devlink::ApiError::NothingReceived:
            Debug(Format("接收设备%s devs命令结果出错 WSAGetLastError %d\r\n", ip, devs.systemError));
            // The model is tested as a case-sensitive substring of the filter, not with Listed's
            // equality test.
            if (filter_.find(reading_.record.model) != std::string::npos || filterIsAll_) reading_.record.include = 1;
            break;
        case devlink::ApiError::NotJson:
            common::Trace(std::string(51, '!') + "\n" + ip_ + "\n" + Excerpt(devs.text) + "\n");
            Debug("parse devs 返回出错\r\n");
            break;
        case devlink::ApiError::NoStatus:
            Debug(Format("设备%s返回数据解析出错！\r\n", ip));
            break;
        case devlink::ApiError::None:
            nameRequest = false;
            break;
    }
    if (nameRequest) {
        next_ = QueryStep::NameRequest;
        return;
    }
    // The reply is read in place from its text, whichever form the exchange gave it.
    const devlink::JsonView root = devlink::JsonView::Root(devs.text);
    // Without a DEVS payload, devsSeen_ stays false: summary still runs, but a second attempt may
    // follow.
    if (const auto elements = devlink::PayloadElements(root, "DEVS")) {
        ReadDevsReply(root, *elements, filter_, filterIsAll_, lang_, reading_);
        devsSeen_ = true;
    } else {
        Debug("No devs#######################\r\n");
    }
    // From here on the attempt never falls back to the name request.
    next_ = QueryStep::Summary;
}

void QuerySteps::OnSummary(const devlink::ApiReply& summary) {
    const char* ip = ip_.c_str();
    switch (summary.error) {
        case devlink::ApiError::ConnectFailed:
            Debug(Format("获取%s统计连接超时\r\n", ip));
            break;
        case devlink::ApiError::SendFailed:
            Debug(Format("向设备%s发送summary命令出错\r\n", ip));
            break;
        case devlink::ApiError::NothingReceived:
            Debug(Format("接收设备%s接收summary命令结果出错%d\r\n", ip, summary.systemError));
            break;
        case devlink::ApiError::NotJson:
            Debug(summary.text);
            break;
        case devlink::ApiError::NoStatus:
            Debug("STATUS错误\r\n");
            break;
        case devlink::ApiError::None:
            if (const auto elements = devlink::PayloadElements(devlink::JsonView::Root(summary.text), "SUMMARY")) {
                // An empty SUMMARY list reads an empty JsonView.
                ReadSummaryElement(elements->First().value_or(devlink::JsonView()), reading_);
            }
            break;
    }
    // Summary ends the attempt whatever its outcome.
    EndAttempt();
}

void QuerySteps::OnName(const devlink::NameRequestResult& result) {
    if (result.outcome == devlink::NameRequestOutcome::NotConnected) {
        // Nothing listening on the command service either: the address holds no device this
        // query can name, and the attempt ends here.
        Debug(Format("连接设备%s超时!\r\n", ip_.c_str()));
        EndAttempt();
        return;
    }
    if (result.outcome == devlink::NameRequestOutcome::Named) {
        const devlink::DevNameInfo& info = result.info;
        reading_.record.devName = info.name;
        // Version and running time are taken only together with a non-empty MAC; strtoll turns
        // non-numeric elapsed text into 0.
        if (!info.mac.empty()) {
            reading_.record.mac = info.mac;
            reading_.macReplaced = true;
            if (!info.version.empty()) reading_.record.version = info.version;
            if (!info.elapsed.empty()) {
                reading_.record.runningTime = common::TimeSpanText(std::strtoll(info.elapsed.c_str(), nullptr, 10));
            }
        }
    }
    // With the ALL filter, any outcome except NotConnected lists the device under the
    // unknown-model text and stops further attempts; under any other filter, the device stays
    // unlisted and a second attempt may follow.
    if (filterIsAll_) {
        reading_.record.include = 1;
        reading_.record.model = kUnknownModelText.in(lang_);
        acceptedUnknown_ = true;
    } else {
        Debug(Format("设备%s型号未知，不添加至设备列表\r\n", ip_.c_str()));
    }
    EndAttempt();
}

}  // namespace farm
