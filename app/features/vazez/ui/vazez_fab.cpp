// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_fab.h"

#include "core/theme/theme.h"

namespace dadav {

VazezFab::VazezFab(bool small, QWidget* parent)
    : QPushButton(parent)
    , m_small(small) {
    setObjectName(QStringLiteral("vazezFab"));
    setText(QStringLiteral("\u26A1 Vazez"));
    setToolTip(QStringLiteral("Vazez \u2014 instant price check"));
    setAccessibleName(QStringLiteral("Vazez \u2014 instant price check"));
    theme::setVariant(*this, QStringLiteral("fab"));
    setCursor(Qt::PointingHandCursor);
}

} // namespace dadav
