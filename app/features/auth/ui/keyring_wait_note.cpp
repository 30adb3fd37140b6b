// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/keyring_wait_note.h"

#include "core/theme/theme.h"
#include "shared/page_parts.h"

#include <QLabel>

namespace dadav {

// Builds the waiting line once as a hidden label under the caller's key, so the page only has to
// switch its visibility; the explicit hide keeps it from appearing along with its parent.
QLabel* createKeyringWaitNote(const QString& key, QWidget* parent) {
    QLabel* note = plainLabel(kKeyringWaitText, parent, key);
    note->setAccessibleName(QStringLiteral("Waiting for the system keyring"));
    note->setAlignment(Qt::AlignCenter);
    note->setFont(theme::uiFont(14));
    theme::setVariant(*note, QStringLiteral("muted"));
    note->hide();
    return note;
}

} // namespace dadav
