// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QDate>

#include <optional>

class QWidget;

namespace dadav {

// The app's one date picker: the toolkit's calendar in the app's dialog, limited to first..last.
// Answers the day chosen, or none when dismissed. Keys: "editorDatePicker" (the calendar),
// "editorDatePickerOk", "editorDatePickerCancel".
QCoro::Task<std::optional<QDate>> showDatePickerDialog(QWidget* context, QDate first, QDate initial,
                                                       QDate last);

} // namespace dadav
