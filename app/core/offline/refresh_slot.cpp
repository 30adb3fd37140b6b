// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_slot.h"

#include "core/offline/offline_log.h"

namespace dadav {

QCoro::Task<bool> unboundRefresh(const char* provider) {
    qCWarning(lcOffline) << "No refresh is bound to" << provider;
    co_return false;
}

} // namespace dadav
