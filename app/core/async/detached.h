// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace dadav {

// Starts `task` and lets it run to its end without anyone awaiting it. A failure is written to the
// debug log as "<area>: <error>" and handed to the failure handler, if one is set.
void runDetached(QCoro::Task<void> task, QString area);

// Where failures that nobody awaits go besides the log (the main window's crash reports). Empty
// clears it. The handler must not fail.
using DetachedFailureHandler = std::function<void(std::exception_ptr error, const QString& area)>;
void setDetachedFailureHandler(DetachedFailureHandler handler);

} // namespace dadav
