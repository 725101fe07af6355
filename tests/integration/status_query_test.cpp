// The status query, the classification with the error analysis and the power-consumption pass
// against minersim boards on loopback.
#include "farm/core/status_query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "sim/farm.h"
#include "support/farm_config.h"

namespace {

using common::Lang;
using farm::DeviceRow;

// A board whose profile and faults a test shapes from the model's full profile.
struct BoardSetup {
    // Address the board listens on inside the farm; every test looks its board up again by this
    // string.
    std::string ip;
    std::string model = "QV-J3";
    // The default tweak changes nothing, so a plain entry such as the healthy board serves the
    // model's full profile with no faults.
    std::function<void(sim::BoardProfile&, sim::Faults&)> tweak = [](sim::BoardProfile&, sim::Faults&) {};
};

// Chains of a profile, one entry per chain; fields left at -1 keep the model's value.
struct ChainShape {
    // Minus one marks "keep", so zero is a real value here: a shape with accepted set to 0 really
    // gives a chain with no accepted shares.
    int asics = -1;
    long long accepted = -1, rejected = -1, received = -1, hardwareErrors = -1;
};

// Rebuilds the chain list from one template, so that a case can set the chain count and a few
// counters without restating everything else. The profile must hold at least one chain, because
// at(0) throws std::out_of_range on an empty list. Each chain gets its own serial from its index;
// index 2, for example, gives "SN000000001120001".
void ShapeChains(sim::BoardProfile& p, const std::vector<ChainShape>& shapes) {
    // Copied before clear(), since the clear would destroy the chain that the template is read
    // from.
    const sim::ChainProfile base = p.chains.at(0);
    p.chains.clear();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        sim::ChainProfile c = base;
        c.serial = "SN0000000011" + std::to_string(i) + "0001";
        const ChainShape& s = shapes[i];
        if (s.asics >= 0) c.asics = s.asics;
        if (s.accepted >= 0) c.accepted = s.accepted;
        if (s.rejected >= 0) c.rejected = s.rejected;
        if (s.received >= 0) c.received = s.received;
        if (s.hardwareErrors >= 0) c.hardwareErrors = s.hardwareErrors;
        p.chains.push_back(c);
    }
}

// A function-local static, so the vector already exists when the namespace-scope initializer at
// the end of the file appends to it during static initialization, whatever order the initializers
// run in.
std::vector<BoardSetup>& Boards() {
    static std::vector<BoardSetup> boards;
    return boards;
}

// Every board of the suite, by address; the address names the case.
const char* const kUnknownByName = "127.46.0.1";
const char* const kHealthy = "127.46.0.2";
const char* const kNoDevs = "127.46.0.3";
const char* const kNotJson = "127.46.0.4";
const char* const kNoStatus = "127.46.0.5";
const char* const kSilentApi = "127.46.0.6";
const char* const kTrickle = "127.46.0.7";
const char* const kNamedP3 = "127.46.0.8";
const char* const kIntegerMhs = "127.46.0.9";
const char* const kEmptyWarn = "127.46.0.10";
const char* const kBadWarn = "127.46.0.11";
const char* const kNothing = "127.46.0.99";  // nothing listens here

