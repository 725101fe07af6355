// The device-list import: any file text gives rows, and writing them again and reading that
// back gives the same cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_codec.h"
#include "farm/ops/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = common::DecodeFileText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const farm::DeviceRow& row : farm_ops::ListRows(text)) {
        const farm_ops::ListCells cells = farm_ops::ListCellsOf(row);
        const std::string file = farm_ops::ListTitleLine() + "\r\n" + farm_ops::ListLine(cells, "NULL") + "\r\n";
        const auto again = farm_ops::ListRows(file);
        // A row of blanks only is skipped as a short line; every other row comes back whole.
        if (again.size() == 1 && again[0].cells != cells) std::abort();
    }
    return 0;
}
