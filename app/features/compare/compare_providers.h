// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/compare/compare_records.h"
#include "features/compare/compare_repository.h"

#include <QString>

#include <memory>
#include <optional>

namespace dadav {

extern const Provider<std::shared_ptr<CompareRepository>> compareRepositoryProvider;

// The newest comparison with one partner (by member id), fetched once and kept until a screen
// invalidates that partner or the account changes.
extern const FutureProviderFamily<std::optional<Comparison>, QString> comparisonForPartnerProvider;

// The signed-in member's flags, read afresh whenever a screen opens them; empty while signed out.
extern const FutureProvider<ComparisonPrefs> comparisonPreferencesProvider;

} // namespace dadav
