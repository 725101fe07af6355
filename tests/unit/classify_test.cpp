/*
 * Tests farm row classification, where ClassifyRow reads a row's model, running time, hashrate and
 * error code, decides its class and rewrites only the aging status, grade, scan time and error
 * code cells. ClassifyRows runs that over a DeviceTable, clears earlier cell styles, paints the
 * red and green columns and returns counts in the order total, normal, low and offline. Rows come
 * from MakeRow, which sets "earlier" in the output columns so each case shows which cells a pass
 * replaced. The last fixture drives the ConfigStore overload, whose floors and aging time are set
 * in memory and whose grade marks come from an ini file.
 */
#include "farm/core/classify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/text_codec.h"

namespace {

using farm::DeviceRow;
using farm::RowClass;

// The scan time given to each pass; it lands in the scan time cell only once a row has aged.
constexpr const char* kStamp = "2024-03-11 09:15:02";
// The red and green masks of a verdict hold one bit per column index.
constexpr std::uint32_t Bit(int column) { return 1u << column; }

// The ip defaults to one address; the list tests pass distinct ones so the analysis callback can
// be checked by address.
DeviceRow MakeRow(const std::string& model, const std::string& chips, const std::string& running,
                  const std::string& hashrate, const std::string& code, const std::string& ip = "10.0.0.1") {
    DeviceRow r;
    r[farm::kColNo] = "1";
    r[farm::kColIp] = ip;
    r[farm::kColDevType] = model;
    r[farm::kColChipNum] = chips;
    r[farm::kColRunningTime] = running;
    r[farm::kColHashrate] = hashrate;
    r[farm::kColErrorCode] = code;
    // What an earlier pass may have left; the classification decides which of these it replaces.
    r[farm::kColAgingStat] = "earlier";
    r[farm::kColGrade] = "earlier";
    r[farm::kColScanTime] = "earlier";
    return r;
}

TEST(ClassifyRow, AgingStateGradeAndAbnormalColumns) {
    struct Case {
        const char* name;
        DeviceRow row;
        common::Lang lang;
        RowClass rowClass;
        const char* aging;
        const char* grade;
        const char* scanTime;
        const char* code;
        std::uint32_t red;
        std::uint32_t green;
    };
    const auto cn = common::Lang::Cn;
    const auto en = common::Lang::En;
    // The default aging time is reached at exactly 4H00M00S, since 3H59M59S is still aging.
    // Classified rows get their error code rewritten with a trailing space and text per fault, so
    // "0" becomes "0 ". Low rows gain the 1000 text and bit 12. Aged rows gain bit 3, green on
    // success and red on failure, and a failed row's grade becomes "fail". An abnormal code such
    // as 40080 fails the aging while the class stays Normal. A model not in the list is Low at any
    // hashrate, and a floor of 0 is never low.
    const Case cases[] = {
        {"healthy, still aging", MakeRow("QV-J3", "76 76 76", "3H59M59S", "66000.0", "0"), cn, RowClass::Normal,
         "老化中:", "earlier", "earlier", "0 ", 0, 0},
        {"healthy, aged", MakeRow("QV-J3", "76 76 76", "4H00M00S", "66000.0", "0"), cn, RowClass::Normal, "老化成功",
         "earlier", kStamp, "0 ", 0, Bit(3)},
        {"low, still aging", MakeRow("QV-J3", "76 76 76", "2H00M00S", "60000.0", "0"), cn, RowClass::Low, "老化中",
         "earlier", "earlier", "1000 算力(G)异常 ", Bit(12), 0},
        {"low, aged", MakeRow("QV-J3", "76 76 76", "1D00H00M00S", "60000.0", "0"), cn, RowClass::Low, "老化失败",
         "fail", kStamp, "1000 算力(G)异常 ", Bit(3) | Bit(12), 0},
        {"chains and serial abnormal above the floor", MakeRow("QV-W1", "57 57", "8H45M00S", "6120.3", "40080"), cn,
         RowClass::Normal, "老化失败", "fail", kStamp, "40080 刀数异常 二维码信息异常 ", Bit(3) | Bit(7) | Bit(18), 0},
        {"the same in English", MakeRow("QV-W1", "57 57", "8H45M00S", "6120.3", "40080"), en, RowClass::Normal,
         "Aging Failed", "fail", kStamp, "40080 刀数 Abnormal 二维码信息 Abnormal ", Bit(3) | Bit(7) | Bit(18), 0},
        {"abnormal while aging", MakeRow("QV-J1+", "60", "1H05M09S", "13050.8", "10000"), en, RowClass::Normal,
         "Aging...", "earlier", "earlier", "10000 错误率(%) Abnormal ", Bit(16), 0},
        {"unlisted model hashing at all", MakeRow("ZR17C", "72 72 72", "12H00M00S", "5.0", "0 "), cn, RowClass::Low,
         "老化失败", "fail", kStamp, "1000 算力(G)异常 ", Bit(3) | Bit(12), 0},
        {"floor 0 is never low", MakeRow("QV-Y3L", "24 24 24", "9H30M30S", "0.01", "0"), en, RowClass::Normal,
         "Aging Success", "earlier", kStamp, "0 ", 0, Bit(3)},
        {"healthy, aging, English", MakeRow("QV-P3", "64 64 64", "2H10M00S", "23010.6", "0"), en, RowClass::Normal,
         "Aging Now", "earlier", "earlier", "0 ", 0, 0},
        {"unknown model without error analysis is just offline", MakeRow("未知型号", "", "1H01M40S", "", "0"), cn,
         RowClass::Offline, "earlier", "earlier", "earlier", "0", 0, 0},
    };
    farm::ClassifySettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRow row = c.row;
        farm::RowVerdict v = farm::ClassifyRow(row, settings, kStamp, false, c.lang);
        EXPECT_EQ(v.rowClass, c.rowClass);
        EXPECT_EQ(row[farm::kColAgingStat], c.aging);
        EXPECT_EQ(row[farm::kColGrade], c.grade);
        EXPECT_EQ(row[farm::kColScanTime], c.scanTime);
        EXPECT_EQ(row[farm::kColErrorCode], c.code);
        EXPECT_EQ(v.redColumns, c.red);
        EXPECT_EQ(v.greenColumns, c.green);
        // The input columns come through every case unchanged.
        for (int col : {farm::kColIp, farm::kColDevType, farm::kColHashrate, farm::kColChipNum}) {
            EXPECT_EQ(row[col], c.row[col]) << "column " << col;
        }
    }
}

