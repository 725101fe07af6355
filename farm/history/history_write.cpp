// Recording one scan: everything in one IMMEDIATE transaction, so that a second program
// recording at the same time waits its turn and compares against the states the first one left.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "farm/history/history_store.h"
#include "farm/history/miner_changes.h"
#include "farm/history/row_batches.h"

namespace farm_history {
namespace {

// The miners' ids by key. The keys are views of the known states' keys and of the new states'
// own, which outlive the record.
using MinerIds = std::unordered_map<std::string_view, std::int64_t>;

struct Known {
    KnownStates states;
    MinerIds ids;
    std::int64_t lastId = 0;  // the highest id in the miners table
};

Known LoadStates(const SqliteDb& db, int& rc) {
    Known known;
    {
        // Room for every miner at once: a farm's thousands of states are not rehashed as they come.
        SqliteStatement count(db, "SELECT count(*) FROM miners");
        if (count.Step() == SQLITE_ROW) {
            const auto miners = static_cast<std::size_t>(std::clamp<std::int64_t>(count.Int(0), 0, 1'000'000));
            known.states.reserve(miners);
            known.ids.reserve(miners);
        }
    }
    SqliteStatement s(db, "SELECT id, key, ip, class, aging, hot FROM miners");
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t c = s.Int(3);
        // A class out of range counts as offline: the next listing then says it came back.
        const MinerClass minerClass = c >= 0 && c <= 2 ? static_cast<MinerClass>(c) : MinerClass::Offline;
        MinerState m{s.Text(1), s.Text(2), minerClass, s.Text(4), s.Int(5) != 0};
        std::string key = m.key;
        const auto placed = known.states.emplace(std::move(key), std::move(m));
        const std::int64_t id = s.Int(0);
        known.ids.emplace(placed.first->first, id);
        known.lastId = std::max(known.lastId, id);
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    return known;
}

int InsertScan(const SqliteDb& db, const ScanRecord& scan, std::int64_t& id) {
    SqliteStatement s(db,
                      "INSERT INTO scans(started, ended, ranges, found, normal, low, offline, hashrate)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.Bind(1, scan.started).Bind(2, scan.ended).Bind(3, scan.ranges);
    s.Bind(4, std::int64_t{scan.found}).Bind(5, std::int64_t{scan.normal});
    s.Bind(6, std::int64_t{scan.low}).Bind(7, std::int64_t{scan.offline}).Bind(8, scan.hashrate);
    const int rc = s.Step();
    id = sqlite3_last_insert_rowid(db.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::int64_t ClassCode(MinerClass c) { return static_cast<int>(c); }

// Known miners' rows are updated. New ones are given the ids after the table's highest here
// (the transaction keeps every other writer out), so that their events name them without a
// second look-up.
int StoreStates(const SqliteDb& db, const std::vector<MinerState>& states, Known& known) {
    std::vector<const MinerState*> added;
    {
        SqliteStatement update(db, "UPDATE miners SET ip = ?2, class = ?3, aging = ?4, hot = ?5 WHERE id = ?1");
        for (const MinerState& m : states) {
            const auto it = known.ids.find(m.key);
            if (it == known.ids.end()) {
                added.push_back(&m);
                continue;
            }
            update.Reset();
            update.Bind(1, it->second).BindStatic(2, m.ip).Bind(3, ClassCode(m.minerClass));
            update.BindStatic(4, m.aging).Bind(5, std::int64_t{m.hot ? 1 : 0});
            if (const int rc = update.Step(); rc != SQLITE_DONE) return rc;
        }
    }
    if (added.empty()) return SQLITE_OK;
    // A file whose ids reach the top of the range gets what SQLite itself would answer.
    const auto count = static_cast<std::int64_t>(added.size());
    if (known.lastId > std::numeric_limits<std::int64_t>::max() - count) return SQLITE_FULL;
    const std::int64_t firstId = known.lastId + 1;
    known.lastId += count;
    known.ids.reserve(known.ids.size() + added.size());
    for (std::size_t n = 0; n < added.size(); ++n) {
        known.ids.emplace(added[n]->key, firstId + static_cast<std::int64_t>(n));
    }
    return InsertRows(db, "miners", "id, key, ip, class, aging, hot", 6, added.size(),
                      [&](SqliteStatement& s, int p, std::size_t n) {
                          const MinerState& m = *added[n];
                          s.Bind(p, firstId + static_cast<std::int64_t>(n)).BindStatic(p + 1, m.key);
                          s.BindStatic(p + 2, m.ip).Bind(p + 3, ClassCode(m.minerClass));
                          s.BindStatic(p + 4, m.aging).Bind(p + 5, std::int64_t{m.hot ? 1 : 0});
                      });
}

int InsertEvents(const SqliteDb& db, const std::vector<MinerEvent>& events, std::int64_t scanId, const MinerIds& ids) {
    std::vector<std::int64_t> miners;
    miners.reserve(events.size());
    for (const MinerEvent& e : events) {
        const auto id = ids.find(e.key);
        if (id == ids.end()) return SQLITE_INTERNAL;  // every event's miner was stored above
        miners.push_back(id->second);
    }
    return InsertRows(db, "events", "at, scan, miner, ip, kind, before, after, hashrate", 8, events.size(),
                      [&](SqliteStatement& s, int p, std::size_t n) {
                          const MinerEvent& e = events[n];
                          s.Bind(p, e.at).Bind(p + 1, scanId).Bind(p + 2, miners[n]).BindStatic(p + 3, e.ip);
                          s.Bind(p + 4, std::int64_t{static_cast<int>(e.kind)});
                          s.BindStatic(p + 5, e.before).BindStatic(p + 6, e.after).Bind(p + 7, e.hashrate);
                      });
}

}  // namespace

RecordOutcome HistoryStore::RecordScan(ScanRecord scan, const std::vector<MinerSnapshot>& listed,
                                       const std::function<bool(const std::string& ip)>& covered, double highTemp) {
    RecordOutcome outcome;
    if (!db_.open()) {
        outcome.error = "not open";
        return outcome;
    }
    int rc = db_.Exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        Known known = LoadStates(db_, rc);
        MinerChanges changes;
        if (rc == SQLITE_OK) {
            changes = CompareScan(known.states, listed, covered, highTemp, scan.ended);
            rc = InsertScan(db_, scan, outcome.scanId);
        }
        if (rc == SQLITE_OK) rc = StoreStates(db_, changes.updated, known);
        if (rc == SQLITE_OK) rc = InsertEvents(db_, changes.events, outcome.scanId, known.ids);
        if (rc == SQLITE_OK) rc = db_.Exec("COMMIT");
        if (rc == SQLITE_OK) {
            outcome.ok = true;
            outcome.events = changes.events.size();
            return outcome;
        }
    }
    // A code of this record's own (no id left, a miner missing) has no message on the connection.
    outcome.error = sqlite3_errcode(db_.get()) == rc ? db_.Error() : sqlite3_errstr(rc);
    outcome.damaged = IsDamagedFileCode(rc);
    db_.Exec("ROLLBACK");
    if (outcome.damaged) {
        const std::string moved = MoveAside(scan.ended);
        if (!moved.empty()) outcome.error += "; moved aside to " + moved;
    }
    return outcome;
}

}  // namespace farm_history
