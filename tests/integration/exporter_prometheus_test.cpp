// rigvane-cli serve scraped by Debian's real Prometheus over minersim's demo farm: the figures
// Prometheus stores are the farm's, the exposition passes promtool, and every metric the
// dashboard and the alert rules name is one the exporter serves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "exporter_harness.h"
#include "sim/demo_farm.h"
#include "sim/farm_file.h"
#include "support/farm_suite.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using exporter_test::Child;

// A failure to build the demo farm is recorded as a non-fatal test failure, and whatever specs
// were built (possibly none) are returned.
std::vector<sim::BoardSpec> DemoSpecs() {
    std::vector<sim::BoardSpec> specs;
    std::string error;
    EXPECT_TRUE(sim::DemoFarm(specs, error)) << error;
    return specs;
}

// The farm's own view: miners that hash, by room, and the hashrate a miner's cell shows.
bool Hashes(const sim::BoardSpec& b) {
    double mhs = 0;
    for (const auto& c : b.profile.chains) mhs += c.mhsAv;
    // A board counts as hashing only if its API is open, answers valid JSON with a status, and its
    // chains' average MH/s sum above zero.
    return !b.faults.api.closed && !b.faults.invalidJson && !b.faults.noStatus && mhs > 0;
}

// For example, chains summing 23456 MH/s give 23.456 GH/s; times 10 that is 234.56, rounded to
// 235, divided by 10 to 23.5, and 2.35e10 hashes per second.
double HashesPerSecondOf(const sim::BoardSpec& b) {
    double mhs = 0;
    for (const auto& c : b.profile.chains) mhs += c.mhsAv;
    // The cell holds GH/s with one decimal.
    return std::round(mhs / 1000 * 10) / 10 * 1e9;
}

std::string RoomOf(const std::string& ip) { return ip.substr(0, ip.rfind('.')); }

// Returns an empty string when the file cannot be opened; the caller treats empty as failure.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExporterPrometheus : public test_support::FarmSuite {
protected:
    static void SetUpTestSuite() {
        StartFarm([](sim::Farm& farm) { sim::AddBoards(farm, DemoSpecs()); });
    }
    static void TearDownTestSuite() { StopFarm(); }

    // One query of Prometheus's HTTP API: label value of `by` -> sample value.
    static std::map<std::string, double> Query(httplib::Client& client, const std::string& promql,
                                               const std::string& by) {
        // Returns an empty map on a transport error, a non-200 status or unparsable JSON, so the
        // polling loop simply tries again.
        std::map<std::string, double> out;
        auto res = client.Get("/api/v1/query", httplib::Params{{"query", promql}}, httplib::Headers{});
        if (!res || res->status != 200) return out;
        Json::Value doc;
        std::istringstream in(res->body);
        std::string errors;
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, &errors)) return out;
        for (const Json::Value& r : doc["data"]["result"]) {
            // Each value is a [timestamp, "number"] pair whose second element is a string. Two
            // results with the same label value keep the later one.
            out[r["metric"][by].asString()] = std::stod(r["value"][1].asString());
        }
        return out;
    }

    test_support::TempFolder folder_{"exporter_prometheus"};
};

