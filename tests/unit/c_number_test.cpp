// Numbers read and written the same way whatever LC_NUMERIC the desktop sets: the window's
// QApplication takes the environment's locale, and under de_DE printf writes "66000,5" and
// strtod stops at the '.' of "2.88".
#include "common/c_number.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ini_profile.h"
#include "farm/core/config_store.h"
#include "farm/core/status_reading.h"

namespace {

TEST(ParseRealC, TakesTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double value;
        std::size_t used;
    };
    // used starts at 99 so a case that leaves it untouched fails. Leading spaces count toward
    // used: "  -1.5e3x" uses 8 and stops at the x. "1e" takes only the 1, since an exponent needs
    // digits. nan, inf and hex are refused, so "0x10" takes just its 0. "2,88" stops at the comma
    // and reads 2.
    for (const Case& c : {Case{"2.88", 2.88, 4}, Case{"  -1.5e3x", -1500.0, 8}, Case{"+4", 4.0, 2}, Case{".5", 0.5, 2},
                          Case{"1e", 1.0, 1}, Case{"abc", 0.0, 0}, Case{"", 0.0, 0}, Case{"nan", 0.0, 0},
                          Case{"inf", 0.0, 0}, Case{"0x10", 0.0, 1}, Case{"2,88", 2.0, 1}}) {
        SCOPED_TRACE(c.text);
        std::size_t used = 99;
        EXPECT_DOUBLE_EQ(common::ParseRealC(c.text, &used), c.value);
        EXPECT_EQ(used, c.used);
    }
    // Overflow reads as HUGE_VAL and underflow as 0. IsRealC allows surrounding spaces but rejects
    // both an overflowing number and a decimal comma.
    EXPECT_EQ(common::ParseRealC("1e999"), HUGE_VAL);
    EXPECT_EQ(common::ParseRealC("1e-999"), 0.0);
    EXPECT_TRUE(common::IsRealC(" 66000.5 "));
    EXPECT_FALSE(common::IsRealC("1e999"));
    EXPECT_FALSE(common::IsRealC("66000,5"));
}

// The process runs under a decimal-comma locale, compiled for the test from the system's
// locale sources into a folder of its own.
class DecimalCommaLocale : public ::testing::Test {
protected:
    // localedef builds de_DE into a folder named after the process id, and LOCPATH points
    // setlocale there. The command's result is ignored, so a failed build shows up only as the
    // assertion in SetUp.
    static void SetUpTestSuite() {
        dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("c_number_test_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir_);
        const std::string cmd = "localedef -c -i de_DE -f UTF-8 " + (*dir_ / "de_DE.UTF-8").string() + " 2>/dev/null";
        (void)!std::system(cmd.c_str());
        ::setenv("LOCPATH", dir_->c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The locale goes back to C before the folder holding its compiled data is removed.
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE locale could not be built";
        char text[16];
        // Printing 0.5 checks that setlocale did more than return a name: under de_DE it must
        // print "0,5".
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        ASSERT_STREQ(text, "0,5") << "the locale is not in force";
        // Each test gets its own ini file in the suite's folder, named after the test.
        path_ =
            (*dir_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini")).string();
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static std::filesystem::path* dir_;
    std::string path_;
};

std::filesystem::path* DecimalCommaLocale::dir_ = nullptr;

// Even while printf and strtod follow the comma, a stored "4.5" must still read back as 4.5.
TEST_F(DecimalCommaLocale, ProfileRealsReadWithTheirDecimalPoint) {
    EXPECT_DOUBLE_EQ(common::LeadingReal("2.88"), 2.88);
    common::IniProfile ini(path_);
    ASSERT_TRUE(ini.WriteString("COMMON", "AGINGTIME", "4.5"));
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "AGINGTIME", "0"), 4.5);
}

// Both the cell formatter and the settings store must write a point, or the stored aging time
// would read "2,5".
TEST_F(DecimalCommaLocale, CellsAndConfigAreWrittenWithADecimalPoint) {
    EXPECT_EQ(farm::Format("%.01f", 66000.5), "66000.5");

    farm::ConfigStore config(path_);
    config.LoadProgramStart();
    config.LoadSettings();
    config.SetAgingTime(2.5f);
    config.SaveSettings();
    const std::string stored = common::IniProfile(path_).GetString("COMMON", "AGINGTIME", "");
    EXPECT_EQ(stored, "2.5");
}

// UseCNumericLocale switches the numeric part of the process locale, so snprintf prints a point
// afterwards; TearDown sets C again for the tests that follow.
TEST_F(DecimalCommaLocale, UseCNumericLocaleRestoresTheDecimalPointForTheProcess) {
    common::UseCNumericLocale();
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    EXPECT_STREQ(text, "0.5");
}

}  // namespace
