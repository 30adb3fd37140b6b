// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/ui/desktop_background_tile.h"

#include "core/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

DesktopBackgroundTile::DesktopBackgroundTile(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("desktop_background_tile"));
    theme::setVariant(*this, QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                               theme::spacing::lg);
    layout->setSpacing(theme::spacing::xs);
    auto* title = new QLabel(QStringLiteral("Desktop app"), this);
    title->setFont(theme::uiFont(15, QFont::DemiBold));
    auto* subtitle =
        new QLabel(QStringLiteral("Keep running in the background, launch at login, and updates."), this);
    theme::setVariant(*subtitle, QStringLiteral("muted"));
    subtitle->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    setAccessibleName(title->text());
}

} // namespace dadav
