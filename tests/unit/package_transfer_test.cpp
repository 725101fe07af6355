// Package names, version numbers, the upgrade announcement's data, the chunk and window
// arithmetic, and the file-server request parser: table-driven.
#include <gtest/gtest.h>

#include <string>

#include "link/file_server_request.h"
#include "link/package_mapping.h"
#include "link/package_transfer.h"

namespace {

using namespace devlink;

TEST(PackageName, CheckCodeRuleIsMd5FoldedToSixBytesEndingIn01) {
    // MD5("V2.1.3.tar.gz") begins 6de2eab3; the fifth byte folds the other twelve.
    const std::string code = PackageCheckCode("V2.1.3.tar.gz");
    ASSERT_EQ(code.size(), 12u);
    EXPECT_EQ(code.substr(10), "01");
    EXPECT_EQ(CheckedPackageFileName("V2.1.3.tar.gz"), "V2.1.3-" + code + ".tar.gz");
    EXPECT_EQ(CheckedPackageFileName("V2.1.3"), "V2.1.3-" + code + ".tar.gz");
}

TEST(PackageName, Checks) {
    const std::string good = CheckedPackageFileName("QV-J3_V2.1.3.tar.gz");
    std::string upper = good;
    for (std::size_t i = good.size() - 19; i < good.size() - 7; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    std::string kind02 = good;
    kind02[good.size() - 8] = '2';
    std::string wrongDigit = good;
    wrongDigit[good.size() - 19] = wrongDigit[good.size() - 19] == '0' ? '1' : '0';
    std::string noDash = "/fw/" + good;
    noDash[noDash.size() - 20] = '_';
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {"/home/op/fw/" + good, true},
        {good, true},
        {"/home/op/fw/" + upper, true},
        {"/home/op/fw/" + kind02, false},
        {"/home/op/fw/" + wrongDigit, false},
        {noDash, false},
        {"-0123456789a1.tar.gz", false},  // 20 characters
        {"/other/" + CheckedPackageFileName("QV-J3_V2.1.4.tar.gz").substr(0, 13) + good.substr(13), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckPackageName(c.path).accepted, c.accepted) << c.path;
    }
    const PackageName parsed = CheckPackageName("/home/op/fw/" + good);
    EXPECT_EQ(parsed.baseName, "QV-J3_V2.1.3.tar.gz");
    EXPECT_EQ(parsed.code, good.substr(good.size() - 19, 12));
    // Every digit of the first part counts, the model's too.
    EXPECT_EQ(PackageVersionNumber(parsed), 320103);
}

TEST(PackageName, VersionNumbers) {
    EXPECT_EQ(PackageVersionNumber(CheckPackageName(CheckedPackageFileName("V2.1.3"))), 20103);
    EXPECT_EQ(PackageVersionNumber(CheckPackageName(CheckedPackageFileName("2.10"))), 210);
}

TEST(UpgradeRequest, DataWordsAreLittleEndian) {
    ProgramVersion v;
    ASSERT_TRUE(ParseProgramVersion("1.0.1.21", v));
    EXPECT_EQ(UpgradeRequestData(0x0000000123456789ull, v),
              std::string("\x01\0\0\0\x89\x67\x45\x23\x15\0\x01\0\0\0\x01\0", 16));
    EXPECT_FALSE(ParseProgramVersion("1.0.1", v));
    EXPECT_FALSE(ParseProgramVersion("1.0.1.70000", v));
    EXPECT_EQ(TransferConnectTimeout(std::chrono::milliseconds(100)).Duration(), std::chrono::milliseconds(1100));
    EXPECT_EQ(TransferConnectTimeout(std::chrono::milliseconds(2500)).Duration(), std::chrono::milliseconds(1500));
}

TEST(PackageMapping, ChunksEndAt64KiBBoundariesAndWindowsAt8MiB) {
    EXPECT_EQ(NextChunkLength(0, 131072), 65536u);
    EXPECT_EQ(NextChunkLength(65536, 131072), 65536u);
    EXPECT_EQ(NextChunkLength(131072, 131072), 0u);
    EXPECT_EQ(NextChunkLength(65535, 200000), 1u);
    EXPECT_EQ(NextChunkLength(196608, 200000), 3392u);
    EXPECT_EQ(WindowStart(8388608 + 5), 8388608u);
    EXPECT_EQ(WindowLength(8388608, 9437184), 1048576u);
    EXPECT_EQ(WindowLength(0, 9437184), 8388608u);
}

TEST(FileRequestParser, Table) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t id;
        const char* name;
        uint32_t command;
        uint64_t offset;
    } cases[] = {
        {"1:1a2b:dev:96:0", true, 0x1a2b, "dev", 96, 0},
        {"1:1a2b:dev:96:10000", true, 0x1a2b, "dev", 96, 65536},
        {"1:1A2B:dev:96:FfFf\r\n", true, 0x1a2b, "dev", 96, 0xffff},
        {"::1:::1a2b:dev::96:0x10:", true, 0x1a2b, "dev", 96, 0x10},
        {"1:7:dev:98", true, 7, "dev", 98, 0},
        {"1:7:dev:98\r\n", true, 7, "dev", 98, 0},
        {"1:1:0123456789012345678901234567890123456789:96:1", true, 1, "0123456789012345678901234567890", 96, 1},
        {"2:1a2b:dev:96:0", false, 0, "", 0, 0},
        {"01:1a2b:dev:96:0", true, 0x1a2b, "dev", 96, 0},
        {"1:1a2b:dev:97:0", false, 0, "", 0, 0},
        {"1:1a2b:dev:96", false, 0, "", 0, 0},
        {"1:1a2b:dev:96:zz", false, 0, "", 0, 0},
        {"1:xyz:dev:96:0", false, 0, "", 0, 0},
        {"1:1a2b:dev", false, 0, "", 0, 0},
        {"1:1a2b:dev:96:10000000000000000", false, 0, "", 0, 0},
        {"", false, 0, "", 0, 0},
    };
    for (const auto& c : cases) {
        FileRequest r;
        ASSERT_EQ(ParseFileRequest(c.text, r), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r.identifier, c.id) << c.text;
        EXPECT_EQ(r.name, c.name) << c.text;
        EXPECT_EQ(r.command, c.command) << c.text;
        EXPECT_EQ(r.offset, c.offset) << c.text;
    }
    FileRequest back;
    FileRequest sent{0x1a2b, "dev", 96, 65536};
    ASSERT_TRUE(ParseFileRequest(FileRequestText(sent), back));
    EXPECT_EQ(back.offset, 65536u);
    EXPECT_EQ(FileRequestText(sent), "1:1a2b:dev:96:10000");
}

}  // namespace
