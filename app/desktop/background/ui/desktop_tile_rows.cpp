// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/ui/desktop_tile_rows.h"

#include "core/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dadav::desktop_tiles {

namespace {
// Lays out a settings row as an icon, a title above its subtitle, and a right end where the caller
// adds a control. The icon size and the lg spacing are shared with textIndent(), so lines placed
// below a row start where its texts do.
constexpr int kIconSize = 22;
}

int textIndent() {
    return kIconSize + theme::spacing::lg;
}

Row makeRow(Icon icon, const QString& title, qreal subtitleSize, QWidget* parent) {
    Row row;
    // Created without a parent: the caller must add it to a layout of its own.
    row.layout = new QHBoxLayout;
    row.layout->setContentsMargins(0, 0, 0, 0);
    row.layout->setSpacing(theme::spacing::lg);
    auto* glyph = new QLabel(parent);
    glyph->setPixmap(
        iconPixmap(icon, theme::color(theme::Role::Accent), kIconSize, parent->devicePixelRatioF()));
    glyph->setFixedSize(kIconSize, kIconSize);
    row.layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xs);
    row.title = new QLabel(title, parent);
    row.title->setFont(theme::uiFont(15, QFont::DemiBold));
    row.subtitle = new QLabel(parent);
    // Zero keeps the label's inherited font.
    if (subtitleSize > 0)
        row.subtitle->setFont(theme::uiFont(subtitleSize));
    theme::setVariant(*row.subtitle, QStringLiteral("muted"));
    row.subtitle->setWordWrap(true);
    texts->addWidget(row.title);
    texts->addWidget(row.subtitle);
    // The stretch gives the texts the spare width and pushes a control added later to the right
    // edge.
    row.layout->addLayout(texts, 1);
    return row;
}

} // namespace dadav::desktop_tiles
