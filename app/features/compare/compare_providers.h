// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/compare/compare_records.h"
#include "features/compare/compare_repository.h"
#include "features/social/social_records.h"

#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class Clock;

extern const Provider<std::shared_ptr<CompareRepository>> compareRepositoryProvider;

// Who compares: the signed-in member's id, none while signed out.
extern const Provider<std::optional<QString>> compareMemberProvider;
// The clock that tells whether an active comparison has expired: the backend client's.
extern const Provider<Clock*> compareClockProvider;

// The newest comparison with one partner (by member id), fetched once and kept until a screen
// invalidates that partner or the account changes.
extern const FutureProviderFamily<std::optional<Comparison>, QString> comparisonForPartnerProvider;

// The public profile of the member the comparison screen names, none for an unknown handle; kept
// until a screen invalidates that handle.
extern const FutureProviderFamily<std::optional<PublicProfile>, QString> compareProfileByHandleProvider;

// The signed-in member's flags, read afresh whenever a screen opens them; empty while signed out.
extern const FutureProvider<ComparisonPrefs> comparisonPreferencesProvider;

} // namespace dadav
