// The mail password's owner-only file.
#include "farm/ops/mail_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/ini_profile.h"
#include "farm/ops/alert_mail_settings.h"

namespace {

using namespace farm_ops;

class MailSecretTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so pattern then names a fresh folder; TearDown
        // removes that folder with every file in it.
        char pattern[] = "/tmp/mail_secret_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(MailSecretTest, WrittenOwnerOnlyAndReadBack) {
    // MailPasswordPath places the secret beside the settings file, as mail_password in the same
    // folder, as the next check confirms.
    OwnerOnlyFileSecret secret(MailPasswordPath(folder_ + "/config.ini"));
    EXPECT_EQ(secret.path(), folder_ + "/mail_password");
    std::string why;
    // Nothing has been written yet, so the read must fail rather than return an empty password.
    EXPECT_FALSE(secret.Read(&why).has_value());
    ASSERT_TRUE(secret.Write("s3cret pass", &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(secret.path().c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits, which must be
    // owner read and write alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(secret.Read(), std::optional<std::string>("s3cret pass"));
    // The second write replaces the contents rather than adding to them, as the read that follows
    // shows.
    ASSERT_TRUE(secret.Write("other"));
    EXPECT_EQ(secret.Read(), std::optional<std::string>("other"));
}

TEST_F(MailSecretTest, FileOthersMayReadIsRefused) {
    const std::string path = folder_ + "/mail_password";
    // The file is made readable by others (0644) so that the read below must refuse it and name
    // the mode it wants.
    std::ofstream(path) << "pw\n";
    ::chmod(path.c_str(), 0644);
    OwnerOnlyFileSecret secret(path);
    std::string why;
    EXPECT_FALSE(secret.Read(&why).has_value());
    EXPECT_NE(why.find("0600"), std::string::npos) << why;
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(secret.Read(), std::optional<std::string>("pw")) << "the editor's line end is not part of it";
}

// Each refusal names its own cause, so that the operator knows what to mend.
TEST_F(MailSecretTest, RefusalsNameTheirCause) {
    const std::string real = folder_ + "/real_password";
    std::ofstream(real) << "pw\n";
    ::chmod(real.c_str(), 0600);
    const std::string link = folder_ + "/mail_password";
    // The link points at a file with correct owner and mode, yet it is still refused, so the path
    // itself must not be a link.
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::string why;
    EXPECT_FALSE(OwnerOnlyFileSecret(link).Read(&why).has_value());
    EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;

    ::chmod(real.c_str(), 0640);
    EXPECT_FALSE(OwnerOnlyFileSecret(real).Read(&why).has_value());
    EXPECT_NE(why.find("mode 0640"), std::string::npos) << why;

    ::chmod(real.c_str(), 0600);
    // Handing the file to another uid needs root, so without root the test ends here, after the
    // link and mode checks.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
    // Both uid and gid become 65534 while the mode is already 0600, so the reason must name the
    // owner and not the mode.
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(OwnerOnlyFileSecret(real).Read(&why).has_value());
    EXPECT_NE(why.find("belongs to another user (uid 65534"), std::string::npos) << why;
    EXPECT_EQ(why.find("read by others"), std::string::npos) << why;
}

TEST_F(MailSecretTest, SettingsNeverWriteThePassword) {
    common::IniProfile profile(folder_ + "/config.ini");
    AlertMailSettings s;
    s.host = "mail.example.test";
    s.login = "farm";
    // The password is filled in only to show that writing the settings leaves it out of config.ini
    // and that reading them back gives it empty.
    s.password = "never-here";
    s.senderAddress = "farm@example.test";
    ASSERT_TRUE(WriteAlertMailSettings(profile, s));
    std::ifstream in(folder_ + "/config.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("never-here"), std::string::npos) << text;
    const AlertMailSettings back = ReadAlertMailSettings(profile);
    EXPECT_EQ(back.host, "mail.example.test");
    EXPECT_EQ(back.login, "farm");
    EXPECT_EQ(back.senderAddress, "farm@example.test");
    // Neither the port nor the deadline was set by the test, yet they come back as 25 and 180.
    EXPECT_EQ(back.port, 25);
    EXPECT_EQ(back.deadlineSeconds, 180) << "the hidden overall limit of one mail";
    EXPECT_TRUE(back.password.empty());

    // DEADLINE values 5 and 3600 are kept, while 0, -4, 99999 and non-numeric text each fall back
    // to 180.
    for (const auto& [text, seconds] :
         {std::pair<const char*, int>{"5", 5}, {"3600", 3600}, {"0", 180}, {"-4", 180}, {"99999", 180}, {"x", 180}}) {
        ASSERT_TRUE(profile.WriteString("MAIL", "DEADLINE", text));
        EXPECT_EQ(ReadAlertMailSettings(profile).deadlineSeconds, seconds) << text;
    }
}

}  // namespace
