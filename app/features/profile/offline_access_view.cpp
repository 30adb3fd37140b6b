// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/offline_access_view.h"

#include "core/offline/offline_access_controller.h"
#include "core/offline/offline_access_text.h"
#include "core/state/provider_container.h"
#include "util/date_time_text.h"

namespace dadav {

QString offlineAccessStatusText(const OfflineAccessState& state) {
    if (state.syncing) {
        if (state.totalImages < 1)
            return QStringLiteral("Saving vault data\u2026");
        return QStringLiteral("Saving photos %1 of %2\u2026")
            .arg(state.completedImages)
            .arg(state.totalImages);
    }
    if (!state.lastSyncedAt)
        return QStringLiteral("Not synced yet");
    return QStringLiteral("Last synced ") +
           localDateTimeText(*state.lastSyncedAt, LocalDateTimeForm::MonthDayAtTime) +
           QStringLiteral(" \u00B7 ") + formatOfflineBytes(state.dataBytes + state.imageBytes);
}

OfflineAccessView offlineAccessView(const OfflineAccessState& state, bool online) {
    const bool busy = state.loading || state.syncing;
    OfflineAccessView view;
    view.enabled = state.enabled;
    view.switchEnabled = !busy;
    view.syncing = state.syncing;
    view.status = offlineAccessStatusText(state);
    view.refreshEnabled = !busy && online;
    view.message = state.message;
    view.retryCleanup = state.message.has_value() && state.cleanupFailed;
    view.retryEnabled = !busy;
    return view;
}

QCoro::Task<bool> setOfflineAccessEnabled(ProviderContainer& container, bool enabled) {
    co_await container.notifier(offlineAccessControllerProvider).setEnabled(enabled);
    co_return !container.read(offlineAccessControllerProvider).message;
}

QCoro::Task<bool> syncOfflineAccess(ProviderContainer& container) {
    co_await container.notifier(offlineAccessControllerProvider).sync();
    co_return !container.read(offlineAccessControllerProvider).message;
}

QCoro::Task<void> retryOfflineCleanup(ProviderContainer& container) {
    co_await container.notifier(offlineAccessControllerProvider).retryCleanup();
}

} // namespace dadav
