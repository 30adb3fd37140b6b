// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The steps of MessagesRepository::uploadMessagePhoto that the repository's header need not show.

#include "core/async/future.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace dadav {

// The remembered unconfirmed photo: the bytes and path of the last failed attempt, and the stop of
// the timer that forgets them.
struct UnconfirmedPhotoSlot {
    std::optional<QByteArray> bytes;
    QString path;
    std::optional<Completer<void>> timerStop;
};

// What one check of an attempt's path found.
enum class PhotoLanded {
    Found,     // the object holds exactly these bytes
    Different, // an object is there, but not these bytes
    Unknown,   // nothing could be established
};

// Whether an upload failed because the path already holds an object (status 409 or "Duplicate").
[[nodiscard]] bool isDuplicateUpload(const std::exception_ptr& error);

// The content type of a message photo's extension (any letter case): "image/jpeg" or "image/png";
// none for any other.
[[nodiscard]] std::optional<QString> messagePhotoContentType(const QString& extension);

} // namespace dadav
