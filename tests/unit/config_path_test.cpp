// The settings folder of a user without a home folder: it must be private (a real folder of the
// user's own, mode 0700), and whatever someone else put first at its predictable name (a link,
// a folder open to all, a folder of another user) is never used.
#include "common/config_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

void ExpectPrivateFolder(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path << " is no real folder";
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    EXPECT_EQ(st.st_uid, ::getuid()) << path;
}

class FallbackFolder : public ::testing::Test {
protected:
    // The temporary folder stands for /tmp; the runtime folder is unset unless a test sets it.
    test_support::TempFolder temp_{"config-fallback"};
    ScopedEnv tmpdir_{"TMPDIR", temp_.path()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
    const std::string program_ = "rigvane";
    const std::string predictable_ = temp_.File(program_ + "-" + std::to_string(::getuid()));
};

TEST_F(FallbackFolder, IsMadePrivateAtItsPredictableNameWhenNobodyTookIt) {
    const std::string folder = common::PrivateFallbackFolder(program_);
    EXPECT_EQ(folder, predictable_);
    ExpectPrivateFolder(folder);
    // A second start finds the same folder, so the settings stay where they were saved.
    EXPECT_EQ(common::PrivateFallbackFolder(program_), folder);
}

TEST_F(FallbackFolder, IsInTheRuntimeFolderWhenThereIsOne) {
    test_support::TempFolder runtime("config-runtime");
    ScopedEnv set("XDG_RUNTIME_DIR", runtime.path());
    const std::string folder = common::PrivateFallbackFolder(program_);
    EXPECT_EQ(folder, runtime.File(program_));
    ExpectPrivateFolder(folder);
}

TEST_F(FallbackFolder, WhatSomeoneElsePutAtThePredictableNameIsNeverUsed) {
    const std::string elsewhere = temp_.File("elsewhere");
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);

    struct Case {
        const char* what;
        void (*plant)(const std::string& at, const std::string& elsewhere);
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to a folder of ours",
         [](const std::string& at, const std::string& to) { fs::create_directory_symlink(to, at); }, false},
        {"a folder open to all",
         [](const std::string& at, const std::string&) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 01777);
         },
         false},
        {"a private folder of another user",
         [](const std::string& at, const std::string&) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0700);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("not checked without root: %s\n", c.what);
            continue;
        }
        c.plant(predictable_, elsewhere);
        // The planter also ran, where it could, in the runtime folder.
        test_support::TempFolder runtime("config-runtime");
        ScopedEnv set("XDG_RUNTIME_DIR", runtime.path());
        c.plant(runtime.File(program_), elsewhere);

        const std::string folder = common::PrivateFallbackFolder(program_);
        ASSERT_FALSE(folder.empty());
        EXPECT_NE(folder, predictable_);
        EXPECT_NE(folder, runtime.File(program_));
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp_.path()));
        ExpectPrivateFolder(folder);
        // The planted entries are left as they were: nothing written through them.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove_all(folder);
        fs::remove(predictable_);
    }
}

TEST_F(FallbackFolder, IsEmptyWhenNoPrivateFolderCanBeMade) {
    ScopedEnv missing("TMPDIR", temp_.File("missing/deeper"));
    EXPECT_EQ(common::PrivateFallbackFolder(program_), "");
}

}  // namespace
