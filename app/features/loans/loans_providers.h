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

} // namespace dadav
