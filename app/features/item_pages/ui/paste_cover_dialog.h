// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_dialog.h"

#include <QString>

class QLineEdit;

namespace dadav {

// The dialog that asks for a cover image's address: the field "pasteCoverField" holding `text`, the
// line "pasteCoverError" showing `error` (hidden when empty), and "pasteCoverCancel" and
// "pasteCoverSave", Save by default. `field` receives the field, for reading what was typed.
[[nodiscard]] DialogContent pasteCoverDialog(const QString& text, const QString& error, QLineEdit** field);

} // namespace dadav
