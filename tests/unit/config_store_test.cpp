/*
 * Tests farm::ConfigStore, which keeps program settings in memory and reads and writes them in an
 * INI file. Plain loading returns defaults and creates no file. LoadWindowStart writes today's
 * date and the grade marks, and resets the daily serial counter when the stored date is another
 * day. Values from the file, the setters and command-line overrides are held to the same ranges.
 * SaveSettings writes the COMMON keys in a fixed order and leaves other sections alone, while
 * single-key writers go to the file at once.
 */
#include "farm/core/config_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/text_codec.h"

namespace {

// tm counts years from 1900 and months from 0, so Day(2024, 3, 11) sets tm_year 124 and tm_mon 2.
std::tm Day(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 9;
    return t;
}

// Each test works in a folder named after the process id and the test name, so separate tests
// never share a config file, and TearDown removes it.
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("config_store_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The test file is written through the same text helper the store reads with.
    void WriteFile(const std::string& utf8) { common::WriteTextFile(path_, utf8); }
    // A fresh IniProfile reads the file on each call, so this shows what is on disk, not the
    // store's memory; "<absent>" tells a missing key from an empty one.
    std::string Value(const std::string& section, const std::string& key) {
        return common::IniProfile(path_).GetString(section, key, "<absent>");
    }
    // Keys of one section in file order.
    std::vector<std::string> KeysOf(const std::string& section) {
        std::string text;
        common::ReadTextFile(path_, text);
        std::vector<std::string> keys;
        bool in = false;
        std::size_t pos = 0;
        // Normalising to LF lets the loop split on '\n' alone, whatever line endings the store
        // wrote.
        text = common::ToLf(text);
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // A section header must match "[name]" exactly, and any other header ends the section
            // being collected.
            if (!line.empty() && line[0] == '[') {
                in = line == "[" + section + "]";
            } else if (in && line.find('=') != std::string::npos) {
                // The key is the text before the first '='; lines without '=' are skipped.
                keys.push_back(line.substr(0, line.find('=')));
            }
        }
        return keys;
    }

    std::filesystem::path dir_;
    std::string path_;
    // Every date-dependent step in these tests sees 2024-03-11 as today.
    common::FixedClock clock_{Day(2024, 3, 11)};
};

TEST_F(ConfigStoreTest, NoFileGivesTheDefaultsAndReadingCreatesNothing) {
    farm::ConfigStore config(path_);
    config.LoadProgramStart();
    config.LoadSettings();

    // With no VER key the language is Chinese.
    EXPECT_FALSE(config.English());
    EXPECT_EQ(config.Get(farm::IntSetting::ToolType), 518000);
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 100);
    EXPECT_EQ(config.ApiPort(), 4029);
    EXPECT_EQ(config.Get(farm::IntSetting::AutoScanIntvl), 10);
    EXPECT_EQ(config.Get(farm::IntSetting::AutoScan), 0);
    EXPECT_EQ(config.Get(farm::IntSetting::BlinkIntvl), 100);
    EXPECT_EQ(config.Get(farm::IntSetting::HighTemp), 80);
    EXPECT_EQ(config.Get(farm::IntSetting::Inspection), 10);
    EXPECT_EQ(config.Get(farm::IntSetting::Aging), 1);
    EXPECT_EQ(config.Get(farm::IntSetting::ShowTdFlag), 0);
    EXPECT_FLOAT_EQ(config.AgingTime(), 4.0f);
    EXPECT_EQ(config.Floors(), farm::DefaultFloorValues());
    EXPECT_FLOAT_EQ(config.Floor(farm::FloorKey::QvJ3), 63000.0f);
    EXPECT_FLOAT_EQ(config.Floor(farm::FloorKey::QvY3), 2.88f);
    EXPECT_EQ(config.Mails(), "");
    EXPECT_EQ(config.SwitchFile(), "switch.txt");
    EXPECT_EQ(config.AllDevs(), "whole_positions.csv");
    EXPECT_TRUE(config.ReadScanRanges().empty());
    EXPECT_EQ(config.ReadUpdateTimeout(), 30);
    EXPECT_EQ(config.ReadNameDevType(), "QV2D+");
    EXPECT_EQ(config.ReadNameDevIndex(), 1);
    EXPECT_DOUBLE_EQ(config.ReadTd1Lowest(farm::GradeFamily::F1Max), 58.0);
    EXPECT_DOUBLE_EQ(config.ReadTd1Lowest(farm::GradeFamily::G1Max), 2000.0);
    // LoadProgramStart, LoadSettings and the Read calls above do not create the file.
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ConfigStoreTest, WindowStartOnAnEmptyFolderWritesTodayAndTheGradeMarks) {
    farm::ConfigStore config(path_);
    config.LoadProgramStart();
    // An empty folder yields no scan ranges, but the file is created with the date and both grade
    // marks.
    EXPECT_TRUE(config.LoadWindowStart(clock_).empty());

    EXPECT_EQ(Value("DATE", "COUNT_DATE"), "2024-03-11");
    // The serial number key is not written when there was none.
    EXPECT_EQ(Value("SN", "SN_SERIAL_NUMBER"), "<absent>");
    EXPECT_EQ(Value("F1Max", "TD-1-Lowest"), "58");
    EXPECT_EQ(Value("G1Max", "TD-1-Lowest"), "2000");
    EXPECT_EQ(config.SerialCounter(), 0);
}

