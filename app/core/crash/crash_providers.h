// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crash/crash_reporter.h"
#include "core/state/provider.h"

#include <exception>
#include <memory>

namespace dadav::crash {

// The main window's crash reporting; none (nothing is reported) until start-up overrides it.
extern const Provider<std::shared_ptr<CrashReporter>> crashReporterProvider;

// Sends `error` through `reporter` without waiting; a failed send is only logged, so reporting
// never raises a failure of its own. Does nothing without a reporter.
void reportInBackground(const std::shared_ptr<CrashReporter>& reporter, std::exception_ptr error);
// The same for a message event.
void reportMessageInBackground(const std::shared_ptr<CrashReporter>& reporter, const QString& message);

} // namespace dadav::crash