// Adds the boards that the hand-written cases use. The table-driven boards were added before main,
// so both groups are in the vector when SetUpTestSuite hands it to the farm.
void RegisterBoards() {
    auto& b = Boards();
    // Only the name request answers here, because the API port is closed. The version carries a
    // trailing CRLF that the row must drop ("1.0.2"). The elapsed value 3700 s becomes 1 h, 1 min
    // and 40 s, shown as "1H01M40S".
    b.push_back({kUnknownByName, "QV-P3", [](sim::BoardProfile& p, sim::Faults& f) {
                     f.api.closed = true;
                     p.devName = "";
                     p.nameMac = "A1B2C3D4E5F6";
                     p.nameVersion = "1.0.2\r\n";
                     p.nameElapsed = "3700";
                 }});
    b.push_back({kHealthy});
    // With no chains the devs reply lists nothing, which triggers the second attempt and keeps the
    // device out of the table.
    b.push_back({kNoDevs, "QV-J3", [](sim::BoardProfile& p, sim::Faults&) { p.chains.clear(); }});
    b.push_back({kNotJson, "QV-J3", [](sim::BoardProfile&, sim::Faults& f) { f.invalidJson = true; }});
    b.push_back({kNoStatus, "QV-J3", [](sim::BoardProfile&, sim::Faults& f) { f.noStatus = true; }});
    // Neither the API nor the service port gives anything, so the MAC can come only from the ARP
    // step that the test passes in.
    b.push_back({kSilentApi, "QV-J3", [](sim::BoardProfile&, sim::Faults& f) {
                     f.api.silent = true;
                     f.svc.closed = true;
                 }});
    // Six pieces with 200 ms between them make a reply of about one second: inside the default
    // deadline, but longer than the 300 ms set in the deadline test.
    b.push_back({kTrickle, "QV-J3", [](sim::BoardProfile&, sim::Faults& f) {
                     f.api.segments = 6;
                     f.api.segmentPauseMs = 200;
                 }});
    b.push_back({kNamedP3, "QV-P3", [](sim::BoardProfile& p, sim::Faults&) { p.devName = "QV-P3x00007"; }});
    // Chain 0 reports its average only as the raw text "1000000", which is not added. The other
    // two give 5000000 + 4000000 = 9000000, shown as "9000.0" in the hashrate cell.
    b.push_back({kIntegerMhs, "QV-J3", [](sim::BoardProfile& p, sim::Faults&) {
                     p.chains[0].raw = {{"MHS av", "1000000"}};
                     p.chains[1].mhsAv = 5000000.0;
                     p.chains[2].mhsAv = 4000000.0;
                 }});
    // A well-formed warn reply whose WARN list is empty; the power pass expects this to empty the
    // consumption cell.
    b.push_back({kEmptyWarn, "QV-J3", [](sim::BoardProfile& p, sim::Faults&) {
                     p.rawReplies["pgawarnstatus"] =
                         R"({"STATUS":[{"STATUS":"S","When":1,"Code":120,"Msg":"PGA warn status"}],"WARN":[],"id":1})";
                 }});
    // A reply that is not JSON at all; like the empty list, the power pass turns it into an empty
    // cell.
    b.push_back(
        {kBadWarn, "QV-J3", [](sim::BoardProfile& p, sim::Faults&) { p.rawReplies["pgawarnstatus"] = "{oops"; }});
}

class StatusQueryTest : public ::testing::Test {
protected:
    // Runs once per suite. Every test then shares the one started farm, so a board's profile and
    // faults never change between tests. Boards must all be added before Start; an ASSERT failure
    // here only returns from this function.
    static void SetUpTestSuite() {
        RegisterBoards();
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        for (const BoardSetup& setup : Boards()) AddBoard(setup);
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }

    // Starts from the model's full profile and fault-free settings, then lets the entry's tweak
    // alter both before the farm takes them.
    static void AddBoard(const BoardSetup& setup) {
        sim::BoardProfile p = sim::ModelProfile(setup.model, setup.ip);
        sim::Faults f;
        setup.tweak(p, f);
        farm_->AddBoard(setup.ip, p, f);
    }

    // Clears the pointer after deleting, so that no later use can reach a freed farm.
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    // Each test gets a directory named after the process id and the test, so concurrent runs and
    // successive tests never share a config file. The config points at the farm's own API and
    // service ports, so every query goes to the simulated boards.
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("status_query_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(farm_->running());
        config_ = test_support::ConfigForFarm((dir_ / "config.ini").string(), farm_->ports().api, farm_->ports().svc);
        status_ = std::make_unique<farm::StatusCollection>(table_, *config_, log_);
    }

