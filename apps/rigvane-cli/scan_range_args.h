#pragma once
// What the sweeping subcommands (scan, serve) share: the RANGE words of their command line,
// and a prompter that prints the scan's messages under the subcommand's name and declines
// every question, since nobody is there to answer.
#include <cstdio>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"

namespace rigvane_cli {

class NamedPrompter : public common::Prompter {
public:
    explicit NamedPrompter(const char* name) : name_(name) {}
    void Inform(const std::string& text) override { std::fprintf(stderr, "%s: %s\n", name_, text.c_str()); }
    bool AskYesNo(const std::string&) override { return false; }
    bool AskOkCancel(const std::string&) override { return false; }

private:
    const char* name_;
};

// Each text as a checked range with the remark `configured` gives the same range text (none
// when it is not there). False, with the reason printed after `name`, on the first text that is
// no range or covers no address.
bool ScanRangeArgs(const char* name, const std::vector<std::string>& texts, common::Lang lang,
                   const std::vector<farm::ScanRange>& configured, std::vector<farm::ScanRange>& out);

}  // namespace rigvane_cli
