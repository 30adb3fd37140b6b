// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

class Clock;

// One piece of a shared carry.
struct CarryFeedItem {
    QString id;
    // Trimmed; "Unknown maker" / "Untitled item" when absent or blank.
    QString brand;
    QString model;
    // As stored; "knife" when absent.
    QString category;
    std::optional<QString> coverImageUrl;

    // Throws JsonFormatError on a value of the wrong kind or an item without a text "id".
    [[nodiscard]] static CarryFeedItem fromJson(const Json& object);
    // The category's emoji; an unknown category shows the knife's.
    [[nodiscard]] QString glyph() const;
    friend bool operator==(const CarryFeedItem&, const CarryFeedItem&) = default;
};

// One member's shared carry of one day, with its likes and comments as the caller sees them.
struct CarryFeedEntry {
    std::int64_t likeCount = 0;
    std::int64_t commentCount = 0;
    bool liked = false;
    QString userId;
    QString handle;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    // YYYY-MM-DD
    QString carryDate;
    // Trimmed; an empty caption stays empty.
    std::optional<QString> caption;
    std::vector<CarryFeedItem> items;

    // Strict: a missing owner, handle, date or "updated_at", or a value of another kind, throws
    // JsonFormatError, so that one bad row fails the whole read.
    [[nodiscard]] static CarryFeedEntry fromJson(const Json& object);
    // The trimmed display name when that leaves something, else "@" and the handle.
    [[nodiscard]] QString name() const;
    friend bool operator==(const CarryFeedEntry&, const CarryFeedEntry&) = default;
};

struct CarryLikeResult {
    // A like row was inserted, or at least one was deleted.
    bool changed = false;
    // The count read right after the write; none when that read failed.
    std::optional<std::int64_t> likeCount;
    friend bool operator==(const CarryLikeResult&, const CarryLikeResult&) = default;
};

// "Today", "Yesterday", else "Mar 5, 2026" of the date (out-of-range months and days roll over);
// text that is not three whole numbers joined by "-" comes back unchanged. Today is the device's
// local date on `clock`.
[[nodiscard]] QString carryFeedDateLabel(const QString& carryDate, const Clock& clock);

} // namespace dadav
