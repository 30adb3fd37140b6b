// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

namespace dadav {

class ProviderContainer;

// What a screen shows when the staff conversation could not be opened.
inline const QString kOpenMessagesFailed = QStringLiteral("Couldn't open Messages — try again.");

// Opens the member's conversation with the staff (made on first use): a selection haptic, then the
// path "/messages/<id>" for the caller to go to, replacing where it is. A failure plays the error
// haptic and passes on; the caller logs it and shows kOpenMessagesFailed.
[[nodiscard]] QCoro::Task<QString> openDadavConversation(ProviderContainer& container);

} // namespace dadav