TEST_F(ExporterPrometheus, PrometheusStoresTheFarmsFigures) {
    const std::vector<sim::BoardSpec> specs = DemoSpecs();
    std::map<std::string, double> hashing;  // room -> miners that hash
    std::map<std::string, double> boards;   // room -> boards
    for (const auto& b : specs) {
        boards[RoomOf(b.ip)] += 1;
        if (Hashes(b)) hashing[RoomOf(b.ip)] += 1;
    }
    // The probe must hash so that a hashrate series exists for it to query.
    const sim::BoardSpec& probe = specs.front();
    ASSERT_TRUE(Hashes(probe));

    Child serve;
    std::vector<std::string> extra = {"--listen", "127.0.0.1:0", "--interval", "2"};
    for (const std::string& r : sim::DemoRanges()) extra.push_back(r);
    const std::string exporter =
        exporter_test::StartServe(serve, folder_.File("config.ini"), farm().ports().api, farm().ports().svc, extra);
    ASSERT_FALSE(exporter.empty()) << serve.err();

    // promtool reads the exposition of a completed sweep as Prometheus would.
    const std::string text = exporter_test::AwaitMetrics(
        "127.0.0.1", exporter_test::SplitPort(exporter),
        [](const std::string& t) { return exporter_test::SampleOf(t, "rigvane_sweeps_total") >= 1; },
        std::chrono::seconds(120));
    ASSERT_GE(exporter_test::SampleOf(text, "rigvane_sweeps_total"), 1) << serve.err();
    const test_support::ProgramRun check =
        test_support::RunProgram({"/usr/bin/promtool", "check", "metrics"}, folder_.path(), text);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    // Every metric the dashboard and the alert rules name is served.
    const std::regex metric("rigvane_[a-z0-9_]+");
    // The paths are relative to TEST_DATA_DIR.
    for (const char* file :
         {"/../../monitoring/grafana/rigvane-farm.json", "/../../monitoring/prometheus/rigvane-alerts.yml"}) {
        const std::string source = ReadFile(std::string(TEST_DATA_DIR) + file);
        ASSERT_FALSE(source.empty()) << file;
        std::set<std::string> names;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), metric); it != std::sregex_iterator(); ++it) {
            names.insert(it->str());
        }
        EXPECT_FALSE(names.empty()) << file;
        for (const std::string& n : names) {
            // A name counts as served only where it starts a sample line, with or without labels.
            // A HELP or TYPE line begins with "#", so it is not enough.
            const bool served =
                text.find("\n" + n + "{") != std::string::npos || text.find("\n" + n + " ") != std::string::npos;
            EXPECT_TRUE(served) << file << " names " << n;
        }
    }

    // A Prometheus of the test's own, in the foreground, scraping every second.
    const int promPort = exporter_test::FreeTcpPort();
    ASSERT_GT(promPort, 0);
    {
        // The block closes the stream, so the file is flushed before Prometheus reads it.
        std::ofstream config(folder_.File("prometheus.yml"));
        config << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
               << "scrape_configs:\n  - job_name: rigvane\n    static_configs:\n      - targets: ['" << exporter
               << "']\n";
    }
    Child prometheus;
    ASSERT_TRUE(prometheus.Start({"/usr/bin/prometheus", "--config.file=" + folder_.File("prometheus.yml"),
                                  "--storage.tsdb.path=" + folder_.File("data"),
                                  "--web.listen-address=127.0.0.1:" + std::to_string(promPort)}));
    httplib::Client client("127.0.0.1", promPort);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(10, 0);

    // Summing rigvane_miner_up by range gives the number of miners up per scanned range.
    const std::string online = "sum by (range) (rigvane_miner_up)";
    const std::string listed = "rigvane_range_listed_miners";
    const std::string hashrate = "rigvane_miner_hashrate_hashes_per_second{ip=\"" + probe.ip + "\"}";
    std::map<std::string, double> onlineByRange, listedByRange, probeRate;
    const auto deadline = exporter_test::Clock::now() + std::chrono::seconds(120);
    while (exporter_test::Clock::now() < deadline) {
        onlineByRange = Query(client, online, "range");
        listedByRange = Query(client, listed, "range");
        probeRate = Query(client, hashrate, "ip");
        // Stops once all three queries have their series; otherwise it keeps polling until the
        // deadline, and the checks below report whatever is missing.
        if (onlineByRange.size() == 3 && listedByRange.size() == 3 && probeRate.size() == 1) break;
        // Polled with a deadline: Prometheus scrapes once a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const std::string& range : sim::DemoRanges()) {
        const std::string room = RoomOf(range.substr(0, range.find('-')));
        // operator[] inserts 0 for a range Prometheus did not return, so a missing range is
        // compared as 0.
        EXPECT_EQ(onlineByRange[range], hashing[room]) << range << "\n" << prometheus.err();
        EXPECT_EQ(listedByRange[range], boards[room]) << range;
    }
    // The stored rate must equal the one-decimal GH/s figure computed by HashesPerSecondOf.
    EXPECT_EQ(probeRate[probe.ip], HashesPerSecondOf(probe)) << probe.ip;

    // Both processes must exit with 0 within 30 s of SIGTERM.
    prometheus.Signal(SIGTERM);
    EXPECT_EQ(prometheus.Exit(std::chrono::seconds(30)), 0) << prometheus.err();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Exit(std::chrono::seconds(30)), 0) << serve.err();
}

}  // namespace
