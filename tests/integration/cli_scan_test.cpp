// rigvane-cli scan, run as the operator runs it, against minersim boards on loopback.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "common/ini_profile.h"
#include "common/text_codec.h"
#include "sim/farm.h"

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        farm_ = new sim::Farm(sim::FarmOptions::Hermetic());
        farm_->AddBoard("127.48.0.1", sim::ModelProfile("QV-J3", "127.48.0.1"));
        sim::BoardProfile low = sim::ModelProfile("QV-P3", "127.48.0.2");
        for (auto& c : low.chains) c.mhsAv = 1000000.0;
        farm_->AddBoard("127.48.0.2", low);
        sim::Faults down;
        down.api.closed = true;
        sim::BoardProfile unknown = sim::ModelProfile("QV-J3", "127.48.1.7");
        unknown.errorTxt = "No chips";
        farm_->AddBoard("127.48.1.7", unknown, down);
        std::string error;
        ASSERT_TRUE(farm_->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("cli_scan_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        config_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Arguments are plain words and paths of our own temporary folder: no quoting needed.
    CliRun Scan(const std::string& args) {
        const std::string out = (dir_ / "stdout").string();
        const std::string err = (dir_ / "stderr").string();
        const std::string cmd = std::string(BIN_DIR) + "/rigvane-cli --config " + config_ + " --api-port " +
                                std::to_string(farm_->ports().api) + " --svc-port " +
                                std::to_string(farm_->ports().svc) + " " + args + " >" + out + " 2>" + err;
        CliRun r;
        const int status = std::system(cmd.c_str());
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        common::ReadFileBytes(out, r.out);
        common::ReadFileBytes(err, r.err);
        return r;
    }

    static Json::Value Parse(const std::string& text) {
        Json::Value doc;
        Json::CharReaderBuilder b;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors << text;
        return doc;
    }

    static sim::Farm* farm_;
    std::filesystem::path dir_;
    std::string config_;
};

sim::Farm* CliScan::farm_ = nullptr;

TEST_F(CliScan, JsonListsEveryDeviceWithItsColoursAndTheCounts) {
    const CliRun r = Scan("--lang en scan 127.48.0.1-3 127.48.1.7-7 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value doc = Parse(r.out);
    const Json::Value& rows = doc["rows"];
    ASSERT_EQ(rows.size(), 3u) << r.out;
    std::set<std::string> ips;
    for (const auto& row : rows) {
        ASSERT_EQ(row["cells"].size(), 25u);
        ips.insert(row["cells"][1].asString());
    }
    EXPECT_EQ(ips, (std::set<std::string>{"127.48.0.1", "127.48.0.2", "127.48.1.7"}));
    for (const auto& row : rows) {
        const std::string ip = row["cells"][1].asString();
        if (ip == "127.48.0.2") {
            EXPECT_EQ(row["bg"]["12"].asString(), "red") << "low hashrate is painted";
        }
        if (ip == "127.48.1.7") {
            EXPECT_EQ(row["cells"][9].asString(), "UnKnown Type");
            EXPECT_EQ(row["cells"][21].asString(), "No chips");
        }
        if (ip == "127.48.0.1") {
            EXPECT_EQ(row["cells"][24].asString(), "3200 ");
        }
    }
    EXPECT_EQ(doc["counts"]["total"].asInt(), 3);
    EXPECT_EQ(doc["counts"]["low"].asInt(), 1);
    EXPECT_EQ(doc["counts"]["normal"].asInt(), 2);
    EXPECT_EQ(doc["counts"]["offline"].asInt(), 0);
    EXPECT_NE(r.err.find("scan: 100%"), std::string::npos) << "progress goes to standard error";
    EXPECT_NE(r.err.find("3 devices were found"), std::string::npos);
}

TEST_F(CliScan, ModelFilterKeepsOnlyThatModel) {
    const CliRun r = Scan("scan 127.48.0.1-2 --filter QV-P3 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value doc = Parse(r.out);
    ASSERT_EQ(doc["rows"].size(), 1u);
    EXPECT_EQ(doc["rows"][0]["cells"][9].asString(), "QV-P3-HQ");
}

TEST_F(CliScan, WithoutRangesTheCheckedRangesOfTheConfigAreScanned) {
    common::IniProfile ini(config_);
    ini.WriteString("VLAN", "COUNT", "2");
    ini.WriteString("VLAN", "VLANRANGE0", "127.48.0.1-1");
    ini.WriteString("VLAN", "VLANCHECK0", "1");
    ini.WriteString("VLAN", "VLANRANGE1", "127.48.0.2-2");
    ini.WriteString("VLAN", "VLANCHECK1", "0");
    const CliRun r = Scan("--lang en scan");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("127.48.0.1\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("127.48.0.2\t"), std::string::npos);
    EXPECT_NE(r.out.find("TotalNum(1) NormalNum(1) LowHahrate(0) Offline(0)"), std::string::npos);
}

TEST_F(CliScan, MalformedRangesAndAnEmptyListAreRefused) {
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"--lang en scan 127.48.0.1-300", 2, "Range \"127.48.0.1-300\" has a number outside 0..255"},
        {"--lang en scan 127.48.0.1", 2, "is not of the form a.b.c.x-y"},
        {"--lang en scan", 1, "Please add network segment"},
        {"scan --bogus", 2, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const CliRun r = Scan(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(CliScan, CsvHasAHeadingAndOneRecordPerDevice) {
    const CliRun r = Scan("--lang en scan 127.48.0.1-2 --csv");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::size_t firstBreak = r.out.find("\r\n");
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_EQ(r.out.substr(0, 14), "No.,IPAddr,Ver");
    EXPECT_NE(r.out.substr(0, firstBreak).find(",Background"), std::string::npos);
    int records = 0;
    for (std::size_t p = 0; (p = r.out.find("\r\n", p)) != std::string::npos; p += 2) ++records;
    EXPECT_EQ(records, 3);
    EXPECT_NE(r.err.find("TotalNum(2)"), std::string::npos) << "the counts go to standard error";
}

}  // namespace
