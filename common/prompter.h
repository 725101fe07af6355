#pragma once
// Message boxes and questions asked by workers. The window answers on its own thread and
// keeps the worker waiting until the operator has answered.
//
// A caller says what its box is for; the front end alone decides how each kind looks (icon,
// caption, buttons), so no front end has to guess a box's kind from its text.
#include <string>

namespace common {

enum class BoxPurpose {
    Inform,    // plain information: a refusal, a notice
    Success,   // a step has succeeded
    Failure,   // something failed: a warning or an error
    YesNo,     // a question answered Yes or No
    OkCancel,  // a confirmation answered OK or Cancel
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void Inform(const std::string& text) = 0;
    // Front ends that draw no difference between the kinds of information show these as Inform.
    virtual void ReportSuccess(const std::string& text) { Inform(text); }
    virtual void ReportFailure(const std::string& text) { Inform(text); }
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
