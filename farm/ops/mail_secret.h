#pragma once
// Where the mail account's password is kept: never in config.ini and never in a log line. The
// command line (and a desktop without a keyring) keeps it in a file that only its owner may
// read; the window uses the desktop keyring when there is one (farm/ui).
#include <optional>
#include <string>

namespace farm_ops {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when no password is stored (or it cannot be trusted); `why` then says why.
    virtual std::optional<std::string> Read(std::string* why = nullptr) = 0;
    virtual bool Write(const std::string& secret, std::string* why = nullptr) = 0;
};

// A file of mode 0600, owned by the user. A file that others may read, that is not the
// user's, or that is a symbolic link is refused rather than used.
class OwnerOnlyFileSecret : public SecretStore {
public:
    explicit OwnerOnlyFileSecret(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::optional<std::string> Read(std::string* why = nullptr) override;
    // Written to a new owner-only file beside it, then moved over it.
    bool Write(const std::string& secret, std::string* why = nullptr) override;

private:
    std::string path_;
};

// The password file beside config.ini: "<folder of config.ini>/mail_password".
std::string MailPasswordPath(const std::string& configPath);

}  // namespace farm_ops
