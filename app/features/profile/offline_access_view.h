// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;
struct OfflineAccessState;

// What the Offline access tile shows, from the window's offline access controller and the online
// flag.
struct OfflineAccessView {
    bool enabled = false;
    bool switchEnabled = false;
    bool syncing = false;
    QString status;
    bool refreshEnabled = false;
    std::optional<QString> message;
    bool retryCleanup = false;
    bool retryEnabled = false;
    friend bool operator==(const OfflineAccessView&, const OfflineAccessView&) = default;
};

// "Last synced 3/5 at 12:07 AM · 1.5 MB", "Saving photos 2 of 9…" and the other status lines.
[[nodiscard]] QString offlineAccessStatusText(const OfflineAccessState& state);
[[nodiscard]] OfflineAccessView offlineAccessView(const OfflineAccessState& state, bool online);

// The tile's three actions; each answers whether the controller holds no message afterwards.
[[nodiscard]] QCoro::Task<bool> setOfflineAccessEnabled(ProviderContainer& container, bool enabled);
[[nodiscard]] QCoro::Task<bool> syncOfflineAccess(ProviderContainer& container);
[[nodiscard]] QCoro::Task<void> retryOfflineCleanup(ProviderContainer& container);

} // namespace dadav
