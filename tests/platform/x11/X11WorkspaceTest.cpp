/*
 * Checks how the workspace names the front application: from the class of the window that the root
 * property gives as active, or, without that property, from the window that has the focus. The
 * test client plays both the applications and the window manager. Cases with no usable class must
 * give no name and leave the log empty.
 */
#include "platform/x11/X11Workspace.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/Xutil.h>

namespace drav::platform {
namespace {

using test::X11TestClient;
using X11WorkspaceTest = test::XvfbTest;

TEST_F(X11WorkspaceTest, TheFrontApplicationIsTheClassOfTheActiveWindowNeverItsTitle) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    X11Workspace workspace(session);
    const Window chat = client.createWindow("telegram-desktop", "TelegramDesktop", "Чат с мамой");
    // WM_CLASS holds Latin-1 text, so the single byte e9 has to come back as the two-byte UTF-8 é.
    const Window latin1 = client.createWindow("cafe", "Caf\xe9", "Menu");
    const Window unnamed = client.createWindow("", "", "Untitled");

    client.setActiveWindow(chat);
    EXPECT_EQ(workspace.frontmostApplicationName(), "TelegramDesktop");
    client.setActiveWindow(latin1);
    EXPECT_EQ(workspace.frontmostApplicationName(), "Café");
    // An empty class counts as no name, and the title Untitled must not stand in for it.
    client.setActiveWindow(unnamed);
    EXPECT_EQ(workspace.frontmostApplicationName(), std::nullopt);
    client.setActiveWindow(None);
    EXPECT_EQ(workspace.frontmostApplicationName(), std::nullopt);
    EXPECT_TRUE(fake.log().lines().empty());
}

TEST_F(X11WorkspaceTest, WithoutAWindowManagerTheFocusedWindowsTopLevelCounts) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    X11Workspace workspace(session);
    EXPECT_EQ(workspace.frontmostApplicationName(), std::nullopt)
        << "the focus follows the pointer";

    const Window editor = client.createWindow("gedit", "Gedit", "notes.txt");
    // The inner window gets no class of its own, so Gedit can be found only by going up from the
    // focused window to its parent.
    const Window field = XCreateSimpleWindow(client.display(), editor, 0, 0, 50, 20, 0, 0, 0);
    // Mapped before it is focused, since X gives the focus only to viewable windows.
    XMapWindow(client.display(), field);
    client.focus(field);
    EXPECT_EQ(workspace.frontmostApplicationName(), "Gedit");
}

// Mended: a closed window left named as the active one logged an error at every dictation.
TEST_F(X11WorkspaceTest, AnActiveWindowThatIsGoneIsNoApplicationAndNoError) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    X11Workspace workspace(session);
    const Window gone = client.createWindow("closed", "Closed", "Closed");
    client.setActiveWindow(gone);
    XDestroyWindow(client.display(), gone);
    // The workspace asks over another connection, so the sync makes sure the window is gone before
    // it looks. The root property still names the old id.
    XSync(client.display(), False);

    EXPECT_EQ(workspace.frontmostApplicationName(), std::nullopt);
    EXPECT_TRUE(fake.log().lines().empty());

    // A stale window must not spoil later lookups: the same workspace names the next active
    // window.
    client.setActiveWindow(client.createWindow("firefox", "firefox", "Поиск"));
    EXPECT_EQ(workspace.frontmostApplicationName(), "firefox");
}

}  // namespace
}  // namespace drav::platform
