/*
 * Checks how Paths turns three root folders into the application's own folders, and what it does
 * to their permissions on disk. The roots come either from environment variables or straight from
 * the test, which points them into a temporary directory. Asking for a folder is what creates or
 * narrows it, so the tests prepare the disk first, call the accessors, and then inspect modes,
 * owners and log lines. FakePlatform is set up before those calls wherever the log is examined.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/Paths.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnvironment;

TEST(Paths, RootsComeFromXdgVariablesWithHomeAndTmpFallbacks) {
    using Value = std::optional<std::string>;
    const struct {
        const char* name;
        // An unset variable (nullopt) and one set to an empty string are separate inputs that must
        // lead to the same fallback.
        Value dataHome, configHome, tmpdir;
        fs::path expectedData, expectedConfig, expectedTemp;
    } cases[] = {
        {"all set", "/x/data", "/x/config", "/x/tmp", "/x/data", "/x/config", "/x/tmp"},
        {"none set", std::nullopt, std::nullopt, std::nullopt, "/home/u/.local/share",
         "/home/u/.config", "/tmp"},
        {"empty values", "", "", "", "/home/u/.local/share", "/home/u/.config", "/tmp"},
        {"relative values are ignored", "data", "./config", "tmp", "/home/u/.local/share",
         "/home/u/.config", "/tmp"},
    };
    // Pinned so that the fallback paths are predictable: with no XDG_DATA_HOME the data root is
    // /home/u plus .local/share.
    const ScopedEnvironment home("HOME", "/home/u");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        const ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        const ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
        const auto roots = Paths::rootsFromEnvironment();
        EXPECT_EQ(roots.dataHome, c.expectedData);
        EXPECT_EQ(roots.configHome, c.expectedConfig);
        EXPECT_EQ(roots.temp, c.expectedTemp);
    }
}

TEST(Paths, OwnFoldersAreCreatedPrivateOnDemandAndThePreviousOneIsLeftAlone) {
    test::TempDir dir;
    const Paths paths({dir / "share", dir / "config", dir / "tmp"});
    // Building the object touches nothing on disk; only the accessors below create folders.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Filling this table calls the accessors, so the folders exist before the loop starts. The
    // audio folder is requested before its parent, and the parent must still end up with mode
    // 0700.
    const struct {
        fs::path path;
        fs::path expected;
    } folders[] = {
        {paths.audioDirectory(), dir / "share" / "Drav" / "audio"},
        {paths.modelsDirectory(), dir / "share" / "Drav" / "models"},
        {paths.dataDirectory(), dir / "share" / "Drav"},
        {paths.configDirectory(), dir / "config" / "Drav"},
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.expected);
        EXPECT_EQ(folder.path, folder.expected);
        struct stat info {};
        ASSERT_EQ(::stat(folder.path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(paths.userDefaultsFile(), dir / "config" / "Drav" / "defaults.json");
    EXPECT_EQ(paths.previousApplicationDirectory(), dir / "share" / "Tessik");
    EXPECT_EQ(paths.temporaryDirectory(), dir / "tmp");
    // The two paths compared just above are only computed: neither the previous application's
    // folder nor the temp root may be created by asking for it.
    EXPECT_FALSE(fs::exists(dir / "share" / "Tessik"));
    EXPECT_FALSE(fs::exists(dir / "tmp"));
}

TEST(Paths, OurFoldersOpenToOthersAreNarrowedOnceWithALogLine) {
    // With a zero umask no permission bits are removed by the environment, so a private mode can
    // only come from Paths itself.
    const test::ScopedUmask umask(0);
    FakePlatform fake;
    test::TempDir dir;
    const Paths paths({dir / "share", dir / "config", dir / "tmp"});
    fs::create_directories(dir / "share" / "Drav" / "audio");
    fs::create_directories(dir / "config" / "Drav");
    ::chmod((dir / "share" / "Drav").c_str(), 0755);
    ::chmod((dir / "share" / "Drav" / "audio").c_str(), 0777);
    ::chmod((dir / "config" / "Drav").c_str(), 0750);
    ::chmod((dir / "share").c_str(), 0755);  // not ours: stays
    // Made read-only by the user: narrowing must not hand write access back.
    fs::create_directories(dir / "share" / "Drav" / "models");
    ::chmod((dir / "share" / "Drav" / "models").c_str(), 0555);

    // The second round finds the folders already narrowed and must add nothing to the log, which
    // is why four lines are expected below and not eight.
    for (int round = 0; round < 2; ++round) {
        (void)paths.audioDirectory();
        (void)paths.modelsDirectory();
        (void)paths.userDefaultsFile();
    }
    // Narrowing keeps only the owner's bits: 0755, 0777 and 0750 each become 0700.
    for (const auto& folder :
         {dir / "share" / "Drav", dir / "share" / "Drav" / "audio", dir / "config" / "Drav"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
    // The same masking turns 0555 into 0500, so the owner does not gain a write bit that was not
    // there.
    EXPECT_EQ(fs::status(dir / "share" / "Drav" / "models").permissions(),
              fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(fs::status(dir / "share").permissions() & fs::perms::others_read,
              fs::perms::others_read);
    // The order follows first use: the audio call handles the data folder and then its child, the
    // models call comes next, and the defaults file brings in the config folder last.
    EXPECT_EQ(fake.log().texts(), (std::vector<std::string>{
                                      "Paths: " + (dir / "share" / "Drav").string() +
                                          " was open to others (mode 0755); narrowed to 0700",
                                      "Paths: " + (dir / "share" / "Drav" / "audio").string() +
                                          " was open to others (mode 0777); narrowed to 0700",
                                      "Paths: " + (dir / "share" / "Drav" / "models").string() +
                                          " was open to others (mode 0555); narrowed to 0500",
                                      "Paths: " + (dir / "config" / "Drav").string() +
                                          " was open to others (mode 0750); narrowed to 0700",
                                  }));
}

// The user made the data and config folders read-only: they lose their group and other bits and
// keep the owner's read-only access, so nothing of ours is written into them.
TEST(Paths, ReadOnlyDataAndConfigFoldersStayReadOnly) {
    FakePlatform fake;
    test::TempDir dir;
    const Paths paths({dir / "share", dir / "config", dir / "tmp"});
    for (const auto& folder : {dir / "share" / "Drav", dir / "config" / "Drav"}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0555);
    }
    (void)paths.dataDirectory();
    (void)paths.userDefaultsFile();
    for (const auto& folder : {dir / "share" / "Drav", dir / "config" / "Drav"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
        ::chmod(folder.c_str(), 0700);  // so the temporary folder can be removed
    }
    // One line for each folder narrowed from 0555 to 0500.
    EXPECT_EQ(fake.log().texts().size(), 2u);
}

// Recordings in progress must be where nobody else can read them or place a file at a name we are
// about to write: a private folder in the shared temp folder, or the data folder when someone
// else holds that folder's name.
TEST(Paths, RecordingsGoToAPrivateFolderInTheTempFolderOrElseToTheDataFolder) {
    // The effective user id is part of the name, so users sharing one temp folder do not compete
    // for it; user 1000 gets drav-recordings-1000.
    const std::string shared = "drav-recordings-" + std::to_string(::geteuid());
    const struct {
        const char* name;
        // Prepares what already sits at the recordings name before Paths looks at it; "elsewhere"
        // is a spare path for a link target. A plain function pointer suffices because the lambdas
        // capture nothing.
        void (*make)(const fs::path& at, const fs::path& elsewhere);
        bool inTemp;
    } cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, true},
        {"our own folder, open to others",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0777);
         },
         true},
        {"a link to a folder",
         [](const fs::path& at, const fs::path& elsewhere) {
             // The target is a real folder owned by this user, so a check that followed the link
             // would accept it. The link itself must be refused.
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, at);
         },
         false},
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }, false},
        {"another user's folder",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             // Giving a folder to another user id needs elevated privileges on Linux, so this row
             // depends on how the tests are run. Mode 0777 then leaves the folder writable, so
             // only its owner tells it apart from ours.
             ASSERT_EQ(::chown(at.c_str(), ::geteuid() + 1, ::getegid()), 0);
             ::chmod(at.c_str(), 0777);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log and directory for each row keep the line count and the disk state from
        // carrying over.
        FakePlatform fake;
        test::TempDir dir;
        const Paths paths({dir / "share", dir / "config", dir / "tmp"});
        // Paths does not create the temp root, so the test has to.
        fs::create_directory(dir / "tmp");
        c.make(dir / "tmp" / shared, dir / "elsewhere");
        const auto expected =
            c.inTemp ? dir / "tmp" / shared : dir / "share" / "Drav" / "recordings";
        EXPECT_EQ(paths.recordingsDirectory(), expected);
        // The repeated call must settle on the same folder, also after a fallback.
        EXPECT_EQ(paths.recordingsDirectory(), expected);
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link would fail the directory check
        // instead of passing through its target.
        ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // Two calls that fall back produce a single line. Narrowing our own folder in the temp
        // root is silent, unlike narrowing the data and config folders.
        EXPECT_EQ(fake.log().texts().size(), c.inTemp ? 0u : 1u) << "said once";
    }
}

}  // namespace
}  // namespace drav::platform
