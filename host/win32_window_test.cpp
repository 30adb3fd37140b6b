// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32_window.h"

#include "host/testing/host_fakes.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav::host {
namespace {

using dadav::test::drainEvents;

// Drives Win32Window through creation, deferred destruction, a system close, class registration,
// title bar theming and content ownership, with fakes in place of the platform services.
// TestWindow logs the messages and counts the creation and destruction hooks, and the fixture's fx
// holds the fake screens, poster, registry and title bar that each test sets up or reads back.
// Posted messages run only when events are drained, so the tests look at the window both before
// and after drainEvents.
const QString kPersonalize =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

class TestWindow final : public Win32Window {
public:
    using Win32Window::Win32Window;
    // The native window has to go while this object is still a TestWindow. Once the base
    // destructor runs, virtual calls no longer reach these overrides and the counters are gone.
    ~TestWindow() override { destroyNativeWindow(); }
    int created = 0;
    int destroyed = 0;
    std::vector<WindowMessageId> messages;

protected:
    // Logs the message first and then leaves it to the base, so recording does not change how the
    // window reacts.
    MessageResult handleWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) override {
        messages.push_back(message);
        return Win32Window::handleWindowMessage(message, wParam, lParam);
    }
    bool onWindowCreated() override {
        ++created;
        return true;
    }
    void onWindowDestroyed() override { ++destroyed; }
};

class Win32WindowTest : public ::testing::Test {
protected:
    // Runs what is still queued before fx is destroyed, since the fixture's members outlive
    // TearDown.
    void TearDown() override { drainEvents(); }
    test::FakeWindowServices fx;
};

TEST_F(Win32WindowTest, CreatesAHiddenWindowSizedForTheMonitor) {
    // 144 dpi is 1.5 times 96: the asked rectangle is scaled up to physical pixels and divided by
    // the same ratio for the widget, so it ends at the asked numbers again.
    fx.screens.monitor = platform::MonitorInfo{144, QRect(0, 0, 3840, 2160)};
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("DADAV"), {10, 10}, {1280, 720}, false));
    QWidget* native = window.nativeHandle();
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(native->isVisible());
    EXPECT_EQ(native->windowTitle(), QStringLiteral("DADAV"));
    // Physical (15, 15, 1920, 1080) at a ratio of 1.5.
    EXPECT_EQ(native->geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(window.created, 1);
    // The result tells whether the window was visible before the call, as with ShowWindow: false
    // for the hidden window, true the second time.
    EXPECT_FALSE(window.showNormal());
    EXPECT_TRUE(window.showNormal());
}

TEST_F(Win32WindowTest, CreationFailsWithoutAMonitorOrAFit) {
    TestWindow window(fx.services);
    // Without frame insets a fit cannot be computed, so creation stops before the hook and leaves
    // no native window.
    fx.screens.insets.reset();
    EXPECT_FALSE(window.createNativeWindow(QStringLiteral("x"), {40, 40}, {1280, 720}, true));
    // A missing monitor fails even a window without a fit, because its dpi is needed for the
    // scaling.
    fx.screens.monitor.reset();
    EXPECT_FALSE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {1280, 720}, false));
    EXPECT_EQ(window.created, 0);
    EXPECT_EQ(window.nativeHandle(), nullptr);
}

TEST_F(Win32WindowTest, TwoDestroyRequestsPostOneMessageAndDestroyLater) {
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {640, 480}, false));
    window.setQuitWhenDestroyed(true);
    window.destroyed = 0; // creation starts by destroying any earlier native window
    // The second request also reports success, but relies on the message already waiting instead
    // of posting another.
    EXPECT_TRUE(window.requestDestroy());
    EXPECT_TRUE(window.requestDestroy());
    EXPECT_EQ(std::ranges::count(fx.poster.posted(), Win32Window::kDestroyWindowMessage), 1);
    EXPECT_NE(window.nativeHandle(), nullptr) << "destruction runs outside the requesting handler";
    drainEvents();
    EXPECT_EQ(window.nativeHandle(), nullptr);
    // Once before the native window goes and once for its destroy notification.
    EXPECT_EQ(window.destroyed, 2);
    // One quit with exit code 0, although the destruction hook ran twice.
    EXPECT_EQ(fx.poster.quits, std::vector<int>{0});
}

