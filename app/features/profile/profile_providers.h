// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the profile feature.

#include "core/state/provider.h"
#include "features/profile/account_settings_repository.h"
#include "features/profile/home_preference.h"
#include "features/profile/offline_access_view.h"
#include "features/profile/profile_records.h"
#include "features/profile/profile_repository.h"

#include <memory>
#include <optional>

namespace dadav {

extern const Provider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider;

// The signed-in member's profile row; none when signed out. Read again when the member changes and
// after a profile write the server took.
extern const FutureProvider<std::optional<Me>> meProvider;

// Whether the signed-in member has accepted the trading board's terms; false when signed out or
// without a profile row. Read again on every auth event; invalidate it and await readFuture for the
// column's new value.
extern const FutureProvider<bool> caseTermsAcceptedProvider;

extern const Provider<std::shared_ptr<HomePreferenceRepository>> homePreferenceRepositoryProvider;
// The stored start-screen choice of a member, by user id; a load that takes more than three seconds
// on the backend's clock fails. Dropped once nothing watches it.
extern const FutureProviderFamily<QString, QString> homePreferenceProvider;
// Whose start-screen choice the settings control shows: the signed-in member's id, or none.
extern const Provider<std::optional<QString>> homePreferenceMemberProvider;

// The Offline access tile's view of the window's controller and the online flag.
extern const Provider<OfflineAccessView> offlineAccessViewProvider;
// Whose settings the screens show: the signed-in member's id, or none.
extern const Provider<std::optional<QString>> settingsMemberProvider;

// The account screen's operations; rebuilt with the backend client and the outbox store.
extern const Provider<std::shared_ptr<AccountSettingsRepository>> accountSettingsRepositoryProvider;
// What the account screen shows of a member, by user id. Dropped once nothing watches it.
extern const FutureProviderFamily<AccountSettingsData, QString> accountSettingsDataProvider;

} // namespace dadav
