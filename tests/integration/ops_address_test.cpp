// Static address setting against simulated boards: the proposal for the first selected row,
// the command line with the values as edited, sent to the address the list holds.
#include "farm/ops/address_setting.h"
#include "ops_harness.h"

namespace {

using namespace ops_test;

TEST(OpsAddress, FirstSelectedRowIsProposedAndTheEditedAddressIsSentToTheListedOne) {
    OpsFarm f;
    std::vector<std::string> ips;
    for (int i = 1; i <= 8; ++i) ips.push_back("127.63.0." + std::to_string(i));
    f.Add(ips[4]);
    f.Start();
    f.ListRows(ips);

    const auto row = farm_ops::FirstSelectedRow({7, 4});
    ASSERT_EQ(row, 4);
    farm_ops::StaticIpValues values =
        farm_ops::ProposeStaticIp(f.table().Cell(*row, farm::kColIp), f.table().Cell(*row, farm::kColMac));
    EXPECT_EQ(values, (farm_ops::StaticIpValues{0x7F3F0005u, 0xFFFF0000u, 0x7F3F0001u, 0x72727272u,
                                                sim::MacForAddress(ips[4])}));

    // Only the address is edited; the other proposed values are sent as they are. The request goes
    // to the listed address ips[4], not to the new one.
    values.address = *farm_ops::ParseAddressValue("10.0.1.50");
    EXPECT_EQ(farm_ops::SetStaticIp(f.Env(), ips[4], values), farm_ops::StepResult::Done);

    sim::Board& board = f.farm().board(0);
    ASSERT_TRUE(board.WaitForSvcPackets(1, 5s));
    EXPECT_EQ(board.received().svcPackets[0],
              SvcBytes(1, 4, "/usr/local/sbin/setnetwork.sh 10.0.1.50 255.255.0.0 127.63.0.1 114.114.114.114"));
    EXPECT_LINES(f.log(), {Operation(ips[4] + " set static ip success, rescan later\n")});
}

// The board's service port is closed, so every attempt fails before a connection is counted.
TEST(OpsAddress, UnreachableDeviceAndNoSelection) {
    OpsFarm f;
    const std::string dead = "127.63.1.1";
    f.Add(dead, [](auto&, sim::Faults& x) { x.svc.closed = true; });
    f.Start();

    EXPECT_FALSE(farm_ops::FirstSelectedRow({}).has_value());

    // A proposal made with an empty MAC cell is still passed to SetStaticIp, because the failure
    // comes from the connection.
    const auto values = farm_ops::ProposeStaticIp(dead, "");
    struct Case {
        common::Lang lang;
        std::string line;
    } cases[] = {
        {common::Lang::Cn, dead + " 网络连接失败，请检查\r\n"},
        {common::Lang::En, dead + " connection failed, please check it\r\n"},
    };
    for (const Case& c : cases) {
        f.config().SetLanguage(c.lang);
        f.log().Clear();
        EXPECT_EQ(farm_ops::SetStaticIp(f.Env(), dead, values), farm_ops::StepResult::Failed);
        EXPECT_LINES(f.log(), {Operation(c.line)});
    }
    // The closed fault refuses before the board accepts anything, so it counts no service
    // connection at all.
    EXPECT_EQ(f.farm().board(0).received().svcConnections, 0);
}

}  // namespace
