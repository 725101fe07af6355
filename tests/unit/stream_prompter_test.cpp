// The command-line programs' message boxes: one line each on the stream, questions answered
// by the run's fixed answer or by the operator on a terminal.
#include "frontend/stream_prompter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using Answer = frontend::StreamPrompter::Answer;

// Lets unique_ptr close the stream with fclose when the test ends, so each temporary file is
// released even when an ASSERT returns early.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads back everything written so far. The flush pushes buffered output into the file before
// rewind moves to the start. Reading then works because tmpfile opens the file for both update and
// reading.
std::string Written(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
    return text;
}

TEST(StreamPrompter, EveryKindOfBoxIsOneLineAfterTheProgramsName) {
    File out(std::tmpfile());
    ASSERT_TRUE(out);
    // A named prompter puts "scan: " before each box. The unnamed one below writes its text bare.
    frontend::StreamPrompter named(Answer::No, "scan", out.get());
    named.Inform("请添加扫描网段");
    // The text already ends in "\r\n", and the expected output still adds "\n" after it, so a
    // box's text is not trimmed.
    named.ReportSuccess("10.0.0.1 设置标识成功\r\n");
    named.ReportFailure("创建套接字失败");
    frontend::StreamPrompter plain(Answer::Yes, {}, out.get());
    plain.Inform("Export failed");
    // Both prompters write to one stream, so the boxes appear in call order, one line each.
    EXPECT_EQ(Written(out.get()),
              "scan: 请添加扫描网段\nscan: 10.0.0.1 设置标识成功\r\n\nscan: 创建套接字失败\nExport failed\n");
}

TEST(StreamPrompter, FixedAnswersAskNothing) {
    File out(std::tmpfile());
    ASSERT_TRUE(out);
    // Both prompters share one stream, so the empty result at the end shows that neither fixed
    // answer writes a question. Yes answers true to both kinds of question, and No answers false.
    frontend::StreamPrompter yes(Answer::Yes, {}, out.get());
    frontend::StreamPrompter no(Answer::No, {}, out.get());
    EXPECT_TRUE(yes.AskYesNo("Restart?"));
    EXPECT_TRUE(yes.AskOkCancel("Restart?"));
    EXPECT_FALSE(no.AskYesNo("Restart?"));
    EXPECT_FALSE(no.AskOkCancel("Restart?"));
    EXPECT_EQ(Written(out.get()), "");
}

// The input is a regular file, not a terminal. Even with "y\n" waiting at its start, the question
// is answered false and nothing is written.
TEST(StreamPrompter, WithoutATerminalTheQuestionIsDeclinedUnasked) {
    File out(std::tmpfile());
    File in(std::tmpfile());
    ASSERT_TRUE(out && in);
    std::fputs("y\n", in.get());
    std::rewind(in.get());
    frontend::StreamPrompter asking(Answer::OnTerminal, {}, out.get(), in.get());
    EXPECT_FALSE(asking.AskYesNo("Restart?"));
    EXPECT_EQ(Written(out.get()), "");
}

// The operator's line on a pseudo-terminal decides; the question is shown first.
TEST(StreamPrompter, OnATerminalTheOperatorAnswers) {
    // Leading blanks and a capitalised "Yes" still count as yes. An empty line counts as no. An
    // empty typed string stands for end of input.
    const struct Case {
        const char* typed;
        bool answer;
    } cases[] = {{"y\n", true}, {"  Yes\n", true}, {"n\n", false}, {"\n", false}, {"", false}};
    for (const Case& c : cases) {
        // Each case gets a fresh pseudo-terminal. grantpt and unlockpt must succeed before the
        // side named by ptsname can be opened. O_NOCTTY keeps the master from becoming the test's
        // controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        File terminal(std::fopen(::ptsname(master), "r+"));
        ASSERT_TRUE(terminal);
        File out(std::tmpfile());
        ASSERT_TRUE(out);
        const std::string typed = c.typed;
        if (!typed.empty()) {
            // Bytes written to the master arrive as input on the terminal side that the prompter
            // reads.
            ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        } else {
            // Writing zero bytes would send nothing at all. The answer read would then wait
            // instead of seeing end of input.
            ASSERT_EQ(::write(master, "\x04", 1), 1);  // end of input
        }
        frontend::StreamPrompter asking(Answer::OnTerminal, "rigvane-cli", out.get(), terminal.get());
        EXPECT_EQ(asking.AskYesNo("Restart 2 devices?"), c.answer) << c.typed;
        // The question is shown with the program's prefix and a " [y/N] " suffix and no newline,
        // whatever the operator types.
        EXPECT_EQ(Written(out.get()), "rigvane-cli: Restart 2 devices? [y/N] ") << c.typed;
        ::close(master);
    }
}

}  // namespace
