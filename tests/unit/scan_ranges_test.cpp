// Scan range texts and the range list's edits, checked against the VLAN keys they leave in
// config.ini.
#include "farm/core/scan_ranges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "farm/core/config_store.h"

namespace {

using farm::RangeProblem;
using farm::ScanRange;

// A range is three network octets, then a first and a last host number joined by '-', each from 0
// to 255. Outer spaces are trimmed but inner ones are refused. Leading zeros are dropped, as in
// "001". An inverted range is accepted. Numbers too large to read count as OutOfRange, not
// NotRangeForm.
TEST(ScanRangeText, ParsesOrRefuses) {
    struct Case {
        const char* text;
        RangeProblem problem;
        const char* network;
        int first, last;
    };
    const Case cases[] = {
        {"192.168.1.1-254", RangeProblem::None, "192.168.1", 1, 254},
        {" 10.0.0.100-100 ", RangeProblem::None, "10.0.0", 100, 100},
        {"192.168.1.200-100", RangeProblem::None, "192.168.1", 200, 100},  // inverted: covers nothing
        {"192.168.001.0-255", RangeProblem::None, "192.168.1", 0, 255},
        {"192.168.1.1-256", RangeProblem::OutOfRange, "", 0, 0},
        {"192.168.300.1-2", RangeProblem::OutOfRange, "", 0, 0},
        {"192.168.1.1-99999999999", RangeProblem::OutOfRange, "", 0, 0},
        {"192.168.1.1", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1-254", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1.1-2-3", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1.-5-10", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1.a-b", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1.1 -254", RangeProblem::NotRangeForm, "", 0, 0},
        {"192.168.1.1-254.5", RangeProblem::NotRangeForm, "", 0, 0},
        {"", RangeProblem::NotRangeForm, "", 0, 0},
    };
    for (const Case& c : cases) {
        const farm::RangeParse p = farm::ParseScanRange(c.text);
        EXPECT_EQ(p.problem, c.problem) << c.text;
        // Bounds are only checked for texts that parse.
        if (c.problem != RangeProblem::None) continue;
        EXPECT_EQ(p.bounds.network, c.network) << c.text;
        EXPECT_EQ(p.bounds.first, c.first) << c.text;
        EXPECT_EQ(p.bounds.last, c.last) << c.text;
    }
}

TEST(ScanRangeText, TotalCountsCheckedWellFormedRangesOnly) {
    const std::vector<ScanRange> ranges = {
        {"192.168.1.1-254", "", true},   {"192.168.2.1-10", "", false}, {"192.168.3.100-100", "", true},
        {"192.168.4.200-100", "", true}, {"bogus", "", true},           {"192.168.5.0-255", "", true},
    };
    // Only checked rows that parse are counted, each adding last - first + 1. The unchecked row,
    // the inverted row and "bogus" add nothing, which gives 254 + 1 + 256 = 511.
    EXPECT_EQ(farm::ScanTotal(ranges), 254 + 1 + 256);
    // Address puts the host number after the network: 10.1.2 and 8 give 10.1.2.8.
    EXPECT_EQ(farm::ParseScanRange("10.1.2.7-9").bounds.Address(8), "10.1.2.8");
}

TEST(ScanRangeText, RefusalNamesTheTextInBothLanguages) {
    EXPECT_EQ(farm::RangeProblemText(RangeProblem::OutOfRange, "1.2.3.4-300", common::Lang::En),
              "Range \"1.2.3.4-300\" has a number outside 0..255");
    EXPECT_NE(farm::RangeProblemText(RangeProblem::NotRangeForm, "1.2.3", common::Lang::Cn).find("1.2.3"),
              std::string::npos);
    // A range with no problem gives an empty text.
    EXPECT_EQ(farm::RangeProblemText(RangeProblem::None, "x", common::Lang::En), "");
}

// Each test gets its own ini file, named by process id and test name. It is removed before and
// after the test, so no leftover file can seed rows. list_ is declared after config_, so it is
// destroyed first.
class ScanRangeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("scan_ranges_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
        std::filesystem::remove(path_);
        config_ = std::make_unique<farm::ConfigStore>(path_.string());
        list_ = std::make_unique<farm::ScanRangeList>(*config_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Keys are read from the VLAN section. The "<absent>" default keeps a missing key distinct
    // from an empty value.
    std::string Key(const std::string& key) const { return config_->profile().GetString("VLAN", key, "<absent>"); }

    void AddThree() {
        for (const char* r : {"10.0.1.1-254", "10.0.2.1-254", "10.0.3.1-254"}) {
            // This ASSERT only leaves the void helper, not the calling test.
            ASSERT_EQ(list_->Add({r, std::string("note ") + r}), RangeProblem::None);
        }
    }

    std::filesystem::path path_;
    std::unique_ptr<farm::ConfigStore> config_;
    std::unique_ptr<farm::ScanRangeList> list_;
};

TEST_F(ScanRangeListTest, DialogDefaultsFollowTheLocalAddress) {
    EXPECT_EQ(list_->AddDefaults("172.16.3.9", common::Lang::Cn), (farm::RangeDialogTexts{"172.16.3.1-255", "VLAN1"}));
    EXPECT_EQ(list_->AddDefaults("", common::Lang::Cn), (farm::RangeDialogTexts{"192.168.0.1-254", "网段0"}));
    EXPECT_EQ(list_->AddDefaults("", common::Lang::En), (farm::RangeDialogTexts{"192.168.0.1-254", "VLAN0"}));
    AddThree();
    EXPECT_EQ(list_->AddDefaults("172.16.3.9", common::Lang::En).remark, "VLAN4");
}

TEST_F(ScanRangeListTest, AddAppendsACheckedRowAndWritesItsKeys) {
    // Keys are indexed from 0, and every added row is stored checked.
    AddThree();
    EXPECT_EQ(Key("COUNT"), "3");
    EXPECT_EQ(Key("VLANRANGE2"), "10.0.3.1-254");
    EXPECT_EQ(Key("VLANREMARK2"), "note 10.0.3.1-254");
    EXPECT_EQ(Key("VLANCHECK2"), "1");
    EXPECT_EQ(config_->ReadScanRanges(), list_->rows());
}

TEST_F(ScanRangeListTest, MalformedRangeIsRefusedAndNothingIsWritten) {
    // A refused add must not even create the file.
    EXPECT_EQ(list_->Add({"10.0.1.1-300", "x"}), RangeProblem::OutOfRange);
    EXPECT_EQ(list_->Add({"10.0.1", "x"}), RangeProblem::NotRangeForm);
    EXPECT_EQ(list_->size(), 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
    AddThree();
    // A refused edit leaves both the row and its stored key unchanged.
    EXPECT_EQ(list_->Edit(1, {"10.0.9.1", "y"}), RangeProblem::NotRangeForm);
    EXPECT_EQ(list_->rows()[1].range, "10.0.2.1-254");
    EXPECT_EQ(Key("VLANRANGE1"), "10.0.2.1-254");
}

TEST_F(ScanRangeListTest, DeletingTheSecondOfThreeMovesTheThirdDown) {
    AddThree();
    // Rows are checked when added, so SelectAll(false) then Click(1) leaves only the second row to
    // delete. The third row moves to index 1, keeping its cleared check.
    list_->SelectAll(false);
    list_->Click(1);
    common::FixedPrompter ok(true);
    ASSERT_TRUE(list_->DeleteChecked(ok));
    EXPECT_EQ(Key("COUNT"), "2");
    EXPECT_EQ(Key("VLANRANGE1"), "10.0.3.1-254");
    EXPECT_EQ(Key("VLANREMARK1"), "note 10.0.3.1-254");
    EXPECT_EQ(Key("VLANCHECK1"), "0");
    EXPECT_EQ(Key("VLANRANGE2"), "10.0.3.1-254") << "keys above COUNT stay in the file";
    // Reading stops at COUNT, so the stale index-2 keys do not come back as a row.
    EXPECT_EQ(config_->ReadScanRanges(), list_->rows());
}

TEST_F(ScanRangeListTest, CancelledDeleteChangesNothing) {
    AddThree();
    // The prompter declines, so DeleteChecked returns false and nothing is deleted even though all
    // three rows are checked.
    common::FixedPrompter cancel(false);
    EXPECT_FALSE(list_->DeleteChecked(cancel));
    EXPECT_EQ(list_->size(), 3);
    EXPECT_EQ(Key("COUNT"), "3");
}

TEST_F(ScanRangeListTest, ClicksAndSelectAllWriteEachRowsCheck) {
    AddThree();
    list_->SelectAll(false);
    for (const char* key : {"VLANCHECK0", "VLANCHECK1", "VLANCHECK2"}) EXPECT_EQ(Key(key), "0") << key;
    // Each click toggles one row and writes its own key at once.
    list_->Click(2);
    EXPECT_TRUE(list_->rows()[2].checked);
    EXPECT_EQ(Key("VLANCHECK2"), "1");
    list_->Click(2);
    EXPECT_EQ(Key("VLANCHECK2"), "0");
    // Clicks at the row count or at -1 must leave the stored rows matching those on screen.
    list_->Click(3);  // below the last row
    list_->Click(-1);
    EXPECT_EQ(config_->ReadScanRanges(), list_->rows());
    list_->SelectAll(true);
    for (const ScanRange& r : config_->ReadScanRanges()) EXPECT_TRUE(r.checked);
}

TEST_F(ScanRangeListTest, EditStoresTheRowAsCheckedButLeavesItsMarkOnScreen) {
    AddThree();
    list_->Click(0);  // unchecked
    ASSERT_EQ(list_->EditDefaults(0), (farm::RangeDialogTexts{"10.0.1.1-254", "note 10.0.1.1-254"}));
    EXPECT_FALSE(list_->EditDefaults(3).has_value());
    // Edit writes VLANCHECK0 as 1, but the row on screen keeps the unchecked mark set by the click
    // above.
    ASSERT_EQ(list_->Edit(0, {"10.0.7.1-20", "room 7"}), RangeProblem::None);
    EXPECT_EQ(list_->rows()[0], (ScanRange{"10.0.7.1-20", "room 7", false}));
    EXPECT_EQ(Key("VLANRANGE0"), "10.0.7.1-20");
    EXPECT_EQ(Key("VLANREMARK0"), "room 7");
    EXPECT_EQ(Key("VLANCHECK0"), "1");
}

}  // namespace
