#pragma once
// Rows on standard output: an aligned table by default, CSV or JSON on request.
#include <cstdio>
#include <string>
#include <vector>

namespace scoutrel_cli {

enum class OutputFormat { Table, Csv, Json };

// --csv or --json; false for anything else.
bool TakeFormatOption(const std::string& arg, OutputFormat& format);

void PrintRows(std::FILE* out, OutputFormat format, const std::vector<std::string>& titles,
               const std::vector<std::vector<std::string>>& rows);

std::string JsonQuoted(const std::string& text);

}  // namespace scoutrel_cli