    void TearDown() override {
        // The collection is released before the directory that holds its config file is removed.
        status_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Queries one address and returns the rows the table holds afterwards.
    std::vector<DeviceRow> Query(const std::string& ip, const std::string& filter = "ALL", Lang lang = Lang::Cn,
                                 const std::string& probeMac = {}, const farm::ArpStep& arp = {}) {
        // Language and filter are set on every call, so nothing from an earlier Query carries
        // over. The table, though, keeps its rows: the result holds every row added since the last
        // Clear, not just this address.
        config_->SetLanguage(lang);
        status_->SetModelFilter(filter);
        farm::ProbeSlot slot;
        slot.ip = ip;
        slot.mac = probeMac;
        status_->QueryDevice(slot, arp);
        return table_.Snapshot().rows;
    }

    // Expects exactly one row and prints the debug log when that fails. It returns an empty row
    // instead of indexing an empty vector, so a failed count does not also crash the test.
    DeviceRow QueryRow(const std::string& ip, const std::string& filter = "ALL", Lang lang = Lang::Cn) {
        std::vector<DeviceRow> rows = Query(ip, filter, lang);
        EXPECT_EQ(rows.size(), 1u) << ip << "\n" << log_.Joined(common::LogPane::Debug);
        return rows.empty() ? DeviceRow{} : rows.front();
    }

    // Counts exact matches in the debug pane only. Text and line ending must be identical, so
    // "\r\n" is part of each expected line.
    int DebugLinesEqualTo(const std::string& line) const {
        int n = 0;
        for (const auto& l : log_.Lines()) n += l.pane == common::LogPane::Debug && l.text == line;
        return n;
    }

    bool DebugHas(const std::string& line) const { return DebugLinesEqualTo(line) > 0; }

    // Shared by every test of the suite; it is set in SetUpTestSuite and freed in
    // TearDownTestSuite.
    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::unique_ptr<farm::ConfigStore> config_;
    farm::DeviceTable table_;
    common::RecordingLogSink log_;
    std::unique_ptr<farm::StatusCollection> status_;
};

sim::Farm* StatusQueryTest::farm_ = nullptr;

// --- the name-request fallback -----------------------------------------------------------------

TEST_F(StatusQueryTest, ApiClosedWithNameReplyGivesUnknownModelRowInEitherLanguage) {
    // Table, counters and the board's received log are reset on each pass. That way the row number
    // starts again at "1", and the packet count covers this language's query only.
    for (Lang lang : {Lang::Cn, Lang::En}) {
        table_.Clear();
        status_->ResetCounters();
        farm_->Find(kUnknownByName)->ClearReceived();
        const DeviceRow row = QueryRow(kUnknownByName, "ALL", lang);
        EXPECT_EQ(row[farm::kColNo], "1");
        EXPECT_EQ(row[farm::kColIp], kUnknownByName);
        EXPECT_EQ(row[farm::kColDevType], lang == Lang::Cn ? "未知型号" : "UnKnown Type");
        EXPECT_EQ(row[farm::kColMac], "A1B2C3D4E5F6");
        EXPECT_EQ(row[farm::kColVersion], "1.0.2");
        EXPECT_EQ(row[farm::kColRunningTime], "1H01M40S");
        EXPECT_EQ(row[farm::kColErrorCode], "0");
        // An accepted unknown device ends the attempts: one name request only.
        EXPECT_EQ(farm_->Find(kUnknownByName)->received().svcPackets.size(), 1u);
    }
    // Checked after the loop on a log that gathered both passes, so it only shows that the line
    // appeared at least once.
    EXPECT_TRUE(DebugHas(std::string("连接") + kUnknownByName + "挖矿程序失败\r\n"));
}

TEST_F(StatusQueryTest, ApiClosedWithModelFilterGivesNoRowAndTwoNotAddedLines) {
    EXPECT_TRUE(Query(kUnknownByName, "QV-J3").empty());
    // Two lines because both attempts reach the name reply and both turn the unknown model away
    // under the QV-J3 filter.
    EXPECT_EQ(DebugLinesEqualTo(std::string("设备") + kUnknownByName + "型号未知，不添加至设备列表\r\n"), 2);
}

// Two different faults in the devs reply; each still ends in an unknown-model row through the name
// request. The case supplies the debug line that tells them apart.
TEST_F(StatusQueryTest, UnreadableDevsFallsBackToTheNameRequest) {
    struct Case {
        const char* ip;
        std::string line;
    };
    const Case cases[] = {
        {kNotJson, "parse devs 返回出错\r\n"},
        {kNoStatus, std::string("设备") + kNoStatus + "返回数据解析出错！\r\n"},
    };
    for (const Case& c : cases) {
        table_.Clear();
        status_->ResetCounters();
        // The log is cleared for each case, so DebugHas cannot be satisfied by the other case's
        // line.
        log_.Clear();
        const DeviceRow row = QueryRow(c.ip);
        EXPECT_EQ(row[farm::kColDevType], "未知型号") << c.ip;
        EXPECT_TRUE(DebugHas(c.line)) << c.ip << "\n" << log_.Joined(common::LogPane::Debug);
        EXPECT_TRUE(Query(c.ip, "QV-J3").size() == 1u) << "the earlier row stays, no new one";
    }
}

// Each of the two attempts logs one failed miner connection and one name-request timeout, which
// gives two of each line.
TEST_F(StatusQueryTest, NothingListeningGivesNoRowAfterTwoAttempts) {
    EXPECT_TRUE(Query(kNothing).empty());
    const std::string connect = std::string("连接") + kNothing + "挖矿程序失败\r\n";
    const std::string name = std::string("连接设备") + kNothing + "超时!\r\n";
    EXPECT_EQ(DebugLinesEqualTo(connect), 2);
    EXPECT_EQ(DebugLinesEqualTo(name), 2);
}

TEST_F(StatusQueryTest, SilentMinerIsListedUnqueriedWithTheMacOfTheArpStep) {
    bool asked = false;
    // The ARP step is a callable that the query invokes only when it lacks a MAC. The flag proves
    // it was called, and the returned lower-case text must show up upper-cased in the row.
    const std::vector<DeviceRow> rows = Query(kSilentApi, "ALL", Lang::Cn, {}, [&] {
        asked = true;
        return std::string("0a1b2c3d4e5f");
    });
    ASSERT_EQ(rows.size(), 1u) << log_.Joined(common::LogPane::Debug);
    EXPECT_TRUE(asked);
    EXPECT_EQ(rows[0][farm::kColDevType], "UNKOWN");
    EXPECT_EQ(rows[0][farm::kColMac], "0A1B2C3D4E5F");
    EXPECT_EQ(rows[0][farm::kColHashrate], "");
}

// --- the two attempts --------------------------------------------------------------------------

TEST_F(StatusQueryTest, SecondAttemptRunsOnlyWhenTheFirstSawNoChains) {
    struct Case {
        const char* ip;
        std::size_t apiRequests;
        std::size_t rows;
    };
    // devs and summary per attempt; a device without chains is read twice and never listed.
    for (const Case& c : {Case{kHealthy, 2, 1}, Case{kNoDevs, 4, 0}}) {
        table_.Clear();
        status_->ResetCounters();
        sim::Board* board = farm_->Find(c.ip);
        board->ClearReceived();
        EXPECT_EQ(Query(c.ip).size(), c.rows) << c.ip;
        EXPECT_EQ(board->received().apiRequests.size(), c.apiRequests) << c.ip;
    }
    // Both lines come from the chainless board's two attempts; the healthy board logs none.
    EXPECT_EQ(DebugLinesEqualTo("No devs#######################\r\n"), 2);
}

TEST_F(StatusQueryTest, HealthyMinerFillsEveryQueriedColumn) {
    const DeviceRow row = QueryRow(kHealthy, "ALL", Lang::En);
    const std::string sn = "SN7F2E0002";  // 127.46.0.2 in hex
    EXPECT_EQ(row[farm::kColVersion], "1.0.2");
    EXPECT_EQ(row[farm::kColRunningTime], "1H01M40S");
    EXPECT_EQ(row[farm::kColMac], "02007F2E0002");
    // A chain count followed by the chain numbers in brackets.
    EXPECT_EQ(row[farm::kColBladeNum], "3(1 2 3)");
    EXPECT_EQ(row[farm::kColChipNum], "126 126 126");
    EXPECT_EQ(row[farm::kColDevType], "QV-J3-XB");
    EXPECT_EQ(row[farm::kColAlgorithm], "Scrypt");
    EXPECT_EQ(row[farm::kColState], "Mining...");
    // Three chains at 23300000 MHS each make 69900000, shown as "69900.0" (see the chain figures
    // test).
    EXPECT_EQ(row[farm::kColHashrate], "69900.0");
    EXPECT_EQ(row[farm::kColPll], "850 850 850 ");
    EXPECT_EQ(row[farm::kColQrInfo], sn + "1010001 " + sn + "1020001 " + sn + "1030001 [1]");
    EXPECT_EQ(row[farm::kColPower], "QianBen");
    EXPECT_EQ(row[farm::kColErrorCode], "0");
    EXPECT_EQ(row[farm::kColBadChip], "()()()");
    EXPECT_EQ(row[farm::kColPowerConsumption], "");
}

// --- the devs readings -------------------------------------------------------------------------

TEST_F(StatusQueryTest, ChainAndChipChecksFollowTheModel) {
    // Each case runs against the board at 127.46.1.(i+1). That board was registered with the same
    // model and ASIC counts in the same order in the initializer at the end of the file, so the
    // two lists must change together.
    struct Case {
        std::string model;
        std::vector<int> asics;
        std::string chains, chips;
        bool chipBit, chainBit;
    };
    const Case cases[] = {
        // The first chain sets the reference that every later chain must match.
        {"QV-J1", {60, 60, 58}, "3(1 2 3)", "60 60 58", true, false},
        {"QV-J1", {60, 60, 60}, "3(1 2 3)", "60 60 60", false, false},
        {"QV-J1", {62, 62, 61}, "3(1 2 3)", "62 62 61", true, false},
        {"QV-J1", {58, 60, 60}, "3(1 2 3)", "58 60 60", true, false},
        {"QV-J1", {60}, "1(1)", "60", false, false},
        {"QV-J3", {57, 57}, "2(1 2)", "57 57", false, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string ip = "127.46.1." + std::to_string(i + 1);
        sim::Board* board = farm_->Find(ip);
        ASSERT_NE(board, nullptr) << ip;
        const DeviceRow row = QueryRow(ip);
        // Cleared after reading, so that the next QueryRow finds a table holding only its own row.
        table_.Clear();
        status_->ResetCounters();
        const farm::StatusWord s = farm::ParseStatusWord(row[farm::kColErrorCode]);
        EXPECT_EQ(row[farm::kColBladeNum], c.chains) << ip;
        EXPECT_EQ(row[farm::kColChipNum], c.chips) << ip;
        // The row carries the status word as text in the error-code column; it is parsed back and
        // each flag is tested on its own.
        EXPECT_EQ((s & farm::kStatusChips) != 0, c.chipBit) << ip;
        EXPECT_EQ((s & farm::kStatusChains) != 0, c.chainBit) << ip;
    }
}

// Read from the expected cells, the reject rate is rejected over accepted plus rejected: 12 of 100
// gives 12.0 and 5 of 15 gives 33.3. The error rate is hardware errors over received: 6 of 100
// gives 6.0 and 10 of 200 gives 5.0. The 10.0 and 5.0 cases, with counts of 10, show that these
// rates do not set the bits.
TEST_F(StatusQueryTest, RejectAndErrorRatesAndTheirBits) {
    struct Case {
        std::vector<ChainShape> chains;
        std::string rejectRates, errorRates;
        bool rejectBit, errorBit;
    };
    const Case cases[] = {
        // No accepted share: the rate is 0 whatever was rejected; nothing received: likewise.
        {{{-1, 0, 50, 0, 30}}, "0.0 ", "0.0 ", false, false},
        {{{-1, 88, 12, 100, 6}}, "12.0 ", "6.0 ", true, true},
        // A high rate alone is not enough: the count must be above 5 too.
        {{{-1, 10, 5, 10, 5}}, "33.3 ", "50.0 ", false, false},
        {{{-1, 90, 10, 200, 10}}, "10.0 ", "5.0 ", false, false},
        {{{-1, 0, 50, 0, 30}, {-1, 88, 12, 100, 6}}, "0.0 12.0 ", "0.0 6.0 ", true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string ip = "127.46.2." + std::to_string(i + 1);
        ASSERT_NE(farm_->Find(ip), nullptr) << ip;
        const DeviceRow row = QueryRow(ip);
        table_.Clear();
        status_->ResetCounters();
        const farm::StatusWord s = farm::ParseStatusWord(row[farm::kColErrorCode]);
        // Each rate is followed by a space, one value per chain in chain order.
        EXPECT_EQ(row[farm::kColRejectRate], c.rejectRates) << ip;
        EXPECT_EQ(row[farm::kColErrorRate], c.errorRates) << ip;
        EXPECT_EQ((s & farm::kStatusRejectRate) != 0, c.rejectBit) << ip;
        EXPECT_EQ((s & farm::kStatusErrorRate) != 0, c.errorBit) << ip;
    }
}

// One optional serial per chain, where nullopt is a chain without a serial; the optional owner is
// shown in brackets. The column is the expected cell, and the bit is the expected state of the
// serial flag.
struct SerialCase {
    std::vector<std::optional<std::string>> serials;
    std::optional<int> owner;
    std::string column;
    bool bit;
};

// The split literals set each serial's eleventh character apart. The cases vary that character,
// the length (14, 17, 18, 20 and 21 characters) and a missing serial, and each one fixes whether
// the serial flag is set.
const SerialCase kSerialCases[] = {
    {{"SN12345678"
      "1"
      "234567",
      "SN12345678"
      "1"
      "234568",
      "SN12345678"
      "1"
      "234569"},
     1,
     "SN123456781234567 SN123456781234568 SN123456781234569 [1]",
     false},
    // Eighteen characters with "0" as the eleventh.
    {{"SN12345678"
      "0"
      "2345678",
      "SN12345678"
      "1"
      "234568",
      "SN12345678"
      "1"
      "234569"},
     3,
     "SN1234567802345678 SN123456781234568 SN123456781234569 [3]",
     true},
    // The third chain may lack its serial; no owner gives [2].
    {{"SN12345678"
      "1"
      "234567",
      "SN12345678"
      "1"
      "234568",
      std::nullopt},
     std::nullopt,
     "SN123456781234567 SN123456781234568 Null [2]",
     false},
    {{std::nullopt,
      "SN12345678"
      "1"
      "234568",
      "SN12345678"
      "1"
      "234569"},
     1,
     "Null SN123456781234568 SN123456781234569 [1]",
     true},
    {{"SN123456781234",
      "SN12345678"
      "1"
      "234568",
      "SN12345678"
      "1"
      "234569"},
     1,
     "SN123456781234 SN123456781234568 SN123456781234569 [1]",
     true},
    {{"SN12345678"
      "1"
      "234567890",
      "SN12345678"
      "1"
      "2345678901",
      "SN12345678"
      "1"
      "234569"},
     1,
     "SN123456781234567890 SN1234567812345678901 SN123456781234569 [1]",
     true},
};

// Board 127.46.3.(i+1) was built from kSerialCases[i] itself, so cases and boards cannot drift
// apart.
TEST_F(StatusQueryTest, SerialNumbersAndOwnerMark) {
    for (std::size_t i = 0; i < std::size(kSerialCases); ++i) {
        const SerialCase& c = kSerialCases[i];
        const std::string ip = "127.46.3." + std::to_string(i + 1);
        ASSERT_NE(farm_->Find(ip), nullptr) << ip;
        const DeviceRow row = QueryRow(ip);
        table_.Clear();
        status_->ResetCounters();
        EXPECT_EQ(row[farm::kColQrInfo], c.column) << ip;
        EXPECT_EQ((farm::ParseStatusWord(row[farm::kColErrorCode]) & farm::kStatusSerial) != 0, c.bit) << ip;
    }
}

TEST_F(StatusQueryTest, IntegerHashrateOfAChainIsNotAdded) {
    const DeviceRow row = QueryRow(kIntegerMhs);
    // Only the two float averages are summed: 9000000 MHS, shown as "9000.0".
    EXPECT_EQ(row[farm::kColHashrate], "9000.0");
    // The chain figures are the very numbers the cell sums: the integer one is absent.
    EXPECT_EQ(row.hashrates.chainAverageMhs, (std::vector<std::optional<double>>{std::nullopt, 5000000.0, 4000000.0}));
}

TEST_F(StatusQueryTest, FiveSecondAndChainHashratesRideBesideTheCells) {
    const DeviceRow row = QueryRow(kHealthy);
    EXPECT_EQ(row.hashrates.fiveSecondMhs, std::optional<double>(69900000.0));
    EXPECT_EQ(row.hashrates.chainAverageMhs, (std::vector<std::optional<double>>{23300000.0, 23300000.0, 23300000.0}));
    // A device that gave no devs reply has no figures at all.
    const std::vector<DeviceRow> rows = Query(kUnknownByName);
    ASSERT_EQ(rows.size(), 2u);
    const DeviceRow& unknown = rows.back();
    EXPECT_EQ(unknown[farm::kColIp], kUnknownByName);
    EXPECT_FALSE(unknown.hashrates.fiveSecondMhs);
    EXPECT_TRUE(unknown.hashrates.chainAverageMhs.empty());
}

// --- the summary readings ----------------------------------------------------------------------

struct SummaryCase {
    // Chain count for ShapeChains, four temperature slots where nullopt means "not reported", and
    // both voltages as integers that show divided by ten (85 gives "8.5").
    int chains;
    std::array<std::optional<double>, 4> temps;
    std::optional<int> voltage, voltageSet;
    std::string temperatures, volts;
    farm::StatusWord bits;
};

// Three chains with the first and fourth slots empty set the temperature flag. A missing set
// voltage leaves "8.5 " and sets the voltage flag, while a missing measured voltage leaves "8.6"
// and sets nothing.
const SummaryCase kSummaryCases[] = {
    {2, {60, 61, 62, 63}, 85, 86, "60.0 61.0 62.0 ", "8.5 8.6", 0},
    {4, {60, 61, 62, 63}, 85, 86, "60.0 61.0 62.0 63.0 ", "8.5 8.6", 0},
    {3, {std::nullopt, 61, 62, std::nullopt}, 85, 86, "61.0 62.0 ", "8.5 8.6", farm::kStatusTemp},
    {3, {60, 61, 62, std::nullopt}, 85, std::nullopt, "60.0 61.0 62.0 ", "8.5 ", farm::kStatusVoltage},
    {3, {60, 61, 62, std::nullopt}, std::nullopt, 86, "60.0 61.0 62.0 ", "8.6", 0},
};

TEST_F(StatusQueryTest, TemperaturesAndVoltages) {
    for (std::size_t i = 0; i < std::size(kSummaryCases); ++i) {
        const SummaryCase& c = kSummaryCases[i];
        const std::string ip = "127.46.4." + std::to_string(i + 1);
        ASSERT_NE(farm_->Find(ip), nullptr) << ip;
        // Board 127.46.4.(i+1) was shaped from this same array entry.
        const DeviceRow row = QueryRow(ip);
        table_.Clear();
        status_->ResetCounters();
        EXPECT_EQ(row[farm::kColTemp], c.temperatures) << ip;
        EXPECT_EQ(row[farm::kColVoltage], c.volts) << ip;
        const farm::StatusWord s = farm::ParseStatusWord(row[farm::kColErrorCode]);
        EXPECT_EQ(s & (farm::kStatusTemp | farm::kStatusVoltage), c.bits) << ip;
    }
}

// --- the row -----------------------------------------------------------------------------------

TEST_F(StatusQueryTest, DeviceNameShowsUnderscoreOnlyWithTheAllFilter) {
    // Under the ALL filter the name "QV-P3x00007" is shown with an underscore in its place; with
    // the model's own filter it is shown unchanged.
    EXPECT_EQ(QueryRow(kNamedP3, "ALL")[farm::kColMachineName], "QV-P3_00007");
    table_.Clear();
    status_->ResetCounters();
    EXPECT_EQ(QueryRow(kNamedP3, "QV-P3")[farm::kColMachineName], "QV-P3x00007");
    // A filter that only contains part of the model name lists nothing.
    table_.Clear();
    // Nothing is listed, so the filter has to match the whole model name, not just part of it.
    EXPECT_TRUE(Query(kNamedP3, "QV-P").empty());
}

TEST_F(StatusQueryTest, UnnamedDeviceTakesItsSwitchPortPosition) {
    const std::vector<farm::SwitchPortEntry> ports = {
        {"A-01", "02007f2e0002"}, {"A-02", ""}, {"B-07", "02007F2E0002"}, {"C-01", "02007F2E0003"}};
    status_->SetPositionLookup([&](const std::string& mac) { return farm::PositionFromSwitchPorts(ports, mac); });
    EXPECT_EQ(QueryRow(kHealthy)[farm::kColMachineName], "B-07");
    table_.Clear();
    status_->ResetCounters();
    // A device with a name keeps it.
    EXPECT_EQ(QueryRow(kNamedP3)[farm::kColMachineName], "QV-P3_00007");
}

TEST_F(StatusQueryTest, RowsTakeNumbersInInsertionOrder) {
    // Three queries with no Clear between them, so the table keeps all three rows with numbers 1
    // to 3 in query order.
    for (const char* ip : {kHealthy, kNamedP3, kIntegerMhs}) Query(ip);
    const auto rows = table_.Snapshot().rows;
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)][farm::kColNo], std::to_string(i + 1));
    EXPECT_EQ(rows[1][farm::kColIp], kNamedP3);
}

