// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_log.h"

Q_LOGGING_CATEGORY(lcOffline, "dadav.offline")
