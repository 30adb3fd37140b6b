// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the item card of the vault's grid shows for one item, as plain values: the card widget only
// paints this. Colours are 0xAARRGGBB (the core library has no GUI types).

#include "data/knife.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

inline constexpr std::uint32_t kCardCyan = 0xFF00E5FF;
inline constexpr std::uint32_t kCardAmber = 0xFFFFAB00;
inline constexpr std::uint32_t kCardNeutralBorder = 0xFF272C38;
inline const QString kCardFavoriteBadge = QStringLiteral("\u2605 FAVORITE");
inline const QString kCardBestInShow = QStringLiteral("Best in Show");
inline const QString kCardPendingTooltip = QStringLiteral("Waiting to sync");

// The steel and handle-material vocabularies as the card reads them. An empty function reads as a
// vocabulary that knows no entry: the steel is shown as typed (blank shows none), tints are cyan.
struct KnifeCardVocabulary {
    // The steel's display name; none for a blank text or a word for "unknown".
    std::function<std::optional<QString>(const std::optional<QString>&)> steelDisplay;
    // The opaque tint of a known steel or handle material; none when not in the vocabulary.
    std::function<std::optional<std::uint32_t>(const std::optional<QString>&)> steelTint;
    std::function<std::optional<std::uint32_t>(const std::optional<QString>&)> materialTint;
};

// The vocabulary the app's cards use.
[[nodiscard]] const KnifeCardVocabulary& knifeCardVocabulary();

struct KnifeCardContent {
    QString brand; // upper-cased
    QString model;
    std::optional<QString> coverUrl;
    std::uint32_t accent = kCardCyan;          // the handle material's tint: dot, gradient, ink
    std::uint32_t border = kCardNeutralBorder; // amber at 40% for a favourite
    bool favorite = false;                     // the "★ FAVORITE" badge
    bool pending = false;                      // the clock mark, tooltip "Waiting to sync"
    std::optional<QString> steel;              // the steel chip's text
    std::uint32_t steelColor = kCardCyan;
    std::optional<QString> bestInShowTooltip; // set: the "Best in Show" badge shows, with this tooltip
    QString amount;                           // "—" when neither value nor price is known
    std::optional<QString> quantityBadge;     // "×2" from a quantity of 2

    // The chips row shows only with a steel chip or a best-in-show badge.
    [[nodiscard]] bool hasChips() const { return steel || bestInShowTooltip; }
};

// The card of `item`; `pending` when the outbox holds a write of it.
[[nodiscard]] KnifeCardContent
knifeCardContent(const Knife& item, bool pending,
                 const KnifeCardVocabulary& vocabulary = knifeCardVocabulary());

} // namespace dadav
