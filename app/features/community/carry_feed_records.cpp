// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_feed_records.h"

#include "core/async/clock.h"
#include "core/time/zoned_time.h"
#include "data/edc_category.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace dadav {

namespace {

// A count of any JSON number, cut toward zero; 0 when absent or null.
std::int64_t carryCount(const Json& object, std::string_view key) {
    const std::optional<double> value = json::numberOrNull(object, key);
    // Casting NaN or an infinity to an integer is undefined, so a number that is not finite counts
    // as 0, like an absent one.
    if (!value || !std::isfinite(*value))
        return 0;
    return static_cast<std::int64_t>(std::trunc(*value));
}

// Absent text is first turned into an empty string, so absent and blank text take the fallback by
// the same test; " Acme " gives "Acme".
QString trimmedOr(const std::optional<QString>& value, const QString& fallback) {
    const QString trimmed = value.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

// The category falls back only when it is absent or null. An empty string is kept as stored and
// left to edcCategory when the glyph is asked for.
CarryFeedItem CarryFeedItem::fromJson(const Json& object) {
    return CarryFeedItem{
        .id = json::text(object, "id"),
        .brand = trimmedOr(json::textOrNull(object, "brand"), QStringLiteral("Unknown maker")),
        .model = trimmedOr(json::textOrNull(object, "model"), QStringLiteral("Untitled item")),
        .category = json::textOrNull(object, "category").value_or(QStringLiteral("knife")),
        .coverImageUrl = json::textOrNull(object, "cover_image_url"),
    };
}

QString CarryFeedItem::glyph() const {
    return edcCategory(category).glyph.toString();
}

// The value of "updated_at" is dropped. It is read first only for its check, so a row without it
// throws before an entry is built.
CarryFeedEntry CarryFeedEntry::fromJson(const Json& object) {
    (void)json::text(object, "updated_at");
    CarryFeedEntry entry{
        .likeCount = carryCount(object, "like_count"),
        .commentCount = carryCount(object, "comment_count"),
        .liked = json::flag(object, "liked"),
        .userId = json::text(object, "user_id"),
        .handle = json::text(object, "handle"),
        .displayName = json::textOrNull(object, "display_name"),
        .avatarUrl = json::textOrNull(object, "avatar_url"),
        .carryDate = json::text(object, "carry_date"),
        .caption = json::textOrNull(object, "caption"),
    };
    if (entry.caption)
        entry.caption = entry.caption->trimmed();
    const Json* items = json::member(object, "items");
    // An absent or null list leaves the items empty; any other value that is not a list throws.
    if (items && !items->is_null()) {
        if (!items->is_array())
            throw JsonFormatError("items", "expected a list");
        entry.items.reserve(items->size());
        for (const Json& item : *items) {
            // A bare 7 in the list is dropped, but an object without an "id" throws from fromJson
            // and takes the entire entry with it.
            if (item.is_object())
                entry.items.push_back(CarryFeedItem::fromJson(item));
        }
    }
    return entry;
}

QString CarryFeedEntry::name() const {
    const QString trimmed = displayName.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? u'@' + handle : trimmed;
}

QString carryFeedDateLabel(const QString& carryDate, const Clock& clock) {
    // At most nine digits keep toInt within 32 bits, and a signed part such as "+5" is turned
    // down.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    const QStringList parts = carryDate.split(u'-');
    if (parts.size() != 3)
        return carryDate;
    for (const QString& part : parts) {
        if (!whole.match(part).hasMatch())
            return carryDate;
    }
    // Counting starts from 1 January so that addMonths lands on the first of a month and has no
    // day to shorten. For 2026-02-37 that is 1 February plus 36 days, 9 March.
    const int year = parts[0].toInt();
    // Month 13 is January of the next year and day 0 the last of the month before, as the
    // backend's own date arithmetic does.
    const QDate date = QDate(year, 1, 1).addMonths(parts[1].toInt() - 1).addDays(parts[2].toLongLong() - 1);
    // QDate has no year 0, so "0000-01-01" ends here and comes back as it was.
    if (!date.isValid())
        return carryDate;
    const LocalDate today = localDateOf(clock.nowUtc());
    // Positive for the past: 8 March seen on 9 March gives 1. A future date gives a negative
    // number and takes the full label.
    const qint64 days = date.daysTo(QDate(today.year(), today.month(), today.day()));
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    // Fixed names keep the label the same in every locale; month() runs from 1 to 12, hence the
    // minus one.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QString::fromLatin1(months[date.month() - 1]) + u' ' + QString::number(date.day()) +
           QStringLiteral(", ") + QString::number(date.year());
}

} // namespace dadav