TEST_F(ConfigStoreTest, WindowStartKeepsGradeMarksThatAreThere) {
    // Only F1Max is present, so its 60.5 is kept and only the missing G1Max mark is added.
    WriteFile("[F1Max]\nTD-1-Lowest=60.5\n");
    farm::ConfigStore config(path_);
    config.LoadWindowStart(clock_);
    EXPECT_EQ(Value("F1Max", "TD-1-Lowest"), "60.5");
    EXPECT_EQ(Value("G1Max", "TD-1-Lowest"), "2000");
}

TEST_F(ConfigStoreTest, SerialCounterStartsOverOnANewDay) {
    struct Case {
        const char* file;
        int counter;
        const char* serialAfter;
        const char* dateAfter;
    };
    // An older stored date resets the counter to 0 and rewrites the date, today's date keeps 57, a
    // missing date keeps 57 and writes today, and a file with no SN key still gets one when the
    // date is older. With no file at all, only the date is written.
    const Case cases[] = {
        {"[SN]\nSN_SERIAL_NUMBER=57\n[DATE]\nCOUNT_DATE=2024-03-10\n", 0, "0", "2024-03-11"},
        {"[SN]\nSN_SERIAL_NUMBER=57\n[DATE]\nCOUNT_DATE=2024-03-11\n", 57, "57", "2024-03-11"},
        {"[SN]\nSN_SERIAL_NUMBER=57\n", 57, "57", "2024-03-11"},
        {"[DATE]\nCOUNT_DATE=2023-12-31\n", 0, "0", "2024-03-11"},
        {"", 0, "<absent>", "2024-03-11"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path_);
        if (*c.file) WriteFile(c.file);
        farm::ConfigStore config(path_);
        // 99 is set first to show which cases take the counter from the file and which leave the
        // in-memory value alone.
        config.SetSerialCounter(99);
        config.CheckSerialCounter(clock_);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(config.SerialCounter(), *c.file ? c.counter : 99);
        EXPECT_EQ(Value("SN", "SN_SERIAL_NUMBER"), c.serialAfter);
        EXPECT_EQ(Value("DATE", "COUNT_DATE"), c.dateAfter);
    }
}

TEST_F(ConfigStoreTest, ListenPortOutsideThePortRangeMeans4029) {
    struct Case {
        const char* value;
        int port;
    };
    // Zero, negative, non-numeric, empty and above-65535 values all mean 4029. Leading digits are
    // read, so "14029x" gives 14029.
    const Case cases[] = {{"0", 4029},     {"abc", 4029},  {"", 4029},       {"-8", 4029},
                          {"70000", 4029}, {"4028", 4028}, {"14029x", 14029}};
    for (const auto& c : cases) {
        WriteFile(std::string("[COMMON]\nLISTENPORT=") + c.value + "\n");
        farm::ConfigStore config(path_);
        config.LoadSettings();
        EXPECT_EQ(config.ApiPort(), c.port) << c.value;
        EXPECT_EQ(config.Ports().api, c.port) << c.value;
    }
    farm::ConfigStore config(path_);
    // Setting 0 in memory falls back to 4029 the same way.
    config.Set(farm::IntSetting::ListenPort, 0);
    EXPECT_EQ(config.ApiPort(), 4029);
}

