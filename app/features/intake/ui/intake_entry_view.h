// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the intake screens show of an entry, as plain functions: titles, status texts, the first
// text of a price field, and the status mark that chips and rows share.

#include "features/intake/intake_models.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace dadav {

// The draft's brand and model, trimmed, the empty ones left out; without both, "Photo — add
// details" or "Barcode <first 8 characters of the code, "…" when longer> — add details".
[[nodiscard]] QString intakeEntryTitle(const IntakeEntry& entry);
// The row's status line: the unconfirmed-save warning, else the entry's error, else its status.
[[nodiscard]] QString intakeStatusText(const IntakeEntry& entry);
// Red for failed, amber for needs details, grey otherwise.
[[nodiscard]] QColor intakeStatusTextColour(IntakeStatus status);
// A price without decimals when whole, else with two; empty for none.
[[nodiscard]] QString intakePriceText(std::optional<double> price);
// The price a field's text stands for: the trimmed text read as a number, none otherwise.
[[nodiscard]] std::optional<double> intakePriceFromText(const QString& text);

// The status mark in `box`: a spinner arc while looking, a green check, an amber question, a red
// cross, a cyan box for an added piece.
void paintIntakeStatus(QPainter& painter, IntakeStatus status, const QRectF& box);
// The same mark as an image of `size` logical pixels, for labels and chips.
[[nodiscard]] QImage intakeStatusImage(IntakeStatus status, int size, qreal pixelRatio);

} // namespace dadav
