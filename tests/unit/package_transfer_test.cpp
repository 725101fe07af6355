// Package names, version numbers, the upgrade announcement's data, the chunk and window
// arithmetic, and the file-server request parser: table-driven.
#include "link/package_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/version_number.h"
#include "link/file_server_request.h"
#include "link/package_mapping.h"

namespace {

using namespace devlink;

TEST(PackageName, CheckCodeRuleIsMd5FoldedToSixBytesEndingIn01) {
    // MD5("V2.1.3.tar.gz") = 6de2eab3 ...; the fifth byte folds the other twelve. The codes
    // were worked out apart from this program, so a changed rule cannot pass unseen.
    EXPECT_EQ(PackageCheckCode("V2.1.3.tar.gz"), "6de2eab3f901");
    EXPECT_EQ(PackageCheckCode("QV-J3_V2.1.3.tar.gz"), "5162c88d2301");
    // The code is worked out over the name with ".tar.gz". A name without that extension gets it
    // added, so "V2.1.3" gives the same file name.
    EXPECT_EQ(CheckedPackageFileName("V2.1.3.tar.gz"), "V2.1.3-6de2eab3f901.tar.gz");
    EXPECT_EQ(CheckedPackageFileName("V2.1.3"), "V2.1.3-6de2eab3f901.tar.gz");
    EXPECT_TRUE(CheckPackageName("/srv/fw/QV-J3_V2.1.3-5162c88d2301.tar.gz").accepted);
    // The code's hex digits are accepted in either case.
    EXPECT_TRUE(CheckPackageName("/srv/fw/QV-J3_V2.1.3-5162C88D2301.tar.gz").accepted);
    EXPECT_FALSE(CheckPackageName("/srv/fw/QV-J3_V2.1.3-5162c88d2401.tar.gz").accepted);
    // Only the version differs here, and the code is checked against the base name, so the old
    // code no longer matches.
    EXPECT_FALSE(CheckPackageName("/srv/fw/QV-J3_V2.1.4-5162c88d2301.tar.gz").accepted);
}

TEST(PackageName, Checks) {
    const std::string good = CheckedPackageFileName("QV-J3_V2.1.3.tar.gz");
    std::string upper = good;
    // The name ends "-" plus 12 code characters plus ".tar.gz" (7). So size-19 up to size-7 is the
    // code, size-8 is its last character (the "01" ending) and size-20 is the dash.
    for (std::size_t i = good.size() - 19; i < good.size() - 7; ++i)
        upper[i] = static_cast<char>(std::toupper(upper[i]));
    std::string kind02 = good;
    kind02[good.size() - 8] = '2';
    std::string wrongDigit = good;
    // Changing the code's first digit must be refused.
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
    // The base name drops both the directory and the "-code" part. The code is returned as
    // written.
    EXPECT_EQ(parsed.baseName, "QV-J3_V2.1.3.tar.gz");
    EXPECT_EQ(parsed.code, good.substr(good.size() - 19, 12));
    // Every digit of the first part counts, the model's too.
    const auto version = PackageVersion(parsed);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->parts, (std::vector<std::string>{"32", "1", "3"}));
}

TEST(PackageName, VersionsAreReadPartByPart) {
    const auto v213 = PackageVersion(CheckPackageName(CheckedPackageFileName("V2.1.3")));
    ASSERT_TRUE(v213);
    EXPECT_EQ(v213->parts, (std::vector<std::string>{"2", "1", "3"}));
    const auto v210 = PackageVersion(CheckPackageName(CheckedPackageFileName("2.10")));
    ASSERT_TRUE(v210);
    EXPECT_EQ(v210->parts, (std::vector<std::string>{"2", "10"}));
    // A base name with no digits yields no version.
    EXPECT_FALSE(PackageVersion(CheckPackageName(CheckedPackageFileName("firmware"))));
}

