#pragma once

#include <sys/stat.h>

namespace drav::test {

// Sets the process umask for a scope: files a test creates then get whatever the code asks for,
// so a test under umask 000 shows what the code itself does about permissions.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace drav::test
