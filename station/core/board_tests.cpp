/*
 * Turns the boards' test results into station log lines. FlagTestLines and BoardTestLines each
 * pick a coloured heading and a detail line. FlagDetail spells out every failed check, and
 * MatchChipCount compares the reported chip count with the expected list.
 */
#include "station/core/board_tests.h"

#include <array>

namespace station {

using common::LineFormat;

namespace {

constexpr std::array<const char*, 8> kCheckLines = {
    "算力板Pow good pin异常\r\n", "chip通信异常\r\n", "风扇1异常\r\n", "风扇2异常\r\n",
    "温度采集异常\r\n",           "E2读写异常\r\n",   "按键1异常\r\n", "按键2异常\r\n",
};

std::string FlagDetail(const devlink::MiniTestResult& r) {
    std::string text;
    for (std::size_t bit = 0; bit < kCheckLines.size(); ++bit) {
        // A clear bit is a failed check. For example, flags 0xFD clears only bit 1 and adds just
        // the second line, while 0xFF adds none.
        if (!(r.flags & (1u << bit))) text += kCheckLines[bit];
    }
    text += Format("芯片数量%u\r\n", static_cast<unsigned>(r.chipCount));
    if (r.firstFaulty != 0) text += Format("第一个异常芯片位置%u\r\n", static_cast<unsigned>(r.firstFaulty));
    return text;
}

}  // namespace

int WorkingPortCount(uint32_t mask) {
    int n = 0;
    // Only bits 0 to 4 count, so mask 0x37 gives 4 and bit 5 is ignored.
    for (int i = 0; i < kSerialPorts; ++i) n += (mask >> i) & 1u;
    return n;
}

StationLine UartTestEndLine(uint32_t mask) {
    return {Format("串口测试结束%d个串口正常\r\n", WorkingPortCount(mask)), LineFormat::Default, false};
}

StationLines FlagTestLines(FlagTest test, const devlink::MiniTestResult& r) {
    const bool rk = test == FlagTest::Rk;
    const std::string detail = FlagDetail(r);
    if (r.result == 0) return {{"测试失败\r\n", LineFormat::Red, true}, {detail, LineFormat::Red, true}};
    // Success needs all eight flag bits set. Any clear bit gives the red heading, while the detail
    // stays uncoloured.
    StationLine head = r.flags == 0xFF ? StationLine{rk ? "RK测试成功\r\n" : "测试成功\r\n", LineFormat::Green, true}
                                       : StationLine{rk ? "RK测试异常\r\n" : "测试异常\r\n", LineFormat::Red, true};
    return {head, {detail, LineFormat::Default, false}};
}

ChipCountMatch MatchChipCount(const std::vector<long long>& expected, long long count) {
    ChipCountMatch m;
    // Walks the list in its stored order. With {48, 40, 32}, a count of 40 matches at 40, 36 stops
    // at 32 unmatched, and 50 stops at once showing 48. An empty list shows 0.
    for (long long v : expected) {
        m.shown = v;
        if (v == count) {
            m.matched = true;
            break;
        }
        if (v < count) break;
    }
    return m;
}

StationLines BoardTestLines(const devlink::BoardTestResult& r, const std::vector<long long>& expected) {
    if (r.result == 0) return {{"单板连通性测试失败\r\n", LineFormat::Red, true}};
    const ChipCountMatch m = MatchChipCount(expected, r.chipCount);
    const unsigned type = r.chipType;
    const int count = r.chipCount;
    const int shown = static_cast<int>(m.shown);
    const double temp = r.temperature;
    // The checks run as E2, faulty chip, then chip count, and only the first that fails is
    // reported.
    if (r.eepromStatus == 0) {
        return {{"单板测试E2异常\r\n", LineFormat::Red, true},
                {Format("芯片类型：%04X 芯片数量：%d[%d] 异常芯片位置：%d 温度：%.02f\r\n", type, count, shown,
                        static_cast<int>(r.firstFaulty), temp),
                 LineFormat::Default, false}};
    }
    if (r.firstFaulty != 0) {
        return {{"单板连通性测试异常\r\n", LineFormat::Red, true},
                {Format("芯片类型：%04X 芯片数量：%d 异常芯片位置：%d 温度：%.02f\r\n", type, count,
                        static_cast<int>(r.firstFaulty), temp),
                 LineFormat::Default, false}};
    }
    // An unmatched count reports the position after the last chip. For example, 40 chips against
    // 48 expected prints 40[48] with position 41.
    if (!m.matched) {
        return {{"单板连通性测试异常\r\n", LineFormat::Red, true},
                {Format("芯片类型：%04X 芯片数量：%d[%d] 异常芯片芯片位置：%d 温度：%.02f\r\n", type, count, shown,
                        count + 1, temp),
                 LineFormat::Default, false}};
    }
    return {{"单板连通性测试成功\r\n", LineFormat::Green, true},
            {Format("芯片类型：%04X 芯片数量：%d[%d] 温度：%.02f\r\n", type, count, shown, temp), LineFormat::Default,
             false}};
}

}  // namespace station
