// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace dadav {

// The image files staff tools take from the chooser and the drop target: these extensions, at most
// 32 MiB a file.
inline const QStringList kAdminImageExtensions{
    QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
    QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif")};
inline constexpr qint64 kAdminImageMaxBytes = 33554432;
inline const QString kAdminImageLimitError = QStringLiteral("Choose an image under 32 MB.");

} // namespace dadav
