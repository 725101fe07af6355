#pragma once
// The status query of one address as a sequence of exchanges: at most two attempts, each a
// `devs` exchange followed by `summary`, or by the name request of the command service when
// the miner API gave nothing usable. The steps say which exchange comes next and take its
// outcome; who performs the exchange is not their business, so the probe threads (one
// blocking exchange after another) and the fast sweep (many exchanges on one event loop)
// read a device by the same rules and fill the same record.
#include <functional>
#include <string>

#include "common/language.h"
#include "farm/core/status_query.h"
#include "farm/core/status_reading.h"
#include "link/dev_name_request.h"
#include "link/miner_api.h"

namespace farm {

enum class QueryStep { Devs, Summary, NameRequest, Done };

class QuerySteps {
public:
    using DebugLine = std::function<void(const std::string&)>;

    QuerySteps(std::string ip, std::string mac, std::string filter, common::Lang lang, DebugLine debug);

    QueryStep Next() const { return next_; }

    // The outcome of the exchange Next() asked for.
    void OnDevs(const devlink::ApiReply& reply);
    void OnSummary(const devlink::ApiReply& reply);
    void OnName(const devlink::NameRequestResult& result);
    // The reply buffer of a `devs` or `summary` exchange could not be had: the attempt ends.
    void OnOutOfMemory();

    // True while the first attempt runs: the fast sweep drops an address where nothing
    // answered on either port instead of asking it a second time.
    int attempt() const { return attempt_; }
    const std::string& ip() const { return ip_; }

    // The filter's rule for a row: included, and the filter names the model or is "ALL".
    bool Listed() const;
    const DeviceStatus& record() const { return reading_.record; }
    DeviceStatus& record() { return reading_.record; }
    StatusWord status() const { return reading_.status; }
    bool filterIsAll() const { return filterIsAll_; }
    bool macReplaced() const { return reading_.macReplaced; }

private:
    void StartAttempt();
    void EndAttempt();
    void Debug(const std::string& line) const;

    const std::string ip_;
    const std::string mac_;
    const std::string filter_;
    const bool filterIsAll_;
    const common::Lang lang_;
    const DebugLine debug_;

    int attempt_ = 0;
    bool devsSeen_ = false;
    bool acceptedUnknown_ = false;
    QueryStep next_ = QueryStep::Devs;
    StatusReading reading_;
};

}  // namespace farm
