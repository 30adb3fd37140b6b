// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/section_label.h"

namespace dadav {

SectionLabel::SectionLabel(const QString& text, QWidget* parent)
    : SectionLabel(text, theme::color(theme::Role::MutedText), parent) {}

SectionLabel::SectionLabel(const QString& text, QColor colour, QWidget* parent)
    : QLabel(text.toUpper(), parent) {
    setFont(theme::spaced(theme::monoFont(11, QFont::DemiBold, true), 2));
    setAccessibleName(text);
    setColour(colour);
}

void SectionLabel::setColour(QColor colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

} // namespace dadav
