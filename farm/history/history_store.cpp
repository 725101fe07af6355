#include "farm/history/history_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace farm_history {
namespace {

// "RGVH" in the file's header tells our store from any other SQLite file.
constexpr std::int64_t kApplicationId = 0x52475648;
constexpr std::int64_t kSchemaVersion = 1;

// Events name their miner by the miners table's id: an index of numbers costs a fraction of
// one of MAC texts, for every event of every scan.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS scans("
    " id INTEGER PRIMARY KEY, started INTEGER NOT NULL, ended INTEGER NOT NULL, ranges TEXT NOT NULL,"
    " found INTEGER NOT NULL, normal INTEGER NOT NULL, low INTEGER NOT NULL, offline INTEGER NOT NULL,"
    " hashrate REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scans_ended ON scans(ended);"
    "CREATE TABLE IF NOT EXISTS miners("
    " id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, ip TEXT NOT NULL, class INTEGER NOT NULL,"
    " aging TEXT NOT NULL, hot INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY, at INTEGER NOT NULL, scan INTEGER NOT NULL, miner INTEGER NOT NULL, ip TEXT NOT NULL,"
    " kind INTEGER NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL, hashrate REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS events_at ON events(at);"
    "CREATE INDEX IF NOT EXISTS events_miner ON events(miner, at);";

std::int64_t PragmaInt(const SqliteDb& db, const char* sql, int& rc) {
    SqliteStatement s(db, sql);
    rc = s.Step();
    if (rc == SQLITE_ROW) {
        rc = SQLITE_OK;
        return s.Int(0);
    }
    if (rc == SQLITE_DONE) rc = s.prepareResult();
    return 0;
}

enum class FileKind { Ours, Empty, Foreign, Damaged, Unreadable };

FileKind InspectSnapshot(const SqliteDb& db, int& rc) {
    const std::int64_t id = PragmaInt(db, "PRAGMA application_id", rc);
    if (IsDamagedFileCode(rc)) return FileKind::Damaged;
    if (rc != SQLITE_OK) return FileKind::Unreadable;
    const std::int64_t objects = PragmaInt(db, "SELECT count(*) FROM sqlite_master", rc);
    if (IsDamagedFileCode(rc)) return FileKind::Damaged;
    if (rc != SQLITE_OK) return FileKind::Unreadable;
    if (id == 0 && objects == 0) return FileKind::Empty;
    if (id != kApplicationId) return FileKind::Foreign;
    const std::int64_t version = PragmaInt(db, "PRAGMA user_version", rc);
    if (rc != SQLITE_OK) return IsDamagedFileCode(rc) ? FileKind::Damaged : FileKind::Unreadable;
    return version == kSchemaVersion ? FileKind::Ours : FileKind::Foreign;
}

// The header and the tables are read in one transaction: read apart, another program's first
// commit could land between them, and its new store would look foreign and be moved aside.
FileKind Inspect(SqliteDb& db, int& rc) {
    rc = db.Exec("BEGIN");
    if (rc != SQLITE_OK) return IsDamagedFileCode(rc) ? FileKind::Damaged : FileKind::Unreadable;
    const FileKind kind = InspectSnapshot(db, rc);
    // A read that failed (a full disk refusing the shared-memory file) may have ended the
    // transaction already; a COMMIT then would only replace the failure's message with its own.
    if (!sqlite3_get_autocommit(db.get())) db.Exec("COMMIT");
    return kind;
}

}  // namespace

std::string HistoryStore::MoveAside(std::int64_t now) {
    db_.Close();
    std::string target = path_ + ".bad-" + std::to_string(now);
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(target, ec) && n < 100; ++n) {
        target = path_ + ".bad-" + std::to_string(now) + "-" + std::to_string(n);
    }
    std::filesystem::rename(path_, target, ec);
    if (ec) return {};
    // The journal files belong to the old file; a new store must not replay them.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::rename(path_ + suffix, target + suffix, ec);
    }
    return target;
}

OpenOutcome HistoryStore::OpenForWriting(const std::string& path, int retentionDays, std::int64_t now) {
    path_ = path;
    OpenOutcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int rc = db_.Open(path, false);
        if (rc != SQLITE_OK) {
            outcome.error = sqlite3_errstr(rc);
            return outcome;
        }
        db_.SetBusyTimeout(kBusyTimeoutMs);
        const FileKind kind = Inspect(db_, rc);
        if (kind == FileKind::Damaged || kind == FileKind::Foreign) {
            if (attempt > 0) break;
            outcome.movedTo = MoveAside(now);
            if (outcome.movedTo.empty()) {
                outcome.error = "cannot move the unusable file aside";
                return outcome;
            }
            continue;
        }
        if (kind == FileKind::Unreadable) {
            outcome.error = db_.Error();
            db_.Close();
            return outcome;
        }
        OpenOutcome begun = Begin(now, retentionDays);
        if (!begun.ok()) {
            begun.movedTo = outcome.movedTo;
            db_.Close();
            return begun;
        }
        if (!outcome.movedTo.empty()) {
            begun.status = OpenStatus::Replaced;
            begun.movedTo = outcome.movedTo;
        } else if (kind == FileKind::Empty) {
            begun.status = OpenStatus::Created;
        }
        return begun;
    }
    outcome.error = "the file stays unusable";
    db_.Close();
    return outcome;
}

OpenOutcome HistoryStore::Begin(std::int64_t now, int retentionDays) {
    OpenOutcome outcome;
    // WAL lets readers go on while the window records; NORMAL sync is safe in WAL mode (a
    // power cut may lose the last scan, never the file).
    {
        SqliteStatement wal(db_, "PRAGMA journal_mode=WAL");
        if (wal.Step() != SQLITE_ROW || wal.Text(0) != "wal") {
            outcome.error = db_.Error();
            return outcome;
        }
    }
    db_.Exec("PRAGMA synchronous=NORMAL");
    if (int rc = db_.Exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        outcome.error = db_.Error();
        return outcome;
    }
    // Both PRAGMAs write the header inside the transaction, with the tables.
    const std::string header = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               ";PRAGMA user_version=" + std::to_string(kSchemaVersion);
    bool ok = db_.Exec(kSchema) == SQLITE_OK && db_.Exec(header.c_str()) == SQLITE_OK;
    if (ok && retentionDays > 0) {
        const std::int64_t cutoff = now - static_cast<std::int64_t>(retentionDays) * 86400;
        SqliteStatement events(db_, "DELETE FROM events WHERE at < ?1");
        SqliteStatement scans(db_, "DELETE FROM scans WHERE ended < ?1");
        ok = events.Bind(1, cutoff).Step() == SQLITE_DONE && scans.Bind(1, cutoff).Step() == SQLITE_DONE;
    }
    if (!ok || db_.Exec("COMMIT") != SQLITE_OK) {
        outcome.error = db_.Error();
        db_.Exec("ROLLBACK");
        return outcome;
    }
    outcome.status = OpenStatus::Opened;
    return outcome;
}

bool HistoryStore::OpenForReading(const std::string& path, std::string& error) {
    path_ = path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "no history at " + path;
        return false;
    }
    int rc = db_.Open(path, true);
    if (rc != SQLITE_OK) {
        error = sqlite3_errstr(rc);
        return false;
    }
    db_.SetBusyTimeout(kBusyTimeoutMs);
    if (Inspect(db_, rc) != FileKind::Ours) {
        error = rc != SQLITE_OK ? db_.Error() : "not a Rigvane history file";
        db_.Close();
        return false;
    }
    return true;
}

}  // namespace farm_history
