/*
 * Holds the column table that headers, widths and status texts come from, and the parsers that
 * turn cell texts back into numbers: the status word of column 21, the chip counts of column 8,
 * the running time of column 4 and the model test of column 9. The text splitting follows strtok,
 * so runs of separators never yield empty parts.
 */
#include "farm/core/device_row.h"

#include <cstdio>
#include <cstdlib>

#include "common/ini_profile.h"
#include "common/strings.h"

namespace farm {

// Indexed by DeviceColumn; StatusWordText names a set bit by its column's Chinese header.
const std::array<DeviceColumnInfo, kDeviceColumnCount> kDeviceColumns = {{
    {{"序号", "No."}, 50},
    {{"IP地址", "IPAddr"}, 100},
    {{"版本", "Version"}, 100},
    {{"老化状态", "AgingStat"}, 75},
    {{"运行时间", "RunningTime"}, 100},
    {{"MAC地址", "MacAddr"}, 100},
    {{"位置", "MachineName"}, 100},
    {{"刀数", "BladeNum"}, 80},
    {{"芯片数", "ChipNum"}, 100},
    {{"设备型号", "DevType"}, 80},
    {{"算法", "Algorithm"}, 50},
    {{"状态", "State"}, 100},
    {{"算力(G)", "Hashrate(G)"}, 80},
    {{"档位", "GradeIn"}, 50},
    {{"温度", "Temp(°C)"}, 150},
    {{"频率", "PLL"}, 160},
    {{"错误率(%)", "ErrorRate(%)"}, 100},
    {{"拒绝率(%)", "RejectRate(%)"}, 100},
    {{"二维码信息", "QRInfo"}, 150},
    {{"电源", "Power"}, 50},
    {{"完成时间", "ScanTime"}, 150},
    {{"错误码", "ErrorCode"}, 100},
    {{"电压", "Voltage"}, 100},
    {{"出错芯片", "BadChip"}, 100},
    {{"功耗", "PowerConsumption"}, 75},
}};

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtok-style split: empty parts are dropped.
template <typename F>
void ForEachPart(std::string_view text, char sep, F&& f) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(sep, pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) {
            if (!f(text.substr(pos, end - pos))) return;
        }
        pos = end + 1;
    }
}

std::size_t CountParts(std::string_view text, char sep) {
    std::size_t n = 0;
    ForEachPart(text, sep, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

// Returns an empty view when the text has no non-empty part.
std::string_view FirstPart(std::string_view text, char sep) {
    std::string_view first;
    ForEachPart(text, sep, [&](std::string_view p) {
        first = p;
        return false;
    });
    return first;
}

std::string_view SecondPart(std::string_view text, char sep) {
    std::string_view second;
    int i = 0;
    ForEachPart(text, sep, [&](std::string_view p) {
        if (i++ == 1) {
            second = p;
            return false;
        }
        return true;
    });
    return second;
}

double Number(std::string_view text) { return common::LeadingReal(std::string(text)); }

}  // namespace

// Leading blanks are skipped and reading stops at the first non-hex character: "1100 芯片数..." gives
// 0x1100. Once the value passes 32 bits, every bit is set.
StatusWord ParseStatusWord(std::string_view column21) {
    std::size_t i = 0;
    while (i < column21.size() && (column21[i] == ' ' || column21[i] == '\t')) ++i;
    std::uint64_t value = 0;
    for (; i < column21.size(); ++i) {
        int d = HexDigit(column21[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<StatusWord>(value);
}

std::string StatusWordText(StatusWord word, common::Lang lang) {
    char head[16];
    // The word is always printed in full hex, but only bits 1 to 24 are named. For 0x1100, the set
    // bits 8 and 12 add the headers of columns 8 and 12, each followed by its suffix.
    std::snprintf(head, sizeof head, "%x ", word);
    std::string text = head;
    for (int bit = 1; bit <= 24; ++bit) {
        if ((word & (1u << bit)) == 0) continue;
        text += kDeviceColumns[static_cast<std::size_t>(bit)].header.cn;
        text += lang == common::Lang::En ? " Abnormal " : "异常 ";
    }
    return text;
}

int LargestChipCount(std::string_view column8) {
    int largest = 0;
    ForEachPart(column8, ' ', [&](std::string_view token) {
        int n = static_cast<int>(common::LeadingInt(std::string(token)));
        if (n > largest) largest = n;
        return true;
    });
    return largest;
}

double RunningHours(std::string_view column4) {
    // The search for 'D' starts at index 1, so a 'D' in the first character does not count as
    // days.
    if (column4.find('D', 1) != std::string_view::npos) return 24.0;
    // "5H30M10S" splits by 'H' into "5" and "30M10S", giving 5 + 30/60 = 5.5. "45M10S" falls
    // through to the 'M' split and gives 45/60 = 0.75.
    if (CountParts(column4, 'H') >= 2) {
        return Number(FirstPart(column4, 'H')) + Number(FirstPart(SecondPart(column4, 'H'), 'M')) / 60.0;
    }
    if (CountParts(column4, 'M') >= 2) return Number(FirstPart(column4, 'M')) / 60.0;
    return 0.0;
}

bool IsUnknownModel(std::string_view column9) {
    // The Chinese text is compared whole; the English text only needs to appear somewhere in the
    // cell.
    return common::EqualsNoCase(column9, kUnknownModelText.cn) ||
           column9.find(kUnknownModelText.en) != std::string_view::npos;
}

}  // namespace farm
