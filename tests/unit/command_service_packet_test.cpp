// Byte layout of the command service's request and reply packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/ops/log_fetch.h"
#include "link/command_service.h"

namespace {

using namespace devlink;

// Returns count bytes of s starting at from, for comparing header and data slices.
std::vector<unsigned char> Bytes(const std::string& s, std::size_t from, std::size_t count) {
    return std::vector<unsigned char>(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + count));
}

struct HeaderCase {
    const char* name;
    req_pkt packet;
    // The request header is 20 bytes; serialize always adds 1024 data bytes after it.
    std::vector<unsigned char> header;  // the first 20 bytes
};

TEST(ReqPkt, HeaderWordsInTheirByteOrder) {
    const std::string upgradeData = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);
    // The first eight bytes are the same for every code, bytes 8 to 11 hold the flag big-endian
    // and bytes 12 to 15 the code big-endian. Bytes 16 to 19 hold the length, which is
    // little-endian except for upgrade: setpools' 300 is 0x012C, written 2c 01 00 00, while
    // upgrade's 16 is 00 00 00 10.
    const HeaderCase cases[] = {
        {"exec: flag 1, length little-endian", req_pkt::Text(SVC_EXEC, "echo hi"), {0, 0, 0, 1, 0, 0, 4, 12, 0, 0,
                                                                                    0, 1, 0, 0, 0, 4, 7, 0,  0, 0}},
        {"setpools: length little-endian",
         req_pkt::Text(SVC_SETPOOLS, std::string(300, 'p')),
         {0, 0, 0, 1, 0, 0, 4, 12, 0, 0, 0, 1, 0, 0, 0, 7, 0x2c, 0x01, 0, 0}},
        {"upgrade: 16 raw bytes, length big-endian",
         req_pkt::Raw(SVC_UPGRADE, upgradeData),
         {0, 0, 0, 1, 0, 0, 4, 12, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 16}},
        {"devname: flag 0", req_pkt::Text(SVC_DEVNAME, ""), {0, 0, 0, 1, 0, 0, 4, 12, 0, 0,
                                                             0, 0, 0, 0, 0, 9, 0, 0,  0, 0}},
        {"restart: flag 0", req_pkt::Text(SVC_RESTART, ""), {0, 0, 0, 1, 0, 0,  4, 12, 0, 0,
                                                             0, 0, 0, 0, 0, 10, 0, 0,  0, 0}},
        {"getlog: flag 1, empty text", req_pkt::Text(SVC_GETLOG, ""), {0, 0, 0, 1, 0, 0,  4, 12, 0, 0,
                                                                       0, 1, 0, 0, 0, 12, 0, 0,  0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.packet.serialize();
        ASSERT_EQ(bytes.size(), 1044u);
        EXPECT_EQ(Bytes(bytes, 0, 20), c.header);
        req_pkt back;
        // Unserializing must give back every field serialize wrote.
        ASSERT_TRUE(req_pkt::unserialize(bytes, back));
        EXPECT_EQ(back.code, c.packet.code);
        EXPECT_EQ(back.flag, c.packet.flag);
        EXPECT_EQ(back.dataLength, c.packet.dataLength);
        EXPECT_EQ(back.data, c.packet.data);
    }
    // Upgrade data is copied raw, starting right after the header.
    EXPECT_EQ(Bytes(req_pkt::Raw(SVC_UPGRADE, upgradeData).serialize(), 20, 16), Bytes(upgradeData, 0, 16));
}

TEST(ReqPkt, TextKeepsAtMost1023BytesAndItsNul) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    // Text keeps at most 1023 bytes, so 1024 and 5000 both give 1023; byte 20 plus kept is then
    // always a NUL, and so is the last of the 1044 bytes.
    for (const Case c : {Case{0, 0}, Case{1023, 1023}, Case{1024, 1023}, Case{5000, 1023}}) {
        SCOPED_TRACE(c.length);
        const std::string line(c.length, 'a');
        const req_pkt p = req_pkt::Text(SVC_EXEC, line);
        EXPECT_EQ(p.dataLength, c.kept);
        EXPECT_EQ(p.DataText(), line.substr(0, c.kept));
        const std::string bytes = p.serialize();
        EXPECT_EQ(bytes[20 + c.kept], '\0');
        EXPECT_EQ(bytes.back(), '\0');
    }
}

// Only exactly 1044 bytes unserialize; one short or one over both fail.
TEST(ReqPkt, UnserializeWantsTheWholePacket) {
    const std::string bytes = req_pkt::Text(SVC_BLINK, "").serialize();
    req_pkt p;
    EXPECT_FALSE(req_pkt::unserialize(bytes.substr(0, 1043), p));
    EXPECT_FALSE(req_pkt::unserialize(bytes + '\0', p));
}

// A reply is 1072 bytes: 8 header bytes, status text from byte 8, a little-endian length at 44 and
// 1024 data bytes from 48. Reading and writing back gives identical bytes.
TEST(RspPkt, FieldsAtTheirOffsets) {
    std::string bytes(1072, '\0');
    bytes.replace(0, 8, "HEADER!!");
    bytes.replace(8, 8, "SENDFILE");
    // The bytes 10 27 01 make 0x012710, which is 75536.
    bytes[44] = 0x10;  // 0x00012710 = 10000 + 65536, little-endian
    bytes[45] = 0x27;
    bytes[46] = 0x01;
    bytes.replace(48, 5, "hello");

    rsp_pkt r;
    ASSERT_TRUE(rsp_pkt::unserialize(bytes, r));
    EXPECT_TRUE(r.StatusStartsWith("SENDFILE"));
    EXPECT_FALSE(r.StatusStartsWith("200"));
    EXPECT_EQ(r.StatusText(), "SENDFILE");
    EXPECT_EQ(r.dataLength, 75536u);
    EXPECT_EQ(r.DataText(), "hello");
    EXPECT_EQ(r.serialize(), bytes);
}

