#pragma once
// The classification of the device list: each row becomes normal, low hashrate or offline,
// gets its aging state, grade and the names of its abnormal columns, and the cells that need
// attention are painted. A pass over all rows yields the list counters.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/language.h"
#include "farm/core/config_store.h"
#include "farm/core/device_row.h"
#include "farm/core/device_table.h"
#include "farm/core/model_catalogue.h"

namespace farm {

// The aging state texts of column 3 (classification step 8): still aging below the floor, still
// aging above it, failed, succeeded.
inline constexpr common::BiText kAgingLow{"老化中", "Aging..."};
inline constexpr common::BiText kAgingHealthy{"老化中:", "Aging Now"};
inline constexpr common::BiText kAgingFailed{"老化失败", "Aging Failed"};
inline constexpr common::BiText kAgingSuccess{"老化成功", "Aging Success"};

enum class RowClass {
    Normal,
    Low,           // below the model's floor
    Offline,       // no hashrate; the row is left as it was
    UnknownModel,  // left to the error analysis of unknown models; counted as normal
};

struct RowVerdict {
    RowClass rowClass = RowClass::Normal;
    std::uint32_t redColumns = 0;    // bit n: paint cell n red
    std::uint32_t greenColumns = 0;  // bit n: paint cell n green
};

// The settings one pass uses, taken once when it starts.
struct ClassifySettings {
    CatalogueSettings catalogue;
    float agingTime = 4.0f;  // hours
    int showTdFlag = 0;      // 7306 fills the grade column
};

ClassifySettings ClassifySettingsOf(const ConfigStore& config);

// Hashrate of column 12 in GH/s: the leading number of the text (a sign allowed, as in "+5400"
// or "5400 GH"); nothing when it starts with no number or is not finite. Every reader of the
// column (classification, list files, serial numbers, the exporter) takes it from here.
std::optional<double> ParseHashrate(std::string_view column12);
// The same, 0 for no number.
double RowHashrate(std::string_view column12);

// Classifies one row in place: cells 3, 13, 20 and 21, and which cells to paint.
RowVerdict ClassifyRow(DeviceRow& row, const ClassifySettings& settings, const std::string& timestamp,
                       bool withErrorAnalysis, common::Lang lang);

struct ListCounters {
    int total = 0;
    int normal = 0;
    int low = 0;
    int offline = 0;
    bool operator==(const ListCounters&) const = default;
};

// The count labels as a pass leaves them: total, normal, low hashrate, offline.
std::array<std::string, 4> CountLabels(const ListCounters& counters, common::Lang lang);

// The error analysis of a device of unknown model: given its IP, the text for column 21.
// Runs without the table's lock held, since it asks the device over the network.
using UnknownModelAnalysis = std::function<std::string(const std::string& ip)>;

// One pass over every row. All styles are removed first. With error analysis, rows of unknown
// model are not classified: `analysis`, when given, writes their column 21; they count as
// normal either way.
ListCounters ClassifyRows(DeviceTable& table, const ConfigStore& config, const std::string& timestamp,
                          bool withErrorAnalysis, common::Lang lang, const UnknownModelAnalysis& analysis = {},
                          const std::atomic<bool>* stop = nullptr);
// The same with settings already taken. The analysis asks up to kErrorAnalysisParallelism
// devices at once; with `stop` set, devices not yet asked keep their column 21.
ListCounters ClassifyRows(DeviceTable& table, const ClassifySettings& settings, const std::string& timestamp,
                          bool withErrorAnalysis, common::Lang lang, const UnknownModelAnalysis& analysis = {},
                          const std::atomic<bool>* stop = nullptr);

inline constexpr int kErrorAnalysisParallelism = 256;  // as the power pass

}  // namespace farm
