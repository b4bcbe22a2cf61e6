#include "app/DesktopEntry.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace drav
