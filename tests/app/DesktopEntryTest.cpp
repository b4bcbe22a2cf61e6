#include <gtest/gtest.h>

#include "app/DesktopEntry.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

TEST(DesktopEntry, HandlesDravikUrlsWithTheProgramQuoted) {
    platform::FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment data("XDG_DATA_HOME", temp.path().string());
    test::ScopedEnvironment path("PATH", temp.path().string());  // no xdg-mime to run
    const DesktopEntry entry("/opt/my apps/dr\"av$");
    EXPECT_EQ(entry.file(), temp / "applications" / "drav.desktop");
    entry.install();
    const std::string text = platform::readFile(entry.file());
    EXPECT_NE(text.find("Exec=\"/opt/my apps/dr\\\\\"av\\\\$\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/dravik;\n"), std::string::npos);
    EXPECT_TRUE(fake.log().containsPrefix(platform::Log::Level::error, "DesktopEntry: xdg-mime"))
        << "a missing xdg-mime is logged, not fatal";
}

// An installed tree as `cmake --install` lays it out: <prefix>/bin/drav and its desktop entry.
std::filesystem::path installInto(const std::filesystem::path& prefix, bool withEntry) {
    std::filesystem::create_directories(prefix / "bin");
    platform::writeFileAtomically(prefix / "bin" / "drav", "#!/bin/sh\n");
    if (withEntry) {
        std::filesystem::create_directories(prefix / "share/applications");
        platform::writeFileAtomically(prefix / "share/applications/drav.desktop",
                                      "[Desktop Entry]\n");
    }
    return prefix / "bin" / "drav";
}

TEST(DesktopEntry, TheInstalledEntryIsTheOneBesideAProgramInBin) {
    test::TempDir temp;
    const auto installed = installInto(temp / "usr", true);
    const auto bare = installInto(temp / "opt", false);
    std::filesystem::create_directories(temp / "tree/share/applications");
    platform::writeFileAtomically(temp / "tree/share/applications/drav.desktop", "");
    platform::writeFileAtomically(temp / "tree/drav", "");
    const struct {
        std::filesystem::path program;
        std::filesystem::path entry;
    } cases[] = {
        {installed, temp / "usr/share/applications/drav.desktop"},
        {bare, {}},
        {temp / "tree/drav", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(DesktopEntry::installedFile(c.program), c.entry);
    }
}

TEST(DesktopEntry, AnInstalledProgramWritesNoUserEntryAndRemovesTheOneABuildTreeLeft) {
    platform::FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment data("XDG_DATA_HOME", (temp / "data").string());
    test::ScopedEnvironment path("PATH", temp.path().string());  // no xdg-mime to run
    const DesktopEntry installed(installInto(temp / "usr", true));
    const auto userEntry = installed.file();

    installed.install();
    EXPECT_FALSE(std::filesystem::exists(userEntry)) << "the installed entry is the handler";
    EXPECT_TRUE(fake.log().lines().empty()) << "nothing to register, nothing to report";

    // A build-tree program of the same user wrote its own: same name, hidden from the menu.
    DesktopEntry(temp / "build/app/drav").install();
    ASSERT_TRUE(std::filesystem::exists(userEntry));
    installed.install();
    EXPECT_FALSE(std::filesystem::exists(userEntry));
    EXPECT_TRUE(fake.log().containsPrefix(platform::Log::Level::info, "DesktopEntry: removed "));

    // An entry the user wrote by that name is theirs to keep.
    const std::string own = "[Desktop Entry]\nType=Application\nName=My Drav\nExec=/opt/drav %u\n";
    platform::writeFileAtomically(userEntry, own);
    installed.install();
    EXPECT_EQ(platform::readFile(userEntry), own);
}

}  // namespace
}  // namespace drav
