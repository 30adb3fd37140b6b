// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace dadav {

// What the app says while the desktop keyring holds up the session: the keyring may be waiting on
// its own prompt (unlock, or a password for a new keyring), which the app cannot answer.
inline const QString kKeyringWaitText =
    QStringLiteral("Waiting for the system keyring… If a keyring prompt opened, answer it to continue.");

// The line with that text, centred and wrapped, in the muted colour; hidden until shown. The sign-in
// screen and the start-up page both use it.
[[nodiscard]] QLabel* createKeyringWaitNote(const QString& key, QWidget* parent);

} // namespace dadav
