/*
 * Compares one scan's listed snapshots with the states stored before it, giving the events and the
 * states to write back. CompareScan walks the listed rows in order: unknown keys get Appeared, and
 * known ones go to CompareListed. It then marks offline, in key order, the known online miners the
 * scan missed inside its ranges. EventList stamps every event with the same time.
 */
#include "farm/history/miner_changes.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace farm_history {
namespace {

const char* ClassName(MinerClass c) {
    switch (c) {
        case MinerClass::Normal:
            return "normal";
        case MinerClass::Low:
            return "low";
        case MinerClass::Offline:
            return "offline";
    }
    return "";
}

class EventList {
public:
    EventList(std::vector<MinerEvent>& events, std::int64_t at) : events_(events), at_(at) {}
    // The event takes the snapshot's key, address and hashrate, so a missed miner's event carries
    // its last stored address and a hashrate of 0.
    void Add(const MinerSnapshot& m, EventKind kind, std::string before = {}, std::string after = {}) {
        events_.push_back({0, at_, 0, m.key, m.ip, kind, std::move(before), std::move(after), m.hashrate});
    }

private:
    std::vector<MinerEvent>& events_;
    std::int64_t at_;
};

// Order matters: an address change comes first, a fall to offline ends the comparison, and only an
// online miner is checked for return, class, aging and heat; was Offline, now Low gives CameBack
// and then BecameLow.
void CompareListed(const MinerState& was, const MinerSnapshot& now, bool hot, EventList& out) {
    if (was.ip != now.ip) out.Add(now, EventKind::AddressChanged, was.ip, now.ip);
    const bool wasOnline = was.minerClass != MinerClass::Offline;
    const bool isOnline = now.minerClass != MinerClass::Offline;
    if (wasOnline && !isOnline) {
        out.Add(now, EventKind::WentOffline, ClassName(was.minerClass), ClassName(now.minerClass));
        return;
    }
    if (!isOnline) return;  // an offline row keeps its aging text and has no temperature to go by
    if (!wasOnline) out.Add(now, EventKind::CameBack, ClassName(was.minerClass), ClassName(now.minerClass));
    if (now.minerClass == MinerClass::Low && was.minerClass != MinerClass::Low) {
        out.Add(now, EventKind::BecameLow);
    } else if (now.minerClass == MinerClass::Normal && was.minerClass == MinerClass::Low) {
        out.Add(now, EventKind::Recovered);
    }
    if (was.aging != now.aging) out.Add(now, EventKind::AgingChanged, was.aging, now.aging);
    if (hot != was.hot) out.Add(now, hot ? EventKind::TempHigh : EventKind::TempNormal, {}, hot ? "hot" : "normal");
}

}  // namespace

MinerChanges CompareScan(const KnownStates& known, const std::vector<MinerSnapshot>& listed,
                         const std::function<bool(const std::string& ip)>& covered, double highTemp, std::int64_t at) {
    MinerChanges changes;
    EventList out(changes.events, at);
    std::unordered_set<std::string_view> seen;  // views of `listed`'s keys
    seen.reserve(listed.size());
    // A first scan makes one Appeared event and one state per listed miner, so both vectors are
    // sized for that; later scans expect few changes.
    changes.events.reserve(known.empty() ? listed.size() : 16);
    if (known.empty()) changes.updated.reserve(listed.size());
    for (const MinerSnapshot& now : listed) {
        // An empty key is skipped; for a repeated key only the first row is compared and stored.
        if (now.key.empty() || !seen.insert(now.key).second) continue;  // the first row of a key counts
        const bool online = now.minerClass != MinerClass::Offline;
        const auto it = known.find(now.key);
        // Strictly above highTemp: a reading equal to it is not hot, nor is a miner without a
        // reading.
        const bool hot = online && now.temperature && *now.temperature > highTemp;
        if (it == known.end()) {
            out.Add(now, EventKind::Appeared, {}, ClassName(now.minerClass));
            changes.updated.push_back({now.key, now.ip, now.minerClass, now.aging, hot});
            continue;
        }
        const MinerState& was = it->second;
        // A miner that is listed offline keeps what it had: its row carries no fresh reading.
        const std::string& aging = online ? now.aging : was.aging;
        const bool nowHot = online ? hot : was.hot;
        CompareListed(was, now, nowHot, out);
        // Most miners are as they were: their state is copied only when it changed.
        if (was.ip != now.ip || was.minerClass != now.minerClass || was.aging != aging || was.hot != nowHot) {
            changes.updated.push_back({now.key, now.ip, now.minerClass, aging, nowHot});
        }
    }
    std::vector<const MinerState*> missed;
    for (const auto& [key, was] : known) {
        // Left out: miners listed this scan, ones already offline (so a miner that stays missing
        // makes no new event), and, with no `covered` or one refusing the stored address, miners
        // outside the scan.
        if (seen.count(key) || was.minerClass == MinerClass::Offline || !covered || !covered(was.ip)) continue;
        missed.push_back(&was);
    }
    // Sorted by key so the events' order does not depend on the hash map's iteration.
    std::sort(missed.begin(), missed.end(), [](const MinerState* a, const MinerState* b) { return a->key < b->key; });
    for (const MinerState* gonePtr : missed) {
        const MinerState& was = *gonePtr;
        MinerSnapshot gone{was.key, was.ip, MinerClass::Offline, was.aging, std::nullopt, 0};
        // "missing" as the after text tells a miner not found from one listed offline, whose event
        // says "offline".
        out.Add(gone, EventKind::WentOffline, ClassName(was.minerClass), "missing");
        MinerState state = was;
        state.minerClass = MinerClass::Offline;
        changes.updated.push_back(std::move(state));
    }
    return changes;
}

}  // namespace farm_history
