// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The offline store's log lines ("dadav.offline"). They name keys and files, never a member's data.
Q_DECLARE_LOGGING_CATEGORY(lcOffline)
