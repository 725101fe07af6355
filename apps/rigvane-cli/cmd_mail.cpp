// The timed inspection and the alert mail from the command line: one inspection run (or the
// cycle), a test mail, and the mail account's settings and password. The password is kept in
// an owner-only file beside config.ini, never in config.ini itself.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/rigvane-cli/cli_session.h"
#include "apps/rigvane-cli/commands.h"
#include "common/log_sink.h"
#include "common/safe_text.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/core/scan_ranges.h"
#include "farm/ops/alert_mail_settings.h"
#include "farm/ops/inspection.h"
#include "farm/ops/mail_secret.h"
#include "farm/ops/smtp_error.h"
#include "farm/ops/smtp_message.h"
#include "frontend/stream_prompter.h"

namespace rigvane_cli {

namespace {

// Prints the reason, if one is given, and then the usage line. It always returns 2.
int Usage(const char* usage, const std::string& why = {}) {
    if (!why.empty()) std::fprintf(stderr, "rigvane-cli: %s\n", why.c_str());
    std::fprintf(stderr, "usage: rigvane-cli %s\n", usage);
    return 2;
}

// The session of the run, with the panes on the standard streams.
struct MailContext {
    // log and prompter are declared before cli, so both are constructed before the session is
    // given references to them.
    explicit MailContext(const common::CliCommon& common) : log(stdout, stderr), cli(common, log, prompter) {}

    farm::ConfigStore& config() { return cli.config(); }

    // The settings with the stored password; a password that cannot be read is said once.
    farm_ops::AlertMailSettings Mail() {
        // The account settings come from config.ini's profile; only the password comes from the
        // separate file.
        farm_ops::AlertMailSettings mail = farm_ops::ReadAlertMailSettings(config().profile());
        farm_ops::OwnerOnlyFileSecret secret(farm_ops::MailPasswordPath(config().path()));
        std::string why;
        // The settings are returned even when the read fails; mail.password then keeps whatever
        // ReadAlertMailSettings put in it.
        if (auto password = secret.Read(&why)) {
            mail.password = *password;
        } else {
            std::fprintf(stderr, "rigvane-cli: %s\n", common::TerminalText(why).c_str());
        }
        return mail;
    }

    // The operation environment is built with the same prompter, which is built with Answer::Yes.
    farm_ops::OperationEnv Env() { return cli->OperationEnv(prompter); }

    common::StreamLogSink log;
    frontend::StreamPrompter prompter{frontend::StreamPrompter::Answer::Yes};
    CliSession cli;
};

const char* const kInspectUsage =
    "inspect [--once] [RANGE...] [--positions FILE]\n"
    "  inspects the checked ranges of the config (or the RANGEs a.b.c.x-y), marks the devices of\n"
    "  the all-devices list (ALLDEVS, or FILE) and mails the abnormal ones to MAILS; without\n"
    "  --once it runs again every INSPECTION minutes. Exit code 0: none abnormal, 1: abnormal or\n"
    "  no known devices";

const char* const kMailTestUsage =
    "mail-test [--to ADDRESS]... [--subject TEXT]\n"
    "  sends a test mail with the alert mail settings to MAILS (or the given addresses)";

const char* const kMailSettingsUsage =
    "mail-settings [--host H] [--login L] [--sender-name N] [--sender ADDRESS] [--reply-to ADDRESS]\n"
    "              [--x-mailer TEXT] [--password-stdin]\n"
    "  without options: shows the alert mail settings; --password-stdin reads the password from\n"
    "  the first line of standard input into an owner-only file beside config.ini";

}  // namespace

int CmdInspect(const common::CliCommon& common, const Args& args) {
    bool once = false;
    std::string positionsFile;
    std::vector<farm::ScanRange> ranges;
    // Any argument that parses as a range is taken as one. A --positions with no value is then
    // tested as a range, fails, and exits with 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--once") {
            once = true;
        } else if (args[i] == "--positions" && i + 1 < args.size()) {
            positionsFile = args[++i];
        } else if (farm::ParseScanRange(args[i]).ok()) {
            ranges.push_back({args[i], "", true});
        } else {
            return Usage(kInspectUsage, "not a range a.b.c.x-y or option: " + args[i]);
        }
    }
    MailContext ctx(common);
    if (ranges.empty()) ranges = ctx.cli->ranges().rows();
    // The session has loaded the all-devices list; a file of the command line replaces it.
    farm_ops::PositionTable& positions = ctx.cli->locator().positions();
    // Without --positions, the list the session already loaded is used, and AllDevs only names it
    // in the message. A file that fails to load empties the table, so the run stops at the size
    // check below instead of going on with the session's list.
    if (positionsFile.empty()) {
        positionsFile = ctx.config().AllDevs();
    } else if (!ctx.cli->locator().LoadPositions(positionsFile)) {
        positions.Replace({});
    }
    // Exits with 1 when there are no known devices, as the usage text states.
    if (positions.Size() == 0) {
        std::fprintf(stderr, "rigvane-cli: no known devices in %s; nothing to inspect\n", positionsFile.c_str());
        return 1;
    }
    farm_ops::Inspection inspection(ctx.Env(), positions, ctx.Mail(),
                                    [](const std::string& p) { std::fprintf(stderr, "%s\n", p.c_str()); });
    for (;;) {
        inspection.Run(ranges);
        // The device count reported is the size of the position table, not the number of ranges
        // scanned.
        std::fprintf(stderr, "%d devices inspected, %d abnormal (%d miner down, %d offline)\n",
                     static_cast<int>(positions.Size()), inspection.abnormalCount(), inspection.minerDownCount(),
                     inspection.offlineCount());
        if (once) return inspection.abnormalCount() == 0 ? 0 : 1;
        // The interval is read again from the config before each wait. A zero or negative result
        // waits one second, so the loop never runs back to back without a pause.
        const int seconds = farm_ops::InspectionCountdown::SecondsOf(ctx.config().Get(farm::IntSetting::Inspection));
        std::fprintf(stderr, "next inspection in %d seconds\n", seconds);
        std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 1));
    }
}

