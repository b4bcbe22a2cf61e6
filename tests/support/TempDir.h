#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drav::test {

// A fresh directory under the system temp dir, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The path of a shared audio fixture, such as "speech-ru-44k.wav".
std::filesystem::path fixture(const std::string& name);

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The names of what lies directly in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace drav::test
