// rigvane-cli's table on a terminal (aligned by display width, red and green cells coloured)
// and its subcommand table as --help and README show it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/display_width.h"
#include "common/text_codec.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// Runs the program on the slave side of a new pseudo-terminal and returns what it wrote there.
std::string RunOnTerminal(std::vector<std::string> argv, bool noColor) {
    // execv needs a null-terminated array of mutable char pointers. These pointers borrow the
    // buffers of argv, which this function owns by value, so they stay valid until execv replaces
    // the child.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    winsize size{};
    size.ws_row = 50;
    // forkpty gives the new terminal this window size, so a program that asks for its width sees
    // 400 columns and 50 rows.
    size.ws_col = 400;
    int master = -1;
    // In the parent, master receives the terminal's master side. In the child, the slave side
    // becomes stdin, stdout, stderr and the controlling terminal. If the fork fails, the empty
    // string returned makes the callers' line-count assertions fail.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        // NO_COLOR is set or removed explicitly, so the child's colouring never depends on the
        // environment the test runner was started with.
        if (noColor) {
            ::setenv("NO_COLOR", "1", 1);
        } else {
            ::unsetenv("NO_COLOR");
        }
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    std::string out;
    // The 30-second limit covers the whole run, not each read. The time left is recomputed on
    // every pass, so a program that keeps writing slowly is still cut off at 30 s in total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The loop ends when the deadline has passed, when poll times out, or when poll fails.
        // Whatever was read so far is returned.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has gone
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    // waitpid reaps the child so it is not left behind. Its exit status is not examined here, so
    // these terminal runs check only the output.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// The terminal turns each "\n" into "\r\n", so one trailing '\r' is stripped from each line. For
// example, "a\r\nb\r\n" gives {"a", "b"}. A last fragment with no newline is kept as a line too.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Each run from an ESC byte up to and including the next 'm' is dropped, which removes SGR colour
// codes: "\x1b[41mX\x1b[0m" becomes "X". An ESC with no 'm' after it drops the rest of the line.
std::string WithoutEscapes(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            while (i < line.size() && line[i] != 'm') ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

class CliTerminal : public ::testing::Test {
protected:
    // Builds the argv for classifying the shared sample device list, with a config file inside
    // this test's temporary folder. Callers copy it and may append flags.
    std::vector<std::string> Classify() {
        return {test_support::ProgramPath("rigvane-cli"), "--config", folder_.File("config.ini"), "classify",
                std::string(TEST_DATA_DIR) + "/sample_devices.csv"};
    }
    test_support::TempFolder folder_{"cli_terminal"};
};

TEST_F(CliTerminal, TableIsAlignedByDisplayWidthAndColouredUnlessNoColor) {
    const std::vector<std::string> lines = Lines(RunOnTerminal(Classify(), false));
    ASSERT_GE(lines.size(), 3u);
    // The background list starts at the same screen column on the heading and every row,
    // Chinese headings counting two columns a character.
    const std::string heading = WithoutEscapes(lines[0]);
    EXPECT_EQ(heading.find('\t'), std::string::npos);
    // bgColumn is the display width of everything up to and including the last double space, which
    // is where the final column starts. For "ab  中文  x" the prefix "ab  中文  " counts 2+2+4+2 = 10
    // columns.
    const std::size_t bgColumn = common::DisplayWidth(heading.substr(0, heading.rfind("  ") + 2));
    bool coloured = false;
    for (std::size_t l = 1; l + 1 < lines.size(); ++l) {
        const std::string plain = WithoutEscapes(lines[l]);
        EXPECT_EQ(common::DisplayWidth(plain.substr(0, plain.rfind("  ") + 2)), bgColumn) << plain;
        // "\x1b[41m" is the SGR code for a red background, so at least one middle row must carry a
        // red cell.
        coloured = coloured || lines[l].find("\x1b[41m") != std::string::npos;
    }
    EXPECT_TRUE(coloured);

    // In the second run, with NO_COLOR set, no line may hold any ESC byte at all.
    for (const std::string& line : Lines(RunOnTerminal(Classify(), true))) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

TEST_F(CliTerminal, PipedOrTsvTheTableStaysTabSeparated) {
    std::vector<std::string> argv = Classify();
    // RunProgram does not attach a terminal, so this run gives the piped form of the table.
    const test_support::ProgramRun piped = test_support::RunProgram(argv, folder_.path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // --tsv is appended only for the terminal run. Forced TSV on a terminal is therefore expected
    // to match the piped default.
    argv.push_back("--tsv");
    const std::vector<std::string> onTerminal = Lines(RunOnTerminal(argv, false));
    const std::vector<std::string> pipedLines = Lines(piped.out);
    // Only the heading is compared byte for byte. Rows are compared by their tab counts, since
    // their contents can differ between the two runs.
    ASSERT_EQ(pipedLines.size(), onTerminal.size());
    // The same table either way (the rows carry the second they were classified in).
    EXPECT_EQ(pipedLines[0], onTerminal[0]);
    for (std::size_t i = 0; i < onTerminal.size(); ++i) {
        EXPECT_EQ(std::count(onTerminal[i].begin(), onTerminal[i].end(), '\t'),
                  std::count(pipedLines[i].begin(), pipedLines[i].end(), '\t'));
        EXPECT_EQ(onTerminal[i].find('\x1b'), std::string::npos) << onTerminal[i];
    }
    // The heading must really contain tabs. Otherwise both outputs having zero tabs would pass the
    // per-line count comparison.
    EXPECT_NE(onTerminal[0].find('\t'), std::string::npos);
}

TEST_F(CliTerminal, CsvOnATerminalCarriesNoDeviceEscapesPipedItKeepsTheCells) {
    // A device name that would retitle the terminal and clear the screen.
    std::string list;
    ASSERT_TRUE(common::ReadFileBytes(std::string(TEST_DATA_DIR) + "/sample_devices.csv", list));
    const std::size_t at = list.find("QV-J3_00011");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of "QV-J3_00011". The whole name is swapped for one carrying an OSC title
    // sequence ended by BEL, followed by a CSI sequence.
    list.replace(at, 11, "QV\x1b]0;owned\x07\x1b[2J");
    const std::string path = folder_.File("hostile.csv");
    std::ofstream(path, std::ios::binary) << list;
    const std::vector<std::string> argv = {
        test_support::ProgramPath("rigvane-cli"), "--config", folder_.File("config.ini"), "import", path, "--csv"};
    // NO_COLOR is set here, so any ESC byte found in the output can only have come from the device
    // name.
    const std::string onTerminal = RunOnTerminal(argv, true);
    EXPECT_EQ(onTerminal.find('\x1b'), std::string::npos) << onTerminal;
    EXPECT_EQ(onTerminal.find('\x07'), std::string::npos) << onTerminal;
    // The printable remainder of the sequence is still there. This shows the cell was written with
    // its control bytes removed, not left out.
    EXPECT_NE(onTerminal.find("]0;owned"), std::string::npos) << onTerminal;
    const test_support::ProgramRun piped = test_support::RunProgram(argv, folder_.path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // When piped, the cell reaches the output with its raw bytes unchanged.
    EXPECT_NE(piped.out.find("QV\x1b]0;owned\x07\x1b[2J"), std::string::npos);
}

TEST_F(CliTerminal, HelpAndReadmeListTheSameSubcommands) {
    const test_support::ProgramRun help =
        test_support::RunProgram({test_support::ProgramPath("rigvane-cli"), "--help"}, folder_.path());
    ASSERT_EQ(help.exitCode, 0);
    // README.md is looked up two directories above the test data directory.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../../README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    std::vector<std::string> listed;
    for (const std::string& line : Lines(readme.str())) {
        const std::string prefix = "rigvane-cli [common options] ";
        // rfind(prefix, 0) == 0 is a starts-with test. Each README usage line is turned into its
        // help form by cutting the prefix and indenting by two spaces: "rigvane-cli [common
        // options] classify FILE" becomes "  classify FILE".
        if (line.rfind(prefix, 0) == 0) listed.push_back("  " + line.substr(prefix.size()));
    }
    std::vector<std::string> helped;
    bool inList = false;
    // Help lines are collected from the line after "subcommands:" up to the first empty line. The
    // final comparison therefore needs the same entries in the same order.
    for (const std::string& line : Lines(help.out)) {
        if (line == "subcommands:") {
            inList = true;
        } else if (inList && line.empty()) {
            break;
        } else if (inList) {
            helped.push_back(line);
        }
    }
    // This guards against both lists being empty, in which case they would compare equal and the
    // test would pass.
    EXPECT_FALSE(helped.empty());
    EXPECT_EQ(listed, helped);
}

}  // namespace
