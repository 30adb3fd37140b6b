// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/settings_controller.h"

#include <QByteArray>
#include <QString>

namespace dadav {

// The picked photo as "Change photo" sends it: the type the file's name declares, and the bytes in
// that format; a file whose real format differs is decoded and written again, so the stored object
// never claims a type its bytes are not. Throws when the bytes are not a picture.
[[nodiscard]] AvatarUpload prepareAvatarUpload(const QByteArray& bytes, const QString& path);

} // namespace dadav
