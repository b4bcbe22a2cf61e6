#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DesktopEntry.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "platform/files/XdgLoginItem.h"
#include "tests/support/Eventually.h"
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
    EXPECT_EQ(entry.file(), temp / "applications" / "app.dravik.drav.desktop");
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
        platform::writeFileAtomically(prefix / "share/applications/app.dravik.drav.desktop",
                                      "[Desktop Entry]\n");
    }
    return prefix / "bin" / "drav";
}

// An entry counts only where desktops look for entries: the user's data folder and the system's.
TEST(DesktopEntry, TheInstalledEntryIsTheOneBesideAProgramInBinWhereDesktopsLook) {
    test::TempDir temp;
    test::ScopedEnvironment data("XDG_DATA_HOME", (temp / "home/.local/share").string());
    test::ScopedEnvironment dirs(
        "XDG_DATA_DIRS",
        "relative/share:" + (temp / "usr/share/").string() + ":" + (temp / "local/share").string());
    const auto installed = installInto(temp / "usr", true);
    const auto inHome = installInto(temp / "home/.local", true);
    const auto bare = installInto(temp / "local", false);
    const auto elsewhere = installInto(temp / "opt/drav", true);
    std::filesystem::create_directories(temp / "tree/share/applications");
    platform::writeFileAtomically(temp / "tree/share/applications/app.dravik.drav.desktop", "");
    platform::writeFileAtomically(temp / "tree/drav", "");
    const struct {
        std::filesystem::path program;
        std::filesystem::path entry;
    } cases[] = {
        {installed, temp / "usr/share/applications/app.dravik.drav.desktop"},
        {inHome, temp / "home/.local/share/applications/app.dravik.drav.desktop"},
        {bare, {}},
        {elsewhere, {}},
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
    test::ScopedEnvironment dirs("XDG_DATA_DIRS", (temp / "usr/share").string());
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

// Installed under a prefix desktops do not read (cmake --install --prefix ~/opt/drav): its entry
// cannot handle links there, so the program registers one of its own as a build tree does.
TEST(DesktopEntry, AProgramInstalledWhereDesktopsDoNotLookRegistersItsOwnEntry) {
    platform::FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment data("XDG_DATA_HOME", (temp / "data").string());
    test::ScopedEnvironment dirs("XDG_DATA_DIRS", std::nullopt);
    test::ScopedEnvironment path("PATH", temp.path().string());  // no xdg-mime to run
    const auto program = installInto(temp / "opt/drav", true);
    const DesktopEntry entry(program);
    entry.install();
    ASSERT_TRUE(std::filesystem::exists(entry.file()));
    EXPECT_NE(platform::readFile(entry.file()).find("Exec=" + program.string() + " %u\n"),
              std::string::npos);
}

// The real xdg-open of a session without a desktop (a window manager alone) reads the per-user
// entry: the link reaches the program the entry names.
TEST(DesktopEntry, XdgOpenHandsADravikLinkToTheProgramTheUserEntryNames) {
    platform::FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment home("HOME", (temp / "home").string());
    test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnvironment dirs("XDG_DATA_DIRS", (temp / "system").string());
    test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "X-Generic");
    test::ScopedEnvironment browser("BROWSER", std::nullopt);
    test::ScopedEnvironment display("DISPLAY", ":0");  // xdg-open asks for handlers only with one
    const auto program = temp / "build/app/drav";
    std::filesystem::create_directories(program.parent_path());
    platform::writeFileAtomically(
        program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (temp / "opened").string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    DesktopEntry(program).install();
    const auto defaults = temp / "home/.config/mimeapps.list";
    ASSERT_TRUE(test::eventually([&] {
        return test::readFile(defaults).find("x-scheme-handler/dravik=app.dravik.drav.desktop") !=
               std::string::npos;
    })) << "xdg-mime registered no default: "
        << test::readFile(defaults);

    const std::string url = "dravik://auth/callback?state=xdg-open";
    ASSERT_EQ(std::system(("xdg-open '" + url + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(test::readFile(temp / "opened"), url + "\n");
}

// Both entries we write, checked by freedesktop's own validator (desktop-file-utils): the
// per-user link handler and the launch-at-login entry, for a path that needs quoting.
TEST(DesktopEntry, TheEntriesWeWritePassDesktopFileValidate) {
    platform::FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment data("XDG_DATA_HOME", (temp / "data").string());
    test::ScopedEnvironment config("XDG_CONFIG_HOME", (temp / "config").string());
    test::ScopedEnvironment path("PATH", "/usr/bin:/bin");
    const std::filesystem::path program = temp / "my \"apps\" $HOME/bin/drav";
    const DesktopEntry handler(temp / "build/app/drav");
    std::filesystem::create_directories(handler.file().parent_path());
    platform::writeFileAtomically(handler.file(), DesktopEntry(program).text());
    platform::XdgLoginItem autostart(program);
    autostart.registerItem();
    for (const auto& entry : {handler.file(), autostart.entryFile()}) {
        SCOPED_TRACE(entry);
        const auto report = temp / "report";
        const int status = std::system(
            ("desktop-file-validate '" + entry.string() + "' >'" + report.string() + "' 2>&1")
                .c_str());
        EXPECT_EQ(status, 0) << test::readFile(report);
        EXPECT_EQ(test::readFile(report), "");
    }
}

// Earlier versions named the per-user entry drav.desktop and made it the default handler. Once,
// at the next start, it goes and the entry of the new name handles the links: the build tree's
// own, or the installed one.
TEST(DesktopEntry, TheEntryOfTheOldNameGivesWayAndLinksStillReachTheProgram) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "build tree");
        platform::FakePlatform fake;
        test::TempDir temp;
        test::ScopedEnvironment home("HOME", (temp / "home").string());
        test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        test::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        test::ScopedEnvironment dirs("XDG_DATA_DIRS", (temp / "usr/share").string());
        test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "X-Generic");
        test::ScopedEnvironment browser("BROWSER", std::nullopt);
        test::ScopedEnvironment display("DISPLAY", ":0");
        const auto program = installed ? temp / "usr/bin/drav" : temp / "build/app/drav";
        std::filesystem::create_directories(program.parent_path());
        platform::writeFileAtomically(
            program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (temp / "opened").string() + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const DesktopEntry entry(program);
        if (installed) {
            std::filesystem::create_directories(temp / "usr/share/applications");
            platform::writeFileAtomically(temp / "usr/share/applications/app.dravik.drav.desktop",
                                          entry.text());
        }
        // What an earlier version left: its entry under the old name, the default naming it.
        const auto oldEntry = temp / "home/.local/share/applications/drav.desktop";
        std::filesystem::create_directories(oldEntry.parent_path());
        platform::writeFileAtomically(oldEntry, DesktopEntry("/old/build/app/drav").text());
        const auto defaults = temp / "home/.config/mimeapps.list";
        std::filesystem::create_directories(defaults.parent_path());
        platform::writeFileAtomically(
            defaults, "[Default Applications]\nx-scheme-handler/dravik=drav.desktop\n");

        entry.install();
        EXPECT_FALSE(std::filesystem::exists(oldEntry));
        EXPECT_EQ(std::filesystem::exists(entry.file()), !installed);
        ASSERT_TRUE(test::eventually([&] {
            return test::readFile(defaults).find(
                       "x-scheme-handler/dravik=app.dravik.drav.desktop") != std::string::npos;
        })) << test::readFile(defaults);

        const std::string url = "dravik://auth/callback?state=renamed";
        ASSERT_EQ(std::system(("xdg-open '" + url + "' >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(test::readFile(temp / "opened"), url + "\n");
    }
}

}  // namespace
}  // namespace drav
