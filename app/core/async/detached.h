// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

namespace dadav {

// Starts `task` and lets it run to its end without anyone awaiting it. A failure is written to the
// debug log as "<area>: <error>" and goes no further.
void runDetached(QCoro::Task<void> task, QString area);

} // namespace dadav
