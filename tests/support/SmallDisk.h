#pragma once

#include <cstddef>
#include <filesystem>

namespace drav::test {

// A real 2 MiB tmpfs mounted on `folder` (created when missing) until the end of the scope; the
// test must run as root. Filling it is real: writes fail with ENOSPC as on a full disk.
class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_; }
    // Fills it with one file until `free` bytes are left.
    void fillLeaving(std::size_t free);
    // Removes that file.
    void makeRoom();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace drav::test
