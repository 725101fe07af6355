/*
 * Writes messages and questions as prefixed lines and reads the operator's answers from a stream.
 * For the two fixed modes Ask answers at once and prints nothing. In terminal mode it prints the
 * question with its choices and reads one line while holding the mutex, so that an Inform from
 * another thread cannot cut into a pending question.
 */
#include "frontend/stream_prompter.h"

#include <unistd.h>

#include <cctype>

namespace frontend {

namespace {
// A line of the operator's; false at the end of the input.
bool ReadLine(std::FILE* in, std::string& line) {
    // A last line without a newline still counts. A bare newline gives true with an empty text,
    // which IsYes reads as no.
    line.clear();
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

// Only the first non-blank character counts: "  yes" and "Y" are yes; "no", a blank line and an
// empty line are no.
bool IsYes(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    return i < line.size() && (line[i] == 'y' || line[i] == 'Y');
}
}  // namespace

StreamPrompter::StreamPrompter(Answer answer, std::string program, std::FILE* out, std::FILE* in)
    : answer_(answer), prefix_(program.empty() ? std::string() : program + ": "), out_(out), in_(in) {}

void StreamPrompter::Inform(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s%s\n", prefix_.c_str(), text.c_str());
    std::fflush(out_);
}

bool StreamPrompter::AskYesNo(const std::string& text) { return Ask(text, "[y/N]"); }
bool StreamPrompter::AskOkCancel(const std::string& text) { return Ask(text, "[y = OK / N = Cancel]"); }

bool StreamPrompter::Ask(const std::string& text, const char* choices) {
    switch (answer_) {
        case Answer::Yes:
            return true;
        case Answer::No:
            return false;
        case Answer::OnTerminal:
            break;
    }
    // Input that is missing or not a terminal answers no without printing the question, so nothing
    // waits on a pipe or file.
    if (!in_ || ::isatty(::fileno(in_)) != 1) return false;
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s%s %s ", prefix_.c_str(), text.c_str(), choices);
    std::fflush(out_);
    std::string line;
    return ReadLine(in_, line) && IsYes(line);
}

}  // namespace frontend