// --- the read deadline -------------------------------------------------------------------------

TEST_F(StatusQueryTest, ReplyDeadlineCutsATricklingReply) {
    // Six pieces 200 ms apart: the whole reply takes a second.
    EXPECT_EQ(QueryRow(kTrickle)[farm::kColDevType], "QV-J3-XB") << "within the deadline the reply is whole";
    table_.Clear();
    status_->ResetCounters();
    // 300 ms is shorter than the roughly one-second trickle, so the devs reply arrives cut off,
    // fails to parse, and the query falls back to the name request.
    status_->SetReplyDeadline(std::chrono::milliseconds(300));
    EXPECT_EQ(QueryRow(kTrickle)[farm::kColDevType], "未知型号");
    EXPECT_TRUE(DebugHas("parse devs 返回出错\r\n"));
}

// --- classification with the error analysis ---------------------------------------------------

TEST_F(StatusQueryTest, ErrorAnalysisWritesAdviceForUnknownModels) {
    struct Case {
        const char* ip;
        Lang lang;
        std::string column21;
    };
    const Case cases[] = {
        {"127.46.5.1", Lang::Cn, "未发现可用芯片，请检查通信线"},
        {"127.46.5.1", Lang::En, "DNS problem at boot\nNo chips on chain 1\n"},
        {"127.46.5.2", Lang::Cn, "Error file not found!"},
        {"127.46.5.3", Lang::Cn, "Error file not found!"},
        {"127.46.5.4", Lang::Cn, "fan stalled"},
    };
    for (const Case& c : cases) {
        table_.Clear();
        config_->SetLanguage(c.lang);
        DeviceRow row;
        row[farm::kColIp] = c.ip;
        // The unknown-model text in the row's own language, so the row is classified as unknown
        // under either setting.
        row[farm::kColDevType] = farm::kUnknownModelText.in(c.lang);
        row[farm::kColErrorCode] = "0";
        table_.AppendRow(row);
        const farm::ListCounters counts = status_->ClassifyRows(true);
        EXPECT_EQ(table_.Cell(0, farm::kColErrorCode), c.column21) << c.ip;
        // Every one of these rows counts as normal, whatever advice it received.
        EXPECT_EQ(counts.normal, 1) << c.ip;
    }
}

