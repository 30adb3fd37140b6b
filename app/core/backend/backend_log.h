// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The backend client's log lines. Nothing written here may carry a token, an e-mail address or a
// phone number: texts from outside go through redactForLog (core/http/log_redaction.h) first.
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
