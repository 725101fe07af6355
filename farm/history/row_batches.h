#pragma once
// Many rows into one table, several to a statement. Most of SQLite's cost of an INSERT is paid
// per statement step (its cursors opened and closed, its program run), so one step that adds
// a batch of rows costs a fraction of a step per row. Values still reach SQL only as bound
// parameters; the statement's text is made of the caller's constant names.
#include <cstddef>
#include <functional>
#include <string_view>

#include "farm/history/sqlite_handle.h"

namespace farm_history {

inline constexpr std::size_t kRowsPerStatement = 50;

// Binds the values of row `row` to the parameters from `first` on, one per column.
using BindRow = std::function<void(SqliteStatement& statement, int first, std::size_t row)>;

// Inserts rows 0 .. rows-1 into `table`'s `columns` (a comma-separated list of `columnCount`
// names); the SQLite result code, SQLITE_OK when every row went in.
int InsertRows(const SqliteDb& db, std::string_view table, std::string_view columns, int columnCount, std::size_t rows,
               const BindRow& bindRow);

}  // namespace farm_history
