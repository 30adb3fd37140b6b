// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/live/tier_records.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace dadav {

inline const QString kTierSnapshotRefused =
    QStringLiteral("Only owner-shot cover photos can be snapshotted onto a public board.");

// One vault piece as the piece picker offers it (a row of "knives").
struct VaultPickerKnife {
    QString id;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> variant;
    QString category = QStringLiteral("knife");
    std::optional<QString> coverImageUrl;
    std::optional<QString> subVaultId; // none: the main vault

    // Throws JsonFormatError when `id` is not text or another column has the wrong type.
    [[nodiscard]] static VaultPickerKnife fromJson(const Json& row);
    // The non-blank brand, model and variant joined by spaces.
    [[nodiscard]] QString name() const;
    [[nodiscard]] bool hasPhoto() const { return coverImageUrl && !coverImageUrl->isEmpty(); }
};

// A new tray piece from the item's cover; FormatError kTierSnapshotRefused when the cover may not be
// shown publicly (`backendOrigin`: the project's own address, for the share-safe rule).
[[nodiscard]] TierItem snapshotFromKnife(const VaultPickerKnife& knife, const QUrl& backendOrigin);
// A piece name from an image file's name: no extension, "_" and "-" as spaces, at most 60 code points.
[[nodiscard]] QString nameFromFile(const QString& fileName);
// Pieces whose item has a new share-safe cover take it; everything else stays.
[[nodiscard]] std::vector<TierItem>
refreshTierItemPhotos(const std::vector<TierItem>& items,
                      const QHash<QString, std::optional<QString>>& covers, const QUrl& backendOrigin);
// A server-rendered thumbnail of a public storage image of the project (a host under
// `projectDomain`); every other address unchanged.
[[nodiscard]] QString tierThumb(const QString& address, int width, const QString& projectDomain);
// The same with the configured project domain.
[[nodiscard]] QString tierThumb(const QString& address, int width);

} // namespace dadav
