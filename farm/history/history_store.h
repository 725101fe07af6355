#pragma once
// history.db: the scans, the miners' last known states and their events, in one SQLite file
// in WAL mode. One program writes at a time (each record is one IMMEDIATE transaction, so two
// writers take turns); any number read. A file that is not ours, or is damaged, is moved aside
// and a new store begins.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "farm/history/history_records.h"
#include "farm/history/sqlite_handle.h"

namespace farm_history {

inline constexpr int kDefaultRetentionDays = 90;
// A lock held by another program is waited for this long before the record is given up.
inline constexpr int kBusyTimeoutMs = 2000;

enum class OpenStatus {
    Opened,    // an existing store
    Created,   // a new, empty store
    Replaced,  // the file was damaged or foreign: moved aside, a new store begun
    Failed,    // no store (folder not writable, disk full, locked ...)
};

struct OpenOutcome {
    OpenStatus status = OpenStatus::Failed;
    std::string movedTo;  // where a damaged or foreign file went
    std::string error;    // why it failed (SQLite's message)
    bool ok() const { return status != OpenStatus::Failed; }
};

struct RecordOutcome {
    bool ok = false;
    bool damaged = false;  // the file turned out damaged; it is closed and moved aside
    std::string error;
    std::int64_t scanId = 0;
    std::size_t events = 0;
};

struct EventFilter {
    std::int64_t since = 0;
    std::int64_t until = std::numeric_limits<std::int64_t>::max();
    std::string key;  // one miner by key (MAC, or IP when it has none); empty: every miner
    std::string ip;   // the events of whichever miner had this address; empty: any
    std::optional<EventKind> kind;
    std::size_t limit = 0;  // the newest `limit` events; 0: all
};

class HistoryStore {
public:
    // Opens (or begins) the store for recording, and prunes what is older than the retention.
    OpenOutcome OpenForWriting(const std::string& path, int retentionDays, std::int64_t now);
    // Opens an existing store to read it; false (with the reason) when there is none or it
    // cannot be read.
    bool OpenForReading(const std::string& path, std::string& error);
    void Close() { db_.Close(); }
    bool open() const { return db_.open(); }
    const std::string& path() const { return path_; }

    // One transaction: the scan's row, its events against the stored states, the new states.
    // `covered` tells whether the scan walked an address (see CompareScan).
    RecordOutcome RecordScan(ScanRecord scan, const std::vector<MinerSnapshot>& listed,
                             const std::function<bool(const std::string& ip)>& covered, double highTemp);

    // Oldest first. A row whose figures are out of range is left out.
    std::vector<ScanRecord> Scans(std::int64_t since,
                                  std::int64_t until = std::numeric_limits<std::int64_t>::max()) const;
    std::vector<MinerEvent> Events(const EventFilter& filter) const;
    std::vector<MinerState> Miners() const;

private:
    OpenOutcome Begin(std::int64_t now, int retentionDays);
    std::string MoveAside(std::int64_t now);

    SqliteDb db_;
    std::string path_;
};

}  // namespace farm_history
