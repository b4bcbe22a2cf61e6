#include "platform/qt/QtStatusItem.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/fake/FakePlatform.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

using Icon = StatusItem::Icon;

// Qt caches the pictures of every icon it shows under that icon's key. An icon drawn afresh at
// each change of state made a new key every time, and the cache grew with every dictation.
TEST(QtStatusItemTest, EachStateShowsTheSameIconEveryTime) {
    test::ensureQtApplication();
    FakePlatform platform;
    QtStatusItem item;
    std::map<Icon, qint64> firstKeys;
    for (int dictation = 0; dictation < 20; ++dictation) {
        for (const Icon icon : {Icon::recording, Icon::processing, Icon::error, Icon::trayIcon}) {
            item.setIcon(icon);
            const QIcon shown = item.icon();
            ASSERT_FALSE(shown.pixmap(22).isNull());
            const auto [first, isNew] = firstKeys.try_emplace(icon, shown.cacheKey());
            EXPECT_EQ(shown.cacheKey(), first->second) << "dictation " << dictation;
        }
    }
    std::set<qint64> distinct;
    for (const auto& [icon, key] : firstKeys) distinct.insert(key);
    EXPECT_EQ(distinct.size(), 4u);
}

}  // namespace
}  // namespace drav::platform