TEST_F(ConfigStoreTest, ConnectTimeOutIsHeldToItsRangeFromTheFileTheDialogAndTheCommandLine) {
    struct Case {
        const char* value;
        int ms;
    };
    // Timeouts are held to 1..10000 ms: 100000 drops to 10000, and 0 and -5 rise to 1.
    const Case cases[] = {{"100000", 10000}, {"10000", 10000}, {"250", 250}, {"0", 1}, {"-5", 1}};
    for (const auto& c : cases) {
        WriteFile(std::string("[COMMON]\nTIMEOUT=") + c.value + "\n");
        farm::ConfigStore config(path_);
        config.LoadSettings();
        EXPECT_EQ(config.Get(farm::IntSetting::Timeout), c.ms) << c.value;
    }
    farm::ConfigStore config(path_);
    config.Set(farm::IntSetting::Timeout, 400000);
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 10000);
    common::SettingOverrides overrides;
    overrides.timeoutMs = 600000;
    config.SetOverrides(overrides);
    // The command-line override goes through the same upper bound as the file and Set.
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 10000);
}

TEST_F(ConfigStoreTest, OnlyAnUpperCaseEnSelectsEnglish) {
    struct Case {
        const char* file;
        bool english;
    };
    // Only the exact text "EN" selects English; lower case and longer words do not.
    const Case cases[] = {{"[COMMON]\nVER=EN\n", true},
                          {"[COMMON]\nVER=en\n", false},
                          {"[COMMON]\nVER=CN\n", false},
                          {"[COMMON]\nVER=ENGLISH\n", false}};
    for (const auto& c : cases) {
        WriteFile(c.file);
        farm::ConfigStore config(path_);
        config.LoadProgramStart();
        EXPECT_EQ(config.English(), c.english) << c.file;
    }
}

TEST_F(ConfigStoreTest, SettingsAreReadAsTheirTypes) {
    // "abc" reads as a floor of 0, "250ms" reads as 250 from its leading digits, and a UTF-8
    // Chinese file name is kept as written.
    WriteFile(
        "[COMMON]\nHASHRATEQVY3=2.88\nHASHRATEQVW3MINI=0\nHASHRATEZR17=abc\nAGINGTIME=4.5\nTIMEOUT=250ms\n"
        "MAILS=ops@example.com;lead@example.com\nTOOLTYPE=100\nSWITCHFILE=交换机.txt\n");
    farm::ConfigStore config(path_);
    config.LoadProgramStart();
    config.LoadSettings();
    EXPECT_FLOAT_EQ(config.Floor(farm::FloorKey::QvY3), 2.88f);
    EXPECT_FLOAT_EQ(config.Floor(farm::FloorKey::QvW3Mini), 0.0f);
    EXPECT_FLOAT_EQ(config.Floor(farm::FloorKey::Zr17), 0.0f);
    EXPECT_FLOAT_EQ(config.AgingTime(), 4.5f);
    EXPECT_EQ(config.Get(farm::IntSetting::Timeout), 250);
    EXPECT_EQ(config.Mails(), "ops@example.com;lead@example.com");
    EXPECT_EQ(config.Get(farm::IntSetting::ToolType), 100);
    EXPECT_EQ(config.SwitchFile(), "交换机.txt");
}

