#pragma once
// The SQLite C API behind two small owners: a connection and a prepared statement. Values
// reach SQL only through bound parameters; no text is ever spliced into a statement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace farm_history {

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(SqliteDb&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    SqliteDb& operator=(SqliteDb&& other) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Read-write (created when missing) or read-only; the SQLite result code.
    int Open(const std::string& path, bool readOnly);
    void Close();
    bool open() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

    // How long a statement waits for another connection's lock before it gives up.
    void SetBusyTimeout(int milliseconds);
    // A statement without parameters or rows (PRAGMA, BEGIN, COMMIT, DDL).
    int Exec(const char* sql);
    // The message of the last failure on this connection.
    std::string Error() const;

private:
    sqlite3* db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(const SqliteDb& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    int prepareResult() const { return prepareResult_; }

    // Parameters count from 1.
    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, double value);
    SqliteStatement& Bind(int index, std::string_view text);
    // Without a copy: the text must stay as it is until the statement is finished or bound
    // anew (a statement stepped over many rows binds its values where they already are).
    SqliteStatement& BindStatic(int index, std::string_view text);
    SqliteStatement& BindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Ready for new parameters; the bindings are kept until bound again.
    void Reset();

    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareResult_ = 0;
};

// True for the codes that mean the file is not a database of any kind or is damaged.
bool IsDamagedFileCode(int code);
// True for the codes that mean another connection holds the lock.
bool IsBusyCode(int code);

}  // namespace farm_history
