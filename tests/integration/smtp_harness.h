#pragma once
// A real SMTP server for the mail tests: aiosmtpd (smtp_test_server.py under /usr/bin/python3)
// on loopback with a port of its own, and a throwaway certificate authority made by the
// openssl program in the test's temporary folder. The server says "ready PORT" and
// "message PATH"; the tests wait for those lines with a deadline, never for a guessed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "common/unique_fd.h"
#include "farm/ops/smtp_auth.h"

extern char** environ;

namespace smtp_test {

using namespace std::chrono_literals;

inline constexpr const char* kPython = "/usr/bin/python3";

// Runs a program without a shell; its output is dropped. The exit code, or -1.
inline int RunProgram(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A certificate authority and a server certificate for "localhost", made fresh in `folder`.
struct TestPki {
    std::string caFile, certFile, keyFile;

    bool Make(const std::string& folder) {
        caFile = folder + "/ca.pem";
        certFile = folder + "/server.pem";
        keyFile = folder + "/server.key";
        const std::string caKey = folder + "/ca.key", csr = folder + "/server.csr", ext = folder + "/server.ext";
        if (!common::WriteFileBytes(ext,
                                    "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")) {
            return false;
        }
        const std::string ec = "ec_paramgen_curve:prime256v1";
        return RunProgram({"openssl", "req",
                           "-x509",   "-newkey",
                           "ec",      "-pkeyopt",
                           ec,        "-nodes",
                           "-keyout", caKey,
                           "-out",    caFile,
                           "-days",   "2",
                           "-subj",   "/CN=Rigvane Test CA",
                           "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
               RunProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", keyFile, "-out", csr,
                           "-subj", "/CN=localhost"}) == 0 &&
               RunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", caKey, "-set_serial", "2",
                           "-out", certFile, "-days", "2", "-extfile", ext}) == 0;
    }
};

// One throwaway authority per test program, made on first use and removed at its exit.
inline const TestPki& SharedPki() {
    struct Holder {
        std::string folder;
        TestPki pki;
        bool made = false;
        Holder() {
            char pattern[] = "/tmp/smtp_test_pki.XXXXXX";
            if (::mkdtemp(pattern)) {
                folder = pattern;
                made = pki.Make(folder);
            }
        }
        ~Holder() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static Holder holder;
    EXPECT_TRUE(holder.made) << "openssl could not make the test authority";
    return holder.pki;
}

struct ServerOptions {
    std::string mode = "starttls";  // starttls | implicit | plain | trickle | refuse
    std::string interval = "20";    // trickle: seconds between the bytes of its greeting
    std::string mechanisms = "LOGIN,PLAIN";
    std::string user = "farm";
    std::string password = "secret";
    std::string realm;
};

class SmtpServer {
public:
    ~SmtpServer() { Stop(); }

    // False (with the reason) when the server did not say it is ready within 20 s.
    bool Start(const ServerOptions& o, const TestPki& pki, const std::string& outFolder, std::string& error) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            error = "pipe";
            return false;
        }
        stdin_.reset(in[1]);
        stdout_.reset(out[0]);
        common::UniqueFd childIn(in[0]), childOut(out[1]);
        std::vector<std::string> argv = {kPython,        std::string(TEST_DATA_DIR) + "/smtp_test_server.py",
                                         "--mode",       o.mode,
                                         "--cert",       pki.certFile,
                                         "--key",        pki.keyFile,
                                         "--user",       o.user,
                                         "--password",   o.password,
                                         "--mechanisms", o.mechanisms,
                                         "--out",        outFolder};
        if (o.mode == "trickle") {
            argv.push_back("--interval");
            argv.push_back(o.interval);
        }
        if (!o.realm.empty()) {
            argv.push_back("--realm");
            argv.push_back(o.realm);
        }
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
        // The server's own complaints (a client that refused its certificate ...) stay out of
        // the test's output.
        posix_spawn_file_actions_addopen(&actions, 2, (outFolder + "/server.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int rc = ::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            error = "cannot start " + std::string(kPython);
            pid_ = -1;
            return false;
        }
        const auto line = NextLine(20s);
        if (!line || line->rfind("ready ", 0) != 0) {
            error = "the SMTP server did not get ready: " + line.value_or("(nothing)");
            return false;
        }
        port_ = static_cast<uint16_t>(std::atoi(line->c_str() + 6));
        return true;
    }

    uint16_t port() const { return port_; }

    // The next delivered message, raw, within the deadline.
    std::optional<std::string> NextMessage(std::chrono::milliseconds deadline = 20s) {
        const auto line = NextLine(deadline);
        if (!line || line->rfind("message ", 0) != 0) return std::nullopt;
        std::string bytes;
        lastPath_ = line->substr(8);
        if (!common::ReadFileBytes(lastPath_, bytes)) return std::nullopt;
        return bytes;
    }

    // What Python's email parser read from the last message NextMessage returned: Subject,
    // X-Mailer, Message-ID, Reply-To, from [{name, address}], to [addresses], body (decoded),
    // transfer_encoding, defects.
    Json::Value ParsedLast() const {
        std::string text;
        Json::Value v;
        if (!common::ReadFileBytes(lastPath_ + ".json", text)) return v;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        reader->parse(text.data(), text.data() + text.size(), &v, &errors);
        return v;
    }

    void Stop() {
        stdin_.reset();  // the server ends when its input closes
        if (pid_ > 0) {
            int status = 0;
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                pollfd none{-1, 0, 0};
                ::poll(&none, 0, 20);
            }
            pid_ = -1;
        }
        stdout_.reset();
    }

private:
    std::optional<std::string> NextLine(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const std::size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{stdout_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    common::UniqueFd stdin_;
    common::UniqueFd stdout_;
    std::string pending_;
    std::string lastPath_;
    uint16_t port_ = 0;
};

// A received message's header value (the first line of it, unfolded continuation lines joined).
inline std::string HeaderValue(const std::string& message, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    std::size_t at = message.find(key);
    if (at == std::string::npos) {
        if (message.rfind(name + ": ", 0) != 0) return {};
        at = 0;
    } else {
        at += 2;
    }
    at += name.size() + 2;
    std::string value;
    for (;;) {
        const std::size_t end = message.find("\r\n", at);
        value += message.substr(at, end - at);
        if (end == std::string::npos || end + 2 >= message.size() || message[end + 2] != ' ') break;
        at = end + 2;
    }
    return value;
}

// "=?set?B?...?=" words back to UTF-8 (GBK or UTF-8 sets).
inline std::string DecodeEncodedWords(const std::string& value) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = value.find("=?", at);
        if (open == std::string::npos) break;
        const std::size_t q1 = value.find('?', open + 2);
        const std::size_t q2 = value.find('?', q1 + 1);
        const std::size_t close = value.find("?=", q2 + 1);
        if (q1 == std::string::npos || q2 == std::string::npos || close == std::string::npos) break;
        const std::string set = value.substr(open + 2, q1 - open - 2);
        const std::string bytes = farm_ops::Base64Decode(value.substr(q2 + 1, close - q2 - 1)).value_or("<bad>");
        out += (set == "gbk" || set == "GBK") ? common::GbkToUtf8(bytes) : bytes;
        at = close + 2;
    }
    return out;
}

// The body: everything after the empty line that ends the header.
inline std::string BodyOf(const std::string& message) {
    const std::size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

}  // namespace smtp_test