// MAILS is read whole; a list beyond the bound loses whole addresses only, and says so.
TEST_F(ConfigStoreTest, MailsAreReadWholeOrCutBetweenAddresses) {
    std::string mails;
    // About 700 characters of addresses stay within the bound and are read back whole.
    for (int i = 0; mails.size() < 700; ++i) mails += "operator-" + std::to_string(i) + "@example.com;";
    std::string huge;
    // The loop runs until the list is more than 40 characters past kMailsChars, so it must be cut.
    for (int i = 0; huge.size() <= farm::kMailsChars + 40; ++i) huge += "night-" + std::to_string(i) + "@example.com;";
    struct Case {
        std::string value;
        bool cut;
    };
    for (const Case& c : {Case{mails, false}, Case{huge, true}}) {
        WriteFile("[COMMON]\nMAILS=" + c.value + "\n");
        farm::ConfigStore config(path_);
        config.LoadSettings();
        EXPECT_EQ(config.MailsCut(), c.cut);
        const std::string read = config.Mails();
        if (!c.cut) {
            EXPECT_EQ(read, c.value);
            continue;
        }
        EXPECT_LE(read.size(), farm::kMailsChars);
        EXPECT_GT(read.size(), farm::kMailsChars - 40);
        EXPECT_EQ(read.back(), ';') << "the cut falls after a whole address";
        // The cut list is a prefix of the stored one, within 40 characters of the bound and ending
        // on ';'.
        EXPECT_EQ(c.value.rfind(read, 0), 0u);
        // Setting the list from code clears the cut flag.
        config.SetMails("ops@example.com");
        EXPECT_FALSE(config.MailsCut()) << "a list the operator typed is taken as it is";
    }
}

TEST_F(ConfigStoreTest, SaveWritesEveryKeyInOrderAndKeepsTheRestOfTheFile) {
    WriteFile("[VLAN]\nCOUNT=1\nVLANRANGE0=10.0.0.1-254\n");
    farm::ConfigStore config(path_);
    config.SetFloor(farm::FloorKey::Zr17, 30000.0f);
    config.SetAgingTime(4.0f);
    // ListenPort 0 is saved as 4029, matching what ApiPort reports.
    config.Set(farm::IntSetting::ListenPort, 0);
    config.Set(farm::IntSetting::AutoScanIntvl, 15);
    config.SetMails("a@example.com;b@example.com");
    config.SaveSettings();

    // Floors are written with six decimals, AGINGTIME with one.
    EXPECT_EQ(Value("COMMON", "HASHRATEZR17"), "30000.000000");
    EXPECT_EQ(Value("COMMON", "HASHRATEQVY3"), "2.880000");
    EXPECT_EQ(Value("COMMON", "AGINGTIME"), "4.0");
    EXPECT_EQ(Value("COMMON", "LISTENPORT"), "4029");
    EXPECT_EQ(Value("COMMON", "AUTOSCANINTVL"), "15");
    EXPECT_EQ(Value("COMMON", "MAILS"), "a@example.com;b@example.com");
    EXPECT_EQ(Value("VLAN", "VLANRANGE0"), "10.0.0.1-254");

    // SHOWDEBUG comes first, then each floor key in kFloorKeys order, then the remaining keys in
    // this fixed order.
    std::vector<std::string> expected = {"SHOWDEBUG"};
    for (const auto& info : farm::kFloorKeys) expected.push_back(info.name);
    for (const char* k : {"AGINGTIME", "AUTOSCANINTVL", "AUTOSCAN", "AUTOUPDATE", "TIMEOUT", "BLINKINTVL", "HIGHTEMP",
                          "INSPECTION", "MAILS", "LISTENPORT"}) {
        expected.push_back(k);
    }
    EXPECT_EQ(KeysOf("COMMON"), expected);

    // A new store reading the saved file gets the same floors, interval and mails back.
    farm::ConfigStore reread(path_);
    reread.LoadSettings();
    EXPECT_EQ(reread.Floors(), config.Floors());
    EXPECT_EQ(reread.Get(farm::IntSetting::AutoScanIntvl), 15);
    EXPECT_EQ(reread.Mails(), config.Mails());
}

