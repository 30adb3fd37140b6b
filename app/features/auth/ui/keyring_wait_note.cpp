// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/keyring_wait_note.h"

#include "core/theme/theme.h"

#include <QLabel>

namespace dadav {

QLabel* createKeyringWaitNote(const QString& key, QWidget* parent) {
    auto* note = new QLabel(kKeyringWaitText, parent);
    note->setObjectName(key);
    note->setAccessibleName(QStringLiteral("Waiting for the system keyring"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setFont(theme::uiFont(14));
    theme::setVariant(*note, QStringLiteral("muted"));
    note->hide();
    return note;
}

} // namespace dadav
