// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the board's screens share: navigation through the window's router, the snack bar, field
// labels and the caption colours.

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace dadav {

class ProviderContainer;

inline constexpr QColor kCaseAmber{0xFF, 0xAB, 0x00};

void caseGo(ProviderContainer& container, const QString& location);
void caseReplace(ProviderContainer& container, const QString& location);
// Back one page where there is one, else "/case".
void caseBack(ProviderContainer& container);
void caseSnack(QWidget* anyWidget, const QString& text, bool error = true);

[[nodiscard]] QLabel* caseFieldLabel(const QString& text, QWidget* parent);
[[nodiscard]] QLabel* caseCaption(const QString& text, const QColor& colour, QWidget* parent);

} // namespace dadav
