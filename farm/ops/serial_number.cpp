/*
 * Builds a device's serial number from its row in three steps. PlanSerialNumber runs the silent
 * checks and derives the board grade and product code, so a row that fails them costs no counter.
 * GenerateSerialNumber then takes one counter for today from the config store and hands it to
 * ComposeSerialNumber. That step adds the hashrate, power supply, date, day and counter fields and
 * refuses any result that is not all ASCII letters and digits. A failure leaves the serial "NULL",
 * with a fixed message, the counter store's reason, or no message when only the silent checks
 * failed.
 */
#include "farm/ops/serial_number.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "farm/core/classify.h"
#include "farm/core/serial_counter.h"
#include "farm/ops/ops_text.h"

namespace farm_ops {
namespace {

// Contains is a case-sensitive substring search. EqualsWithoutPlus needs the whole model to equal
// the text ignoring case, with no '+' in it.
enum class Match { Contains, EqualsWithoutPlus };

struct ProductEntry {
    Match match;
    const char* text;
    const char* code;
};

// Tested in this order, first match wins: more specific names come before the names they
// contain (QV-W3Mini before QV-W3, QV-P1Max before QV-P1).
constexpr ProductEntry kProductCodes[] = {
    {Match::Contains, "J1Max", "4A"},     {Match::EqualsWithoutPlus, "QV-J1", "31"},
    {Match::Contains, "QV-J1+", "42"},    {Match::Contains, "QV-P1Max", "3C"},
    {Match::Contains, "QV-P1", "32"},     {Match::Contains, "W1Max", "4B"},
    {Match::Contains, "QV2DP+", "41"},    {Match::Contains, "QV-W1", "41"},
    {Match::Contains, "QV2DX+", "95"},    {Match::Contains, "QV-W2", "95"},
    {Match::Contains, "QV-F1Max", "3D"},  {Match::Contains, "QV-G1Max", "3E"},
    {Match::Contains, "QV-Y1", "43"},     {Match::Contains, "D1Max", "51"},
    {Match::Contains, "J3Max", "5C"},     {Match::Contains, "P3Max", "5D"},
    {Match::Contains, "J3Mini", "5E"},    {Match::Contains, "J3-Mini", "5E"},
    {Match::Contains, "P3Mini", "5F"},    {Match::Contains, "P3-Mini", "5F"},
    {Match::Contains, "J3", "5A"},        {Match::Contains, "P3", "5B"},
    {Match::Contains, "QV-W3+", "6D"},    {Match::Contains, "QV-W3Mini", "6C"},
    {Match::Contains, "QV-W3", "62"},     {Match::Contains, "QV-JWMax", "61"},
    {Match::Contains, "QV-Y3L", "A2"},    {Match::Contains, "QV-Y3", "02"},
    {Match::Contains, "QV-JWMini", "6B"},
};

struct PowerEntry {
    const char* prefix;
    const char* code;
};
// Compared exactly with the first five characters of the power text. A shorter text is compared
// whole, so it matches none of these.
constexpr PowerEntry kPowerCodes[] = {{"QianB", "69"}, {"HanQi", "55"}, {"ShiDa", "58"}, {"YiGon", "86"}};

// The date substitution: digit d is written as kDigitImage[d].
constexpr std::array<char, 10> kDigitImage = {'7', '3', '9', '0', '5', '1', '8', '2', '6', '4'};

constexpr int kGradeIndex = 10;  // the 11th character of the first QR code

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True for an empty text.
bool AllAsciiAlnum(std::string_view text) { return std::all_of(text.begin(), text.end(), IsAsciiAlnum); }

// Blanks at both ends are dropped first, so "  AB12 CD " gives "AB12".
std::string_view FirstWord(std::string_view text) {
    text = common::Trim(text, " ");
    return text.substr(0, text.find(' '));
}

}  // namespace

// "qv-j1" matches the second entry, since that compare ignores case. "QV-J1+" is not equal, so it
// falls to the third entry. "QV-J1Max" stops at the first entry. "qv-p1" matches nothing, because
// Contains entries are case-sensitive.
std::optional<std::string> ProductCode(std::string_view model) {
    for (const ProductEntry& e : kProductCodes) {
        const bool hit = e.match == Match::Contains
                             ? model.find(e.text) != std::string_view::npos
                             : EqualsNoCase(model, e.text) && model.find('+') == std::string_view::npos;
        if (hit) return std::string(e.code);
    }
    return std::nullopt;
}

std::optional<std::string> PowerSupplyCode(std::string_view power, std::string_view model) {
    const std::string_view head = power.substr(0, 5);
    for (const PowerEntry& e : kPowerCodes) {
        if (head == e.prefix) return std::string(e.code);
    }
    // Only when no prefix matched does the model count.
    if (model.find("Mini") != std::string_view::npos) return std::string("00");
    return std::nullopt;
}

// A year ending in 4 with month 3 gives "5" followed by kDigitImage[4], kDigitImage[0] and
// kDigitImage[3]. Month 11 uses kDigitImage[1] twice.
std::string DateCode(const std::tm& date) {
    const int year = date.tm_year + 1900;
    const int month = date.tm_mon + 1;
    std::string code = "5";
    code += kDigitImage[static_cast<std::size_t>(year % 10)];
    code += kDigitImage[static_cast<std::size_t>(month / 10 % 10)];
    code += kDigitImage[static_cast<std::size_t>(month % 10)];
    return code;
}

std::optional<HashrateCode> HashrateCodeOf(std::string_view column12) {
    const std::optional<double> parsed = farm::ParseHashrate(column12);
    if (!parsed || *parsed < 0) return std::nullopt;
    const double h = *parsed;
    double scaled;
    HashrateCode code;
    // 150 gives 1.5, so "001" with scale "7". 55 gives "005" with "6". 3.2 gives 32, so "032" with
    // "5". Exactly 100 is not above 100, so it gives 10: "010" with "6".
    if (h > 100) {
        scaled = h / 100;
        code.scale = "7";
    } else if (h > 10) {
        scaled = h / 10;
        code.scale = "6";
    } else {
        scaled = h * 10;
        code.scale = "5";
    }
    // Keeps the int cast in range. Larger values still give more than three digits: 123456 gives
    // "1234".
    if (scaled >= 1e9) return std::nullopt;
    code.digits = Format("%03d", static_cast<int>(scaled));
    return code;
}

std::optional<std::string> BoardGrade(std::string_view column18) {
    const std::string_view first = FirstWord(column18);
    // An exported and re-imported list keeps the "'" the export put before the codes.
    const std::string_view bare = first.empty() || first.front() != '\'' ? first : first.substr(1);
    if (bare.empty() || EqualsNoCase(bare, "Null")) return std::string("00");
    // The index counts in the word as written, so a leading "'" moves it to first[11].
    const std::size_t index = first.front() == '\'' ? kGradeIndex + 1 : kGradeIndex;
    if (first.size() <= index || !IsAsciiAlnum(first[index])) return std::nullopt;
    return std::string("0") + first[index];
}

// Fails silently on a blank voltage, on chip counts that differ between boards, or on an aging
// status other than the exact text compared at the end.
bool SerialPreconditions(const farm::DeviceRow& row) {
    if (common::Trim(row[farm::kColVoltage], " \t\r\n").empty()) return false;
    std::string_view chips = row[farm::kColChipNum];
    const std::string_view first = FirstWord(chips);
    std::size_t pos = 0;
    // Splits on single blanks and skips the empty pieces that doubled or edge blanks leave. "126
    // 126  126" passes, while "126 125" fails.
    while (pos < chips.size()) {
        const std::size_t end = std::min(chips.find(' ', pos), chips.size());
        const std::string_view part = chips.substr(pos, end - pos);
        if (!part.empty() && !EqualsNoCase(part, first)) return false;
        pos = end + 1;
    }
    return row[farm::kColAgingStat] == "老化成功";
}

SerialPlan PlanSerialNumber(const farm::DeviceRow& row) {
    SerialPlan plan;
    // Silent failures leave the message empty. The grade is checked before the product, so a row
    // failing both reports the bin message.
    if (!SerialPreconditions(row)) return plan;
    const std::optional<std::string> grade = BoardGrade(row[farm::kColQrInfo]);
    if (!grade) {
        plan.message = kSerialBinFailure;
        return plan;
    }
    const std::optional<std::string> product = ProductCode(row[farm::kColDevType]);
    if (!product) {
        plan.message = kSerialUnknownCoin;
        return plan;
    }
    plan.needsCounter = true;
    plan.grade = *grade;
    plan.product = *product;
    return plan;
}

SerialOutcome ComposeSerialNumber(const farm::DeviceRow& row, const SerialPlan& plan, int counter,
                                  const std::tm& today) {
    SerialOutcome out;
    // The caller has already taken the counter, so every return reports it spent.
    out.counterSpent = true;
    const std::optional<HashrateCode> hashrate = HashrateCodeOf(row[farm::kColHashrate]);
    if (!hashrate) {
        out.message = kSerialHashrateFailure;
        return out;
    }
    const std::optional<std::string> power = PowerSupplyCode(row[farm::kColPower], row[farm::kColDevType]);
    if (!power) {
        out.message = kSerialUnknownPower;
        return out;
    }
    std::string counterText = std::to_string(counter);
    // 7 becomes "0007", while 12345 keeps its five digits.
    if (counterText.size() < 4) counterText.insert(0, 4 - counterText.size(), '0');
    std::string serial = "RQZ" + plan.product + plan.grade + hashrate->digits + hashrate->scale + "10" + "01" +
                         DateCode(today) + *power + Format("%02d", today.tm_mday) + counterText;
    // A counter of 0 pads to "0000" and would pass the letter-and-digit test, so counters below 1
    // are refused here.
    if (counter <= 0 || !AllAsciiAlnum(serial)) {
        out.message = kSerialFailure;
        return out;
    }
    out.serial = std::move(serial);
    return out;
}

SerialOutcome GenerateSerialNumber(const farm::DeviceRow& row, farm::ConfigStore& config, const std::tm& today) {
    const SerialPlan plan = PlanSerialNumber(row);
    if (!plan.needsCounter) {
        SerialOutcome out;
        out.message = plan.message;
        return out;
    }
    // Exactly one counter is taken for today. If that fails, its reason becomes the message and
    // the serial stays "NULL".
    const farm::SerialCounterBlock block = farm::TakeSerialCounters(config, today, 1);
    if (!block.taken) {
        SerialOutcome out;
        out.message = block.reason;
        return out;
    }
    return ComposeSerialNumber(row, plan, block.first, today);
}

}  // namespace farm_ops
