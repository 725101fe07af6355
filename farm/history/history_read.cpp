// The store's readers: the window's History view and rigvane-cli history.
#include <sqlite3.h>

#include "farm/history/history_store.h"

namespace farm_history {
namespace {

// Sanity bound for stored counters: 0 to 1,000,000 inclusive, so -1 or 2,000,000 mark a row as
// unusable.
bool Count(std::int64_t n) { return n >= 0 && n <= 1'000'000; }

}  // namespace

// Selects scans by their end time, inclusive at both ends. Ordering by id after `ended` keeps
// scans that ended in the same second in the order they were stored.
std::vector<ScanRecord> HistoryStore::Scans(std::int64_t since, std::int64_t until) const {
    std::vector<ScanRecord> scans;
    SqliteStatement s(db_,
                      "SELECT id, started, ended, ranges, found, normal, low, offline, hashrate FROM scans"
                      " WHERE ended >= ?1 AND ended <= ?2 ORDER BY ended, id");
    s.Bind(1, since).Bind(2, until);
    while (s.Step() == SQLITE_ROW) {
        // The file may have been edited by hand: figures no scan could give are left out.
        if (!Count(s.Int(4)) || !Count(s.Int(5)) || !Count(s.Int(6)) || !Count(s.Int(7))) continue;
        const double hashrate = s.Real(8);
        // Written as a negated range so that a NaN hashrate, which fails every comparison, is
        // dropped too.
        if (!(hashrate >= 0 && hashrate < 1e12)) continue;
        // The counters are narrowed to int only after Count has bounded them, so the casts cannot
        // overflow.
        scans.push_back({s.Int(0), s.Int(1), s.Int(2), s.Text(3), static_cast<int>(s.Int(4)),
                         static_cast<int>(s.Int(5)), static_cast<int>(s.Int(6)), static_cast<int>(s.Int(7)), hashrate});
    }
    return scans;
}

// The inner query keeps the newest `limit` matches (DESC), and the outer query puts them back
// oldest first. So with a limit of 50 the caller gets the latest 50 events in time order.
std::vector<MinerEvent> HistoryStore::Events(const EventFilter& f) const {
    // With a key that no miner has, the subquery yields NULL, `e.miner = NULL` matches nothing,
    // and the result is empty.
    std::vector<MinerEvent> events;
    // One miner's events come through the miner index, everything else through the time
    // index; the other conditions are always present and an empty text or -1 switches them off.
    const char* const sql =
        !f.key.empty() ? "SELECT id, at, scan, key, ip, kind, before, after, hashrate FROM ("
                         " SELECT e.*, m.key AS key FROM events e JOIN miners m ON m.id = e.miner"
                         " WHERE e.miner = (SELECT id FROM miners WHERE key = ?3) AND e.at >= ?1 AND e.at <= ?2"
                         " AND (?4 = '' OR e.ip = ?4 OR e.before = ?4 OR e.after = ?4) AND (?5 < 0 OR e.kind = ?5)"
                         " ORDER BY e.at DESC, e.id DESC LIMIT ?6) ORDER BY at, id"
                       : "SELECT id, at, scan, key, ip, kind, before, after, hashrate FROM ("
                         " SELECT e.*, m.key AS key FROM events e JOIN miners m ON m.id = e.miner"
                         " WHERE e.at >= ?1 AND e.at <= ?2 AND ?3 = ''"
                         " AND (?4 = '' OR e.ip = ?4 OR e.before = ?4 OR e.after = ?4) AND (?5 < 0 OR e.kind = ?5)"
                         " ORDER BY e.at DESC, e.id DESC LIMIT ?6) ORDER BY at, id";
    SqliteStatement s(db_, sql);
    s.Bind(1, f.since).Bind(2, f.until).Bind(3, f.key).Bind(4, f.ip);
    // A filter without a kind binds -1, which makes `?5 < 0` true and disables the kind condition.
    s.Bind(5, std::int64_t{f.kind ? static_cast<int>(*f.kind) : -1});
    // A limit of zero or below binds -1, which SQLite's LIMIT treats as no upper bound.
    s.Bind(6, f.limit > 0 ? static_cast<std::int64_t>(f.limit) : std::int64_t{-1});
    while (s.Step() == SQLITE_ROW) {
        const std::int64_t kind = s.Int(5);
        // Kind numbers outside the enum's range (from a hand-edited file) are skipped rather than
        // cast into an invalid EventKind.
        if (kind < 0 || kind >= kEventKindCount) continue;
        events.push_back({s.Int(0), s.Int(1), s.Int(2), s.Text(3), s.Text(4), static_cast<EventKind>(kind), s.Text(6),
                          s.Text(7), s.Real(8)});
    }
    return events;
}

std::vector<MinerState> HistoryStore::Miners() const {
    std::vector<MinerState> miners;
    SqliteStatement s(db_, "SELECT key, ip, class, aging, hot FROM miners ORDER BY key");
    while (s.Step() == SQLITE_ROW) {
        const std::int64_t c = s.Int(2);
        // Only 0 to 2 map to MinerClass values; other stored classes are skipped.
        if (c < 0 || c > 2) continue;
        miners.push_back({s.Text(0), s.Text(1), static_cast<MinerClass>(c), s.Text(3), s.Int(4) != 0});
    }
    return miners;
}

}  // namespace farm_history
