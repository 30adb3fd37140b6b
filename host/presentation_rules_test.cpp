// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/presentation_rules.h"

#include <gtest/gtest.h>

namespace dadav::host {
namespace {

TEST(PresentationWindowTitle, KeepsTheTitleWithinItsLimits) {
    struct Case {
        QString title;
        std::optional<QString> text;
    };
    const QString dash = QStringLiteral("DADAV \u2014 ");
    const Case cases[] = {
        {QString(120, QLatin1Char('a')), dash + QString(120, QLatin1Char('a'))},
        {QString(121, QLatin1Char('a')), std::nullopt},
        {QString(160, QChar(0x00E9)), std::nullopt},                       // 320 bytes but 160 units
        {QString(120, QChar(0x20AC)), dash + QString(120, QChar(0x20AC))}, // 360 bytes
        {QStringLiteral(" Wheel of knives"), dash + QStringLiteral(" Wheel of knives")},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("a\tb"), std::nullopt},
        {QStringLiteral("a\nb"), std::nullopt},
        {QStringLiteral("a\x7f"), std::nullopt},
        {QStringLiteral("\u00a0"), dash + QStringLiteral("\u00a0")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presentationWindowTitle(c.title), c.text) << c.title.toStdString();
}

TEST(PresentationWindowTitle, RefusesMoreThan480Bytes) {
    // 120 units of four-byte characters would be 480 bytes only as 60 surrogate pairs.
    QString title;
    for (int i = 0; i < 60; ++i)
        title += QString::fromUcs4(U"\U0001F52A", 1);
    EXPECT_TRUE(presentationWindowTitle(title));
    EXPECT_FALSE(presentationWindowTitle(title + QStringLiteral("a")));
}

TEST(PresentationRules, KindsAndTokens) {
    EXPECT_TRUE(isPresentationKind(QStringLiteral("wheelOverlay")));
    EXPECT_TRUE(isPresentationKind(QStringLiteral("versus")));
    EXPECT_FALSE(isPresentationKind(QStringLiteral("Wheel")));
    EXPECT_FALSE(isPresentationKind(QStringLiteral("wheel_overlay")));
    EXPECT_TRUE(isPresentationToken(QString(16, QLatin1Char('a'))));
    EXPECT_TRUE(isPresentationToken(QString(256, QLatin1Char('Z'))));
    EXPECT_TRUE(isPresentationToken(QStringLiteral("abc-DEF_0123456789")));
    EXPECT_FALSE(isPresentationToken(QString(15, QLatin1Char('a'))));
    EXPECT_FALSE(isPresentationToken(QString(257, QLatin1Char('a'))));
    EXPECT_FALSE(isPresentationToken(QStringLiteral("abcdefghijklmno.")));
    EXPECT_FALSE(isPresentationToken(QStringLiteral("abcdefghijklmno\u00e9")));
}

} // namespace
} // namespace dadav::host
