#pragma once
// Message boxes and questions asked by workers. The window answers on its own thread and
// keeps the worker waiting until the operator has answered.
#include <string>

namespace common {

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void Inform(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual bool AskOkCancel(const std::string& text) = 0;
};

// Answers every question the same way; for command-line runs and tests.
class FixedPrompter : public Prompter {
public:
    explicit FixedPrompter(bool answer) : answer_(answer) {}
    void Inform(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return answer_; }
    bool AskOkCancel(const std::string&) override { return answer_; }

private:
    bool answer_;
};

}  // namespace common
