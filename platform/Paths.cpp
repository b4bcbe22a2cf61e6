#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace drav::platform {
namespace {

std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::filesystem::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::filesystem::path withFallback(std::filesystem::path value,
                                   const std::filesystem::path& fallback) {
    return value.empty() ? fallback : value;
}

std::filesystem::path privateFolder(std::filesystem::path path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    ::mkdir(path.c_str(), 0700);
    return path;
}

}  // namespace

Paths::Paths(Roots roots) : roots_(std::move(roots)) {}

Paths::Roots Paths::rootsFromEnvironment() {
    return {
        withFallback(absoluteFromEnvironment("XDG_DATA_HOME"), homeDirectory() / ".local/share"),
        withFallback(absoluteFromEnvironment("XDG_CONFIG_HOME"), homeDirectory() / ".config"),
        withFallback(absoluteFromEnvironment("TMPDIR"), "/tmp"),
    };
}

std::filesystem::path Paths::dataDirectory() const {
    return privateFolder(roots_.dataHome / "Drav");
}

std::filesystem::path Paths::audioDirectory() const {
    return privateFolder(dataDirectory() / "audio");
}

std::filesystem::path Paths::modelsDirectory() const {
    return privateFolder(dataDirectory() / "models");
}

std::filesystem::path Paths::previousApplicationDirectory() const {
    return roots_.dataHome / "Tessik";
}

std::filesystem::path Paths::configDirectory() const {
    return privateFolder(roots_.configHome / "Drav");
}

std::filesystem::path Paths::userDefaultsFile() const {
    return configDirectory() / "defaults.json";
}

std::filesystem::path Paths::temporaryDirectory() const {
    return roots_.temp;
}

}  // namespace drav::platform
