// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"
#include "features/maintenance/maintenance_records.h"

#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class MaintenanceRepository;

extern const Provider<std::shared_ptr<MaintenanceRepository>> maintenanceRepositoryProvider;
// By item id, kept for the life of the window; read again for a new member and whenever the
// snapshot cache announces a change.
extern const FutureProviderFamily<std::vector<Reminder>, QString> maintenanceRemindersProvider;
extern const FutureProviderFamily<std::vector<Json>, QString> maintenanceLogProvider;
// {"due": [...], "log": [...]}; dropped when no screen watches it.
extern const FutureProvider<Json> maintenanceActivityProvider;
// The maintenance screen's pull-to-refresh of one item ("maintenance:<id>"), bound by the window's
// container.
extern const Provider<RefreshSlot<QString>> maintenanceRefreshProvider;
// Its share (maintenance_refresh.cpp): the item's reminders and log, then the inbox counts, which
// include the reminders due, whatever the refresh's result.
extern const Provider<RefreshOffer<QString>> maintenanceRefreshPartProvider;

} // namespace dadav