// --- power consumption -------------------------------------------------------------------------

TEST_F(StatusQueryTest, PowerConsumptionCellsAreTheSameAskedInOrderOrInParallel) {
    struct Case {
        const char* ip;
        std::string before, after;
    };
    // The before text shows what each case does with an existing cell. Healthy and named boards
    // get "3200 ", the empty and broken warn replies empty the cell, and the address with no
    // listener keeps its old value.
    const Case cases[] = {
        {kHealthy, "", "3200 "},   {kEmptyWarn, "77 ", ""},
        {kBadWarn, "77 ", ""},     {kNothing, "55 ", "55 "},  // no answer: the cell stays
        {kNamedP3, "1 ", "3200 "},
    };
    // The same rows are read one at a time and then four at a time; every cell must come out
    // identical, so the result cannot depend on the order of the replies.
    for (int parallelism : {1, 4}) {
        table_.Clear();
        for (const Case& c : cases) {
            DeviceRow row;
            row[farm::kColIp] = c.ip;
            row[farm::kColPowerConsumption] = c.before;
            table_.AppendRow(row);
        }
        status_->ReadPowerConsumption(parallelism);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(table_.Cell(static_cast<int>(i), farm::kColPowerConsumption), cases[i].after)
                << cases[i].ip << " with " << parallelism;
        }
    }
}

