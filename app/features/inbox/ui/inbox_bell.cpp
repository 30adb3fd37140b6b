// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_bell.h"

#include "core/theme/theme.h"

namespace dadav {

InboxBell::InboxBell(ProviderContainer&, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("inboxBell"));
    setText(QStringLiteral("\U0001F514"));
    setToolTip(QStringLiteral("Alerts"));
    setAccessibleName(QStringLiteral("Alerts"));
    theme::setVariant(*this, QStringLiteral("text"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &InboxBell::opened);
}

} // namespace dadav
