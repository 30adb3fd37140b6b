// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/chip.h"

#include "core/theme/theme.h"
#include "shared/accessible_buttons.h"
#include "shared/icons.h"

#include <QKeyEvent>

namespace dadav {

Chip::Chip(const QString& text, const QString& key, QWidget* parent)
    : QPushButton(text, parent) {
    installAccessibleButtons();
    setObjectName(key);
    setAccessibleName(text);
    setCheckable(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    theme::setVariant(*this, QStringLiteral("chip"));
    setIconSize(QSize(14, 14));
    connect(this, &QPushButton::toggled, this, &Chip::showCheck);
    showCheck(false);
}

void Chip::showCheck(bool selected) {
    setIcon(selected ? makeIcon(Icon::Check, theme::color(theme::Role::Background), 14) : QIcon());
}

void Chip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace dadav
