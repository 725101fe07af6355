// Recording one scan: everything in one IMMEDIATE transaction, so that a second program
// recording at the same time waits its turn and compares against the states the first one left.
#include <sqlite3.h>

#include <map>

#include "farm/history/history_store.h"
#include "farm/history/miner_changes.h"

namespace farm_history {
namespace {

std::map<std::string, MinerState> LoadStates(const SqliteDb& db, int& rc) {
    std::map<std::string, MinerState> known;
    SqliteStatement s(db, "SELECT key, ip, class, aging, hot FROM miners");
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t c = s.Int(2);
        // A class out of range counts as offline: the next listing then says it came back.
        const MinerClass minerClass = c >= 0 && c <= 2 ? static_cast<MinerClass>(c) : MinerClass::Offline;
        MinerState m{s.Text(0), s.Text(1), minerClass, s.Text(3), s.Int(4) != 0};
        known.emplace(m.key, std::move(m));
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

int InsertEvents(const SqliteDb& db, const std::vector<MinerEvent>& events, std::int64_t scanId) {
    SqliteStatement s(db,
                      "INSERT INTO events(at, scan, key, ip, kind, before, after, hashrate)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const MinerEvent& e : events) {
        s.Reset();
        s.Bind(1, e.at).Bind(2, scanId).Bind(3, e.key).Bind(4, e.ip).Bind(5, std::int64_t{static_cast<int>(e.kind)});
        s.Bind(6, e.before).Bind(7, e.after).Bind(8, e.hashrate);
        if (int rc = s.Step(); rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

int StoreStates(const SqliteDb& db, const std::vector<MinerState>& states) {
    SqliteStatement s(db, "INSERT OR REPLACE INTO miners(key, ip, class, aging, hot) VALUES(?1, ?2, ?3, ?4, ?5)");
    for (const MinerState& m : states) {
        s.Reset();
        s.Bind(1, m.key).Bind(2, m.ip).Bind(3, std::int64_t{static_cast<int>(m.minerClass)});
        s.Bind(4, m.aging).Bind(5, std::int64_t{m.hot ? 1 : 0});
        if (int rc = s.Step(); rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

RecordOutcome HistoryStore::RecordScan(ScanRecord scan, const std::vector<MinerSnapshot>& listed,
                                       const std::function<bool(const std::string& ip)>& covered,
                                       double highTemp) {
    RecordOutcome outcome;
    if (!db_.open()) {
        outcome.error = "not open";
        return outcome;
    }
    int rc = db_.Exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        const std::map<std::string, MinerState> known = LoadStates(db_, rc);
        MinerChanges changes;
        if (rc == SQLITE_OK) {
            changes = CompareScan(known, listed, covered, highTemp, scan.ended);
            rc = InsertScan(db_, scan, outcome.scanId);
        }
        if (rc == SQLITE_OK) rc = InsertEvents(db_, changes.events, outcome.scanId);
        if (rc == SQLITE_OK) rc = StoreStates(db_, changes.updated);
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
