// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QTime>

#include <optional>

class QWidget;

namespace dadav {

// The app's one date picker: the toolkit's calendar in the app's dialog, limited to first..last.
// Answers the day chosen, or none when dismissed. Keys: "editorDatePicker" (the calendar),
// "editorDatePickerOk", "editorDatePickerCancel".
QCoro::Task<std::optional<QDate>> showDatePickerDialog(QWidget* context, QDate first, QDate initial,
                                                       QDate last);

// The app's one time picker, beside the date picker: hour and minute in the app's dialog. Answers the
// time chosen (seconds 0), or none when dismissed. Keys: "timePicker" (the field), "timePickerOk",
// "timePickerCancel".
QCoro::Task<std::optional<QTime>> showTimePickerDialog(QWidget* context, QTime initial);

} // namespace dadav
