/*
 * Mounts a small tmpfs and controls its free space through one filler file, which fillLeaving()
 * grows and cuts back and makeRoom() deletes.
 */
#include "tests/support/SmallDisk.h"

#include <sys/mount.h>

#include <fstream>
#include <string>

namespace drav::test {

SmallDisk::SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
}

SmallDisk::~SmallDisk() {
    // A lazy unmount succeeds even while files on the disk are still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fillLeaving(std::size_t free) {
    const auto filler = folder_ / ".filler";
    {
        // Appending lets a repeated call grow the existing filler instead of starting over.
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    }
    // The disk is full here, so cutting the file frees space: with 2097152 bytes written and 4096
    // to leave, it shrinks to 2093056. Asking for more than the file holds empties it.
    const auto size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > free ? size - free : 0);
}

void SmallDisk::makeRoom() {
    std::filesystem::remove(folder_ / ".filler");
}

}  // namespace drav::test
