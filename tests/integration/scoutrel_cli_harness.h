#pragma once
// scoutrel-cli run as an operator runs it, against boards on loopback: the boards' service on
// a port the system chose, the program's station on a port found free just before.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "common/unique_fd.h"
#include "sim/mgmt_service.h"
#include "support/run_program.h"

namespace scoutrel_cli_test {

const std::string kBroadcast = "127.255.255.255";

// A port nobody holds now (SOCK_DGRAM or SOCK_STREAM). The station of the program under test
// binds it a moment later; the boards must know it beforehand to answer or pull there.
inline uint16_t FreePort(int type) {
    common::UniqueFd fd(::socket(AF_INET, type, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

inline uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

using CliRun = test_support::ProgramRun;

class ScoutrelCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("scoutrel_cli_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        stationPort_ = FreeUdpPort();
        ASSERT_NE(stationPort_, 0);
        common::NetPorts ports;
        ports.boardUdp = 0;
        ports.stationUdp = stationPort_;
        ports.broadcast = kBroadcast;
        boards_ = std::make_unique<sim::MgmtService>(ports);
    }
    void TearDown() override {
        boards_->Stop();
        std::filesystem::remove_all(dir_);
    }

    void Start() {
        std::string error;
        ASSERT_TRUE(boards_->Start(error)) << error;
    }

    // Arguments are plain words separated by blanks.
    CliRun Cli(const std::string& args) {
        std::vector<std::string> argv = {test_support::ProgramPath("scoutrel-cli"),
                                         "--config",
                                         ConfigPath(),
                                         "--board-udp-port",
                                         std::to_string(boards_->port()),
                                         "--station-udp-port",
                                         std::to_string(stationPort_),
                                         "--broadcast",
                                         kBroadcast};
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        return test_support::RunProgram(argv, dir_.string());
    }

    // The station's config.ini for this test (absent until a test writes it).
    std::string ConfigPath() const { return (dir_ / "config.ini").string(); }

    std::filesystem::path dir_;
    uint16_t stationPort_ = 0;
    std::unique_ptr<sim::MgmtService> boards_;
};

}  // namespace scoutrel_cli_test
