// The station's address setting against simulated boards: the request on the wire, the
// request log, the notice to the companion tool, and which refusals are shown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/unique_fd.h"
#include "station_flow_harness.h"

namespace {

using namespace station_flow_test;

std::vector<devlink::Bytes> Settings(sim::Farm& farm, const std::string& ip) {
    std::vector<devlink::Bytes> out;
    for (const auto& r : farm.mgmt()->Received(ip)) {
        if (r.type == devlink::PKT_DevSetting) out.push_back(r.bytes);
    }
    return out;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A companion address tool: a local socket that takes one notice per connection.
class Companion {
public:
    explicit Companion(const std::string& path) {
        fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_.get(), 4), 0);
    }
    std::string Next() {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return {};
        common::UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string text;
        char buffer[128];
        for (;;) {
            pollfd c{client.get(), POLLIN, 0};
            if (::poll(&c, 1, 10000) != 1) break;
            const ssize_t n = ::read(client.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    common::UniqueFd fd_;
};

TEST_F(StationFlowTest, DhcpRequestLeavesTheAddressFieldsZeroAndSendsTheDns) {
    Add("127.48.0.1");
    Start();
    Companion companion(folder_.File("companion.sock"));
    const std::string mac = sim::MacForAddress("127.48.0.1");
    station::AddressSetting dhcp;
    dhcp.dhcp = true;
    dhcp.ip = "10.1.2.3";  // what the disabled fields still held
    dhcp.mask = "255.0.0.0";
    dhcp.gateway = "10.0.0.1";
    dhcp.mac = mac;
    dhcp.dns = "114.114.114.114";
    ASSERT_TRUE(session_->SetAddress(dhcp));
    ASSERT_TRUE(farm_->mgmt()->WaitReceived(
        "127.48.0.1", [](const sim::MgmtReceived& r) { return r.type == devlink::PKT_DevSetting; }, 1, kDeadline));
    const auto sent = Settings(*farm_, "127.48.0.1");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 256u);
    for (std::size_t i = 8; i <= 103; ++i) EXPECT_EQ(sent[0][i], 0) << "byte " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0][104])), mac);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0][220])), "114.114.114.114");
    // MAC 02007F300001 as the companion is told: 0x0200 and 0x7F300001.
    ASSERT_EQ(mac, "02007F300001");
    EXPECT_EQ(companion.Next(), "2025 512 2133852161\n");

    station::AddressSetting fixed = dhcp;
    fixed.dhcp = false;
    ASSERT_TRUE(session_->SetAddress(fixed));
    EXPECT_EQ(companion.Next(), "2025 512 2133852161\n");
    // Two requests, two lines, in order.
    EXPECT_EQ(Slurp(folder_.File("changeMac.txt")), mac + "\n" + mac + "\n");
}

TEST_F(StationFlowTest, RefusalIsShownOnlyForTheBoardOfTheLastRequest) {
    Add("127.48.0.2").mgmt.setResult = 2;
    Add("127.48.0.3").mgmt.setResult = 2;
    Start();
    const std::string a = sim::MacForAddress("127.48.0.2");
    const std::string b = sim::MacForAddress("127.48.0.3");
    station::AddressSetting s;
    s.ip = "127.48.0.12";
    s.mask = "255.255.255.0";
    s.gateway = "127.48.0.254";
    s.mac = a;
    ASSERT_TRUE(session_->SetAddress(s));
    ASSERT_TRUE(events_.refusals.WaitCount(1));
    EXPECT_EQ(events_.refusals.Items()[0], (std::pair<int32_t, std::string>{2, a}));
    EXPECT_EQ(station::SettingRefusedText(2, a), "设置终端" + a + " IP失败：密码错误");

    // Board B refuses while the last request named A... it is heard and shown nothing. Board B
    // answers only requests for itself, so its reply is sent as it would come.
    devlink::DevRecord reply;
    reply.ip = "127.48.0.3";
    reply.mac = b;
    reply.setResult = 2;
    reply.recordLength = 256;
    const devlink::Bytes datagram = devlink::BuildDevRecord(devlink::PKT_DevSettingReply, reply);
    common::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(session_->link().listenerPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(udp.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    // A second refusal from A afterwards is shown: B's came before it and was dropped.
    ASSERT_TRUE(session_->SetAddress(s));
    ASSERT_TRUE(events_.refusals.WaitCount(2));
    const auto refusals = events_.refusals.Items();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[1].second, a);
}

}  // namespace
