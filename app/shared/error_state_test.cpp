// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/error_state.h"

#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "testing/fake_connectivity.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace dadav {
namespace {

// Checks the error panel at two levels: errorStateContent() as a plain function, and ErrorState as
// a shown widget fed by a fake connectivity source. In the fixture, containerWith() has to run
// before showPanel(), which waits on the fake that it creates. The widget tests then report a new
// network state through that fake and wait for panel.content() to follow before they look at the
// labels and the button.
const QString kMessage = QStringLiteral("Couldn't load your sales.");

class ErrorStateTest : public test::WidgetTest {
protected:
    // The fixture and the container share one fake, so a later report() reaches the provider under
    // test. Each call replaces the fake, which gives every pass of a loop a fresh one.
    std::unique_ptr<ProviderContainer> containerWith(const QStringList& results) {
        connectivity = std::make_shared<test::FakeConnectivity>(results);
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)),
            overrideWithValue(hapticsProvider, haptics)});
    }
    ErrorState& showPanel(ProviderContainer& container, bool compact) {
        auto& panel = show(std::make_unique<ErrorState>(
            container, ErrorStateOptions{.compact = compact,
                                         .error = std::make_exception_ptr(std::runtime_error("timed out")),
                                         .onRetry = [this] { ++retries; },
                                         .message = kMessage}));
        // The panel is returned only after connectivity was checked and pending events were
        // handled, so tests do not assert on a state from before the answer. EXPECT is used
        // because ASSERT needs a function returning void.
        EXPECT_TRUE(waitFor([&] { return connectivity->checkCount() > 0; }));
        test::drainEvents();
        return panel;
    }

    std::shared_ptr<test::FakeConnectivity> connectivity;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>();
    int retries = 0;
};

TEST(ErrorStateContentTest, OfflineSaysOneThingWhateverTheMessageAndOffersNoRetry) {
    EXPECT_EQ(errorStateContent(true, kMessage),
              (ErrorStateContent{.icon = ErrorStateIcon::Error, .text = kMessage, .retryEnabled = true}));
    // The empty message is among the three, so the offline text is shown not to depend on having
    // one.
    for (const QString& message : {kMessage, QString(), kErrorStateDefaultMessage})
        EXPECT_EQ(errorStateContent(false, message), (ErrorStateContent{.icon = ErrorStateIcon::Offline,
                                                                        .text = kErrorStateOfflineText,
                                                                        .retryEnabled = false}));
}

TEST_F(ErrorStateTest, BothFormsFollowTheOnlineFlagAndLogEachRender) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "block");
        // Created before the panel, so the line of the first render is captured as well.
        test::LogCapture log(QStringLiteral("dadav.ui"));
        auto container = containerWith({QStringLiteral("none")});
        auto& panel = showPanel(*container, compact);
        EXPECT_EQ(find<QLabel>(QStringLiteral("errorStateText")).text(), kErrorStateOfflineText);
        EXPECT_FALSE(find<QPushButton>(QStringLiteral("errorStateRetry")).isEnabled());
        EXPECT_EQ(panel.content().icon, ErrorStateIcon::Offline);

        connectivity->report({QStringLiteral("wifi")});
        ASSERT_TRUE(waitFor([&] { return panel.content().retryEnabled; }));
        EXPECT_EQ(find<QLabel>(QStringLiteral("errorStateText")).text(), kMessage);
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("errorStateRetry")).isEnabled());
        const QString line = kErrorStateLogArea + QStringLiteral(": timed out");
        // The count equals the total only if every captured line is this failure with the
        // exception's text, "timed out".
        EXPECT_EQ(log.lines().count(line), log.lines().size());
        // One render offline and one online make two; it is a lower bound, so further renders do
        // not fail the test.
        EXPECT_GE(log.lines().size(), 2);
    }
}

TEST_F(ErrorStateTest, RetryPlaysTheSelectionHapticAndRunsTheActionOnlyWhileOnline) {
    auto container = containerWith({QStringLiteral("wifi")});
    auto& panel = showPanel(*container, false);
    click(QStringLiteral("errorStateRetry"));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::SelectionClick});

    connectivity->report({QStringLiteral("none")});
    // The click below means something only once the panel has gone offline, so a timeout ends the
    // test here.
    ASSERT_TRUE(waitFor([&] { return !panel.content().retryEnabled; }));
    // A disabled button takes no click; the key press path must not retry either.
    find<QPushButton>(QStringLiteral("errorStateRetry")).click();
    EXPECT_EQ(retries, 1);
    // Still the one haptic from the online click, so the refused click played nothing.
    EXPECT_EQ(haptics->played().size(), 1U);
}

} // namespace
} // namespace dadav
