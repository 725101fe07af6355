// The station operations' pure parts: the checks before a run, the requests, the reading of
// the pools and summary replies, the pool rows' suffixes and the generated pool files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "station/core/api_operations.h"
#include "station/core/pool_files.h"
#include "station/core/station_pools.h"
#include "support/temp_folder.h"

namespace {

using station::ApiMode;
using station::ApiOperation;
using station::StationLines;

// Keeps only the texts, so a reply's lines compare against a plain list.
std::vector<std::string> Texts(const StationLines& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// The cases trace CheckApiOperation's order. A busy station is refused first, as a question, even
// with rows. An empty device list is refused for miner commands and pool setting but not for
// SafeTemp or FirstPool. An empty command is refused. The static-IP command is refused in upper
// case with two rows and accepted in lower case with one. SafeTemp refuses a low above the high
// and accepts them equal.
TEST(StationOperationChecks, RefusalsByButton) {
    struct Case {
        ApiMode mode;
        std::string command;
        long long low, high;
        bool busy;
        std::size_t rows;
        const char* refusal;  // nullptr: may start
        bool question;
    };
    const Case cases[] = {
        {ApiMode::Hashrate, "", 0, 0, true, 3, "设备升级中请稍后再试！", true},
        {ApiMode::MinerCommand, "summary", 0, 0, false, 0, "设备列表为空，请重新搜索设备！", false},
        {ApiMode::MinerCommand, "", 0, 0, false, 1, "命令不能为空！", false},
        {ApiMode::MinerCommand, "PGASETSTATICIPPARAM", 0, 0, false, 2, "多个设备不能设置为相同的IP！", false},
        {ApiMode::MinerCommand, "pgasetstaticipparam", 0, 0, false, 1, nullptr, false},
        {ApiMode::SafeTemp, "", 72, 67, false, 1, "低温大于高温请重设", false},
        {ApiMode::SafeTemp, "", 72, 72, false, 1, nullptr, false},
        {ApiMode::SafeTemp, "", -5, 0, false, 0, nullptr, false},
        {ApiMode::SetPools, "", 0, 0, false, 0, "设备列表为空，请重新搜索设备！", false},
        {ApiMode::FirstPool, "", 0, 0, false, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        ApiOperation op;
        op.mode = c.mode;
        op.command = c.command;
        op.low = c.low;
        op.high = c.high;
        // The busy flag and the row count are passed apart from the operation, so the same op is
        // judged against the station's current state.
        const auto refusal = station::CheckApiOperation(op, c.busy, c.rows);
        SCOPED_TRACE(static_cast<int>(c.mode));
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << refusal->text;
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->text, c.refusal);
        EXPECT_EQ(refusal->question, c.question);
    }
}

// Requests are JSON with the parameter before the command. The first two keep the mode op starts
// with, and command and parameter go out as given.
TEST(StationOperationRequests, TextsAsTheBoardsReceiveThem) {
    ApiOperation op;
    op.command = "ascset";
    EXPECT_EQ(station::ApiOperationRequest(op), R"({"parameter": "", "command": "ascset"})");
    op.parameter = "0,freq,600";
    EXPECT_EQ(station::ApiOperationRequest(op), R"({"parameter": "0,freq,600", "command": "ascset"})");
    // SafeTemp ignores command and parameter and sends "low,high" to pgasetwarnsafe; FirstPool and
    // Hashrate send fixed commands with an empty parameter.
    op.mode = ApiMode::SafeTemp;
    op.low = -3;
    op.high = 72;
    EXPECT_EQ(station::ApiOperationRequest(op), R"({"parameter": "-3,72", "command": "pgasetwarnsafe"})");
    op.mode = ApiMode::FirstPool;
    EXPECT_EQ(station::ApiOperationRequest(op), R"({"parameter": "", "command": "pools"})");
    op.mode = ApiMode::Hashrate;
    EXPECT_EQ(station::ApiOperationRequest(op), R"({"parameter": "", "command": "summary"})");
    // FieldNumber skips leading spaces and reads a sign and digits up to the first other
    // character. It gives 0 when no digits start the text.
    EXPECT_EQ(station::FieldNumber(" -12abc"), -12);
    EXPECT_EQ(station::FieldNumber("x"), 0);
}

// FirstPoolReplyLines prints the address, URL and user of the first pool only. A non-string user,
// an empty POOLS or a non-object entry gives the not-found line, and a POOLS object gives the
// format error. A missing STATUS or a non-object reply raises the alert with no CRLF, and cut-off
// JSON gives the parse-failure line without one. HashrateReplyLines accepts only a floating MHS
// av, printed with six decimals after a tab; an integer or a string gives the not-found line.
TEST(StationReplyReading, FirstPoolAndHashrateReplies) {
    struct Case {
        const char* reply;
        bool hashrate;
        std::vector<std::string> lines;
        bool alert;
    };
    const Case cases[] = {
        {R"({"STATUS":[{"STATUS":"S"}],"POOLS":[{"URL":"stratum+tcp://a:1","User":"w.1"},{"URL":"b","User":"c"}]})",
         false,
         {"10.0.0.5 stratum+tcp://a:1 w.1\r\n"},
         false},
        {R"({"STATUS":[],"POOLS":[{"URL":"a","User":5}]})", false, {"未能发现矿池信息\r\n"}, false},
        {R"({"STATUS":[],"POOLS":[]})", false, {"未能发现矿池信息\r\n"}, false},
        {R"({"STATUS":[],"POOLS":[7]})", false, {"未能发现矿池信息\r\n"}, false},
        {R"({"STATUS":[],"POOLS":{}})", false, {"设备端接收数据格式错误！\r\n"}, false},
        {R"({"POOLS":[]})", false, {"设备端接收数据解析出错！"}, true},
        {R"([1,2])", false, {"设备端接收数据解析出错！"}, true},
        {R"({"STATUS":)", false, {"设备端接收数据解析失败！\r\n"}, false},
        {R"({"STATUS":[],"SUMMARY":[{"MHS av":13500.25}]})", true, {"10.0.0.5\t13500.250000Mh/s\r\n"}, false},
        {R"({"STATUS":[],"SUMMARY":[{"MHS av":13500}]})", true, {"未能发现算力信息信息\r\n"}, false},
        {R"({"STATUS":[],"SUMMARY":[{"MHS av":"13500.5"}]})", true, {"未能发现算力信息信息\r\n"}, false},
        {R"({"SUMMARY":[]})", true, {"设备端接收数据解析出错！"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto r = c.hashrate ? station::HashrateReplyLines(c.reply, "10.0.0.5")
                                  : station::FirstPoolReplyLines(c.reply, "10.0.0.5");
        EXPECT_EQ(Texts(r.lines), c.lines);
        EXPECT_EQ(r.alert, c.alert);
    }
}

TEST(StationPools, AddressSuffixAndDisabledRows) {
    station::PoolTable table;
    table[0] = {true, {"stratum+tcp://p:9560", "w", "x", 0}};
    for (std::size_t i = 1; i < 4; ++i) table[i] = {false, {"stratum+tcp://q:1", "v", "x", 0}};
    const auto json = station::StationPoolsJson(table, "192.168.1.3");
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.text, R"({"pools":[{"url":"stratum+tcp://p:9560","user":"w.192x168x1x3","pass":"x"},)"
                         R"({"url":"","user":"","pass":""},{"url":"","user":"","pass":""},)"
                         R"({"url":"","user":"","pass":""}]})");
    // Modes other than 0 send the worker as it is.
    table[0].row.type = 7;
    EXPECT_EQ(station::StationPoolsJson(table, "192.168.1.3").text.find("w.192"), std::string::npos);
    // A backslash in the password refuses the whole set, and the refusal names the field.
    // PoolsRefusalLine prefixes the address and numbers pools from 1.
    table[0].row.password = "a\\b";
    const auto refused = station::StationPoolsJson(table, "192.168.1.3");
    EXPECT_EQ(refused.problem, devlink::PoolsJson::Problem::UnsafeText);
    EXPECT_EQ(refused.field, devlink::PoolField::Password);
    EXPECT_EQ(devlink::PoolsRefusalLine(refused, "192.168.1.3", station::kMaxStationPoolsJson, common::Lang::En),
              "192.168.1.3: pool 1: the password holds a double quote, a backslash or a control character; the pools "
              "were not sent\r\n");
}

TEST(StationPools, StoredSuffixModesAndSaving) {
    // Type 0 shows the IP suffix and 1 the worker's own; anything else, negatives included, shows
    // none.
    EXPECT_EQ(station::ShownSuffix(0), station::PoolSuffix::Ip);
    EXPECT_EQ(station::ShownSuffix(1), station::PoolSuffix::OwnWorker);
    EXPECT_EQ(station::ShownSuffix(7), station::PoolSuffix::None);
    EXPECT_EQ(station::ShownSuffix(-1), station::PoolSuffix::None);

    test_support::TempFolder folder("scoutrel-pools");
    common::IniProfile ini(folder.File("config.ini"));
    std::array<station::PoolRow, 4> rows;
    // Types run 0, 1, 2, 0, so each kind passes through the ini round trip from SavePoolRows to
    // LoadStationSettings.
    for (int i = 0; i < 4; ++i) rows[static_cast<std::size_t>(i)] = {"u" + std::to_string(i), "w", "p", i % 3};
    station::SavePoolRows(ini, rows);
    const station::StationSettings loaded = station::LoadStationSettings(ini);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.pools[i].url, rows[i].url);
        EXPECT_EQ(loaded.pools[i].type, rows[i].type);
    }
}

// Reads a file whole in binary; a file that cannot be opened reads as empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// GeneratePoolFiles writes cgminer.conf0.xtc through cgminer.conf119.xtc beside the template. Each
// is a generated pools head followed by the template's bytes unchanged, and the template's own
// file is not counted.
TEST(StationPoolFiles, TenByteTemplateGivesOneHundredTwentyFiles) {
    test_support::TempFolder folder("scoutrel-poolfiles");
    const std::string templ = "\"api\":1\n}\n";
    ASSERT_EQ(templ.size(), 10u);
    {
        std::ofstream out(folder.File("cgminer.conf.xtc"), std::ios::binary);
        out << templ;
    }
    station::PoolFileSettings s;
    s.entries = {{{"stratum+tcp://a:8888", "wa"}, {"stratum+tcp://b:7903", "wb"}, {"stratum+tcp://c:6099", "wc"}}};
    s.password = "x";
    const auto r = station::GeneratePoolFiles(s, folder.File("cgminer.conf.xtc"), folder.path());
    EXPECT_EQ(r.outcome, station::PoolFilesResult::Outcome::Written);
    EXPECT_EQ(r.written, 120);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        files += e.path().filename() != "cgminer.conf.xtc";
    EXPECT_EQ(files, 120);
    // The first and last files must both end with the whole 10-byte template.
    for (int i : {0, 119}) {
        const std::string text = ReadAll(folder.File("cgminer.conf" + std::to_string(i) + ".xtc"));
        ASSERT_GE(text.size(), 10u);
        EXPECT_EQ(text.substr(text.size() - 10), templ);
    }
    // In file 7 the first and third workers get ".7" appended, while the second is written as
    // given.
    EXPECT_EQ(ReadAll(folder.File("cgminer.conf7.xtc")),
              "{\n\"pools\":[\n"
              "{\n\"url\":\"stratum+tcp://a:8888\",\n\"user\":\"wa.7\",\n\"pass\":\"x\"\n}\n,\n"
              "{\n\"url\":\"stratum+tcp://b:7903\",\n\"user\":\"wb\",\n\"pass\":\"x\"\n}\n,\n"
              "{\n\"url\":\"stratum+tcp://c:6099\",\n\"user\":\"wc.7\",\n\"pass\":\"x\"\n}\n"
              "]\n,\n" +
                  templ);
}

// A missing template gives NoTemplate, and an unsafe worker gives UnsafeText before any file is
// made, leaving the template as the folder's one entry.
TEST(StationPoolFiles, MissingTemplateOrUnsafeSettingWritesNothing) {
    test_support::TempFolder folder("scoutrel-poolfiles");
    station::PoolFileSettings s;
    s.password = "x";
    EXPECT_EQ(station::GeneratePoolFiles(s, folder.File("cgminer.conf.xtc"), folder.path()).outcome,
              station::PoolFilesResult::Outcome::NoTemplate);
    {
        std::ofstream out(folder.File("cgminer.conf.xtc"), std::ios::binary);
        // 2000 bytes, longer than the part of a template that is read, so the cut shows in the
        // output.
        out << std::string(2000, 'a');
    }
    s.entries[1].worker = "w\"";
    EXPECT_EQ(station::GeneratePoolFiles(s, folder.File("cgminer.conf.xtc"), folder.path()).outcome,
              station::PoolFilesResult::Outcome::UnsafeText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    // At most the first 1023 bytes of a template are used.
    s.entries[1].worker = "w";
    ASSERT_EQ(station::GeneratePoolFiles(s, folder.File("cgminer.conf.xtc"), folder.path()).written, 120);
    const std::string text = ReadAll(folder.File("cgminer.conf0.xtc"));
    // The text after the pools list's "]\n,\n" is the template part, so 2000 'a's in come out as
    // 1023.
    EXPECT_EQ(text.substr(text.find("]\n,\n") + 4), std::string(1023, 'a'));
}

// A symlink to another file, a FIFO and a folder are planted under three output names. The symlink
// and the FIFO must be replaced by regular files holding the template, and the victim must keep
// its text.
TEST(StationPoolFiles, NamesPlantedInTheFolderAreReplacedNeverWrittenThrough) {
    test_support::TempFolder folder("scoutrel-poolfiles");
    {
        std::ofstream out(folder.File("cgminer.conf.xtc"), std::ios::binary);
        out << "\"api\":1\n}\n";
        std::ofstream victim(folder.File("victim"), std::ios::binary);
        victim << "keep me";
    }
    ASSERT_EQ(::symlink(folder.File("victim").c_str(), folder.File("cgminer.conf3.xtc").c_str()), 0);
    // Opening a FIFO for writing with no reader blocks, so the generator has to replace this name
    // rather than open it.
    ASSERT_EQ(::mkfifo(folder.File("cgminer.conf4.xtc").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.File("cgminer.conf5.xtc"));
    station::PoolFileSettings s;
    s.password = "x";

    const auto r = station::GeneratePoolFiles(s, folder.File("cgminer.conf.xtc"), folder.path());
    EXPECT_EQ(r.outcome, station::PoolFilesResult::Outcome::Written);
    EXPECT_EQ(r.written, 119);  // the folder under a file's name is the one file that cannot be made
    EXPECT_EQ(ReadAll(folder.File("victim")), "keep me");
    for (const char* name : {"cgminer.conf3.xtc", "cgminer.conf4.xtc"}) {
        const std::filesystem::path path = folder.File(name);
        // symlink_status looks at the entry itself, so a symlink left in place would not count as
        // a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << name;
        EXPECT_NE(ReadAll(path).find("\"api\":1"), std::string::npos) << name;
    }
}

// Output goes to its own folder, so the final emptiness check shows that none of the three
// templates produced a file.
TEST(StationPoolFiles, TemplatesThatAreNoTextFileWriteNothing) {
    test_support::TempFolder folder("scoutrel-poolfiles");
    const std::string fifo = folder.File("fifo.xtc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string binary = folder.File("binary.xtc");
    {
        std::ofstream out(binary, std::ios::binary);
        out << "\"api\":1\n" << std::string(3, '\0') << "}\n";
    }
    station::PoolFileSettings s;
    s.password = "x";
    const std::filesystem::path out = folder.File("out");
    std::filesystem::create_directory(out);
    // An endless device, a pipe nobody writes (it must not hold the generator) and NUL bytes.
    for (const std::string& templ : {std::string("/dev/zero"), fifo, binary}) {
        const auto r = station::GeneratePoolFiles(s, templ, out.string());
        EXPECT_EQ(r.outcome, station::PoolFilesResult::Outcome::TemplateNotText) << templ;
        EXPECT_EQ(r.written, 0) << templ;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