// These writers go straight to the file with no SaveSettings call, and AutoScan and SwitchFile
// also update memory.
TEST_F(ConfigStoreTest, SingleKeysAreWrittenAtOnce) {
    farm::ConfigStore config(path_);
    config.WriteAutoScan(true);
    config.WriteVer(common::Lang::En);
    config.WriteSwitchFile("/srv/farm/switch.txt");
    config.WriteUpdateTimeout(10);
    EXPECT_EQ(config.Get(farm::IntSetting::AutoScan), 1);
    EXPECT_EQ(config.SwitchFile(), "/srv/farm/switch.txt");
    EXPECT_EQ(Value("COMMON", "AUTOSCAN"), "1");
    EXPECT_EQ(Value("COMMON", "VER"), "EN");
    EXPECT_EQ(Value("COMMON", "SWITCHFILE"), "/srv/farm/switch.txt");
    // The value 10 was raised to the 20-second minimum when written.
    EXPECT_EQ(config.ReadUpdateTimeout(), 20);
    config.WriteUpdateTimeout(45);
    EXPECT_EQ(config.ReadUpdateTimeout(), 45);
    config.WriteExecSysCmd("uptime");
    EXPECT_EQ(config.ReadExecSysCmd(), "uptime");
}

TEST_F(ConfigStoreTest, UpdateTimeoutIsKeptWithinTwentySecondsAndAnHour) {
    struct Case {
        const char* stored;
        int read;
    } cases[] = {
        {"0", 20},   {"-5", 20},     {"19", 20},     {"20", 20},
        {"21", 21},  {"3600", 3600}, {"3601", 3600}, {"99999999999999999999", 3600},
        {"abc", 20}, {"", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteFile(std::string("[COMMON]\nUPDATETIMEOUT=") + c.stored + "\n");
        farm::ConfigStore config(path_);
        EXPECT_EQ(config.ReadUpdateTimeout(), c.read);
    }
    farm::ConfigStore config(path_);
    // Writing is clamped the same way, so -5 is stored as 20 and 100000 as 3600.
    config.WriteUpdateTimeout(-5);
    EXPECT_EQ(Value("COMMON", "UPDATETIMEOUT"), "20");
    config.WriteUpdateTimeout(100000);
    EXPECT_EQ(Value("COMMON", "UPDATETIMEOUT"), "3600");
}

TEST_F(ConfigStoreTest, ScanRangesWithMissingKeysTakeTheirDefaults) {
    WriteFile(
        "[VLAN]\nCOUNT=3\nVLANRANGE0=10.1.2.1-254\nVLANREMARK0=一号机房\nVLANCHECK0=1\nVLANRANGE2=10.1.4.1-100\n");
    farm::ConfigStore config(path_);
    const std::vector<farm::ScanRange> expected = {
        {"10.1.2.1-254", "一号机房", true},
        {"192.168.1.1-254", "网段", false},
        {"10.1.4.1-100", "网段", false},
    };
    EXPECT_EQ(config.LoadWindowStart(clock_), expected);
}

TEST_F(ConfigStoreTest, ScanRangeCountIsBounded) {
    struct Case {
        const char* count;
        std::size_t ranges;
    };
    // A negative or non-numeric count gives no ranges, and a count beyond integer range is capped
    // at kMaxScanRanges.
    const Case cases[] = {{"-3", 0}, {"abc", 0}, {"2147483647000", farm::kMaxScanRanges}};
    for (const auto& c : cases) {
        WriteFile(std::string("[VLAN]\nCOUNT=") + c.count + "\n");
        EXPECT_EQ(farm::ConfigStore(path_).ReadScanRanges().size(), c.ranges) << c.count;
    }
}

TEST_F(ConfigStoreTest, ScanRangesRoundTrip) {
    farm::ConfigStore config(path_);
    const std::vector<farm::ScanRange> ranges = {{"192.168.5.1-255", "VLAN1", true}, {"10.0.0.1-20", "测试", false}};
    // The count is written first, since reading takes only as many entries as COUNT says.
    config.WriteScanRangeCount(2);
    for (int i = 0; i < 2; ++i) config.WriteScanRange(i, ranges[static_cast<std::size_t>(i)]);
    EXPECT_EQ(config.ReadScanRanges(), ranges);
    // Changing one row's check flag shows up on the next read.
    config.WriteScanRangeCheck(1, true);
    EXPECT_TRUE(config.ReadScanRanges()[1].checked);
}

TEST_F(ConfigStoreTest, PoolRowsDefaultToPlaceholdersAndRoundTrip) {
    farm::ConfigStore config(path_);
    // One default port suffix per pool row, in row order.
    const char* ports[] = {":9560", ":3272", ":5730", ":3256"};
    for (int row = 1; row <= farm::kPoolRows; ++row) {
        farm::PoolRow p = config.ReadPool(row);
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.url.rfind("stratum+tcp://", 0), 0u) << p.url;
        EXPECT_TRUE(p.url.ends_with(ports[row - 1])) << p.url;
        EXPECT_EQ(p.worker, "");
        // The default password is a single character, and the default worker is empty.
        EXPECT_EQ(p.password.size(), 1u);
        EXPECT_EQ(p.type, 1);
    }
    const farm::PoolRow mine{false, "stratum+tcp://10.0.0.5:3333", "farm1", "secret", 0};
    config.WritePool(3, mine);
    EXPECT_EQ(config.ReadPool(3), mine);
    // Writing row 3 adds only that row's five keys in this order, with no defaults written for the
    // other rows.
    EXPECT_EQ(KeysOf("POOLS"), (std::vector<std::string>{"CHECK3", "URL3", "WORKER3", "PASSWORD3", "TYPE3"}));
}

