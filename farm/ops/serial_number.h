#pragma once
// Serial numbers given to the devices that passed aging when the list is exported: ten fields
// built from the model, the first board's grade, the hashrate, the power supply, the date and
// the day's counter, e.g. RQZ5A0A0547100159369160001.
//
// The serial number ends up inside a shell command line on the device, so it is made only of
// letters and digits: every field comes from the tables here or from digits, and the one
// character taken from a device (the board grade of the QR code) must be a letter or a digit.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "farm/core/config_store.h"
#include "farm/core/device_row.h"

namespace farm_ops {

inline constexpr const char* kNullSerial = "NULL";

// Messages of the generation (one language only).
inline constexpr const char* kSerialBinFailure = "SN码生成异常，bin信息，请检查";
inline constexpr const char* kSerialUnknownCoin = "SN码生成异常，未知币种，请检查";
inline constexpr const char* kSerialHashrateFailure = "SN码生成异常，算力信息处理失败，请检查";
inline constexpr const char* kSerialUnknownPower = "SN码生成异常，未知电源型号，请检查";
inline constexpr const char* kSerialFailure = "SN码生成异常，请检查";

// Two characters for the model text of column 9; nothing for a model none of the table names.
std::optional<std::string> ProductCode(std::string_view model);

// Two digits for the power supply of column 19; nothing when it is unknown.
std::optional<std::string> PowerSupplyCode(std::string_view power, std::string_view model);

// "5" and the substituted last digit of the year and the two digits of the month.
std::string DateCode(const std::tm& date);

// Field 4 ("%03d", maybe longer) and field 5 (the scale) from column 12; nothing when the
// text is no finite, non-negative number.
struct HashrateCode {
    std::string digits;
    std::string scale;
    bool operator==(const HashrateCode&) const = default;
};
std::optional<HashrateCode> HashrateCodeOf(std::string_view column12);

// Field 3 from column 18: "00" without a first code or when it is "Null"; "0" and the 11th
// character of the first code (the 12th when it starts with "'"). Nothing when the code is
// too short or that character is not a letter or a digit.
std::optional<std::string> BoardGrade(std::string_view column18);

// The silent checks: a voltage, the same chip count on every board, aging passed.
bool SerialPreconditions(const farm::DeviceRow& row);

// What a row's serial number needs before a counter is spent on it: the silent checks, the
// board grade and the product code.
struct SerialPlan {
    bool needsCounter = false;  // everything before the counter is there
    std::string message;        // the message box of a failure before the counter; empty for none
    std::string product;
    std::string grade;
};
SerialPlan PlanSerialNumber(const farm::DeviceRow& row);

struct SerialOutcome {
    std::string serial = kNullSerial;
    std::string message;  // the message box to show; empty for none
    bool counterSpent = false;
};

// The serial number of a planned row with its counter: the hashrate, the power supply, the
// date, the day and the counter. The counter is spent whatever the outcome.
SerialOutcome ComposeSerialNumber(const farm::DeviceRow& row, const SerialPlan& plan, int counter,
                                  const std::tm& today);

// One row's serial number: planned, then one counter taken and stored (see serial_counter.h),
// then composed. A counter that cannot be stored makes no serial: "NULL", with the reason as
// the message.
SerialOutcome GenerateSerialNumber(const farm::DeviceRow& row, farm::ConfigStore& config, const std::tm& today);

}  // namespace farm_ops