// A zero, empty, negative or nan hashrate makes the row offline, and it is left byte for byte as
// it was, with no colours. This holds even when its running time is past aging and its error code
// lists faults.
TEST(ClassifyRow, OfflineRowsAreLeftAsTheyWere) {
    farm::ClassifySettings settings;
    for (const char* hashrate : {"0.0", "", "0", "-3.5", "nan"}) {
        DeviceRow row = MakeRow("QV-J3", "76 76 76", "9H00M00S", hashrate, "40080 刀数异常 二维码信息异常 ");
        const DeviceRow before = row;
        farm::RowVerdict v = farm::ClassifyRow(row, settings, kStamp, false, common::Lang::Cn);
        EXPECT_EQ(v.rowClass, RowClass::Offline) << hashrate;
        EXPECT_EQ(row, before) << hashrate;
        EXPECT_EQ(v.redColumns | v.greenColumns, 0u) << hashrate;
    }
}

// The grade is written only when showTdFlag is 7306; any other value leaves it alone. The TD-1
// boundary is exclusive, so 18620.0 grades TD-2 and 18620.1 grades TD-1. Six hours is past the
// default aging time whatever the flag.
TEST(ClassifyRow, GradeColumnIsFilledOnlyUnderTheShowFlag) {
    struct Case {
        int flag;
        const char* hashrate;
        const char* grade;
    };
    const Case cases[] = {{7306, "18620.0", "TD-2"},
                          {7306, "18620.1", "TD-1"},
                          {7306, "15680.0", "TD-5"},
                          {1, "18620.1", "earlier"},
                          {0, "15680.0", "earlier"}};
    for (const auto& c : cases) {
        farm::ClassifySettings settings;
        settings.showTdFlag = c.flag;
        DeviceRow row = MakeRow("QV-W3", "110 110 110", "6H00M05S", c.hashrate, "0");
        farm::ClassifyRow(row, settings, kStamp, false, common::Lang::En);
        EXPECT_EQ(row[farm::kColGrade], c.grade) << c.flag << " " << c.hashrate;
        EXPECT_EQ(row[farm::kColAgingStat], "Aging Success");
    }
}

// With the analysis flag on, the two unknown-model names give UnknownModel and ClassifyRow touches
// nothing; the analysis text is written only by ClassifyRows.
TEST(ClassifyRow, UnknownModelsAreLeftToTheErrorAnalysis) {
    farm::ClassifySettings settings;
    for (const char* model : {"未知型号", "UnKnown Type"}) {
        DeviceRow row = MakeRow(model, "", "", "", "0");
        const DeviceRow before = row;
        EXPECT_EQ(farm::ClassifyRow(row, settings, kStamp, true, common::Lang::Cn).rowClass, RowClass::UnknownModel);
        EXPECT_EQ(row, before);
    }
}

