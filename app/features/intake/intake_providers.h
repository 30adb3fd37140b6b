// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/intake/intake_repository.h"

#include <QString>

#include <memory>
#include <optional>

namespace dadav {

// The signed-in member's intake queue. A new one replaces it (and the old one is disposed) when the
// member, the identification service or the vault repository changes; closing the intake screens
// keeps it.
extern const Provider<std::shared_ptr<IntakeRepository>> intakeRepositoryProvider;

// The member whose queue the intake screens show: the signed-in one, or none.
extern const Provider<std::optional<QString>> intakeMemberProvider;

} // namespace dadav
