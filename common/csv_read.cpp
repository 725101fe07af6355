/*
 * Parses CSV text in one forward pass, field by field, into records. It tracks the line number so
 * that an error names the line where the failing record began. Passing any bound in CsvLimits
 * stops the parse with a message.
 */
#include "common/csv_read.h"

namespace common {

bool ReadCsvRecords(std::string_view text, std::vector<CsvRecord>& records, CsvReadError& error,
                    const CsvLimits& limits) {
    records.clear();
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t recordLine = line;
        // Captures recordLine rather than line, so a failure deep inside a multi-line quoted field
        // still reports the record's first line.
        auto fail = [&](std::string why) {
            error.line = recordLine;
            error.text = std::move(why);
            return false;
        };
        if (records.size() >= limits.maxRecords)
            return fail("more than " + std::to_string(limits.maxRecords) + " records");
        CsvRecord record;
        bool recordDone = false;
        while (!recordDone) {
            std::string field;
            if (i < n && text[i] == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    const char c = text[i++];
                    if (c == '"') {
                        // A doubled quote inside quotes is one literal quote; any other quote
                        // closes the field.
                        if (i < n && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // Only LF counts lines inside quotes; a CR is kept as field text.
                    if (c == '\n') ++line;
                    field += c;
                    // Checked on each byte, so an unclosed quote over huge input fails early
                    // instead of growing one huge field.
                    if (field.size() > limits.maxFieldBytes)
                        return fail("a field longer than " + std::to_string(limits.maxFieldBytes) + " bytes");
                }
                if (!closed) return fail("a quoted field is not closed");
                // Text between the closing quote and the separator belongs to the field.
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
            }
            if (field.size() > limits.maxFieldBytes)
                return fail("a field longer than " + std::to_string(limits.maxFieldBytes) + " bytes");
            record.push_back(std::move(field));
            if (record.size() > limits.maxFields)
                return fail("more than " + std::to_string(limits.maxFields) + " fields");
            // Text ending right after a comma gives a final empty field, so "a," reads as ["a",
            // ""]. Empty text gives no records, and a trailing line end adds none.
            if (i >= n) {
                recordDone = true;
            } else if (text[i] == ',') {
                ++i;
            } else {
                // CR LF, a lone LF or a lone CR ends the record.
                if (text[i] == '\r') ++i;
                if (i < n && text[i] == '\n') ++i;
                ++line;
                recordDone = true;
            }
        }
        records.push_back(std::move(record));
    }
    return true;
}

}  // namespace common
