// rigvane-cli classify, run as the operator runs it, on small device-list files.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "support/run_program.h"

namespace {

using CliRun = test_support::ProgramRun;

// The directory is named by process ID and test name, so concurrent runs do not share files.
// config_ is only a path: SetUp does not create the file.
class CliClassify : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("cli_classify_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Arguments are plain words and paths without blanks, separated by blanks.
    CliRun Cli(const std::string& args) {
        // The CLI runs with dir_ passed to RunProgram as the directory, and argv[0] is the built
        // program.
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli")};
        std::istringstream words(args);
        // `>>` splits on whitespace, so an empty option adds no argument and a path containing a
        // blank would split in two.
        for (std::string w; words >> w;) argv.push_back(w);
        return test_support::RunProgram(argv, dir_.string());
    }

    // Reads stdout as JSON. On a parse failure the expectation records the errors and the output,
    // and the returned document stays null.
    Json::Value Parse(const CliRun& r) {
        Json::Value doc;
        Json::CharReaderBuilder b;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        EXPECT_TRUE(reader->parse(r.out.data(), r.out.data() + r.out.size(), &doc, &errors)) << errors << r.out;
        return doc;
    }

    // TEST_DATA_DIR comes from the build.
    std::string Sample() const { return std::string(TEST_DATA_DIR) + "/sample_devices.csv"; }

    // Writes the UTF-8 text in the requested encoding, so the same content can be given to the CLI
    // as GBK or UTF-8 with a BOM.
    std::string WriteList(const std::string& name, const std::string& utf8, common::FileEncoding enc) {
        const std::string path = (dir_ / name).string();
        common::WriteTextFile(path, utf8, enc);
        return path;
    }

    std::filesystem::path dir_;
    std::string config_;
};

TEST_F(CliClassify, JsonHasEveryRowItsBackgroundsAndTheCounts) {
    CliRun r = Cli("--config " + config_ + " classify " + Sample() + " --lang en --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value doc = Parse(r);
    const Json::Value& rows = doc["rows"];
    // The sample has 12 rows, and each row carries all 25 columns.
    ASSERT_EQ(rows.size(), 12u);
    for (const auto& row : rows) ASSERT_EQ(row["cells"].size(), 25u);

    const Json::Value& counts = doc["counts"];
    EXPECT_EQ(counts["total"].asInt(), 12);
    // 7 normal + 2 low + 3 offline make up the total of 12.
    EXPECT_EQ(counts["normal"].asInt(), 7);
    EXPECT_EQ(counts["low"].asInt(), 2);
    EXPECT_EQ(counts["offline"].asInt(), 3);

    // A QV-J3 on a QianBen supply, aged and healthy.
    EXPECT_EQ(rows[0]["cells"][9].asString(), "QV-J3-XB");
    EXPECT_EQ(rows[0]["cells"][3].asString(), "Aging Success");
    // `bg` maps a column index, as a string, to a colour. Here column 3 is the only coloured cell.
    EXPECT_EQ(rows[0]["bg"].getMemberNames(), std::vector<std::string>{"3"});
    EXPECT_EQ(rows[0]["bg"]["3"].asString(), "green");

    // Chains and serial abnormal above the floor: failed, named by the Chinese headers.
    const Json::Value& w1 = rows[6];
    EXPECT_EQ(w1["cells"][3].asString(), "Aging Failed");
    EXPECT_EQ(w1["cells"][13].asString(), "fail");
    EXPECT_EQ(w1["cells"][21].asString(), "40080 刀数 Abnormal 二维码信息 Abnormal ");
    EXPECT_EQ(w1["bg"]["3"].asString(), "red");
    EXPECT_EQ(w1["bg"]["7"].asString(), "red");
    EXPECT_EQ(w1["bg"]["18"].asString(), "red");

    // Offline rows keep what the file said, including an earlier Chinese aging state.
    const Json::Value& offline = rows[4];
    // An offline row keeps the aging state the file gave it, and no cell is coloured.
    EXPECT_EQ(offline["cells"][3].asString(), "老化中");
    EXPECT_EQ(offline["cells"][21].asString(), "0 ");
    EXPECT_TRUE(offline["bg"].empty());
    // Exported texts keep their spreadsheet quote.
    EXPECT_EQ(rows[0]["cells"][5].asString(), "'A1B2C3000011");
}

TEST_F(CliClassify, TableOutputAndLanguage) {
    struct Case {
        const char* configText;
        const char* langOption;
        const char* countsLine;
        const char* failedText;
    };
    // Without a config the output is Chinese. VER=EN switches it to English, and --lang overrides
    // the config in either direction.
    const Case cases[] = {
        {"", "", "总数（12） 正常（7） 算力低（2） 掉线（3）", "老化失败"},
        {"[COMMON]\r\nVER=EN\r\n", "", "TotalNum(12) NormalNum(7) LowHahrate(2) Offline(3)", "Aging Failed"},
        {"[COMMON]\r\nVER=EN\r\n", "--lang cn", "总数（12）", "老化失败"},
        {"", "--lang en", "TotalNum(12)", "Aging Failed"},
    };
    for (const auto& c : cases) {
        // Each case starts without a config; an empty configText leaves no file at all.
        std::filesystem::remove(config_);
        if (*c.configText) common::WriteFileBytes(config_, c.configText);
        CliRun r = Cli("--config " + config_ + " classify " + Sample() + " " + c.langOption);
        SCOPED_TRACE(std::string(c.configText) + c.langOption);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.countsLine), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.failedText), std::string::npos) << r.out;
        // The table prints the row's background marks as column=colour.
        EXPECT_NE(r.out.find("3=red 7=red 18=red"), std::string::npos) << r.out;
    }
}