// Each pair: a is older (-1), the same (0) or newer (1) than b. Long texts that a single
// machine number could not hold compare as well as short ones.
TEST(Versions, CompareWithoutLimitOnPartsOrDigits) {
    // Missing parts count as zero, so "2.1" equals "2.1.0". An extra non-zero part makes eleven
    // newer than ten. fortyOlder loses to "2" on its first part alone, whatever its other 39 parts
    // hold.
    const std::string ten = "1.2.3.4.5.6.7.8.9.10";
    const std::string eleven = ten + ".1";
    std::string forty = "9";
    for (int i = 1; i < 40; ++i) forty += ".9";
    std::string fortyOlder = "1";
    for (int i = 1; i < 40; ++i) fortyOlder += ".99";
    struct Case {
        std::string a, b;
        int order;
    } cases[] = {
        {"2.1.2", "V2.1.3", -1},
        {"2.1.3", "V2.1.3", 0},
        {"2.2.0", "V2.1.3", 1},
        {"2.1", "2.1.0", 0},
        {"2.1", "2.1.0.1", -1},
        {"2.100", "3.0", -1},  // a folded number would call them equal
        {"1.9.9", "2.1", -1},  // and this one newer
        {ten, eleven, -1},
        {eleven, ten, 1},
        {forty, ten, 1},
        {fortyOlder, "2", -1},
        {"2.1.12345678901234567890123", "2.1.12345678901234567890122", 1},
        {"2.1.0000000000000000000000005", "2.1.5", 0},
        {"99999999999999999999", "100000000000000000000", -1},
        {"2.1.3-rc1", "2.1.3", 0},
    };
    // Each pair is checked both ways, so the order must flip with the arguments. A leading "V",
    // leading zeros and a "-rc1" tail do not change the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const auto a = common::ReadVersion(c.a);
        const auto b = common::ReadVersion(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(common::CompareVersions(*a, *b), c.order);
        EXPECT_EQ(common::CompareVersions(*b, *a), -c.order);
    }
    // Texts with no digits, an empty part or a leading or trailing dot are refused.
    for (const char* unreadable : {"", "abc", "V", ".", "2.x", "2..1", "2.1.", ".2"}) {
        EXPECT_FALSE(common::ReadVersion(unreadable)) << unreadable;
    }
}

// The 64-bit value goes out high word first, then low word, each little-endian: 01 00 00 00, then
// 89 67 45 23. The version follows as four 16-bit little-endian words, last part first: 21, 1, 0,
// 1.
TEST(UpgradeRequest, DataWordsAreLittleEndian) {
    ProgramVersion v;
    ASSERT_TRUE(ParseProgramVersion("1.0.1.21", v));
    EXPECT_EQ(UpgradeRequestData(0x0000000123456789ull, v),
              std::string("\x01\0\0\0\x89\x67\x45\x23\x15\0\x01\0\0\0\x01\0", 16));
    // Exactly four parts are needed, and each must fit in 16 bits, which 70000 does not.
    EXPECT_FALSE(ParseProgramVersion("1.0.1", v));
    EXPECT_FALSE(ParseProgramVersion("1.0.1.70000", v));
    // A short timeout gains a second (100 gives 1100 ms), while a long one is held at 1500 ms.
    EXPECT_EQ(TransferConnectTimeout(std::chrono::milliseconds(100)), std::chrono::milliseconds(1100));
    EXPECT_EQ(TransferConnectTimeout(std::chrono::milliseconds(2500)), std::chrono::milliseconds(1500));
}

TEST(PackageMapping, ChunksEndAt64KiBBoundariesAndWindowsAt8MiB) {
    // A chunk runs from the offset to the next 64 KiB boundary or the end of the file. From 65535
    // that is 1 byte. From 196608 (3 x 65536) it is 200000 - 196608 = 3392. At the end it is 0.
    EXPECT_EQ(NextChunkLength(0, 131072), 65536u);
    EXPECT_EQ(NextChunkLength(65536, 131072), 65536u);
    EXPECT_EQ(NextChunkLength(131072, 131072), 0u);
    EXPECT_EQ(NextChunkLength(65535, 200000), 1u);
    EXPECT_EQ(NextChunkLength(196608, 200000), 3392u);
    // A window starts at the offset rounded down to a multiple of 8 MiB. Its length is what is
    // left, at most 8 MiB: 9437184 - 8388608 = 1048576.
    EXPECT_EQ(WindowStart(8388608 + 5), 8388608u);
    EXPECT_EQ(WindowLength(8388608, 9437184), 1048576u);
    EXPECT_EQ(WindowLength(0, 9437184), 8388608u);
}

// A request is "1:id:name:command[:offset]" with a hex id and offset. Empty fields are skipped.
// Command 96 needs an offset, 98 must have none and 97 is refused. The name is cut to 31
// characters, one 0x prefix is allowed, and an offset beyond 64 bits is refused.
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
        {"1:0x1a2b:dev:96:0", true, 0x1a2b, "dev", 96, 0},
        {"1:0X1A2B:dev:98", true, 0x1a2b, "dev", 98, 0},
        {"1:0x:dev:96:0", false, 0, "", 0, 0},
        {"1:1x2:dev:96:0", false, 0, "", 0, 0},
        {"1:0x0x1:dev:96:0", false, 0, "", 0, 0},
        // Two requests back to back: "0" + "1" would read as offset 1, a truncated package.
        {"1:1:dev:96:01:1:dev:96:0", false, 0, "", 0, 0},
        {"1:1:dev:96:0\n1:1:dev:96:10000", false, 0, "", 0, 0},
        {"1:7:dev:98:0", false, 0, "", 0, 0},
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
    // FileRequestText writes the offset in hex, so 65536 goes out as 10000 and parses back to
    // 65536.
    ASSERT_TRUE(ParseFileRequest(FileRequestText(sent), back));
    EXPECT_EQ(back.offset, 65536u);
    EXPECT_EQ(FileRequestText(sent), "1:1a2b:dev:96:10000");
}

}  // namespace
