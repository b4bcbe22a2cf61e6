/*
 * Drives XdgLoginItem against a temporary XDG config home and checks the autostart entry it
 * writes, reads back, moves and deletes. The fixture points XDG_CONFIG_HOME at its own folder, so
 * tests begin with no autostart folder at all. They plant files by hand or through registerItem(),
 * then judge the result by status() and by what lies on disk. Exec values get a second check from
 * programFromExec, which undoes the escaping layer by layer instead of comparing with fixed text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/Files.h"
#include "platform/files/XdgLoginItem.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;
using Status = LoginItem::Status;

// Reads an Exec value back the way a desktop reads it: the file's string escapes first, then the
// quoting of one argument, then the field-code escape. Fails the test on anything malformed.
std::string programFromExec(const std::string& exec) {
    std::string unescaped;
    // The file's text \\$ becomes \$ here and plain $ in the second loop, so the two passes must
    // stay in this order.
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '\\') {
            unescaped += exec[i];
            continue;
        }
        // at() throws on a backslash with nothing after it, which fails the test instead of
        // reading past the end.
        const char next = exec.at(++i);
        unescaped += next == 'n'   ? '\n'
                     : next == 't' ? '\t'
                     : next == 'r' ? '\r'
                     : next == 's' ? ' '
                                   : next;
    }
    // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value. The
    // loop below copes with a string too short to hold both quotes: it simply does not run.
    EXPECT_TRUE(unescaped.size() >= 2 && unescaped.front() == '"' && unescaped.back() == '"')
        << unescaped;
    std::string program;
    // Starts after the opening quote and stops before the closing one. The sum is on the left
    // because size() - 1 would wrap round on an empty string.
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '\\') {
            c = unescaped.at(++i);
            EXPECT_TRUE(c == '"' || c == '`' || c == '$' || c == '\\') << "needless escape " << c;
        } else {
            EXPECT_TRUE(c != '"' && c != '`' && c != '$') << "unescaped " << c;
        }
        // A doubled percent sign gives one: 100%%u reads back as 100%u.
        if (c == '%') {
            EXPECT_EQ(unescaped.at(++i), '%') << "a lone % is a field code";
        }
        program += c;
    }
    return program;
}

class XdgLoginItemTest : public testing::Test {
protected:
    // Must stay the first member: the others are built from it in order of declaration, and
    // configHome is destroyed before the folder it names.
    test::TempDir dir;
    test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (dir / "config").string()};
    fs::path entry = dir / "config" / "autostart" / "app.dravik.drav.desktop";
    fs::path oldEntry = dir / "config" / "autostart" / "drav.desktop";
    // No test creates this file, so registration has to work from the path alone. The space in it
    // would split an unquoted Exec into two arguments.
    fs::path program = dir / "opt" / "Drav App" / "bin" / "drav";
};

TEST_F(XdgLoginItemTest, RegisterWritesAnAutostartEntryForTheProgramAndUnregisterRemovesIt) {
    XdgLoginItem item(program);
    EXPECT_EQ(item.entryFile(), entry);
    // Not even the autostart folder exists yet, and that counts as not registered, not as an
    // error.
    EXPECT_EQ(item.status(), Status::notRegistered);

    item.registerItem();
    // TryExec stands without quotes because it is a plain path, while Exec is a command line.
    EXPECT_EQ(readFile(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Drav\n"
              "Exec=\"" +
                  program.string() +
                  "\"\n"
                  "TryExec=" +
                  program.string() +
                  "\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");
    // The mask leaves only the permission bits, which must be 0644.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(item.status(), Status::enabled);
    // A second object knows nothing of the first, so the answer has to come from the file.
    EXPECT_EQ(XdgLoginItem(program).status(), Status::enabled);

    item.registerItem();
    EXPECT_EQ(item.status(), Status::enabled);

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem());
}

TEST_F(XdgLoginItemTest, ExecQuotesThePathSoEveryCharacterReadsBack) {
    // The raw strings show the bytes as they stand in the file. For a path with a\b, quoting the
    // argument gives a\\b and the file's escaping doubles that to a\\\\b; TryExec has only the
    // second layer, so it ends as a\\b.
    const struct {
        const char* path;
        const char* exec;
        const char* tryExec;  // a plain string: only the file's own escapes
    } cases[] = {
        {"/usr/bin/drav", R"("/usr/bin/drav")", "/usr/bin/drav"},
        {"/opt/My Apps/drav", R"("/opt/My Apps/drav")", "/opt/My Apps/drav"},
        {"/opt/a\"b/drav", R"("/opt/a\\"b/drav")", "/opt/a\"b/drav"},
        {"/opt/$HOME/drav", R"("/opt/\\$HOME/drav")", "/opt/$HOME/drav"},
        {"/opt/a`id`/drav", R"("/opt/a\\`id\\`/drav")", "/opt/a`id`/drav"},
        {"/opt/a\\b/drav", R"("/opt/a\\\\b/drav")", R"(/opt/a\\b/drav)"},
        {"/opt/100%u/drav", R"("/opt/100%%u/drav")", "/opt/100%u/drav"},
        {"/opt/a\nb/drav", R"("/opt/a\nb/drav")", R"(/opt/a\nb/drav)"},
        {"/opt/Диктовка/drav", R"("/opt/Диктовка/drav")", "/opt/Диктовка/drav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(XdgLoginItem::execLine(c.path), c.exec);
        EXPECT_EQ(programFromExec(XdgLoginItem::execLine(c.path)), c.path);
        EXPECT_EQ(XdgLoginItem::tryExecLine(c.path), c.tryExec);
    }
}

TEST_F(XdgLoginItemTest, AnEntryThatWouldNotStartThisProgramAwaitsRepairOrRemoval) {
    const std::string ours =
        "Exec=\"" + program.string() + "\"\nTryExec=" + program.string() + "\n";
    // Only the first row counts as enabled: comments, spaces round the equals sign and a carriage
    // return do not matter. A file that exists but fails the check awaits approval, even an empty
    // one, and keys outside the [Desktop Entry] group do not count.
    const struct {
        const char* name;
        std::string text;
        Status status;
    } cases[] = {
        {"ours, with spaces and comments",
         "# autostart\n[Desktop Entry]\nType=Application\nExec = \"" + program.string() +
             "\"\r\nTryExec=" + program.string() + "\n",
         Status::enabled},
        {"an earlier version's, without TryExec",
         "[Desktop Entry]\nExec=\"" + program.string() + "\"\n", Status::requiresApproval},
        {"hidden by the desktop", "[Desktop Entry]\n" + ours + "Hidden=true\n",
         Status::requiresApproval},
        {"turned off in the session settings",
         "[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=false\n",
         Status::requiresApproval},
        {"another copy of the program", "[Desktop Entry]\nExec=\"/usr/bin/drav\"\n",
         Status::requiresApproval},
        {"our Exec only in another group",
         "[Desktop Entry]\nExec=/bin/true\n[Desktop Action x]\n" + ours, Status::requiresApproval},
        {"empty", "", Status::requiresApproval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(entry.parent_path());
        writeFileAtomically(entry, c.text);
        XdgLoginItem item(program);
        EXPECT_EQ(item.status(), c.status);
        // Registering overwrites whatever was there, so every row ends enabled, the disabled and
        // foreign entries included.
        item.registerItem();
        EXPECT_EQ(item.status(), Status::enabled);
    }

    // A folder under the entry's name is neither an entry nor the absence of one, hence the third
    // answer. The file must go first to free the name.
    fs::remove(entry);
    fs::create_directory(entry);
    EXPECT_EQ(XdgLoginItem(program).status(), Status::notFound);
}

// Earlier versions named the entry drav.desktop: ours takes the new name once, never leaving two
// entries or a broken one; a user's own entry of that name stays.
TEST_F(XdgLoginItemTest, AnEntryOfOursUnderTheOldNameTakesTheNewNameOnce) {
    const std::string earlier = "[Desktop Entry]\nType=Application\nName=Drav\nExec=\"" +
                                program.string() + "\"\nTerminal=false\n";
    // Differs from ours in Name and in Exec, which gives a bare command instead of this program's
    // full path.
    const std::string users = "[Desktop Entry]\nType=Application\nName=Drav notes\nExec=drav\n";
    const struct {
        const char* name;
        std::string oldText;
        std::optional<std::string> newText;
        bool oldStays;
        std::optional<std::string> newAfter;  // none: no entry under the new name
    } cases[] = {
        {"ours alone", earlier, std::nullopt, false, earlier},
        {"ours beside the new one", earlier, "new", false, "new"},
        {"the user's own", users, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(entry.parent_path());
        fs::create_directories(entry.parent_path());
        writeFileAtomically(oldEntry, c.oldText);
        if (c.newText) writeFileAtomically(entry, *c.newText);
        XdgLoginItem item(program);
        // The result does not matter here. The move has to be done once the constructor and this
        // call have both run.
        item.status();
        EXPECT_EQ(fs::exists(oldEntry), c.oldStays);
        EXPECT_EQ(fs::exists(entry), c.newAfter.has_value());
        if (c.newAfter) {
            // In the second row the text "new" is no valid entry, yet it must survive: the old
            // file is dropped, not moved over it.
            EXPECT_EQ(readFile(entry), *c.newAfter);
        }
    }

    // Launch at login on: the moved entry is written again, with TryExec.
    fs::remove_all(entry.parent_path());
    fs::create_directories(entry.parent_path());
    writeFileAtomically(oldEntry, earlier);
    XdgLoginItem item(program);
    EXPECT_EQ(item.status(), Status::requiresApproval);
    item.registerItem();
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_FALSE(fs::exists(oldEntry));
    // Launch at login off: nothing is left under either name.
    writeFileAtomically(oldEntry, earlier);
    // Both names exist now, the registered entry and the old one just written, so a single call
    // has to remove both.
    XdgLoginItem(program).unregisterItem();
    EXPECT_FALSE(fs::exists(oldEntry));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(XdgLoginItemTest, AProgramInABuildTreeIsNeverRegistered) {
    // CMakeCache.txt lies one folder above the program's own, so the check has to climb the
    // parents.
    const auto tree = dir / "checkout" / "build";
    fs::create_directories(tree / "app");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone looks for it.
    std::ofstream(tree / "CMakeCache.txt") << "# cache\n";
    const auto built = tree / "app" / "drav";
    EXPECT_TRUE(XdgLoginItem::isInBuildTree(built));
    EXPECT_FALSE(XdgLoginItem::isInBuildTree(program));

    XdgLoginItem item(built);
    try {
        item.registerItem();
        FAIL() << "registered a program in a build tree";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.kind, LoginItemError::Kind::runningFromBuildTree);
        EXPECT_EQ(error.description(), "Программа запущена из каталога сборки («" + built.string() +
                                           "»), автозапуск не настроен");
    }
    // The refusal comes before the autostart folder is made.
    EXPECT_FALSE(fs::exists(entry.parent_path()));

    // These tests run from a build tree too: this program is refused the same way.
    XdgLoginItem self;
    EXPECT_THROW(self.registerItem(), LoginItemError);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(XdgLoginItemTest, FailuresAreTypedErrorsAndChangeNothing) {
    // The braces are needed: with parentheses this line would declare a function.
    XdgLoginItem unknown{fs::path()};
    try {
        unknown.registerItem();
        FAIL() << "registered an unknown program";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.kind, LoginItemError::Kind::programNotFound);
    }
    EXPECT_FALSE(fs::exists(entry.parent_path()));

    // The config home is a file: the autostart folder cannot be made.
    std::ofstream(dir / "config") << "not a folder";
    XdgLoginItem item(program);
    EXPECT_THROW(item.registerItem(), FileError);
    EXPECT_EQ(readFile(dir / "config"), "not a folder");
    // With a file in the folder's place the removal fails, unlike the quiet success when the entry
    // is merely absent.
    EXPECT_THROW(item.unregisterItem(), FileError);
}

}  // namespace
}  // namespace drav::platform
