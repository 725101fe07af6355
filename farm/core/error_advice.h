#pragma once
// The error analysis of a device of unknown model: its miner program is down, so the reason is
// read from /root/error.txt through the device command service and, for the Chinese operator,
// replaced by advice on what to do.
#include <array>
#include <cstdint>
#include <string>

#include "common/language.h"
#include "farm/core/classify.h"
#include "link/stream_socket.h"

namespace farm {

struct ErrorAdviceEntry {
    const char* phrase;  // looked for in error.txt
    const char* advice;  // shown instead, in Chinese mode
};

// In the order searched; the first phrase found wins.
inline constexpr std::array<ErrorAdviceEntry, 5> ErrorAdvice = {{
    {"Read voltage error value", "电源电压读取失败，请尝试断电重启"},
    {"No chips", "未发现可用芯片，请检查通信线"},
    {"No servers could be used", "无可用矿池，请恢复出厂设置后重新配置"},
    {"Can not connect Internet", "无法连接到外网，请检查网络配置"},
    {"DNS problem", "DNS解析失败，请检查路由器配置"},
}};

inline constexpr const char* kErrorFileNotFound = "Error file not found!";
inline constexpr const char* kErrorFileCommand = "cat /root/error.txt";

// Column 21 for the output of "cat /root/error.txt" (empty when the command failed).
std::string ErrorAnalysisText(const std::string& output, common::Lang lang);

// Runs the command on the device (2 s connect time-out, reply awaited 3000 ms) and returns
// the column 21 text.
std::string AnalyseUnknownModel(const std::string& ip, uint16_t svcPort, common::Lang lang,
                                const devlink::LinkReport& report = {});

// The hook ClassifyRows takes, for a pass over one table.
UnknownModelAnalysis MakeErrorAnalysis(uint16_t svcPort, common::Lang lang, const devlink::LinkReport& report = {});

}  // namespace farm
