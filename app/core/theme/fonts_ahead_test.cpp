// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled faces read before the application exists, as the host's loading thread reads them.
// Registering happens once per process, so this program has a main of its own, and each case is a
// run of its own: "--filled-first" fills the font database before the faces are registered.
#include "core/theme/app_theme.h"
#include "core/theme/bundled_fonts_check.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstring>

#include <gtest/gtest.h>

namespace {

bool g_filledFirst = false;

TEST(AppFontsReadAhead, ResolveToTheirFamiliesFromTheirResources) {
    dadav::theme::expectBundledFontsResolve();
    // Faces read ahead reach the font database only through the font configuration, unless it had
    // filled before them: then they take the database's own way, and are found all the same.
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(0).isEmpty(), !g_filledFirst);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_filledFirst = argc > 1 && std::strcmp(argv[1], "--filled-first") == 0;
    dadav::theme::readAppFontsAhead();
    QGuiApplication app(argc, argv);
    if (g_filledFirst)
        (void)QFontDatabase::families();
    return RUN_ALL_TESTS();
}
