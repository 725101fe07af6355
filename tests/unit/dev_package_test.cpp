/*
 * Fixes the byte layout of the device protocol's datagrams. Builders must produce the exact bytes
 * boards read, ParseReport and ParseCommandRequest must read back what the builders wrote, and
 * every truncated datagram must parse without reading past its end. The command datagrams shown
 * carry the magic at byte 0, a type at 4, the target text at 8, the datagram's length at 40,
 * version 2 at 44 and the command code at 46. Device records are 256 bytes with fields in fixed
 * slots. Parsing a shorter record fills only the fields its bytes reach.
 */
#include "link/dev_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/datagram_filter.h"
#include "link/e2_block.h"

namespace {

using devlink::Bytes;

// Starts from a zero-filled buffer and copies each run at its offset, so any stray byte written by
// a builder fails the comparison.
Bytes Expected(std::size_t size, std::initializer_list<std::pair<std::size_t, std::vector<uint8_t>>> fields) {
    Bytes b(size, 0);
    for (const auto& [at, bytes] : fields) std::memcpy(b.data() + at, bytes.data(), bytes.size());
    return b;
}

// Copies the characters without a terminator; the zero that follows comes from Expected's fill.
std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST(DevPackage, PlainSearchIsByteExact) {
    // 0x00 0x01 at byte 148 is 256 little-endian. The same value is checked below as setting[149]
    // == 1.
    Bytes expected = Expected(256, {{0, {0x41, 0x5A, 0x5A, 0xF0}}, {136, {0x0B, 0, 0, 0}}, {148, {0x00, 0x01, 0, 0}}});
    EXPECT_EQ(devlink::BuildSearch(), expected);
}

TEST(DevPackage, LedTestForOneBoardIsByteExact) {
    // 0x30 at byte 40 is 48, this datagram's own size.
    Bytes expected = Expected(48, {{0, {0x41, 0x5A, 0x5A, 0xF0}},
                                   {4, {0x05, 0, 0, 0}},
                                   {8, Text("0011223344AA")},
                                   {40, {0x30, 0, 0, 0}},
                                   {44, {0x02, 0x00}},
                                   {46, {0x00, 0x00}}});
    EXPECT_EQ(devlink::BuildCommand("0011223344AA", devlink::CMD_LedTest), expected);
}

TEST(DevPackage, RequestsPutEachFieldWhereBoardsReadIt) {
    devlink::DevSettingRequest dhcp;
    dhcp.mac = "AABBCCDDEEFF";
    dhcp.userName = "root";
    dhcp.dns = "9.9.9.9";
    Bytes setting = devlink::BuildDevSetting(dhcp);
    ASSERT_EQ(setting.size(), 256u);
    EXPECT_EQ(setting[4], 2);
    // No addresses are set for DHCP, so bytes 8 to 103 stay zero. The MAC, user name and DNS sit
    // at 104, 188 and 220.
    for (std::size_t i = 8; i < 104; ++i) ASSERT_EQ(setting[i], 0) << "DHCP leaves the addresses empty, byte " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&setting[104])), "AABBCCDDEEFF");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&setting[188])), "root");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&setting[220])), "9.9.9.9");
    EXPECT_EQ(setting[149], 1);  // record length 256

    // A 40-character account is cut to 31 characters, leaving room for a terminator in its slot.
    // Byte 136 holds 10 here, where the plain search holds 11.
    Bytes account = devlink::BuildSearchByAccount(std::string(40, 'a'));
    EXPECT_EQ(account[136], 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&account[156])), std::string(31, 'a'));

    // The flicker request puts the MAC in the same slot at 104 that the setting request uses.
    Bytes blink = devlink::BuildNetLedFlicker("0011223344AA");
    EXPECT_EQ(blink.size(), 256u);
    EXPECT_EQ(blink[4], 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&blink[104])), "0011223344AA");

    // 5 000 000 000 bytes: high word 1, low word 705032704.
    Bytes upgrade = devlink::BuildUpgrade("FFFFFFFFFFFF", 5000000000ull);
    ASSERT_EQ(upgrade.size(), 56u);
    EXPECT_EQ(upgrade[40], 56);
    EXPECT_EQ((std::vector<uint8_t>(upgrade.begin() + 48, upgrade.end())),
              (std::vector<uint8_t>{1, 0, 0, 0, 0x00, 0xF2, 0x05, 0x2A}));

    auto pools = devlink::BuildSetPools("0011223344AA", "{\"pools\":[]}");
    ASSERT_TRUE(pools);
    // A 48-byte header plus 12 characters plus one terminator makes 61, the value written at byte
    // 40.
    EXPECT_EQ(pools->size(), 49u + 12u);  // the terminator travels
    EXPECT_EQ(pools->back(), 0);
    EXPECT_EQ((*pools)[40], 61);
}

