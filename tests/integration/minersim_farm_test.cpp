// The simulated farm itself: many boards on one pair of ports, faults switched while it runs,
// and a stop that does not wait for clients.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "link/command_service.h"
#include "link/miner_api.h"
#include "sim/farm.h"
#include "sim/farm_file.h"

namespace {

using namespace devlink;
using namespace std::chrono_literals;

// Sends one miner-API command to the farm's shared API port and returns the parsed reply. Every
// board serves the same port number, so only the address picks the board. The connect is limited
// to one second.
ApiReply Ask(const sim::Farm& farm, const std::string& ip, const std::string& command) {
    ApiExchange e;
    e.ip = ip;
    e.port = farm.ports().api;
    e.connectTimeout = std::chrono::milliseconds(1000);
    e.request = ApiRequest(command);
    return ExchangeApi(e);
}

TEST(MinersimFarm, EveryBoardAnswersOnItsOwnAddress) {
    std::vector<sim::BoardSpec> specs;
    std::string error;
    ASSERT_TRUE(
        sim::ParseFarmDescription("127.43.0.1-3 model=QV-J3 name=J3-{last}\n127.43.0.4 model=QV-P3", specs, error))
        << error;
    sim::Farm farm(sim::FarmOptions::Hermetic());
    sim::AddBoards(farm, std::move(specs));
    // The ports are only read after Start. Both must be set and must differ, because every board
    // serves the API and the service on its own address with the same two port numbers.
    ASSERT_TRUE(farm.Start(error)) << error;
    EXPECT_NE(farm.ports().api, 0);
    EXPECT_NE(farm.ports().svc, 0);
    EXPECT_NE(farm.ports().api, farm.ports().svc);

    // Each board is checked on both channels against its own profile: the MAC in the API summary
    // and the name from the service devname request. A reply coming from another board would fail
    // here.
    for (std::size_t i = 0; i < farm.size(); ++i) {
        const sim::Board& board = farm.board(i);
        SCOPED_TRACE(board.ip());
        const ApiReply summary = Ask(farm, board.ip(), "summary");
        ASSERT_TRUE(summary.ok()) << ApiErrorName(summary.error);
        EXPECT_EQ(summary.json["SUMMARY"][0]["macaddress"].asString(), board.profile().mgmt.mac);
        const SvcResult name = SendSvcRequest(
            MakeSvcRequest(board.ip(), SVC_DEVNAME, {}, std::chrono::milliseconds(1000), farm.ports().svc));
        ASSERT_TRUE(name.success);
        EXPECT_EQ(ParseDevName(name.reply).name, board.profile().devName);
    }
    // The model shows through as the device name in the devs reply. Find returns nullptr for an
    // address no board holds.
    EXPECT_EQ(Ask(farm, "127.43.0.4", "devs").json["DEVS"][0]["Name"].asString(), "QV-P3");
    EXPECT_EQ(farm.Find("127.43.0.2")->profile().devName, "J3-2");
    EXPECT_EQ(farm.Find("127.43.0.9"), nullptr);
}

// Faults are changed on a running farm through SetFaults, and each step is checked at once,
// without a restart. Passing a default Faults at the end brings back normal replies.
TEST(MinersimFarm, FaultsSwitchWhileRunning) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    sim::Board& board = farm.AddBoard("127.43.1.1");
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;
    ASSERT_TRUE(Ask(farm, board.ip(), "devs").ok());

    // Opens and drops a bare TCP connection, keeping only the kind of error.
    auto plainConnect = [&](uint16_t port) {
        common::UniqueFd fd;
        return PlainConnect(fd, board.ip(), port).error;
    };
    sim::Faults closed;
    closed.api.closed = true;
    ASSERT_TRUE(farm.SetFaults(board, closed, &error)) << error;
    // api.closed refuses only the API port. The service port of the same board still accepts, so
    // faults apply per channel.
    EXPECT_EQ(plainConnect(farm.ports().api), PlainConnectError::Refused);
    EXPECT_EQ(plainConnect(farm.ports().svc), PlainConnectError::None);

