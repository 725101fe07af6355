/*
 * Inserts many rows with multi-row INSERT statements of positional placeholders. InsertRows
 * prepares one statement for full batches of up to kRowsPerStatement rows, steps it over every
 * whole batch, then prepares a shorter statement for the remainder. InsertThrough resets and
 * rebinds for each step, and bindRow is told each row's first parameter number.
 */
#include "farm/history/row_batches.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace farm_history {
namespace {

// With columnCount 3 and rows 2 the text is INSERT INTO table(columns) VALUES(?,?,?),(?,?,?).
std::string InsertSql(std::string_view table, std::string_view columns, int columnCount, std::size_t rows) {
    std::string tuple = "(";
    for (int c = 0; c < columnCount; ++c) tuple += c == 0 ? "?" : ",?";
    tuple += ")";
    std::string sql = "INSERT INTO ";
    sql.append(table).append("(").append(columns).append(") VALUES");
    sql.reserve(sql.size() + rows * (tuple.size() + 1));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) sql += ',';
        sql += tuple;
    }
    return sql;
}

// Rows first .. first+count-1 through `statement`, which inserts `perStep` rows a step.
int InsertThrough(SqliteStatement& statement, int columnCount, std::size_t perStep, std::size_t first,
                  std::size_t count, const BindRow& bindRow) {
    if (!statement.ok()) return statement.prepareResult();
    for (std::size_t done = 0; done < count; done += perStep) {
        statement.Reset();
        for (std::size_t r = 0; r < perStep; ++r) {
            // Parameters are 1-based and laid out row after row: with 8 columns, row 2 of a step
            // starts at 2 * 8 + 1 = 17.
            bindRow(statement, static_cast<int>(r) * columnCount + 1, first + done + r);
        }
        if (const int rc = statement.Step(); rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

int InsertRows(const SqliteDb& db, std::string_view table, std::string_view columns, int columnCount, std::size_t rows,
               const BindRow& bindRow) {
    const std::size_t perStep = std::min(rows, kRowsPerStatement);
    if (perStep == 0) return SQLITE_OK;
    // With 120 rows: 50 a step, whole is 100 in two steps, then a 20-row statement for the rest;
    // 30 rows give perStep 30 and no tail.
    const std::size_t whole = rows / perStep * perStep;
    {
        SqliteStatement batch(db, InsertSql(table, columns, columnCount, perStep).c_str());
        if (const int rc = InsertThrough(batch, columnCount, perStep, 0, whole, bindRow); rc != SQLITE_OK) return rc;
    }
    if (whole == rows) return SQLITE_OK;
    const std::size_t rest = rows - whole;
    SqliteStatement tail(db, InsertSql(table, columns, columnCount, rest).c_str());
    return InsertThrough(tail, columnCount, rest, whole, rest, bindRow);
}

}  // namespace farm_history
