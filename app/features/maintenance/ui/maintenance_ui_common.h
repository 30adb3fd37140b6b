// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the maintenance screens share: lenient reads of a row's texts for display, and the few
// marks the app's icon set does not have.

#include "core/json/json.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;

namespace dadav {

// The member's text when it is one; none for anything else (a display never fails on a row).
[[nodiscard]] std::optional<QString> maintenanceText(const Json& row, std::string_view key);

enum class MaintenanceMark { Notes, Plus, Calendar, Alarm };

void paintMaintenanceMark(QPainter& painter, MaintenanceMark mark, const QRectF& box, const QColor& colour);
inline void paintMaintenanceNotesMark(QPainter& painter, const QRectF& box, const QColor& colour) {
    paintMaintenanceMark(painter, MaintenanceMark::Notes, box, colour);
}
[[nodiscard]] QIcon maintenanceMarkIcon(MaintenanceMark mark, const QColor& colour, int size);

} // namespace dadav