// With agingTime 0.5, forty-five minutes of running counts as aged.
TEST(ClassifyRow, AgingTimeIsASetting) {
    farm::ClassifySettings settings;
    settings.agingTime = 0.5f;
    DeviceRow row = MakeRow("QV-J3", "76 76 76", "45M10S", "66000.0", "0");
    farm::ClassifyRow(row, settings, kStamp, false, common::Lang::Cn);
    EXPECT_EQ(row[farm::kColAgingStat], "老化成功");
}

// Expected counts for this list with defaults and no analysis are 7 total, 3 normal (rows 0, 3 and
// 6), 2 low (rows 1 and 4) and 2 offline (rows 2 and 5).
std::vector<DeviceRow> SampleList() {
    return {
        MakeRow("QV-J3-XB", "76 76 76", "1D02H03M04S", "66512.4", "0 ", "10.0.0.1"),  // normal, aged
        MakeRow("QV-J3Max", "88 88 88", "5H12M40S", "70100.0", "0 ", "10.0.0.2"),     // low
        MakeRow("QV-J3", "", "", "0.00", "0 ", "10.0.0.3"),                           // offline
        MakeRow("QV-W1", "57 57", "8H45M00S", "6120.3", "40080", "10.0.0.4"),         // abnormal, normal count
        MakeRow("ZR17C", "72 72 72", "12H00M00S", "5.0", "0", "10.0.0.5"),            // low
        MakeRow("未知型号", "", "1H01M40S", "", "0", "10.0.0.6"),                     // offline or analysis
        MakeRow("QV-P3", "64 64 64", "2H10M00S", "23010.6", "0", "10.0.0.7"),         // normal, aging
    };
}

void Fill(farm::DeviceTable& table, const std::vector<DeviceRow>& rows) {
    for (const auto& r : rows) table.AppendRow(r);
}

// The style count adds 1 for row 0's green aging cell, 2 for row 1's red aging and hashrate cells,
// 3 for row 3's red aging, chain and serial cells, and 2 for row 4. Rows 2, 5 and 6 add nothing,
// and the style left on offline row 2 must be cleared.
TEST(ClassifyRows, OnePassCountsAndPaints) {
    farm::DeviceTable table;
    Fill(table, SampleList());
    table.SetBackground(2, farm::kColMac, farm::kGreen);  // a style left from before
    farm::ClassifySettings settings;

    farm::ListCounters counts = farm::ClassifyRows(table, settings, kStamp, false, common::Lang::Cn);
    EXPECT_EQ(counts, (farm::ListCounters{7, 3, 2, 2}));
    EXPECT_FALSE(table.Style(2, farm::kColMac).has_value());
    EXPECT_EQ(table.Style(0, farm::kColAgingStat)->background, farm::kGreen);
    EXPECT_EQ(table.Style(1, farm::kColHashrate)->background, farm::kRed);
    EXPECT_EQ(table.Style(3, farm::kColQrInfo)->background, farm::kRed);
    EXPECT_EQ(table.StyleCount(), 1u + 2u + 3u + 2u);
}

// A second pass over its own output must not append fault texts again or change a count, in either
// language.
TEST(ClassifyRows, ClassifyingTwiceGivesTheSameCellsAndCounts) {
    farm::DeviceTable table;
    Fill(table, SampleList());
    farm::ClassifySettings settings;
    for (auto lang : {common::Lang::Cn, common::Lang::En}) {
        farm::ListCounters first = farm::ClassifyRows(table, settings, kStamp, false, lang);
        farm::DeviceTableSnapshot once = table.Snapshot();
        farm::ListCounters second = farm::ClassifyRows(table, settings, kStamp, false, lang);
        farm::DeviceTableSnapshot twice = table.Snapshot();
        EXPECT_EQ(first, second);
        EXPECT_EQ(once.rows, twice.rows);
        EXPECT_EQ(once.styles, twice.styles);
    }
}

// Bit 12 is only ever set: a row found low keeps its failed aging after the floor is lowered,
// although it no longer counts as low.
TEST(ClassifyRows, TheLowMarkStaysInTheStatusWord) {
    // Lowering the QvJ3 floor to 50000 takes the 60000 row out of the low count, so the counts
    // read 1 total and 1 normal. Its failed status and its 1000 text stay.
    farm::DeviceTable table;
    table.AppendRow(MakeRow("QV-J3", "76 76 76", "9H00M00S", "60000.0", "0"));
    farm::ClassifySettings settings;
    EXPECT_EQ(farm::ClassifyRows(table, settings, kStamp, false, common::Lang::Cn).low, 1);
    settings.catalogue.floors[static_cast<std::size_t>(farm::FloorKey::QvJ3)] = 50000;
    farm::ListCounters counts = farm::ClassifyRows(table, settings, kStamp, false, common::Lang::Cn);
    EXPECT_EQ(counts, (farm::ListCounters{1, 1, 0, 0}));
    EXPECT_EQ(table.Cell(0, farm::kColAgingStat), "老化失败");
    EXPECT_EQ(table.Cell(0, farm::kColErrorCode), "1000 算力(G)异常 ");
}

