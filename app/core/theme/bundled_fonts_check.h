// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/app_theme.h"
#include "core/theme/theme.h"

#include <QFontInfo>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

namespace dadav::theme {

// The bundled faces are registered and resolve to their families, and their glyphs have outlines:
// a face read from where the program holds it, and not from a copy, must still be readable.
inline void expectBundledFontsResolve() {
    ASSERT_TRUE(registerAppFonts());
    EXPECT_EQ(QFontInfo(uiFont(14, QFont::Bold)).family(), kUiFamily);
    EXPECT_EQ(QFontInfo(monoFont(11, QFont::DemiBold, true)).family(), kMonoFamily);
    EXPECT_EQ(QFontInfo(uiFont(14.5)).pixelSize(), 15);
    for (const QFont& font : {uiFont(14, QFont::Bold), monoFont(11, QFont::DemiBold, true)}) {
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Vault"));
        ASSERT_EQ(glyphs.size(), 5);
        for (const quint32 glyph : glyphs) {
            EXPECT_NE(glyph, 0u);
            EXPECT_FALSE(raw.pathForGlyph(glyph).isEmpty());
        }
    }
}

} // namespace dadav::theme
