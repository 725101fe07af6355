/*
 * Tests IniProfile against an ini file in a folder made for each test from the process id and test
 * name. Reads of a missing file give the defaults without creating it, integers come from the
 * leading number, names match without case and values are trimmed. GBK file text comes back as
 * UTF-8, cut to a byte limit without splitting a character. Writes replace or append one key while
 * keeping every other line, and a file's encoding, GBK or UTF-8 with BOM, is kept.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ini_profile.h"
#include "common/text_codec.h"

namespace {

class IniProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads the file raw, so a test can check exact bytes, line endings and encoding.
    std::string Bytes() const {
        std::string b;
        common::ReadFileBytes(path_, b);
        return b;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(IniProfileTest, MissingFileGivesDefaultsAndCreatesNothing) {
    common::IniProfile ini(path_);
    EXPECT_EQ(ini.GetInt("COMMON", "TIMEOUT", 100), 100);
    EXPECT_EQ(ini.GetString("COMMON", "VER", ""), "");
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "AGINGTIME", "4"), 4.0);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(IniProfileTest, IntegerReadTakesTheLeadingNumber) {
    common::WriteFileBytes(path_, "[COMMON]\r\nA=12abc\r\nB=abc\r\nC=\r\nD=  -7\r\nE=0x10\r\nF=3.9\r\n");
    common::IniProfile ini(path_);
    struct Case {
        const char* key;
        long long value;
    };
    // Spaces before the number are skipped; "12abc" gives 12, "3.9" gives 3 and "0x10" gives 0.
    // Text with no number, or an empty value, gives 0 rather than the default, which only a
    // missing key such as MISSING gets.
    const Case cases[] = {{"A", 12}, {"B", 0}, {"C", 0}, {"D", -7}, {"E", 0}, {"F", 3}, {"MISSING", 55}};
    for (const auto& c : cases) EXPECT_EQ(ini.GetInt("COMMON", c.key, 55), c.value) << c.key;
}

TEST_F(IniProfileTest, NamesCompareWithoutCaseAndValuesAreTrimmed) {
    // "[Common]" is found as COMMON and "[other]" as OTHER, and the spaces around " Ver " and "
    // EN  " are dropped.
    common::WriteFileBytes(path_, "[Common]\r\n  Ver =  EN  \r\n[other]\r\nver=CN\r\n");
    common::IniProfile ini(path_);
    EXPECT_EQ(ini.GetString("COMMON", "VER", ""), "EN");
    EXPECT_EQ(ini.GetString("OTHER", "VER", ""), "CN");
}

TEST_F(IniProfileTest, TextReadIsCutToTheBuffer) {
    common::WriteFileBytes(path_, "[S]\r\nK=abcdefgh\r\nC=" + common::Utf8ToGbk("网段网段") + "\r\n");
    common::IniProfile ini(path_);
    // The limit counts bytes of the returned UTF-8 text, so 3 keeps "abc". With 4, one three-byte
    // character fits and a second would not.
    EXPECT_EQ(ini.GetString("S", "K", "", 3), "abc");
    EXPECT_EQ(ini.GetString("S", "C", ""), "网段网段");
    EXPECT_EQ(ini.GetString("S", "C", "", 4), "网");  // never half a character
}

TEST_F(IniProfileTest, WritingOneKeyKeepsEveryOtherLine) {
    const std::string original =
        "; farm settings\r\n[COMMON]\r\nTIMEOUT=100\r\n\r\n; keep me\r\n[VLAN]\r\nCOUNT=1\r\n\r\n";
    common::WriteFileBytes(path_, original);
    common::IniProfile ini(path_);
    // The existing line is rewritten in place, with the key spelled as this call gives it, so
    // TIMEOUT becomes timeout.
    ASSERT_TRUE(ini.WriteString("common", "timeout", "250"));
    EXPECT_EQ(Bytes(), "; farm settings\r\n[COMMON]\r\ntimeout=250\r\n\r\n; keep me\r\n[VLAN]\r\nCOUNT=1\r\n\r\n");
    // A new key goes at the end of its section, ahead of the blank line that follows it.
    ASSERT_TRUE(ini.WriteString("COMMON", "AUTOSCAN", "1"));
    EXPECT_EQ(Bytes(),
              "; farm settings\r\n[COMMON]\r\ntimeout=250\r\nAUTOSCAN=1\r\n\r\n; keep me\r\n[VLAN]\r\nCOUNT=1\r\n\r\n");
    // A missing section is created; the later reads show it is found again and the VLAN key is
    // untouched.
    ASSERT_TRUE(ini.WriteInt("SN", "SN_SERIAL_NUMBER", 0));
    EXPECT_EQ(ini.GetInt("SN", "SN_SERIAL_NUMBER", 9), 0);
    EXPECT_EQ(ini.GetInt("VLAN", "COUNT", 0), 1);
}

TEST_F(IniProfileTest, NewFileIsGbkWithCrLf) {
    // A file created by a write is GBK with CR LF endings, and reading it back gives UTF-8 again.
    common::IniProfile ini(path_);
    ASSERT_TRUE(ini.WriteString("VLAN", "VLANREMARK0", "网段"));
    EXPECT_EQ(Bytes(), "[VLAN]\r\nVLANREMARK0=" + common::Utf8ToGbk("网段") + "\r\n");
    EXPECT_EQ(ini.GetString("VLAN", "VLANREMARK0", ""), "网段");
}

TEST_F(IniProfileTest, Utf8FileStaysUtf8) {
    // A UTF-8 BOM at the start keeps the file UTF-8; the BOM and the existing text stay as they
    // were.
    common::WriteFileBytes(path_, "\xEF\xBB\xBF[VLAN]\r\nVLANREMARK0=机房\r\n");
    common::IniProfile ini(path_);
    ASSERT_TRUE(ini.WriteString("VLAN", "COUNT", "1"));
    EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[VLAN]\r\nVLANREMARK0=机房\r\nCOUNT=1\r\n");
}

TEST_F(IniProfileTest, RealsAcceptDecimalTextElseZero) {
    // Text that is not a number reads as 0, not the default; the default text is used only for a
    // missing key.
    common::WriteFileBytes(path_, "[COMMON]\r\nHASHRATEQVY3=2.88\r\nX=abc\r\nY=30000.000000\r\n");
    common::IniProfile ini(path_);
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "HASHRATEQVY3", "0"), 2.88);
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "X", "5"), 0.0);
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "Y", "5"), 30000.0);
    EXPECT_DOUBLE_EQ(ini.GetReal("COMMON", "MISSING", "2.5"), 2.5);
}

}  // namespace
