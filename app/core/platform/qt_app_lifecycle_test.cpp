// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/qt_app_lifecycle.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(AppLifecycleTest, QtStatesMapOntoTheThreeTheAppFollows) {
    const struct {
        Qt::ApplicationState qt;
        AppLifecycleState app;
    } cases[] = {
        {Qt::ApplicationActive, AppLifecycleState::Resumed},
        {Qt::ApplicationInactive, AppLifecycleState::Inactive},
        {Qt::ApplicationHidden, AppLifecycleState::Hidden},
        {Qt::ApplicationSuspended, AppLifecycleState::Hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appLifecycleStateOf(c.qt), c.app) << c.qt;
}

TEST(AppLifecycleTest, StartsFromTheApplicationsStateNow) {
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    QtAppLifecycle lifecycle;
    EXPECT_EQ(lifecycle.state(), appLifecycleStateOf(QGuiApplication::applicationState()));
}

} // namespace
} // namespace dadav
