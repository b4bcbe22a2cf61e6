/*
 * Holds a table of functions, each of which puts one kind of unreadable or oversized file at a
 * path the test chooses. The path must not exist yet for the pipe and link entries, since mkfifo
 * and symlink creation fail on an existing name.
 */
#include "tests/support/HostileFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace drav::test {
namespace {

namespace fs = std::filesystem;

void makePipe(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
}

}  // namespace

const std::vector<HostileFile>& hostileFiles() {
    static const std::vector<HostileFile> files{
        {"a pipe", [](const fs::path& path, std::uintmax_t) { makePipe(path); }},
        {"a link to /dev/zero",
         [](const fs::path& path, std::uintmax_t) { fs::create_symlink("/dev/zero", path); }},
        {"a link to a pipe",
         [](const fs::path& path, std::uintmax_t) {
             const fs::path pipe = path.string() + ".pipe";
             makePipe(pipe);
             fs::create_symlink(pipe, path);
         }},
        {"a file over the cap",
         [](const fs::path& path, std::uintmax_t cap) {
             // The temporary stream closes at the end of this statement, so the byte is on file
             // before the resize. With a cap of 1000 the file ends at 1001 bytes.
             std::ofstream(path, std::ios::binary) << "[";
             fs::resize_file(path, cap + 1);
         }},
    };
    return files;
}

}  // namespace drav::test