// A 48-byte header plus 463 characters makes 511, the largest accepted. The 16-bit length at bytes
// 40 and 41 reads 511, and 464 characters are refused.
TEST(DevPackage, ShellCommandLengthRule) {
    auto longest = devlink::BuildExecute("FFFFFFFFFFFF", std::string(463, 'x'));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 511u);
    EXPECT_EQ((*longest)[40] | ((*longest)[41] << 8), 511);
    EXPECT_FALSE(devlink::BuildExecute("FFFFFFFFFFFF", std::string(464, 'x')));
}

TEST(DevPackage, SetNameIsSentWithTheAnnouncementsRecordLength) {
    struct Case {
        std::size_t sendSize;
        std::size_t sent;
    };
    // 256 as announced; 512 at most; never shorter than the command's own length field.
    for (Case c : {Case{256, 256}, Case{4000, 512}, Case{0, 48 + 9}}) {
        auto datagram = devlink::BuildSetName("0011223344AA", "rackx0001", c.sendSize);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->size(), c.sent) << c.sendSize;
        EXPECT_EQ((*datagram)[40], 48 + 9);
        EXPECT_EQ((*datagram)[46], 20);
    }
    EXPECT_FALSE(devlink::BuildSetName("0011223344AA", std::string(464, 'n'), 256));
}

// Zero data sums to 0, whose complement is 0xFFFF. Taking the words little-endian, 0x0100 + 0x03F2
// + 0xF5F4 + 0xF7F6 = 0x1F2DC. Folding the carry gives 0xF2DD, whose complement is 0x0D22.
TEST(E2Block, ChecksumFollowsRfc1071LowByteFirst) {
    std::vector<uint8_t> zeros(256, 0);
    EXPECT_EQ(devlink::InternetChecksum(zeros), 0xFFFF);
    // RFC 1071's example taken as little-endian words: the sum is byte-swapped, so is the result.
    const std::vector<uint8_t> rfc = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(devlink::InternetChecksum(rfc), 0x0D22);
    EXPECT_EQ(devlink::InternetChecksum(std::vector<uint8_t>{0x01}), 0xFFFE);  // odd byte is the low byte
    // 0xFFFF + 0x0001 = 0x10000, which folds to 0x0001 and complements to 0xFFFE.
    EXPECT_EQ(devlink::InternetChecksum(std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x00}), 0xFFFE);  // carry folded

    // Erase and read requests are both 317 bytes, with codes 9 and 8 at byte 46. The erase request
    // carries checksum 0xFFFF at 48, and byte 57 = 1 puts a little-endian size of 256 at 56. The
    // read request leaves the checksum field zero.
    Bytes erase = devlink::BuildEraseE2("0011223344AA");
    ASSERT_EQ(erase.size(), 317u);
    EXPECT_EQ(erase[46], 9);
    EXPECT_EQ(erase[48], 0xFF);
    EXPECT_EQ(erase[49], 0xFF);
    EXPECT_EQ(erase[57], 1);  // size 256
    Bytes read = devlink::BuildReadE2("0011223344AA");
    EXPECT_EQ(read.size(), 317u);
    EXPECT_EQ(read[46], 8);
    EXPECT_EQ(read[48] | read[49], 0);

    std::vector<uint8_t> data = {'4', '0', '0', '1', '4', '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, '7', '0', '1', '1'};
    devlink::E2Block block = devlink::MakeE2Block(data, 40);
    Bytes write = devlink::BuildWriteE2("0011223344AA", block);
    // The block's checksum sits little-endian at 48 and its size at 56. Data starts at 60, so
    // data[0] lands at 60 and data[15] at 75.
    EXPECT_EQ(write[48] | (write[49] << 8), block.checksum);
    EXPECT_EQ(write[56], 40);
    EXPECT_EQ(write[60], '4');
    EXPECT_EQ(write[75], '7');
}

// The magic is read little-endian. A datagram of 7 bytes is too short for ParseDevPackage, which
// the good 8-byte datagram satisfies.
TEST(DevPackage, MagicIsReadLittleEndian) {
    Bytes good = {0x41, 0x5A, 0x5A, 0xF0, 1, 0, 0, 0};
    Bytes swapped = {0xF0, 0x5A, 0x5A, 0x41, 1, 0, 0, 0};
    EXPECT_TRUE(devlink::HasDevMagic(good));
    EXPECT_FALSE(devlink::HasDevMagic(swapped));
    devlink::DevPackage p;
    EXPECT_TRUE(devlink::ParseDevPackage(good, p));
    EXPECT_FALSE(devlink::ParseDevPackage(swapped, p));
    EXPECT_FALSE(devlink::ParseDevPackage(Bytes(good.begin(), good.begin() + 7), p));
}

