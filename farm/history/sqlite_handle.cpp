/*
 * Wraps one SQLite connection and one prepared statement as owners whose calls do nothing, or
 * return SQLITE_MISUSE, once their handle is null. A statement is prepared from an open SqliteDb,
 * then bound, stepped and reset; its column readers assume a row is current. Error builds the
 * connection's last message. The two code tests reduce a code to its primary byte before they
 * compare it.
 */
#include "farm/history/sqlite_handle.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace farm_history {

SqliteDb::~SqliteDb() { Close(); }

// Self-move is skipped, since closing first would drop the very handle being taken over.
SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

int SqliteDb::Open(const std::string& path, bool readOnly) {
    // Reopening always closes any previous connection first.
    Close();
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    // SQLite usually hands back a handle even when opening fails, so the failure path closes it
    // rather than keep a half-open connection.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        Close();
        return rc;
    }
    // With extended codes off, Open, Exec and Step report primary codes on this connection.
    sqlite3_extended_result_codes(db_, 0);
    return rc;
}

void SqliteDb::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqliteDb::SetBusyTimeout(int milliseconds) {
    if (db_) sqlite3_busy_timeout(db_, milliseconds);
}

int SqliteDb::Exec(const char* sql) { return db_ ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE; }

std::string SqliteDb::Error() const {
    if (!db_) return "no database";
    std::string message = sqlite3_errmsg(db_);
    // "disk I/O error" alone does not tell a full disk from a failing one; the system's word does.
    const int primary = sqlite3_errcode(db_) & 0xff;
    const int system = sqlite3_system_errno(db_);
    if ((primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) && system > 0) {
        message += " (" + std::generic_category().message(system) + ")";
    }
    return message;
}

SqliteStatement::SqliteStatement(const SqliteDb& db, const char* sql) {
    // Without a connection the prepare result is SQLITE_MISUSE, which Step later returns.
    prepareResult_ = db.get() ? sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) : SQLITE_MISUSE;
    if (prepareResult_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

SqliteStatement& SqliteStatement::BindStatic(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

// A statement that failed to prepare returns its prepare code, so a caller that only checks Step
// still sees the failure.
int SqliteStatement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepareResult_; }

void SqliteStatement::Reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

double SqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its size so that the byte count refers to the UTF-8 form; a NULL
    // column gives an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool IsDamagedFileCode(int code) {
    // Masking to the low byte lets an extended code match its primary code as well.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool IsBusyCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace farm_history
