// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"

#include <QLabel>

namespace dadav {

// The caption above a section: the text in upper case, monospaced, small and widely spaced, muted by
// default (the accent for highlighted sections, amber or red for warnings).
class SectionLabel final : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
    SectionLabel(const QString& text, QColor colour, QWidget* parent = nullptr);

    void setColour(QColor colour);
};

} // namespace dadav