TEST_F(Win32WindowTest, ADestroyRequestThatCannotBePostedLeavesTheWindow) {
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {640, 480}, false));
    // The fake poster refuses this message id, so the request must report false and the window
    // must survive the drain.
    fx.poster.failing.insert(Win32Window::kDestroyWindowMessage);
    EXPECT_FALSE(window.requestDestroy());
    drainEvents();
    EXPECT_NE(window.nativeHandle(), nullptr);
    EXPECT_TRUE(fx.poster.quits.empty());
}

TEST_F(Win32WindowTest, ACloseLeftToTheSystemDestroysOnceAndTheWidgetNeverClosesItself) {
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {640, 480}, false));
    window.nativeHandle()->show();
    window.destroyed = 0;
    // The close is turned into kWmClose and handled before close() returns, so the checks below
    // need no drain.
    window.nativeHandle()->close();
    EXPECT_EQ(std::count(window.messages.begin(), window.messages.end(), kWmClose), 1);
    EXPECT_EQ(window.nativeHandle(), nullptr);
    // One hook call here, against two when the destruction comes from a posted request.
    EXPECT_EQ(window.destroyed, 1);
}

TEST_F(Win32WindowTest, TheClassStaysRegisteredUntilTheLastWindowGoes) {
    // Held by pointer so that each window can be destroyed at a chosen moment. The exact counts
    // rely on no other window being alive in the process.
    auto first = std::make_unique<TestWindow>(fx.services);
    auto second = std::make_unique<TestWindow>(fx.services);
    ASSERT_TRUE(first->createNativeWindow(QStringLiteral("main"), {10, 10}, {640, 480}, false));
    ASSERT_TRUE(second->createNativeWindow(QStringLiteral("presentation"), {40, 40}, {1280, 720}, true));
    EXPECT_EQ(Win32Window::liveObjectCount(), 2);
    first.reset();
    EXPECT_TRUE(Win32Window::classRegistered());
    second.reset();
    EXPECT_EQ(Win32Window::liveObjectCount(), 0);
    EXPECT_FALSE(Win32Window::classRegistered());
}

TEST_F(Win32WindowTest, TheTitleBarFollowsTheAppTheme) {
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {640, 480}, false));
    EXPECT_TRUE(fx.titleBar.calls.empty()) << "an unreadable value changes nothing";

    // Zero means that apps use the dark mode, so the recorded flag is expected to be true; a value
    // of 1 gives false further down.
    ASSERT_EQ(fx.registry.setDword(platform::RegistryHive::CurrentUser, kPersonalize,
                                   QStringLiteral("AppsUseLightTheme"), 0),
              platform::RegistryResult::Success);
    // A changed registry value has no effect by itself; a message or event makes the window read
    // it again.
    window.dispatch(kWmDwmColorizationColorChanged, 0, 0);
    ASSERT_EQ(fx.titleBar.calls.size(), 1u);
    EXPECT_TRUE(fx.titleBar.calls.back().second);

    (void)fx.registry.setDword(platform::RegistryHive::CurrentUser, kPersonalize,
                               QStringLiteral("AppsUseLightTheme"), 1);
    // The second route to the same update: a Qt event sent to the native widget instead of a
    // dispatched message.
    QEvent theme(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window.nativeHandle(), &theme);
    ASSERT_EQ(fx.titleBar.calls.size(), 2u);
    EXPECT_FALSE(fx.titleBar.calls.back().second);
}

TEST_F(Win32WindowTest, ContentFillsTheWindowAndGetsTheFocus) {
    TestWindow window(fx.services);
    ASSERT_TRUE(window.createNativeWindow(QStringLiteral("x"), {10, 10}, {640, 480}, false));
    // The QPointer turns null if the widget is deleted, which lets the test see whether the
    // content outlived the window.
    QPointer<QWidget> content = new QWidget;
    window.attachContent(content);
    EXPECT_EQ(content->parentWidget(), window.nativeHandle());
    window.nativeHandle()->show();
    drainEvents();
    EXPECT_EQ(content->geometry(), window.contentArea());
    // A Qt parent deletes its children, so the content must be unparented before the native widget
    // goes.
    window.destroyNativeWindow();
    ASSERT_TRUE(content) << "the content belongs to its engine";
    EXPECT_EQ(content->parentWidget(), nullptr);
    // With no parent left, the test has to free the widget itself.
    delete content.data();
}

} // namespace
} // namespace dadav::host
