// The command line's layer over the stored settings: read everywhere, written nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/cli_options.h"
#include "common/text_codec.h"
#include "farm/core/config_store.h"

namespace {

class SettingOverrides : public ::testing::Test {
protected:
    // Each test gets its own directory named by process id and test name; config.ini is written
    // with CR LF line ends and stores TIMEOUT 150, LISTENPORT 4555, VER CN and SVCPORT 4400.
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("setting_overrides_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
        common::WriteTextFile(path_,
                              "[COMMON]\r\nTIMEOUT=150\r\nLISTENPORT=4555\r\nVER=CN\r\n[NET]\r\nSVCPORT=4400\r\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Reads config.ini directly rather than through ConfigStore, so the test sees only what was
    // saved; "<absent>" marks a missing key.
    std::string Value(const std::string& section, const std::string& key) {
        return common::IniProfile(path_).GetString(section, key, "<absent>");
    }

    // A parse error fails the test through EXPECT_TRUE, but the overrides are still returned.
    static common::SettingOverrides Parse(std::vector<std::string> args) {
        common::CliCommon cli;
        std::string error;
        EXPECT_TRUE(common::TakeCommonOptions(args, cli, error)) << error;
        return common::OverridesOf(cli);
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(SettingOverrides, ReadersSeeTheLayerWhileSavesWriteTheStoredValues) {
    farm::ConfigStore config(path_);
    // The options give timeout 300, API port 4611, service port 4622 and English; they are set
    // before the settings are loaded.
    config.SetOverrides(Parse({"--timeout", "300", "--api-port", "4611", "--svc-port", "4622", "--lang", "en"}));
    config.LoadProgramStart();
    config.LoadSettings();

    // Get returns the override; the API port is ListenPort, so both read 4611.
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 300);
    EXPECT_EQ(config.Get(farm::IntSetting::ListenPort), 4611);
    EXPECT_EQ(config.Ports().api, 4611);
    EXPECT_EQ(config.Ports().svc, 4622);
    // boardUdp is neither in the file nor on the command line, so it reads 6667.
    EXPECT_EQ(config.Ports().boardUdp, 6667);  // not given: the stored (default) value
    EXPECT_EQ(config.Language(), common::Lang::En);
    // Stored and StoredLanguage read the values under the layer: 150, 4555 and CN.
    EXPECT_EQ(config.Stored(farm::IntSetting::Timeout), 150);
    EXPECT_EQ(config.Stored(farm::IntSetting::ListenPort), 4555);
    EXPECT_EQ(config.StoredLanguage(), common::Lang::Cn);

    // The settings dialog edits the stored value; the run keeps its override.
    config.Set(farm::IntSetting::Timeout, 180);
    config.SaveSettings();
    EXPECT_EQ(Value("COMMON", "TIMEOUT"), "180");
    EXPECT_EQ(Value("COMMON", "LISTENPORT"), "4555");
    EXPECT_EQ(Value("NET", "SVCPORT"), "4400");
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 300);
}

TEST_F(SettingOverrides, WithoutOptionsEverythingReadsAsStored) {
    farm::ConfigStore config(path_);
    // With no options the layer is empty and every reader returns the file's value.
    config.SetOverrides(Parse({}));
    config.LoadProgramStart();
    config.LoadSettings();
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 150);
    EXPECT_EQ(config.Ports().api, 4555);
    EXPECT_EQ(config.Ports().svc, 4400);
    EXPECT_EQ(config.Language(), common::Lang::Cn);
}

}  // namespace
