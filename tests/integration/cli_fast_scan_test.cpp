// rigvane-cli scan --fast against the demo farm (on ports of its own): the same rows, cells,
// colours and counts as the scan a probe thread per address, also when the descriptor limit
// is far below the number of addresses.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "farm/core/device_row.h"
#include "sim/demo_farm.h"
#include "sim/farm.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using test_support::ProgramRun;

class CliFastScan : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) {
            std::vector<sim::BoardSpec> specs;
            std::string error;
            ASSERT_TRUE(sim::DemoFarm(specs, error)) << error;
            sim::AddBoards(farm, std::move(specs));
        });
    }
    static void TearDownTestSuite() { StopFarm(); }

    // `prefix` runs before the program (a shell that lowers the descriptor limit).
    ProgramRun Scan(const std::vector<std::string>& options, const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        for (const std::string& a :
             {test_support::ProgramPath("rigvane-cli"), std::string("--config"), folder_.File("config.ini"),
              std::string("--lang"), std::string("en"), std::string("--api-port"), std::to_string(farm().ports().api),
              std::string("--svc-port"), std::to_string(farm().ports().svc), std::string("scan")}) {
            argv.push_back(a);
        }
        for (const std::string& r : sim::DemoRanges()) argv.push_back(r);
        for (const std::string& o : options) argv.push_back(o);
        argv.push_back("--json");
        return test_support::RunProgram(argv, folder_.path());
    }

    static Json::Value Parse(const std::string& text) {
        Json::Value doc;
        Json::CharReaderBuilder b;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors;
        return doc;
    }

    // Rows by address. The row number follows the order in which devices answered, and the
    // running time and the aging decision's time stamp the moment each scan ran: those only
    // have to be filled alike.
    static std::map<std::string, Json::Value> ByAddress(const Json::Value& doc) {
        std::map<std::string, Json::Value> rows;
        for (Json::Value row : doc["rows"]) {
            for (int c : {farm::kColNo, farm::kColRunningTime, farm::kColScanTime}) {
                row["cells"][c] = row["cells"][c].asString().empty() ? "" : "(filled)";
            }
            rows[row["cells"][farm::kColIp].asString()] = row;
        }
        return rows;
    }

    static void ExpectSameList(const Json::Value& specified, const Json::Value& fast) {
        const auto a = ByAddress(specified);
        const auto b = ByAddress(fast);
        EXPECT_EQ(a.size(), b.size());
        for (const auto& [ip, row] : a) {
            auto it = b.find(ip);
            ASSERT_NE(it, b.end()) << ip << " is missing from the fast sweep";
            EXPECT_EQ(it->second["cells"], row["cells"]) << ip << "\n" << it->second << row;
            EXPECT_EQ(it->second["bg"], row["bg"]) << ip;
        }
        EXPECT_EQ(fast["counts"], specified["counts"]);
    }

    test_support::TempFolder folder_{"cli_fast_scan"};
};

TEST_F(CliFastScan, ListsExactlyWhatTheScanListsOnTheDemoFarm) {
    const ProgramRun specified = Scan({});
    ASSERT_EQ(specified.exitCode, 0) << specified.err;
    const ProgramRun fast = Scan({"--fast"});
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    const Json::Value a = Parse(specified.out);
    const Json::Value b = Parse(fast.out);
    EXPECT_EQ(b["rows"].size(), farm().size());
    ExpectSameList(a, b);
    // Progress on standard error, up to the end.
    EXPECT_NE(fast.err.find("scan: 100%"), std::string::npos) << fast.err;
}

TEST_F(CliFastScan, ListsTheSameWithADescriptorLimitFarBelowTheAddresses) {
    const ProgramRun specified = Scan({});
    ASSERT_EQ(specified.exitCode, 0) << specified.err;
    // Soft and hard limit 64: the sweep cannot raise it and must keep to a few sockets.
    const ProgramRun fast = Scan({"--fast"}, {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\""});
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    ExpectSameList(Parse(specified.out), Parse(fast.out));
}

}  // namespace
