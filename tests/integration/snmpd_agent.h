#pragma once
// A real net-snmp agent serving one switch's forwarding table: snmpd started in the foreground
// with a configuration of its own on a loopback address, answering the read community, the
// table served by a pass_persist script from a data file. Ready once snmpd has logged its
// version line; stopped (SIGTERM, then waited for) by the destructor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

extern char** environ;

namespace snmp_test {

inline constexpr const char* kSnmpd = "/usr/sbin/snmpd";
inline constexpr const char* kCommunity = "farmread";

struct FdbRow {
    int vlan;
    std::string mac;  // aa:bb:cc:dd:ee:ff
    int port;
};

// A UDP port that is free on every address at this moment.
inline std::uint16_t FreeUdpPort() {
    common::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

class SnmpdAgent {
public:
    SnmpdAgent() = default;
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;
    ~SnmpdAgent() { Stop(); }

    // The pass_persist script of tests/data that serves the table (before Start).
    void UseScript(std::string name) { script_ = std::move(name); }

    // folder: a folder of the test's own for the configuration, data and agent state.
    bool Start(const std::string& folder, const std::string& address, std::uint16_t port,
               const std::vector<FdbRow>& rows, std::string& error) {
        Stop();
        log_.clear();
        ended_ = false;
        const std::string data = folder + "/fdb_" + address + ".txt";
        const std::string conf = folder + "/snmpd_" + address + ".conf";
        {
            std::ofstream out(data);
            for (const FdbRow& r : rows) out << r.vlan << ' ' << r.mac << ' ' << r.port << '\n';
        }
        {
            std::ofstream out(conf);
            out << "rocommunity " << kCommunity << "\n";
            out << "pass_persist .1.3.6.1.2.1.17.7.1.2.2.1.2 /usr/bin/python3 " << TEST_DATA_DIR << "/" << script_
                << " " << data << "\n";
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return false;
        }
        output_.reset(pipeFds[0]);
        common::UniqueFd writeEnd(pipeFds[1]);

        std::vector<std::string> argv = {kSnmpd,
                                         "-f",
                                         "-C",
                                         "-c",
                                         conf,
                                         "-I",
                                         "pass_persist,vacm_conf",
                                         "-Lo",
                                         "udp:" + address + ":" + std::to_string(port)};
        std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + folder, "MIBS=", "PATH=/usr/sbin:/usr/bin:/bin"};
        std::vector<char*> rawArgv, rawEnv;
        for (auto& a : argv) rawArgv.push_back(a.data());
        rawArgv.push_back(nullptr);
        for (auto& e : env) rawEnv.push_back(e.data());
        rawEnv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
        const int rc = ::posix_spawn(&pid_, kSnmpd, &actions, nullptr, rawArgv.data(), rawEnv.data());
        posix_spawn_file_actions_destroy(&actions);
        writeEnd.reset();
        if (rc != 0) {
            pid_ = -1;
            error = std::string("cannot start ") + kSnmpd + " (./run deps installs it)";
            return false;
        }
        // The agent logs every request: its output is read all along, so that it never blocks.
        reader_ = std::thread([this] {
            char buf[512];
            ssize_t n;
            while ((n = ::read(output_.get(), buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                log_.append(buf, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        // Ready once it has logged its version line; an agent that cannot bind ends instead.
        std::unique_lock lock(mutex_);
        const bool ready = changed_.wait_for(lock, std::chrono::seconds(20), [this] {
            return ended_ || log_.find("NET-SNMP version") != std::string::npos;
        }) && !ended_;
        if (!ready) {
            error = "snmpd did not start: " + log_;
            lock.unlock();
            Stop();
            return false;
        }
        return true;
    }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();  // the pipe's write end closed with the agent
        output_.reset();
    }

private:
    std::string script_ = "fdb_pass_persist.py";
    pid_t pid_ = -1;
    common::UniqueFd output_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string log_;  // guarded by mutex_
    bool ended_ = false;
};

}  // namespace snmp_test
