// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_windows.h"

#include "desktop/channels/host_channels.h"
#include "engine/binary_messenger.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

const QString kPresentationChannel = QStringLiteral("app.dadav/presentation_windows");

TEST(PresentationWindowsTest, ClosingAllAsksTheHostOnceAndPassesItsRefusalOn) {
    engine::MessengerLink link;
    test::ScriptedHostChannel host(link.host(), kPresentationChannel);
    host.answerValue(QStringLiteral("closeAll"), engine::EncodableValue());
    test::runTask(closeAllDesktopPresentationWindows(link.app()));
    EXPECT_EQ(host.count(QStringLiteral("closeAll")), 1);

    host.answerError(QStringLiteral("closeAll"), QStringLiteral("window_unavailable"),
                     QStringLiteral("The studio window is closing."));
    try {
        test::runTask(closeAllDesktopPresentationWindows(link.app()));
        ADD_FAILURE() << "a refused close passed as done";
    } catch (const HostCallError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("window_unavailable"));
    }
}

} // namespace
} // namespace dadav
