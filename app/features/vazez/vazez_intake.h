// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

namespace dadav {

// A price check started elsewhere (a photo, a typed hint), handed to "/market/vazez" as the route's
// extra. The media type is carried along; the screen transcodes every image anyway.
struct VazezIntake {
    std::optional<QString> hint;
    std::optional<QByteArray> image;
    std::optional<QString> mimeType;

    friend bool operator==(const VazezIntake&, const VazezIntake&) = default;
};

} // namespace dadav

Q_DECLARE_METATYPE(dadav::VazezIntake)
