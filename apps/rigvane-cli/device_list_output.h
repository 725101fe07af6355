#pragma once
// Printing a device list with its cell colours and the four counts, as the subcommands that
// produce a list (classify, scan) show it: a table, CSV, or one JSON document.
#include <string>
#include <vector>

#include "common/language.h"
#include "farm/core/classify.h"
#include "farm/core/device_table.h"

namespace rigvane_cli {

// "red", "green" or "#rrggbb".
std::string ColourName(const farm::Rgb& rgb);

// The painted cells of one row as "column=colour" separated by blanks; empty when none.
std::string RowBackgrounds(const farm::DeviceTableSnapshot& snap, int row);

// {"rows":[{"cells":[...],"bg":{"<col>":"red"|"green"}}],"counts":{"total":..,"normal":..,"low":..,"offline":..}}
std::string DeviceListJson(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts);

// Tab-separated: a heading of the columns' headers and "Background", one line per row with
// the painted cells last ("-" when none), then the four count labels. Line breaks and tabs
// inside a cell are written as \n, \r and \t.
std::string DeviceListTable(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts,
                            const std::vector<int>& columns, common::Lang lang);

// RFC 4180 CSV: the columns' headers and "Background", then one record per row.
std::string DeviceListCsv(const farm::DeviceTableSnapshot& snap, const std::vector<int>& columns, common::Lang lang);

// The four count labels on one line.
std::string CountsLine(const farm::ListCounters& counts, common::Lang lang);

std::vector<int> AllColumns();

enum class ListFormat { Table, Json, Csv };

// The whole list with every column to standard output in one format; with CSV the counts go
// to standard error.
void PrintDeviceList(const farm::DeviceTableSnapshot& snap, const farm::ListCounters& counts, ListFormat format,
                     common::Lang lang);

}  // namespace rigvane_cli
