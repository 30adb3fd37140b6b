// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;

// Whether another member's avatar at `url` may be fetched in this window: the backend's public
// storage or the configured Gravatar service only.
[[nodiscard]] bool memberAvatarMayFetch(ProviderContainer& container, const std::optional<QString>& url);
// The avatar's bytes through the window's picture client; ArgumentError, before any request, for an
// address that may not be fetched.
[[nodiscard]] QCoro::Task<QByteArray> fetchMemberAvatar(ProviderContainer& container, QString url);

// The signed-in member's id, for the screens that tell one's own page or comment from others'.
extern const Provider<std::optional<QString>> socialViewerIdProvider;

} // namespace dadav
