// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace dadav {

// Keys of the discard question's buttons.
inline constexpr auto kCadDiscardKeepKey = "cadDiscardKeep";
inline constexpr auto kCadDiscardConfirmKey = "cadDiscardConfirm";

// The question before the workspace's work is thrown away, titled `question`: true only for
// "Discard and close"; "Keep working" and every dismissal answer false.
QCoro::Task<bool> askCadDiscard(QWidget* context, QString question, bool busy);

// The notice that an export's Save dialog is still open or its file still being written.
void showCadSaveStillOpen(QWidget* context);

} // namespace dadav