TEST_F(ConfigStoreTest, GradeMarkIsReadFromTheFileEachTimeAndCutToNineCharacters) {
    // The store exists before the file is written, yet Catalogue sees each new write, so grade
    // marks are reread from disk on every call.
    farm::ConfigStore config(path_);
    WriteFile("[G1Max]\nTD-1-Lowest=2500\n[F1Max]\nTD-1-Lowest=123456789012\n");
    EXPECT_DOUBLE_EQ(config.Catalogue().g1MaxLowest, 2500.0);
    // 123456789012 is cut to its first nine characters, 123456789.
    EXPECT_DOUBLE_EQ(config.Catalogue().f1MaxLowest, 123456789.0);
    WriteFile("[G1Max]\nTD-1-Lowest=2600\n");
    EXPECT_DOUBLE_EQ(config.Catalogue().g1MaxLowest, 2600.0);
}

TEST_F(ConfigStoreTest, HiddenNetKeysOverrideThePorts) {
    // The NET section overrides the ports. The unparseable BOARDUDPPORT falls back to 6667, and
    // the absent transfer port stays at 2425.
    WriteFile(
        "[COMMON]\nLISTENPORT=14029\n[NET]\nSVCPORT=14350\nBOARDUDPPORT=abc\nSTATIONUDPPORT=16668\n"
        "BROADCAST=127.255.255.255\n");
    farm::ConfigStore config(path_);
    config.LoadProgramStart();
    config.LoadSettings();
    common::NetPorts ports = config.Ports();
    EXPECT_EQ(ports.api, 14029);
    EXPECT_EQ(ports.svc, 14350);
    EXPECT_EQ(ports.boardUdp, 6667);
    EXPECT_EQ(ports.stationUdp, 16668);
    EXPECT_EQ(ports.transfer, 2425);
    EXPECT_EQ(ports.broadcast, "127.255.255.255");
}

// Workers read the in-memory copy while the window thread writes it (run under TSan).
TEST_F(ConfigStoreTest, InMemoryValuesAreSafeToReadWhileTheWindowWrites) {
    farm::ConfigStore config(path_);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // Readers only ever accept one of the two values the writer alternates between, so a
        // partly written value fails the test.
        readers.emplace_back([&] {
            while (!stop.load()) {
                float f = config.Floor(farm::FloorKey::QvJ3);
                EXPECT_TRUE(f == 63000.0f || f == 65000.0f);
                // ListenPort alternates between 0 and 4100, and 0 reads as 4029, so ApiPort never
                // drops below 1.
                EXPECT_GE(config.ApiPort(), 1);
                std::string m = config.Mails();
                EXPECT_TRUE(m.empty() || m == "ops@example.com");
                (void)config.Catalogue();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        config.SetFloor(farm::FloorKey::QvJ3, i % 2 ? 65000.0f : 63000.0f);
        config.Set(farm::IntSetting::ListenPort, i % 2 ? 0 : 4100);
        config.SetMails(i % 2 ? "ops@example.com" : "");
        config.SetLanguage(i % 2 ? common::Lang::En : common::Lang::Cn);
    }
    // Readers loop until this flag is set, so they are joined only after all 2000 writes are done.
    stop = true;
    for (auto& t : readers) t.join();
}

}  // namespace
