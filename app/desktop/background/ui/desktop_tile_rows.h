// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/icons.h"

#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace dadav::desktop_tiles {

// A settings row: the icon, the title above its subtitle, and room on the right for a control. The
// subtitle takes the page's text size unless `subtitleSize` names one.
struct Row {
    QHBoxLayout* layout = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
};
// Where a row's texts begin, for a line that belongs under them.
[[nodiscard]] int textIndent();
[[nodiscard]] Row makeRow(Icon icon, const QString& title, qreal subtitleSize, QWidget* parent);

} // namespace dadav::desktop_tiles
