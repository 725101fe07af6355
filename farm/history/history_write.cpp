// Recording one scan: everything in one IMMEDIATE transaction, so that a second program
// recording at the same time waits its turn and compares against the states the first one left.
#include <sqlite3.h>

#include <unordered_map>

#include "farm/history/history_store.h"
#include "farm/history/miner_changes.h"

namespace farm_history {
namespace {

using MinerIds = std::unordered_map<std::string, std::int64_t>;

struct Known {
    KnownStates states;
    MinerIds ids;
};

Known LoadStates(const SqliteDb& db, int& rc) {
    Known known;
    SqliteStatement s(db, "SELECT id, key, ip, class, aging, hot FROM miners");
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t c = s.Int(3);
        // A class out of range counts as offline: the next listing then says it came back.
        const MinerClass minerClass = c >= 0 && c <= 2 ? static_cast<MinerClass>(c) : MinerClass::Offline;
        MinerState m{s.Text(1), s.Text(2), minerClass, s.Text(4), s.Int(5) != 0};
        known.ids.emplace(m.key, s.Int(0));
        known.states.emplace(m.key, std::move(m));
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

// New miners get their ids here, before their events name them.
int StoreStates(const SqliteDb& db, const std::vector<MinerState>& states, MinerIds& ids) {
    SqliteStatement insert(db, "INSERT INTO miners(key, ip, class, aging, hot) VALUES(?1, ?2, ?3, ?4, ?5)");
    SqliteStatement update(db, "UPDATE miners SET ip = ?2, class = ?3, aging = ?4, hot = ?5 WHERE id = ?1");
    for (const MinerState& m : states) {
        const auto it = ids.find(m.key);
        SqliteStatement& s = it == ids.end() ? insert : update;
        s.Reset();
        if (it == ids.end()) {
            s.Bind(1, m.key);
        } else {
            s.Bind(1, it->second);
        }
        s.Bind(2, m.ip).Bind(3, std::int64_t{static_cast<int>(m.minerClass)});
        s.Bind(4, m.aging).Bind(5, std::int64_t{m.hot ? 1 : 0});
        if (int rc = s.Step(); rc != SQLITE_DONE) return rc;
        if (it == ids.end()) ids.emplace(m.key, sqlite3_last_insert_rowid(db.get()));
    }
    return SQLITE_OK;
}

int InsertEvents(const SqliteDb& db, const std::vector<MinerEvent>& events, std::int64_t scanId, const MinerIds& ids) {
    SqliteStatement s(db,
                      "INSERT INTO events(at, scan, miner, ip, kind, before, after, hashrate)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const MinerEvent& e : events) {
        const auto id = ids.find(e.key);
        if (id == ids.end()) return SQLITE_INTERNAL;  // every event's miner was stored above
        s.Reset();
        s.Bind(1, e.at).Bind(2, scanId).Bind(3, id->second).Bind(4, e.ip);
        s.Bind(5, std::int64_t{static_cast<int>(e.kind)});
        s.Bind(6, e.before).Bind(7, e.after).Bind(8, e.hashrate);
        if (int rc = s.Step(); rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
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
        if (rc == SQLITE_OK) rc = StoreStates(db_, changes.updated, known.ids);
        if (rc == SQLITE_OK) rc = InsertEvents(db_, changes.events, outcome.scanId, known.ids);
        if (rc == SQLITE_OK) rc = db_.Exec("COMMIT");
        if (rc == SQLITE_OK) {
            outcome.ok = true;
            outcome.events = changes.events.size();
            return outcome;
        }
    }
    outcome.error = db_.Error();
    outcome.damaged = IsDamagedFileCode(rc);
    db_.Exec("ROLLBACK");
    if (outcome.damaged) {
        const std::string moved = MoveAside(scan.ended);
        if (!moved.empty()) outcome.error += "; moved aside to " + moved;
    }
    return outcome;
}

}  // namespace farm_history
