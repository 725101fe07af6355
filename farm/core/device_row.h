#pragma once
// One row of Rigvane's device list: 25 text cells addressed by column number. The list is
// the device store, so every part of the program reads a device's data as (row, column).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"

namespace farm {

enum DeviceColumn : int {
    kColNo = 0,  // row number, 1-based
    kColIp = 1,  // dotted IPv4
    kColVersion = 2,
    kColAgingStat = 3,    // written by the classification
    kColRunningTime = 4,  // "%dS" ... "%dD%02dH%02dM%02dS"
    kColMac = 5,
    kColMachineName = 6,
    kColBladeNum = 7,  // "3(1 2 3)"
    kColChipNum = 8,   // "57 57 57"
    kColDevType = 9,   // model name, maybe with a power-supply suffix
    kColAlgorithm = 10,
    kColState = 11,
    kColHashrate = 12,  // GH/s, "%.01f"
    kColGrade = 13,     // "TD-1" ... "TD-5" or "fail"
    kColTemp = 14,
    kColPll = 15,
    kColErrorRate = 16,
    kColRejectRate = 17,
    kColQrInfo = 18,
    kColPower = 19,
    kColScanTime = 20,   // when the aging result was decided
    kColErrorCode = 21,  // StatusWord "%x " and the abnormal-column names
    kColVoltage = 22,
    kColBadChip = 23,
    kColPowerConsumption = 24,
    kDeviceColumnCount = 25,
};

struct DeviceColumnInfo {
    common::BiText header;  // Chinese, English
    int width;              // initial width in pixels
};

extern const std::array<DeviceColumnInfo, kDeviceColumnCount> kDeviceColumns;

inline const char* ColumnHeader(int column, common::Lang lang) { return kDeviceColumns[column].header.in(lang); }

// Hashrates the status collection reads beside the cells, in MH/s as the miner reports them.
// The list, its CSV file and the window do not show them; the exporter does.
struct HashrateFigures {
    std::optional<double> fiveSecondMhs;                 // summary's "MHS 5s"
    std::vector<std::optional<double>> chainAverageMhs;  // each chain's "MHS av", in reply order

    bool operator==(const HashrateFigures&) const = default;
};

struct DeviceRow {
    std::array<std::string, kDeviceColumnCount> cells;
    HashrateFigures hashrates;

    std::string& operator[](int column) { return cells[static_cast<std::size_t>(column)]; }
    const std::string& operator[](int column) const { return cells[static_cast<std::size_t>(column)]; }
    bool operator==(const DeviceRow&) const = default;
};

// Bit n set means column n is abnormal. Kept as hexadecimal text at the start of column 21.
using StatusWord = std::uint32_t;

enum StatusBit : StatusWord {
    kStatusChains = 1u << kColBladeNum,        // fewer chains than the model's minimum
    kStatusChips = 1u << kColChipNum,          // a chain with too few or differing ASICs
    kStatusHashrate = 1u << kColHashrate,      // below the model's floor
    kStatusTemp = 1u << kColTemp,              // no first temperature
    kStatusErrorRate = 1u << kColErrorRate,    // hardware-error rate too high
    kStatusRejectRate = 1u << kColRejectRate,  // reject rate too high
    kStatusSerial = 1u << kColQrInfo,          // malformed or missing chain serial
    kStatusVoltage = 1u << kColVoltage,        // no set voltage
};

// The first blank-separated token of column 21 read as hexadecimal (its leading hex digits;
// none gives 0). Digits beyond 32 bits saturate rather than wrap, so a damaged cell never
// turns into a different set of abnormal columns.
StatusWord ParseStatusWord(std::string_view column21);

// Column 21 as the classification writes it: "%x " and, for every bit 1..24 that is set, the
// Chinese header of that column followed by "异常 " / " Abnormal " (Chinese headers in
// either language).
std::string StatusWordText(StatusWord word, common::Lang lang);

// The largest of the blank-separated numbers of column 8; 0 when there is none.
int LargestChipCount(std::string_view column8);

// Running hours of column 4: a day or more counts as 24; "5H30M10S" is 5.5, "45M10S" 0.75,
// seconds alone 0.
double RunningHours(std::string_view column4);

// Model text of a device whose miner program did not answer but whose management service did.
inline constexpr common::BiText kUnknownModelText{"未知型号", "UnKnown Type"};
// Model text a row keeps when the devs exchange failed after the connection was accepted.
inline constexpr const char* kUnqueriedModelText = "UNKOWN";

// True for a row that belongs to the error analysis of unknown models: column 9 equals
// "未知型号" without regard to case, or contains "UnKnown Type".
bool IsUnknownModel(std::string_view column9);

}  // namespace farm