    sim::Faults unreachable;
    unreachable.api.unreachable = true;
    ASSERT_TRUE(farm.SetFaults(board, unreachable, &error)) << error;
    common::UniqueFd fd;
    // With api.unreachable the bounded connect is expected to fail with -1 within its 200 ms
    // limit, rather than report a refusal.
    EXPECT_EQ(Stream_Connect(fd, board.ip(), farm.ports().api, std::chrono::milliseconds(200), 0, LinkReport{}), -1);

    sim::Faults noStatus;
    noStatus.noStatus = true;
    ASSERT_TRUE(farm.SetFaults(board, noStatus, &error)) << error;
    // With noStatus the board still answers, but the client classes the reply as
    // ApiError::NoStatus.
    EXPECT_EQ(Ask(farm, board.ip(), "devs").error, ApiError::NoStatus);

    ASSERT_TRUE(farm.SetFaults(board, sim::Faults{}, &error)) << error;
    EXPECT_TRUE(Ask(farm, board.ip(), "devs").ok());
}

// Silent faults on both channels keep connections open without any reply, so the client would wait
// on its own. Stop has to end them from the board's side.
TEST(MinersimFarm, StopEndsConnectionsThatAreStillHeld) {
    sim::Faults silent;
    silent.api.silent = true;
    silent.svc.silent = true;
    auto farm = std::make_unique<sim::Farm>(sim::FarmOptions::Hermetic());
    sim::Board& board = farm->AddBoard("127.43.2.1", sim::ModelProfile("QV-J3", "127.43.2.1"), silent);
    std::string error;
    ASSERT_TRUE(farm->Start(error)) << error;

    common::UniqueFd api, svc;
    ASSERT_EQ(Stream_Connect(api, board.ip(), farm->ports().api, std::chrono::milliseconds(1000)), 0);
    // The service connection passes 0 in the port slot and gives the service port as the last
    // argument.
    ASSERT_EQ(Stream_Connect(svc, board.ip(), 0, std::chrono::milliseconds(1000), farm->ports().svc), 0);
    const std::string request = ApiRequest("devs");
    ASSERT_EQ(Stream_Send(api.get(), request.data(), request.size()), static_cast<long>(request.size()));
    const std::string packet = req_pkt::Text(SVC_DEVNAME, "").serialize();
    ASSERT_EQ(Stream_Send(svc.get(), packet.data(), packet.size()), static_cast<long>(packet.size()));
    // Waiting until the board has counted one request on each channel makes sure both connections
    // are held by the board, and not still waiting to be accepted, when Stop runs.
    ASSERT_TRUE(board.WaitForApiRequests(1, 5s));
    ASSERT_TRUE(board.WaitForSvcPackets(1, 5s));

    farm->Stop();
    EXPECT_FALSE(farm->running());
    char byte;
    // The board closed both connections without a word.
    EXPECT_EQ(Stream_Recv(std::chrono::milliseconds(5000), api.get(), &byte, 1), 0);
    EXPECT_EQ(Stream_Recv(std::chrono::milliseconds(5000), svc.get(), &byte, 1), 0);
    // The farm is destroyed only after the closed connections have been checked, while the client
    // sockets are still open.
    farm.reset();
}

// Start must fail and name the address it could not use in its error text.
TEST(MinersimFarm, StartFailsOnAnAddressNotHeldHere) {
    sim::Farm farm(sim::FarmOptions::Hermetic());
    farm.AddBoard("192.0.2.77");  // TEST-NET-1: not an address of this machine
    std::string error;
    EXPECT_FALSE(farm.Start(error));
    EXPECT_NE(error.find("192.0.2.77"), std::string::npos) << error;
}

}  // namespace