// A reply shorter than 1072 bytes reads as if zero-filled, so the status and text of the first
// 1000 bytes survive. Two bytes still parse, but their status is not "200", and anything over 1072
// bytes fails.
TEST(RspPkt, ShortReplyReadsAsZeroFilled) {
    rsp_pkt full;
    full.SetStatus("200");
    full.SetTextAt(48, 1024, "output");
    rsp_pkt r;
    ASSERT_TRUE(rsp_pkt::unserialize(full.serialize().substr(0, 1000), r));
    EXPECT_TRUE(r.StatusStartsWith("200"));
    EXPECT_EQ(r.DataText(), "output");

    ASSERT_TRUE(rsp_pkt::unserialize(std::string("20"), r));
    EXPECT_FALSE(r.StatusStartsWith("200"));
    EXPECT_FALSE(rsp_pkt::unserialize(std::string(1073, 'x'), r));
}

TEST(DevName, FieldsAtTheirOffsets) {
    const rsp_pkt reply = MakeDevNameReply({"QV-P3x00007", "A1B2C3D4E5F6", "1.2\r\n", "3700"});
    const std::string bytes = reply.serialize();
    // The devname data starts at byte 48, with the name in its first 100 bytes, the MAC at offset
    // 100, the version at 132 and the elapsed field at 164.
    EXPECT_EQ(bytes.substr(8, 4), std::string("200\0", 4));
    EXPECT_EQ(bytes.substr(48, 12), std::string("QV-P3x00007\0", 12));
    EXPECT_EQ(bytes.substr(148, 13), std::string("A1B2C3D4E5F6\0", 13));
    EXPECT_EQ(bytes.substr(180, 6), std::string("1.2\r\n\0", 6));
    EXPECT_EQ(bytes.substr(212, 5), std::string("3700\0", 5));

    const DevNameInfo info = ParseDevName(reply);
    EXPECT_EQ(info.name, "QV-P3x00007");
    EXPECT_EQ(info.mac, "A1B2C3D4E5F6");
    // ParseDevName drops the CR LF that ends the version.
    EXPECT_EQ(info.version, "1.2");
    EXPECT_EQ(info.elapsed, "3700");
}

TEST(DevName, FieldsStayWithinTheirWidth) {
    // A name that fills its 100 bytes without a NUL must not run on into the MAC.
    rsp_pkt reply = MakeDevNameReply({"", "AABBCCDDEEFF", "", ""});
    // data indexes from the data area, so bytes 0 to 99 are the whole name field.
    for (std::size_t i = 0; i < 100; ++i) reply.data[i] = 'n';
    const DevNameInfo info = ParseDevName(reply);
    EXPECT_EQ(info.name, std::string(100, 'n'));
    EXPECT_EQ(info.mac, "AABBCCDDEEFF");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.elapsed, "");
}

TEST(SvcCodes, FlagOrderTimeoutPrefixAndCountByCode) {
    struct Case {
        uint32_t code;
        uint32_t flag;
        bool bigEndianLength;
        int receiveMs;
        const char* prefix;
        ReplyCount count;
    };
    const Case cases[] = {
        {SVC_EXEC, 1, false, 3000, "200", ReplyCount::UpTo},
        {SVC_BLINK, 1, false, 3000, "200", ReplyCount::Exact},
        {SVC_UPGRADE, 1, true, 1000, "200", ReplyCount::Exact},
        {SVC_SETPOOLS, 1, false, 1000, "200", ReplyCount::Exact},
        {SVC_DEVNAME, 0, false, 1000, "200", ReplyCount::Exact},
        {SVC_RESTART, 0, false, 3000, "200", ReplyCount::Exact},
        {SVC_REBOOT, 0, false, 3000, "200", ReplyCount::Exact},
        {SVC_GETLOG, 1, false, 3000, "SENDFILE", ReplyCount::Exact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SvcFlag(c.code), c.flag);
        EXPECT_EQ(SvcLengthBigEndian(c.code), c.bigEndianLength);
        // Restart and reboot have no receive timeout checked here.
        if (c.code != SVC_RESTART && c.code != SVC_REBOOT) {
            EXPECT_EQ(SvcReceiveTimeout(c.code), std::chrono::milliseconds(c.receiveMs));
        }
        EXPECT_EQ(SvcSuccessPrefix(c.code), c.prefix);
        EXPECT_EQ(SvcDefaultReplyCount(c.code), c.count);
    }
    // A restart request expects no reply, while blink does.
    EXPECT_FALSE(MakeSvcRequest("1.2.3.4", SVC_RESTART, {}, {}).wantReply);
    EXPECT_TRUE(MakeSvcRequest("1.2.3.4", SVC_BLINK, {}, {}).wantReply);
}

TEST(LogFile, NamedAfterTheAddressInTheFolder) {
    // A trailing slash on the folder must not double the separator.
    EXPECT_EQ(farm_ops::LogFilePath("/var/tmp", "10.0.0.7"), "/var/tmp/10.0.0.7_log.txt");
    EXPECT_EQ(farm_ops::LogFilePath("/var/tmp/", "10.0.0.7"), "/var/tmp/10.0.0.7_log.txt");
}

}  // namespace
