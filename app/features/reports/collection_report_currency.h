// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/reports/documents/documents.h"

namespace dadav {

inline const QString kReportNeedsSignIn = QStringLiteral("Sign in to create a collection report.");
inline const QString kReportAccountChanged = QStringLiteral("Your account changed. Reopen the report.");

// The signed-in member's report currency: the display currency with the exchange rates, validated.
// Fails with StateError kReportNeedsSignIn when signed out, kReportAccountChanged when the member
// changed while it loaded, and the currency's own refusal when the code has no usable rate.
extern const FutureProvider<CollectionReportCurrency> collectionReportCurrencyProvider;

// The signed-in member's id, or none: what the report screens check their pieces and results against.
extern const Provider<std::optional<QString>> reportMemberProvider;

} // namespace dadav
