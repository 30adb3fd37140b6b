// SPDX-License-Identifier: GPL-3.0-or-later
// The GoogleTest main, built twice: for the tests of Core libraries with a QCoreApplication, so that
// nothing of QtGui or QtWidgets works there, and for widget tests (DADAV_TESTING_WIDGETS) with a
// QApplication on the offscreen platform.
#ifdef DADAV_TESTING_WIDGETS
#include "core/theme/app_theme.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef DADAV_TESTING_WIDGETS
    // Widget tests run without a display; a caller may still choose another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("dadav-tests"));
    TestApplication::setApplicationName(QStringLiteral("dadav-tests"));
#ifdef DADAV_TESTING_WIDGETS
    // Widgets are tested, and shot for the gallery, in the look the app gives them.
    dadav::theme::applyAppTheme(app);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
