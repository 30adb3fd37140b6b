// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace dadav {

// Fills `view` with its kind and token, centred on the stage, until the kind's real view lands.
void fillPresentationPlaceholder(QWidget& view, const QString& kind, const QString& token);

} // namespace dadav