// Boards of the table-driven cases, registered before the suite starts the farm.
const bool kCaseBoardsRegistered = [] {
    // Runs during static initialization, before main, so these boards are in the vector before
    // SetUpTestSuite adds everything to the farm. The bool exists only to force the call.
    auto& b = Boards();
    // In the same order and with the same values as the cases of ChainAndChipChecksFollowTheModel.
    const std::vector<std::pair<std::string, std::vector<int>>> chips = {
        {"QV-J1", {60, 60, 58}}, {"QV-J1", {60, 60, 60}}, {"QV-J1", {62, 62, 61}},
        {"QV-J1", {58, 60, 60}}, {"QV-J1", {60}},         {"QV-J3", {57, 57}},
    };
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // Copied into the lambda, which runs later inside SetUpTestSuite, after this loop's locals
        // are gone.
        const std::vector<int> asics = chips[i].second;
        b.push_back({"127.46.1." + std::to_string(i + 1), chips[i].first, [asics](sim::BoardProfile& p, sim::Faults&) {
                         std::vector<ChainShape> shapes;
                         // Only the ASIC count is set; every counter stays at the template chain's
                         // value.
                         for (int a : asics) shapes.push_back({a});
                         ShapeChains(p, shapes);
                     }});
    }
    // Mirrors the chains of the RejectAndErrorRatesAndTheirBits cases entry for entry.
    const std::vector<std::vector<ChainShape>> rates = {
        {{-1, 0, 50, 0, 30}},
        {{-1, 88, 12, 100, 6}},
        {{-1, 10, 5, 10, 5}},
        {{-1, 90, 10, 200, 10}},
        {{-1, 0, 50, 0, 30}, {-1, 88, 12, 100, 6}},
    };
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const auto shapes = rates[i];
        // A model that needs a single chain, so that the chain count leaves the word alone.
        b.push_back({"127.46.2." + std::to_string(i + 1), "QV-J1",
                     [shapes](sim::BoardProfile& p, sim::Faults&) { ShapeChains(p, shapes); }});
    }
    for (std::size_t i = 0; i < std::size(kSerialCases); ++i) {
        // Copied by value for the same reason as the ASIC counts.
        const SerialCase c = kSerialCases[i];
        b.push_back({"127.46.3." + std::to_string(i + 1), "QV-J3", [c](sim::BoardProfile& p, sim::Faults&) {
                         // Indexes the case's serial list by the chain index, so each case needs
                         // at least as many serials as the QV-J3 profile has chains; every case
                         // here lists three.
                         for (std::size_t k = 0; k < p.chains.size(); ++k) p.chains[k].serial = c.serials[k];
                         p.owner = c.owner;
                     }});
    }
    for (std::size_t i = 0; i < std::size(kSummaryCases); ++i) {
        const SummaryCase c = kSummaryCases[i];
        b.push_back({"127.46.4." + std::to_string(i + 1), "QV-J3", [c](sim::BoardProfile& p, sim::Faults&) {
                         // Shapes left at their defaults, so each chain is a copy of the template,
                         // and only the chain count differs between cases.
                         std::vector<ChainShape> shapes(static_cast<std::size_t>(c.chains));
                         ShapeChains(p, shapes);
                         p.temps = c.temps;
                         p.voltage = c.voltage;
                         p.voltageSet = c.voltageSet;
                     }});
    }
    const std::vector<std::optional<std::string>> errorFiles = {
        "DNS problem at boot\nNo chips on chain 1\n", std::nullopt, "CAT: /root/error.txt: gone", "fan stalled"};
    for (std::size_t i = 0; i < errorFiles.size(); ++i) {
        const auto text = errorFiles[i];
        b.push_back({"127.46.5." + std::to_string(i + 1), "QV-J3", [text](sim::BoardProfile& p, sim::Faults& f) {
                         // With the API closed, the board answers only through the service port,
                         // which is where the error file is read.
                         f.api.closed = true;
                         p.errorTxt = text;
                     }});
    }
    return true;
}();

}  // namespace