int CmdMailTest(const common::CliCommon& common, const Args& args) {
    std::vector<std::string> to;
    std::string subject = "Rigvane mail test";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to" && i + 1 < args.size()) {
            to.push_back(args[++i]);
        } else if (args[i] == "--subject" && i + 1 < args.size()) {
            subject = args[++i];
        } else {
            return Usage(kMailTestUsage, "unknown argument: " + args[i]);
        }
    }
    MailContext ctx(common);
    if (to.empty()) {
        // Recipients come from MAILS only when no --to was given. MailsCut reports that the stored
        // text was cut at kMailsChars.
        to = farm_ops::SplitRecipients(ctx.config().Mails());
        if (ctx.config().MailsCut()) {
            std::fprintf(stderr, "rigvane-cli: MAILS passes %zu characters: the addresses after that are left out\n",
                         farm::kMailsChars);
        }
    }
    if (to.empty()) return Usage(kMailTestUsage, "no recipients: MAILS is empty and no --to was given");
    const farm_ops::AlertMailSettings mail = ctx.Mail();
    try {
        // DeliverAlertMail reports failure by throwing ECSmtp; only that type is caught here.
        farm_ops::DeliverAlertMail(mail, subject, to, {"Hello,all", "", "rigvane-cli mail-test"});
    } catch (const farm_ops::ECSmtp& e) {
        // The failure goes to standard output and exits with 1.
        std::printf("Send mail Error %s\n", common::TerminalText(e.Describe()).c_str());
        return 1;
    }
    std::printf("mail sent to %d recipient(s) through %s:%d\n", static_cast<int>(to.size()),
                common::TerminalText(mail.host).c_str(), mail.port);
    return 0;
}

int CmdMailSettings(const common::CliCommon& common, const Args& args) {
    MailContext ctx(common);
    farm_ops::AlertMailSettings mail = farm_ops::ReadAlertMailSettings(ctx.config().profile());
    bool changed = false;
    bool password = false;
    // Each option writes the member it points to, and fields that were not given keep the values
    // read above.
    const std::pair<const char*, std::string*> fields[] = {
        {"--host", &mail.host},
        {"--login", &mail.login},
        {"--sender-name", &mail.senderName},
        {"--sender", &mail.senderAddress},
        {"--reply-to", &mail.replyTo},
        {"--x-mailer", &mail.xMailer},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password-stdin") {
            password = true;
            continue;
        }
        bool known = false;
        for (const auto& [name, value] : fields) {
            // A field option with no value after it does not match, so it ends as an unknown
            // argument with exit 2.
            if (args[i] == name && i + 1 < args.size()) {
                *value = args[++i];
                known = changed = true;
                // A line break or TAB would go into a header line or a command of the mail.
                if (const auto c = farm_ops::ControlCharIn(*value)) {
                    return Usage(kMailSettingsUsage, std::string(name) + " holds a control character (" + *c + ")");
                }
            }
        }
        if (!known) return Usage(kMailSettingsUsage, "unknown argument: " + common::TerminalText(args[i]));
    }
    // config.ini is written only when a field option was given, so --password-stdin alone does not
    // rewrite it.
    if (changed && !farm_ops::WriteAlertMailSettings(ctx.config().profile(), mail)) {
        std::fprintf(stderr, "rigvane-cli: cannot write %s\n", ctx.config().path().c_str());
        return 1;
    }
    farm_ops::OwnerOnlyFileSecret secret(farm_ops::MailPasswordPath(ctx.config().path()));
    if (password) {
        std::string line;
        // Only the first line is read. A trailing CR is dropped so that CRLF input does not leave
        // '\r' in the password.
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string why;
        if (!secret.Write(line, &why)) {
            std::fprintf(stderr, "rigvane-cli: %s\n", why.c_str());
            return 1;
        }
    }
    std::string why;
    // The file is read again only to report whether a password is stored. The output shows the
    // file's path or the reason for failure, never the password.
    const bool stored = secret.Read(&why).has_value();
    const auto shown = [](const std::string& text) { return common::TerminalText(text); };
    std::printf("host=%s port=%d login=%s sender-name=%s sender=%s reply-to=%s x-mailer=%s\npassword: %s\n",
                shown(mail.host).c_str(), mail.port, shown(mail.login).c_str(), shown(mail.senderName).c_str(),
                shown(mail.senderAddress).c_str(), shown(mail.replyTo).c_str(), shown(mail.xMailer).c_str(),
                shown(stored ? "stored in " + secret.path() : why).c_str());
    return 0;
}

}  // namespace rigvane_cli