TEST(DevPackage, ShortRecordFillsWhatItCarriesAndLeavesTheRest) {
    devlink::DevRecord board;
    board.ip = "192.168.1.15";
    board.mask = "255.255.255.0";
    board.gateway = "192.168.1.1";
    board.mac = "0011223344AA";
    board.temperature = 61;
    board.runSeconds = 3600;
    board.serverVersion = 10203;
    board.versionText = "v2.0.1";
    board.hostName = "miner-7";
    Bytes reply = devlink::BuildDevRecord(devlink::PKT_SearchReply, board, 200);
    ASSERT_EQ(reply.size(), 200u);

    // The fields are preset so the test can see which ones the parse writes. A 200-byte record
    // reaches the addresses, MAC, version text and host name, but not the temperature, run time or
    // server version, which keep -5, 77 and 9.
    devlink::DevRecord seen;
    seen.temperature = -5;
    seen.runSeconds = 77;
    seen.serverVersion = 9;
    ASSERT_TRUE(devlink::ParseDevRecord(reply, seen));
    EXPECT_EQ(seen.ip, "192.168.1.15");
    EXPECT_EQ(seen.mask, "255.255.255.0");
    EXPECT_EQ(seen.gateway, "192.168.1.1");
    EXPECT_EQ(seen.mac, "0011223344AA");
    EXPECT_EQ(seen.versionText, "v2.0.1");
    EXPECT_EQ(seen.hostName, "miner-7");
    EXPECT_EQ(seen.temperature, -5);
    EXPECT_EQ(seen.runSeconds, 77);
    EXPECT_EQ(seen.serverVersion, 9u);

    devlink::DevRecord full;
    ASSERT_TRUE(devlink::ParseDevRecord(devlink::BuildDevRecord(devlink::PKT_SearchReply, board), full));
    EXPECT_EQ(full.temperature, 61);
    EXPECT_EQ(full.runSeconds, 3600);
    EXPECT_EQ(full.serverVersion, 10203u);

    // A datagram cut inside the address slot gives what arrived and nothing past it.
    devlink::DevRecord cut;
    cut.mac = "unchanged";
    // The address slot starts at byte 8, so 14 bytes give its first six characters and leave the
    // MAC untouched.
    ASSERT_TRUE(devlink::ParseDevRecord(std::span(reply.data(), 14), cut));
    EXPECT_EQ(cut.ip, "192.16");
    EXPECT_EQ(cut.mac, "unchanged");
}

TEST(DevPackage, ReportsOfEveryCodeParseBack) {
    devlink::BoardTestResult board{1, 0x1387, 126, 0, 45.25f, 1};
    devlink::MiniTestResult mini{1, 0xFD, 72, 3};
    devlink::E2Block block = devlink::MakeE2Block(std::vector<uint8_t>{'a', 'b', 'c'}, 40);

    devlink::DevReport r;
    // A negative result survives the round trip, and so does a line break in the output text.
    ASSERT_TRUE(
        devlink::ParseReport(devlink::BuildTextReport("0011223344AA", devlink::CMD_EXECUTE, -2, "out\nput"), r));
    EXPECT_EQ(r.code, devlink::CMD_EXECUTE);
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.text, "out\nput");
    EXPECT_EQ(r.target, "0011223344AA");

    r = {};
    ASSERT_TRUE(devlink::ParseReport(devlink::BuildReport("x", devlink::CMD_UARTTest, 0x07), r));
    EXPECT_EQ(r.uartMask(), 0x07u);

    r = {};
    ASSERT_TRUE(devlink::ParseReport(devlink::BuildMiniTestReport("x", devlink::CMD_RkTest, mini), r));
    EXPECT_EQ(r.test.result, 1);
    EXPECT_EQ(r.test.flags, 0xFD);
    EXPECT_EQ(r.test.chipCount, 72);
    EXPECT_EQ(r.test.firstFaulty, 3);

    r = {};
    ASSERT_TRUE(devlink::ParseReport(devlink::BuildBoardTestReport("x", board), r));
    EXPECT_EQ(r.board.chipType, 0x1387u);
    EXPECT_EQ(r.board.chipCount, 126);
    EXPECT_FLOAT_EQ(r.board.temperature, 45.25f);
    EXPECT_EQ(r.board.eepromStatus, 1u);

    r = {};
    Bytes readReport = devlink::BuildReadE2Report("x", 0, block);
    // A read-E2 report is 52 bytes of report followed by the block in its wire size.
    EXPECT_EQ(readReport.size(), 52u + devlink::kE2BlockWireSize);
    ASSERT_TRUE(devlink::ParseReport(readReport, r));
    EXPECT_EQ(r.e2.size, 40u);
    EXPECT_EQ(r.e2.checksum, block.checksum);
    EXPECT_EQ(r.e2.data, block.data);
    // The checksum recomputed from the parsed data must match the one carried.
    EXPECT_EQ(devlink::E2BlockChecksum(r.e2), r.e2.checksum);

    r = {};
    ASSERT_TRUE(devlink::ParseReport(devlink::BuildTextReport("x", devlink::CMD_ReadName, 1, "rackx00012"), r));
    EXPECT_EQ(r.text, "rackx00012");
}

