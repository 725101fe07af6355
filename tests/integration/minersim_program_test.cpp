// The minersim program and the rigvane-cli api/svc subcommands, driven from outside as an
// operator's script would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Holds a spawned process and the read end of a pipe on its standard output. The defaults, -1 and
// -1, are what a failed Spawn returns.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's standard output
};

// Forks and execs args[0], which must be a full path because execv does not search PATH. The
// child's stdout is moved onto the pipe, and the child exits with 127 if exec fails. O_CLOEXEC
// keeps the pipe ends out of the new program, apart from the dup2 copy. The parent closes the
// write end so that its reads see end-of-file once the child exits.
Child Spawn(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Reads until end-of-file. A read error also ends the loop, and the text gathered so far is
// returned.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Reads one byte at a time so that nothing past the newline is taken from the pipe. The newline
// itself is dropped, and end-of-file returns the partial line.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Returns the child's exit code. It returns -1 if waitpid fails or the child ended by a signal.
int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int code;
    std::string out;
};

// All output is read before waiting. Waiting first could leave the child blocked on a full pipe
// while the parent blocks in waitpid.
RunResult RunProgram(const std::vector<std::string>& args) {
    Child c = Spawn(args);
    std::string out = ReadAll(c.out);
    ::close(c.out);
    return {Wait(c.pid), out};
}

// Binding to port 0 on the given address lets the kernel choose an unused port, which getsockname
// reads back. The socket is then closed so the program under test can bind that port.
uint16_t FreePort(const char* ip) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &addr.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// BIN_DIR is a macro defined at compile time naming the folder of the built programs.
const std::string kBin = BIN_DIR;

TEST(MinersimProgram, ServesTheCliUntilSignalled) {
    const std::string api = std::to_string(FreePort("127.44.0.1"));
    std::string svc = std::to_string(FreePort("127.44.0.1"));
    while (svc == api) svc = std::to_string(FreePort("127.44.0.1"));
    // The first --boards entry makes two boards, named through {n}; the devname check below shows
    // it padded to "QV-J3x00002". Their two-line log is written with escaped newlines inside
    // quotes. The second entry adds a board whose service port is closed.
    Child sim = Spawn({kBin + "/minersim", "--no-udp", "--api-port", api, "--svc-port", svc, "--boards",
                       "127.44.0.1-2 name=QV-J3x{n} log=\"one\\ntwo\\n\"", "--boards", "127.44.0.3 fault=svc-closed"});
    ASSERT_GT(sim.pid, 0);
    // The simulator prints "ready" once it serves, so no client runs before the boards are
    // listening.
    ASSERT_EQ(ReadLine(sim.out), "ready");

    const std::string cli = kBin + "/rigvane-cli";
    const std::vector<std::string> ports = {cli, "--api-port", api, "--svc-port", svc, "--timeout", "300"};
    // Puts the shared ports and a 300 ms timeout in front of each subcommand's own arguments.
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> args = ports;
        args.insert(args.end(), rest.begin(), rest.end());
        return RunProgram(args);
    };

    RunResult r = with({"api", "127.44.0.1", "devs"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\"DEVS\":[{\"PGA\":0"), std::string::npos) << r.out;

    r = with({"api", "127.44.0.2", "pgasetwarnsafe", "70,90", "--style", "single4k"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\"Code\":124"), std::string::npos) << r.out;

    r = with({"svc", "127.44.0.2", "devname"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("name: QV-J3x00002\n"), std::string::npos) << r.out;

    r = with({"svc", "127.44.0.1", "exec", "cat /root/error.txt"});
    EXPECT_EQ(r.code, 1);  // no error file on this board: the command fails
    EXPECT_NE(r.out.find("status 500"), std::string::npos) << r.out;

    // The board's service is closed, so restart falls back to the miner API. The output shows the
    // JSON it sent.
    r = with({"svc", "127.44.0.3", "restart"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("through the miner API: {\"parameter\": \"\", \"command\": \"restart\"}"), std::string::npos)
        << r.out;

    char dir[] = "/tmp/minersim_program_test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // getlog saves the board's log as <ip>_log.txt inside the --dir folder. Each "\n" is stored as
    // "\r\n", so 3+2+3+2 = 10 bytes.
    r = with({"svc", "127.44.0.1", "getlog", "--dir", dir});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(std::filesystem::file_size(std::string(dir) + "/127.44.0.1_log.txt"), 10u);  // "one\r\ntwo\r\n"
    std::filesystem::remove_all(dir);

    r = with({"api", "127.44.0.9", "devs"});
    EXPECT_EQ(r.code, 1);

    // SIGTERM must end the simulator with exit code 0.
    ASSERT_EQ(::kill(sim.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(sim.pid), 0);
    ::close(sim.out);
}

TEST(MinersimProgram, HelpAndBadFarms) {
    RunResult help = RunProgram({kBin + "/minersim", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Farm description"), std::string::npos);
    EXPECT_NE(help.out.find("fault="), std::string::npos);

    // Exit code 2 marks bad usage in every case here: an address with an octet of 300, a simulator
    // with no boards, and a CLI api call with no command.
    EXPECT_EQ(RunProgram({kBin + "/minersim", "--no-udp", "--boards", "127.44.1.300"}).code, 2);
    EXPECT_EQ(RunProgram({kBin + "/minersim", "--no-udp"}).code, 2);
    EXPECT_EQ(RunProgram({kBin + "/rigvane-cli", "api", "127.44.1.1"}).code, 2);
}

}  // namespace
