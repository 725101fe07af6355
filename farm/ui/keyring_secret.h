#pragma once
// The mail password in the desktop keyring (Secret Service through QtKeychain). Where no
// keyring answers (no desktop session, or a build without QtKeychain) it falls back to the
// owner-only file the command line uses, and says so through `why`.
#include <string>

#include "farm/ops/mail_secret.h"

namespace farm_ui {

class KeyringSecret : public farm_ops::SecretStore {
public:
    // fallbackPath: the owner-only file beside config.ini.
    explicit KeyringSecret(std::string fallbackPath) : fallback_(std::move(fallbackPath)) {}
    std::optional<std::string> Read(std::string* why = nullptr) override;
    bool Write(const std::string& secret, std::string* why = nullptr) override;

private:
    farm_ops::OwnerOnlyFileSecret fallback_;
};

}  // namespace farm_ui
