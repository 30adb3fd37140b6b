// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/creator_giveaway_style.h"

#include "core/theme/theme.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace dadav::creator_giveaway_style {

// Supplies the fonts and photo background for hosted cards, and breaks prize text into at most two
// lines. The fonts are built on each call from the theme.
QFont bylineFont() {
    return theme::spaced(theme::monoFont(11, QFont::DemiBold), 1.6);
}
QFont titleFont() {
    return theme::uiFont(17, QFont::Bold);
}
QFont prizeFont() {
    return theme::uiFont(13);
}
QFont countdownFont() {
    return theme::monoFont(11, QFont::DemiBold, true);
}
QFont labelFont() {
    return theme::monoFont(11);
}
QFont statusFont() {
    return theme::uiFont(14, QFont::DemiBold);
}
QColor photoGround() {
    return {0x0A, 0x0B, 0x0F};
}

QString twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    // Where the second line begins in `text`; the cut is made from there, not from the second
    // line's own words.
    int secondStart = -1;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A third line is never kept. Its existence just tells that text was left over, so text
        // that fills exactly two lines gets no ellipsis.
        if (lines.size() == 2) {
            more = true;
            break;
        }
        if (lines.size() == 1)
            secondStart = line.textStart();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The second line runs on into the rest, so the cut falls where the room ends.
    if (more)
        lines[1] = QFontMetrics(font).elidedText(text.mid(secondStart).simplified(), Qt::ElideRight, width);
    return lines.join(u'\n');
}

} // namespace dadav::creator_giveaway_style
