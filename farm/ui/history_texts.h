/*
 * Holds the History view's fixed texts as Chinese/English pairs. BiText::in picks the language,
 * and %1 marks where a caller puts a value. Some arrays pair up by index. A period label goes with
 * its length in hours. An event name goes with the EventKind of the same number and is read
 * through HistoryEventName.
 */
#pragma once
// The texts of the History view, Chinese first, in the main window's words (its count labels
// name the classes).
#include <array>

#include "common/language.h"
#include "farm/history/history_records.h"

namespace farm_ui {

using common::BiText;

inline constexpr BiText kHistoryCaption{"历史记录", "History"};
inline constexpr BiText kHistoryMinerCaption{"历史记录 - %1", "History - %1"};
inline constexpr BiText kHistoryPeriod{"时间段", "Period"};
inline constexpr std::array<BiText, 3> kHistoryPeriods{{{"24小时", "24 h"}, {"7天", "7 d"}, {"30天", "30 d"}}};
// Hours for the entry of kHistoryPeriods at the same index: 24, 168 and 720. Keep both arrays in
// the same order and size.
inline constexpr std::array<int, 3> kHistoryPeriodHours{24, 7 * 24, 30 * 24};
inline constexpr BiText kHistoryHashrate{"算力(GH/s)", "Hashrate(GH/s)"};
inline constexpr BiText kHistoryDevices{"设备数", "Devices"};
inline constexpr BiText kHistoryNormal{"正常", "Normal"};
inline constexpr BiText kHistoryLow{"算力低", "Low hashrate"};
inline constexpr BiText kHistoryOffline{"掉线", "Offline"};
inline constexpr BiText kHistoryMiner{"设备", "Miner"};
inline constexpr BiText kHistoryMinerHint{"MAC或IP", "MAC or IP"};
inline constexpr BiText kHistoryEvent{"事件", "Event"};
inline constexpr BiText kHistoryAll{"全部", "All"};
inline constexpr BiText kHistoryFrom{"从", "From"};
inline constexpr BiText kHistoryTo{"到", "To"};
inline constexpr BiText kHistoryNone{"没有历史记录：%1", "No history: %1"};
inline constexpr BiText kHistoryOff{"历史记录已关闭（config.ini [COMMON] HISTORYDB 为空）",
                                    "History is switched off (config.ini [COMMON] HISTORYDB is empty)"};
inline constexpr BiText kHistoryClose{"关闭", "Close"};
inline constexpr BiText kHistoryHot{"过高", "High"};
inline constexpr BiText kHistoryAging{"老化中", "Aging"};
inline constexpr BiText kHistoryAgingFailed{"老化失败", "Aging Failed"};
inline constexpr BiText kHistoryAgingSuccess{"老化成功", "Aging Success"};
// %1 takes the number of events that are kept when the event list is cut short.
inline constexpr BiText kHistoryCut{"只显示最近%1条事件", "Only the latest %1 events are shown"};

inline constexpr std::array<BiText, 7> kHistoryHeaders{{{"时间", "Time"},
                                                        {"MAC", "MAC"},
                                                        {"IP", "IP"},
                                                        {"事件", "Event"},
                                                        {"之前", "Before"},
                                                        {"之后", "After"},
                                                        {"算力", "Hashrate"}}};

// Indexed by the numeric value of EventKind, so the names must follow the enum's order. A list
// longer than kEventKindCount does not compile.
inline constexpr std::array<BiText, farm_history::kEventKindCount> kHistoryEventNames{{
    {"新设备", "Appeared"},
    {"掉线", "Went offline"},
    {"恢复在线", "Came back"},
    {"算力低", "Became low hashrate"},
    {"算力恢复", "Recovered"},
    {"老化状态变化", "Aging state changed"},
    {"温度过高", "Above high temperature"},
    {"温度恢复", "Temperature normal"},
    {"IP变化", "Address changed"},
}};

inline const char* HistoryEventName(farm_history::EventKind kind, common::Lang lang) {
    // kind must be below kEventKindCount, because its cast value is used as the array index with
    // no check.
    return kHistoryEventNames[static_cast<std::size_t>(kind)].in(lang);
}

}  // namespace farm_ui