// The board side reads each request back. Every request carries version 2, only the text-carrying
// ones give text, and only an upgrade carries a package size, here one above 32 bits.
TEST(DevPackage, BoardSideReadsEveryRequest) {
    struct Case {
        Bytes datagram;
        uint16_t code;
        std::string text;
        uint64_t size;
    };
    const Case cases[] = {
        {*devlink::BuildExecute("FFFFFFFFFFFF", "uptime"), devlink::CMD_EXECUTE, "uptime", 0},
        {*devlink::BuildSetPools("AA", "{\"pools\":[]}"), devlink::CMD_SetPools, "{\"pools\":[]}", 0},
        {*devlink::BuildSetName("AA", "kx00001", 256), devlink::CMD_SetName, "kx00001", 0},
        {devlink::BuildUpgrade("AA", 5000000000ull), devlink::CMD_Upgrade, "", 5000000000ull},
        {devlink::BuildCommand("AA", devlink::CMD_Reboot), devlink::CMD_Reboot, "", 0},
    };
    for (const auto& c : cases) {
        devlink::CommandRequest q;
        ASSERT_TRUE(devlink::ParseCommandRequest(c.datagram, q));
        EXPECT_EQ(q.code, c.code);
        EXPECT_EQ(q.version, 2);
        EXPECT_EQ(q.text, c.text);
        EXPECT_EQ(q.packageSize, c.size);
    }
    devlink::CommandRequest write;
    // An erase request carries a 256-byte block whose stored 0xFFFF checksum agrees with
    // E2BlockChecksum.
    ASSERT_TRUE(devlink::ParseCommandRequest(devlink::BuildEraseE2("AA"), write));
    EXPECT_EQ(write.e2.size, 256u);
    EXPECT_EQ(write.e2.checksum, 0xFFFF);
    EXPECT_EQ(devlink::E2BlockChecksum(write.e2), write.e2.checksum);
}

}  // namespace

namespace {

// Every prefix of every kind of datagram, each in a buffer of exactly its own size, so that a
// read past the received bytes is caught by the address sanitizer.
TEST(DevPackage, EveryPrefixParsesWithinItsBytes) {
    // The host name and mark fill their slots to full width, so the longest strings are parsed at
    // every cut.
    devlink::DevRecord record;
    record.ip = "192.168.1.15";
    record.hostName = std::string(31, 'h');
    record.mark = std::string(40, 'm');
    std::vector<Bytes> datagrams = {
        devlink::BuildSearch(),
        devlink::BuildDevRecord(devlink::PKT_SearchReply, record),
        devlink::BuildDevRecord(devlink::PKT_DevSettingReply, record, 200),
        *devlink::BuildExecute("FFFFFFFFFFFF", "uptime"),
        devlink::BuildWriteE2("AA", devlink::E2EraseBlock()),
        devlink::BuildTextReport("AA", devlink::CMD_EXECUTE, 0, std::string(300, 'o')),
        devlink::BuildReadE2Report("AA", 0, devlink::E2EraseBlock()),
        devlink::BuildBoardTestReport("AA", {}),
        devlink::BuildMiniTestReport("AA", devlink::CMD_MiniTest, {}),
    };
    for (const auto& d : datagrams) {
        for (std::size_t n = 0; n <= d.size(); ++n) {
            // Each buffer is exactly n bytes long, or one byte when n is 0 while the span stays
            // empty, so any read at or past byte n lands outside the allocation.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[n == 0 ? 1 : n]);
            std::memcpy(exact.get(), d.data(), n);
            std::span<const uint8_t> bytes(exact.get(), n);
            devlink::DevPackage p;
            // The result is not checked, because a refusal is fine here. A parsed report's text
            // must never be longer than the bytes received.
            devlink::ParseDevPackage(bytes, p);
            if (p.type == devlink::PKT_Report && n >= devlink::kHeaderSize) {
                EXPECT_LE(p.report.text.size(), n) << n;
            }
            devlink::AddressFilter filter;
            filter.Set(1, 10, 20);
            // The span is writable and the rewrite flag is on, so the in-place target rewrite is
            // also exercised on every prefix.
            devlink::ScreenDatagram(std::span<uint8_t>(exact.get(), n), n, 0x7F000001, {&filter, true});
        }
    }
}

}  // namespace
