#pragma once
// The message boxes of a command-line run: each text is written as one line to standard error
// (after the program's name when one is given), and each question is answered by a fixed
// answer, or by the operator on a terminal when the run asks for that.
#include <cstdio>
#include <mutex>
#include <string>

#include "common/prompter.h"

namespace frontend {

class StreamPrompter : public common::Prompter {
public:
    enum class Answer {
        Yes,         // the command line is the operator's consent
        No,          // a run that must not go further than asked
        OnTerminal,  // asked on the terminal; "no" when standard input is not one
    };

    explicit StreamPrompter(Answer answer, std::string program = {}, std::FILE* out = stderr, std::FILE* in = stdin);

    void Inform(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;

private:
    bool Ask(const std::string& text, const char* choices);

    Answer answer_;
    std::string prefix_;
    std::FILE* out_;
    std::FILE* in_;
    std::mutex mutex_;  // one box at a time, as on a window
};

}  // namespace frontend
