// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/app_theme.h"
#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace dadav::theme {
namespace {

TEST(PaletteHelpersTest, GlowSetsTheAlphaInsteadOfMultiplyingIt) {
    for (const QColor& colour : {color(Role::Accent), color(Role::Accent, 0.2), QColor(255, 171, 0, 0)}) {
        const QList<Shadow> shadows = PaletteHelpers::glow(colour, 36, -10);
        ASSERT_EQ(shadows.size(), 1);
        EXPECT_NEAR(shadows[0].color.alphaF(), 0.45, 0.003) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(shadows[0].color.rgb(), colour.rgb());
        EXPECT_EQ(shadows[0].blurRadius, 36);
        EXPECT_EQ(shadows[0].spread, -10);
        EXPECT_EQ(shadows[0].offset, QPointF());
    }
    EXPECT_EQ(PaletteHelpers::glow(color(Role::Accent))[0].blurRadius, 22);
    EXPECT_EQ(PaletteHelpers::glow(color(Role::Accent))[0].spread, -4);
}

TEST(PaletteHelpersTest, AccentWashRunsCornerToCornerFromSixteenToTwoPercent) {
    const QLinearGradient wash = PaletteHelpers::accentWash(color(Role::Accent, 0.5));
    EXPECT_EQ(wash.coordinateMode(), QGradient::ObjectMode);
    EXPECT_EQ(wash.start(), QPointF(0, 0));
    EXPECT_EQ(wash.finalStop(), QPointF(1, 1));
    const QGradientStops stops = wash.stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_NEAR(stops[0].second.alphaF(), 0.16, 0.003);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.02, 0.003);
    EXPECT_EQ(stops[1].second.rgb(), color(Role::Accent).rgb());
}

TEST(AppThemeTest, BundledFontsResolveToTheirFamilies) {
    ASSERT_TRUE(registerAppFonts());
    EXPECT_EQ(QFontInfo(uiFont(14, QFont::Bold)).family(), kUiFamily);
    EXPECT_EQ(QFontInfo(monoFont(11, QFont::DemiBold, true)).family(), kMonoFamily);
    EXPECT_EQ(QFontInfo(uiFont(14.5)).pixelSize(), 15);
}

TEST(AppThemeTest, StyleSheetNamesNoUnknownToken) {
    const AppTheme theme = AppTheme::dark();
    // Every token of the rules was replaced by a value; a misspelt one would stay as "@name".
    EXPECT_FALSE(theme.styleSheet.contains(QLatin1Char('@'))) << theme.styleSheet.toStdString();
    EXPECT_TRUE(theme.styleSheet.contains(QStringLiteral("rgba(0, 229, 255, 255)")));
    EXPECT_EQ(theme.palette.color(QPalette::Window), color(Role::Background));
    EXPECT_EQ(theme.palette.color(QPalette::PlaceholderText), color(Role::MutedText));
}

} // namespace
} // namespace dadav::theme
