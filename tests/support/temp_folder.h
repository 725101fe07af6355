#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed with
// everything in it when the object goes.
#include <string>

namespace test_support {

class TempFolder {
public:
    // `prefix` names the folder's kind in listings; a random part makes it unique.
    explicit TempFolder(const std::string& prefix = "rigvane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace test_support
