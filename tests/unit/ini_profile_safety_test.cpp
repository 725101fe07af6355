// The profile writer against what an operator may type or paste, and the file as the
// operator set it up (mode, owner, link); the parsed file is reused until it changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/ini_profile.h"
#include "common/text_codec.h"

namespace {

// The directory name carries the process id and the test's name, so runs never share files.
// TearDown removes the whole directory.
class IniProfileSafety : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("ini_safety_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads the file's raw bytes, so line ends and stray text are compared exactly.
    std::string Bytes(const std::string& path) const {
        std::string b;
        common::ReadFileBytes(path, b);
        return b;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(IniProfileSafety, LineBreaksCannotAddKeysOrSections) {
    common::IniProfile ini(path_);
    ASSERT_TRUE(ini.WriteString("COMMON", "VER", "CN"));
    struct Case {
        std::string section, key, value;
    };
    // Each case tries to slip a line break, a NUL, a bracket or an '=' into a value, section or
    // key, or uses an empty key. Every one must be refused.
    for (const Case& c : {
             Case{"OPER", "SYSCMD", "echo hi\n[COMMON]\nLISTENPORT=7"},
             Case{"POOLS", "URL0", "stratum+tcp://a:3333\r\nVER=EN"},
             Case{"POOLS", "URL0", "a\rVER=EN"},
             Case{"POOLS", "URL0", std::string("a\0b", 3)},
             Case{"COMMON]\n[X", "K", "v"},
             Case{"COMMON", "VER=EN\nK", "v"},
             Case{"COMMON", "", "v"},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value));
    }
    EXPECT_EQ(ini.GetString("COMMON", "VER", ""), "CN");
    EXPECT_FALSE(ini.HasKey("COMMON", "LISTENPORT"));
    // No refused call wrote anything: the file still holds one section and one key with CRLF line
    // ends.
    EXPECT_EQ(Bytes(path_), "[COMMON]\r\nVER=CN\r\n");
}

TEST_F(IniProfileSafety, RewritingKeepsTheFilesModeAndALinkStaysALink) {
    common::WriteFileBytes(path_, "[POOLS]\r\nPASS0=secret\r\n");
    ::chmod(path_.c_str(), 0600);
    const std::string link = (dir_ / "link.ini").string();
    // A relative link; the profile below is opened through the link's path.
    std::filesystem::create_symlink("config.ini", link);

    common::IniProfile ini(link);
    ASSERT_TRUE(ini.WriteString("POOLS", "PASS0", "other"));
    // The rewrite went to the target file; the link was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Bytes(path_), "[POOLS]\r\nPASS0=other\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ::chmod(path_.c_str(), 0640);
    // A fresh profile object on the real path keeps the newly set 0640 mode as well.
    ASSERT_TRUE(common::IniProfile(path_).WriteString("POOLS", "PASS1", "x"));
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing is left beside the file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++files;
    // Only config.ini and link.ini remain: the rewrite leaves no temporary or backup file.
    EXPECT_EQ(files, 2u);
}

TEST_F(IniProfileSafety, AChangeOnDiskIsSeenByTheNextRead) {
    common::IniProfile ini(path_);
    common::WriteFileBytes(path_, "[A]\r\nK=1\r\n");
    EXPECT_EQ(ini.GetInt("A", "K", 0), 1);
    // Another program rewrites the file with the same length.
    common::WriteFileBytes(path_, "[A]\r\nK=2\r\n");
    // The new content has the same length, yet it is still noticed, so file size alone does not
    // decide reuse.
    EXPECT_EQ(ini.GetInt("A", "K", 0), 2);
    std::filesystem::remove(path_);
    // Once the file is gone, the default is returned.
    EXPECT_EQ(ini.GetInt("A", "K", 7), 7);
    // A copy writes to the same path, and the original's next read sees that write.
    common::IniProfile copy = ini;
    ASSERT_TRUE(copy.WriteString("A", "K", "3"));
    EXPECT_EQ(ini.GetInt("A", "K", 0), 3);
}

}  // namespace
