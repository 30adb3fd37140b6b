// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/member_media.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace dadav {

class ProviderContainer;

// The bytes of a picture a thread's card shows: a member-only picture of the project through
// "/api/media" (asked under `context`, the page it belongs to, such as "/k/<token>"), a share-safe
// address of the project's own storage straight, anything else refused (FormatError) before any
// request, so that another member's message never makes the app fetch an outside address.
// A member-only picture is asked at `width`.
[[nodiscard]] QCoro::Task<QByteArray> threadPictureBytes(ProviderContainer& container, QString url,
                                                         QString context,
                                                         MediaWidth width = MediaWidth::Card);

// The bytes of another member's avatar: only from the backend's public storage or the Gravatar
// service at `gravatarBase` (core/media's isAvatarSafeUrl); any other address is refused
// (FormatError) before any request, and the row shows the member's initial.
[[nodiscard]] QCoro::Task<QByteArray> avatarPictureBytes(ProviderContainer& container, QString url,
                                                         QString gravatarBase);

} // namespace dadav
