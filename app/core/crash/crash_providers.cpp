// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crash/crash_providers.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCrashReports, "dadav.crash")

namespace dadav::crash {

const Provider<std::shared_ptr<CrashReporter>>
    crashReporterProvider([](Ref&) { return std::shared_ptr<CrashReporter>(); },
                          {.name = "crashReporterProvider"});

namespace {

// Not through runDetached: its failure handler reports here, and a failing send must not loop.
QCoro::Task<void> send(std::shared_ptr<CrashReporter> reporter, std::exception_ptr error) {
    try {
        (void)co_await reporter->captureException(error);
    } catch (...) {
        qCWarning(lcCrashReports) << "crash report could not be sent";
    }
}

QCoro::Task<void> sendMessage(std::shared_ptr<CrashReporter> reporter, QString message) {
    try {
        (void)co_await reporter->captureMessage(std::move(message));
    } catch (...) {
        qCWarning(lcCrashReports) << "crash report could not be sent";
    }
}

} // namespace

void reportMessageInBackground(const std::shared_ptr<CrashReporter>& reporter, const QString& message) {
    if (reporter)
        (void)sendMessage(reporter, message);
}

void reportInBackground(const std::shared_ptr<CrashReporter>& reporter, std::exception_ptr error) {
    if (reporter && error)
        (void)send(reporter, std::move(error));
}

} // namespace dadav::crash
