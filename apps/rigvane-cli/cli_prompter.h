#pragma once
// Message boxes of a command-line run are printed; every question is answered yes (the
// command line is the operator's consent).
#include <cstdio>
#include <string>

#include "common/prompter.h"

namespace rigvane_cli {

class CliPrompter : public common::Prompter {
public:
    void Inform(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool AskYesNo(const std::string&) override { return true; }
    bool AskOkCancel(const std::string&) override { return true; }
};

}  // namespace rigvane_cli
