// rigvane-cli scan, run as the operator runs it, against minersim boards on loopback.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "common/ini_profile.h"
#include "common/text_codec.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using test_support::ProgramRun;

// Every test shares one farm of simulated boards, started once for the suite. Each test gets a new
// fixture object, so folder_ and config_ are that test's own, and config writes in one test do not
// reach another.
class CliScan : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        // There are three boards. .0.1 answers plainly. .0.2 has every chain's mhsAv set to
        // 1000000.0, which the JSON test expects to be counted low and painted red. .1.7 has its
        // API closed and the error text "No chips", which shows up in cells 9 and 21.
        StartFarm([](sim::Farm& farm) {
            farm.AddBoard("127.48.0.1", sim::ModelProfile("QV-J3", "127.48.0.1"));
            sim::BoardProfile low = sim::ModelProfile("QV-P3", "127.48.0.2");
            for (auto& c : low.chains) c.mhsAv = 1000000.0;
            farm.AddBoard("127.48.0.2", low);
            sim::Faults down;
            down.api.closed = true;
            sim::BoardProfile unknown = sim::ModelProfile("QV-J3", "127.48.1.7");
            unknown.errorTxt = "No chips";
            farm.AddBoard("127.48.1.7", unknown, down);
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    void SetUp() override { config_ = folder_.File("config.ini"); }

    // Arguments are plain words separated by blanks.
    ProgramRun Scan(const std::string& args) {
        // The farm's api and svc ports go on every run, so the program reaches the simulated
        // boards on loopback.
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                         "--config",
                                         config_,
                                         "--api-port",
                                         std::to_string(farm().ports().api),
                                         "--svc-port",
                                         std::to_string(farm().ports().svc)};
        // The words are split on whitespace, so no argument can contain a blank, and quotes do not
        // group words.
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        return test_support::RunProgram(argv, folder_.path());
    }

    // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT_* cannot return from a
    // function that returns a value. On a parse failure the test goes on, and the message carries
    // the parser's errors and the whole text.
    static Json::Value Parse(const std::string& text) {
        Json::Value doc;
        Json::CharReaderBuilder b;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors << text;
        return doc;
    }

    test_support::TempFolder folder_{"cli_scan"};
    std::string config_;
};

TEST_F(CliScan, JsonListsEveryDeviceWithItsColoursAndTheCounts) {
    const ProgramRun r = Scan("--lang en scan 127.48.0.1-3 127.48.1.7-7 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value doc = Parse(r.out);
    const Json::Value& rows = doc["rows"];
    ASSERT_EQ(rows.size(), 3u) << r.out;
    std::set<std::string> ips;
    for (const auto& row : rows) {
        // Cell 1 holds the address. Rows are matched by address because their order is not
        // checked.
        ASSERT_EQ(row["cells"].size(), 25u);
        ips.insert(row["cells"][1].asString());
    }
    EXPECT_EQ(ips, (std::set<std::string>{"127.48.0.1", "127.48.0.2", "127.48.1.7"}));
    for (const auto& row : rows) {
        const std::string ip = row["cells"][1].asString();
        if (ip == "127.48.0.2") {
            // bg is keyed by column index as a string, and column 12 is the hashrate cell of the
            // low board.
            EXPECT_EQ(row["bg"]["12"].asString(), "red") << "low hashrate is painted";
        }
        if (ip == "127.48.1.7") {
            EXPECT_EQ(row["cells"][9].asString(), "UnKnown Type");
            EXPECT_EQ(row["cells"][21].asString(), "No chips");
        }
        if (ip == "127.48.0.1") {
            // The trailing blank is part of the expected cell text.
            EXPECT_EQ(row["cells"][24].asString(), "3200 ");
        }
    }
    // The total of 3 is 1 low plus 2 normal, and offline stays 0 even though .1.7's API is closed.
    EXPECT_EQ(doc["counts"]["total"].asInt(), 3);
    EXPECT_EQ(doc["counts"]["low"].asInt(), 1);
    EXPECT_EQ(doc["counts"]["normal"].asInt(), 2);
    EXPECT_EQ(doc["counts"]["offline"].asInt(), 0);
    // Progress and the found line go to standard error, which leaves standard output as pure JSON
    // for Parse.
    EXPECT_NE(r.err.find("scan: 100%"), std::string::npos) << "progress goes to standard error";
    EXPECT_NE(r.err.find("3 devices were found"), std::string::npos);
}

TEST_F(CliScan, ModelFilterKeepsOnlyThatModel) {
    const ProgramRun r = Scan("scan 127.48.0.1-2 --filter QV-P3 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value doc = Parse(r.out);
    ASSERT_EQ(doc["rows"].size(), 1u);
    // The filter word is QV-P3, yet the model cell of the one kept row reads "QV-P3-HQ".
    EXPECT_EQ(doc["rows"][0]["cells"][9].asString(), "QV-P3-HQ");
}

TEST_F(CliScan, WithoutRangesTheCheckedRangesOfTheConfigAreScanned) {
    // Two ranges are configured, but only range 0 has its check set to 1. A scan given no ranges
    // therefore covers only .0.1, and .0.2 must be absent from the tab-separated text output.
    common::IniProfile ini(config_);
    ini.WriteString("VLAN", "COUNT", "2");
    ini.WriteString("VLAN", "VLANRANGE0", "127.48.0.1-1");
    ini.WriteString("VLAN", "VLANCHECK0", "1");
    ini.WriteString("VLAN", "VLANRANGE1", "127.48.0.2-2");
    ini.WriteString("VLAN", "VLANCHECK1", "0");
    const ProgramRun r = Scan("--lang en scan");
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
    // Malformed ranges and unknown options exit with 2. No ranges on the command line and none
    // checked in the config exits with 1. In each case standard output stays empty.
    const Case cases[] = {
        {"--lang en scan 127.48.0.1-300", 2, "Range \"127.48.0.1-300\" has a number outside 0..255"},
        {"--lang en scan 127.48.0.1", 2, "is not of the form a.b.c.x-y"},
        {"--lang en scan", 1, "Please add network segment"},
        {"scan --bogus", 2, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = Scan(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(CliScan, CsvHasAHeadingAndOneRecordPerDevice) {
    const ProgramRun r = Scan("--lang en scan 127.48.0.1-2 --csv");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // CSV records end in CRLF. Counting CRLFs gives 1 heading line plus 2 devices, so 3.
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
