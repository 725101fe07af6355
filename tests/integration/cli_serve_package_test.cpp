// rigvane-cli serve-package as an operator runs it on a station without the window: boards
// pull the whole package or its rest from an offset, a wrongly named package is refused
// before anything listens, and SIGTERM ends the server with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "exporter_harness.h"
#include "firmware_harness.h"
#include "link/package_transfer.h"
#include "sim/package_receive.h"
#include "support/run_program.h"

namespace {

using namespace std::chrono_literals;
using exporter_test::Child;

// Args builds the command line, Serve starts a long-lived server through Child, and refusals run
// to their end through RunProgram in the test's own folder.
class ServePackageCli : public ::testing::Test {
protected:
    std::vector<std::string> Args(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {test_support::ProgramPath("rigvane-cli"),
                                         "--config",
                                         folder_.File("config.ini"),
                                         "--lang",
                                         "en",
                                         "serve-package"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Starts the server on a free port of loopback; returns the port, or 0.
    int Serve(Child& child, const std::string& package) {
        if (!child.Start(Args({package, "--listen", "127.0.0.1:0"}))) return 0;
        const std::smatch m = child.AwaitError(std::regex("on 127\\.0\\.0\\.1:([0-9]+)\n"), 10s);
        return m.empty() ? 0 : std::stoi(m[1].str());
    }

    firmware_test::TempFolder folder_;
};

TEST_F(ServePackageCli, ServesTheWholeFileAndFromAnOffsetThenEndsOnSigterm) {
    const uint64_t size = 200000;
    const std::string package = firmware_test::MakePackage(folder_.File("V2.1.3-6de2eab3f901.tar.gz"), size);
    Child child;
    const int port = Serve(child, package);
    ASSERT_NE(port, 0) << child.err();

    // Given "1:1a2b:dev:96:0", the server logs id 1a2b, name dev, from 0. Given
    // "1:0x1a2c:dev:96:10000", it logs id 1a2c from 65536, so the last field is read as hex:
    // 0x10000 = 65536.
    const sim::PullResult whole =
        sim::PullPackage("127.0.0.1", static_cast<uint16_t>(port), "1:1a2b:dev:96:0", size, -1, 5s);
    EXPECT_EQ(whole.stream.bytes, size);
    EXPECT_EQ(whole.stream.digest, sim::DigestOfFile(package));
    // The rest is 200000 - 65536 = 134464 bytes, and its digest must equal the file's digest from
    // offset 65536.
    const sim::PullResult rest =
        sim::PullPackage("127.0.0.1", static_cast<uint16_t>(port), "1:0x1a2c:dev:96:10000", size - 65536, -1, 5s);
    EXPECT_EQ(rest.stream.bytes, size - 65536);
    EXPECT_EQ(rest.stream.digest, sim::DigestOfFile(package, 65536));
    // One line per transfer, once the board has let go of it.
    EXPECT_FALSE(
        child.AwaitError(std::regex("id 1a2b name dev from 0: 200000 of 200000 bytes, uploaded\n"), 10s).empty())
        << child.err();
    EXPECT_FALSE(
        child.AwaitError(std::regex("id 1a2c name dev from 65536: 134464 of 134464 bytes, uploaded\n"), 10s).empty())
        << child.err();

    // Ending on SIGTERM must give exit code 0, not a signal status.
    ASSERT_TRUE(child.Signal(SIGTERM));
    EXPECT_EQ(child.Exit(10s), 0) << child.err();
}

TEST_F(ServePackageCli, RefusesWhatIsNoPackageBeforeListening) {
    // This name differs from the accepted one in a single character, which is enough for the name
    // check to refuse it.
    const std::string wrong = firmware_test::MakePackage(folder_.File("V2.1.3-6de2eab3f801.tar.gz"), 1000);
    const std::string empty = firmware_test::MakePackage(folder_.File("V2.1.3-6de2eab3f901.tar.gz"), 0);
    // The FIFO carries the accepted name in a folder of its own, so only its file type can fail
    // it.
    const std::string fifoFolder = folder_.File("fifo");
    ASSERT_EQ(::mkdir(fifoFolder.c_str(), 0700), 0);
    const std::string fifo = fifoFolder + "/V2.1.3-6de2eab3f901.tar.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{wrong, "--listen", "127.0.0.1:0"}, 1, "The file name verification failed"},
        {{empty, "--listen", "127.0.0.1:0"}, 1, "Please check if there is a non-empty update package"},
        {{fifo, "--listen", "127.0.0.1:0"}, 1, "Please check if there's a update package which really exists"},
        {{folder_.File("gone") + "/V2.1.3-6de2eab3f901.tar.gz"}, 1, "really exists"},
        {{empty, "--listen", "[::1]:0"}, 2, "--listen takes IPv4:PORT"},
        {{}, 2, "usage:"},
    };
    // Bad packages exit with 1, while a bad --listen address or no package at all exits with 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const test_support::ProgramRun r = test_support::RunProgram(Args(c.args), folder_.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // "serving" must never appear, which shows the refusal came before anything listened.
        EXPECT_EQ(r.err.find("serving"), std::string::npos) << r.err;
    }
}

}  // namespace
