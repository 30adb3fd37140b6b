// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/loans/loans_repository.h"

#include <memory>

namespace dadav {

// The loans client of the signed-in member; signed out, reading it fails "Sign in to manage your
// loans.". A change of member, a sign-out or the last reader leaving disposes it, which cancels its
// requests in flight and fails every later call of that instance.
extern const Provider<std::shared_ptr<LoansRepository>> loansRepositoryProvider;

// Whether the new-loan form holds a save that may have completed (saving, or retry-only): every pop
// of its page is refused then, with kNewLoanHeldNotice, and the form asks what to do.
extern const StateProvider<bool> newLoanHeldProvider;
inline const QString kNewLoanHeldNotice = QStringLiteral("Save not confirmed");

} // namespace dadav