// The callback is asked once per unknown-model row, in table order, and its text replaces that
// row's error code. Unknown rows then count normal: the sample's 3 plus these 2 give 5, and only
// row 2 stays offline.
TEST(ClassifyRows, ErrorAnalysisWritesUnknownModelsAndCountsThemNormal) {
    farm::ClassifySettings settings;
    std::vector<DeviceRow> list = SampleList();
    list.push_back(MakeRow("UnKnown Type", "", "", "", "0", "10.0.0.8"));

    {
        farm::DeviceTable table;
        Fill(table, list);
        std::vector<std::string> asked;
        auto analysis = [&](const std::string& ip) {
            asked.push_back(ip);
            return std::string("Error file not found!");
        };
        farm::ListCounters counts = farm::ClassifyRows(table, settings, kStamp, true, common::Lang::En, analysis);
        EXPECT_EQ(asked, (std::vector<std::string>{"10.0.0.6", "10.0.0.8"}));
        EXPECT_EQ(table.Cell(5, farm::kColErrorCode), "Error file not found!");
        EXPECT_EQ(table.Cell(7, farm::kColErrorCode), "Error file not found!");
        EXPECT_EQ(counts, (farm::ListCounters{8, 5, 2, 1}));
    }
    {
        // With the flag but no analysis the rows are left alone, still counted normal.
        farm::DeviceTable table;
        Fill(table, list);
        // Row 5's code stays the "0" MakeRow gave it.
        farm::ListCounters counts = farm::ClassifyRows(table, settings, kStamp, true, common::Lang::En);
        EXPECT_EQ(table.Cell(5, farm::kColErrorCode), "0");
        EXPECT_EQ(counts, (farm::ListCounters{8, 5, 2, 1}));
    }
    {
        farm::DeviceTable table;
        Fill(table, list);
        // Without the flag both unknown rows are offline, giving 3 normal and 3 offline.
        farm::ListCounters counts = farm::ClassifyRows(table, settings, kStamp, false, common::Lang::En);
        EXPECT_EQ(counts, (farm::ListCounters{8, 3, 2, 3}));
    }
}

// The labels follow the counters' order; the English low label is spelled LowHahrate, as the code
// has it.
TEST(ClassifyRows, CountLabels) {
    const farm::ListCounters c{12, 7, 2, 3};
    EXPECT_EQ(farm::CountLabels(c, common::Lang::Cn),
              (std::array<std::string, 4>{"总数（12）", "正常（7）", "算力低（2）", "掉线（3）"}));
    EXPECT_EQ(farm::CountLabels(c, common::Lang::En),
              (std::array<std::string, 4>{"TotalNum(12)", "NormalNum(7)", "LowHahrate(2)", "Offline(3)"}));
}

class ClassifyWithConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process id and the test, so parallel runs and tests cannot
        // share a config file.
        dir_ =
            std::filesystem::temp_directory_path() / ("classify_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

// A 70000 floor makes 66000 low, and an aging time of 1.0 puts 2H00M00S past aging, so row 0
// fails. Row 1's 2400 is under the file's TD-1-Lowest of 2500 and grades TD-2.
TEST_F(ClassifyWithConfig, FloorsComeFromMemoryAndGradeMarksFromTheFile) {
    common::WriteTextFile(path_, "[G1Max]\nTD-1-Lowest=2500\n");
    farm::ConfigStore config(path_);
    config.Set(farm::IntSetting::ShowTdFlag, farm::kShowGradeFlag);
    config.SetFloor(farm::FloorKey::QvJ3, 70000.0f);
    config.SetAgingTime(1.0f);

    farm::DeviceTable table;
    table.AppendRow(MakeRow("QV-J3", "76 76 76", "2H00M00S", "66000.0", "0"));
    table.AppendRow(MakeRow("QV-G1Max", "60 60 60", "2H00M00S", "2400.0", "0"));
    farm::ListCounters counts = farm::ClassifyRows(table, config, kStamp, false, common::Lang::En);
    EXPECT_EQ(counts.low, 1);
    EXPECT_EQ(table.Cell(0, farm::kColAgingStat), "Aging Failed");
    EXPECT_EQ(table.Cell(1, farm::kColGrade), "TD-2");
}

}  // namespace