// The configured floor changes the counts and row 1's state. The CLI must then leave the config
// byte for byte as written, CRLF included.
TEST_F(CliClassify, FloorsComeFromTheConfigAndTheConfigIsNotWritten) {
    const std::string text = "[COMMON]\r\nHASHRATEQVJ3MAX=60000\r\n";
    common::WriteFileBytes(config_, text);
    CliRun r = Cli("--config " + config_ + " classify " + Sample() + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value doc = Parse(r);
    EXPECT_EQ(doc["counts"]["low"].asInt(), 1);
    EXPECT_EQ(doc["rows"][1]["cells"][3].asString(), "老化成功");
    std::string after;
    common::ReadFileBytes(config_, after);
    EXPECT_EQ(after, text);

    // With no config file present, classify must not create one.
    std::filesystem::remove(config_);
    ASSERT_EQ(Cli("--config " + config_ + " classify " + Sample()).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(config_));
}

// The list is read as text and rewritten as UTF-8 with a BOM; both files must classify the same.
TEST_F(CliClassify, Utf8AndGbkListsReadTheSame) {
    std::string gbkText;
    ASSERT_TRUE(common::ReadTextFile(Sample(), gbkText));
    const std::string utf8 = WriteList("utf8.csv", gbkText, common::FileEncoding::Utf8Bom);
    Json::Value a = Parse(Cli("--config " + config_ + " classify " + Sample() + " --json"));
    Json::Value b = Parse(Cli("--config " + config_ + " classify " + utf8 + " --json"));
    ASSERT_EQ(a["rows"].size(), b["rows"].size());
    for (Json::ArrayIndex i = 0; i < a["rows"].size(); ++i) {
        for (Json::ArrayIndex c = 0; c < 25; ++c) {
            // Column 20 is skipped: the pass time stamp may differ between the two runs.
            if (c == 20) continue;  // the pass time stamp
            EXPECT_EQ(a["rows"][i]["cells"][c], b["rows"][i]["cells"][c]) << i << "," << c;
        }
        EXPECT_EQ(a["rows"][i]["bg"], b["rows"][i]["bg"]);
    }
    EXPECT_EQ(a["counts"], b["counts"]);
}

TEST_F(CliClassify, BlankLinesAndExtraFieldsAreIgnored) {
    const std::string title =
        "序号,IP地址,版本,老化状态,运行时间,MAC地址,位置,刀数,芯片数,设备型号,算法,状态,算力(G),档位,"
        "温度,频率,错误率(%),拒绝率(%),二维码信息,电源,完成时间,错误码,电压,出错芯片,功耗,SN,\n";
    const std::string row = "1,10.0.0.9,,,9H,'AABBCCDDEEFF,,3(1 2 3),76 76 76,QV-J3,,,65000.00,,,,,,,,,0,,,,NULL,\n";
    // The list is: the title, an empty line, a row, a line holding one blank, then the same row
    // again.
    const std::string path = WriteList("list.csv", title + "\n" + row + " \n" + row, common::FileEncoding::Gbk);
    CliRun r = Cli("--config " + config_ + " classify " + path + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value doc = Parse(r);
    EXPECT_EQ(doc["counts"]["total"].asInt(), 2);
    // In the row, NULL is the 26th field under the SN header, and the trailing comma adds a 27th.
    // Only 25 cells are kept, so cell 24 is empty.
    EXPECT_EQ(doc["rows"][1]["cells"][24].asString(), "");
}

TEST_F(CliClassify, BadInputIsReportedNeverCrashes) {
    const std::string title = "title\n";
    std::string good = "1,10.0.0.9,,,9H,'AABBCCDDEEFF,,3(1 2 3),76 76 76,QV-J3,,,65000.00,,,,,,,,,0,,,\n";
    // Splits the good line (without its newline) on commas, replaces one field and rejoins it. For
    // example, with(12, "fast") replaces 65000.00.
    auto with = [&](int column, const std::string& text) {
        std::vector<std::string> fields;
        std::size_t pos = 0;
        std::string line = good.substr(0, good.size() - 1);
        while (true) {
            std::size_t end = line.find(',', pos);
            fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        fields[static_cast<std::size_t>(column)] = text;
        std::string out;
        for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
        return out + "\n";
    };
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", (dir_ / "absent.csv").string(), "cannot read"},
        {"a folder", dir_.string(), "not a readable file"},
        {"short line", WriteList("short.csv", title + "1,10.0.0.9,,QV-J3\n", common::FileEncoding::Gbk),
         ":2: 4 fields"},
        {"hashrate not a number", WriteList("h.csv", title + good + with(12, "fast"), common::FileEncoding::Gbk),
         ":3: hashrate"},
        {"hashrate infinite", WriteList("inf.csv", title + with(12, "inf"), common::FileEncoding::Gbk), "hashrate"},
        {"chips not numbers", WriteList("c.csv", title + with(8, "57 x 57"), common::FileEncoding::Gbk), "chip counts"},
    };
    for (const auto& c : cases) {
        CliRun r = Cli("--config " + config_ + " classify " + c.path);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // Bad input produces nothing on stdout, only an error and exit code 1.
        EXPECT_TRUE(r.out.empty()) << c.name;
    }

    // These argument forms each end with code 2 and a message, unlike the code 1 for input that
    // cannot be classified.
    for (const char* args : {"classify", "classify --csv x.csv", "classify a.csv b.csv"}) {
        CliRun r = Cli("--config " + config_ + " " + args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

}  // namespace
