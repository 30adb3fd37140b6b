// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_records.h"

#include "features/live/tier_json.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace dadav {

using namespace tier_json;

namespace {

// Turns loosely shaped JSON into board records and writes the records back as JSON.
// normalizeTierList cleans the rows before the pieces, because a piece's row is checked against
// the number of rows kept. The sanitizers drop or replace what they cannot use; normalizing throws
// only for a board row that is no object or whose id or share token is not text. Records are
// changed by copying, through placed and copyWith. Versions stay text and are parsed only to be
// checked or compared.
bool isHttpsAddress(const QString& text) {
    static const QRegularExpression rule(QStringLiteral("^https://\\S+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return rule.match(text).hasMatch();
}

TierDef def(const char* label, const char* color) {
    return {QString::fromUtf8(label), QString::fromUtf8(color)};
}

// Pairs labels and colours by position.
std::vector<TierDef> preset(std::initializer_list<const char*> labels,
                            std::initializer_list<const char*> colors) {
    // Both lists must have the same length: the colour iterator moves on once per label and is not
    // compared with its end.
    std::vector<TierDef> rows;
    auto c = colors.begin();
    for (const char* label : labels)
        rows.push_back(def(label, *c++));
    return rows;
}

// The time is kept in two parts because milliseconds cannot hold nine digits of fraction. epochMs
// covers whole seconds only, so two versions within the same second differ just in the fraction.
struct TierVersion {
    std::int64_t epochMs = 0;
    QString fraction; // nine digits
};

std::optional<TierVersion> parseVersion(const QString& text) {
    static const QRegularExpression rule(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,9}))"
                       "?(Z|[+-][0-9]{2}:[0-9]{2})$"));
    const QRegularExpressionMatch m = rule.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const unsigned month = m.captured(2).toUInt();
    const unsigned day = m.captured(3).toUInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // The pattern checks only the digits, so a date such as 2025-02-30 is caught here, and so is a
    // second of 60.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int offsetMinutes = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59)
            return std::nullopt;
        // "+02:30" gives 150 and "-02:30" gives -150. The offset is subtracted below to reach UTC,
        // so 12:00 at +02:00 counts as 10:00.
        offsetMinutes = (zh * 60 + zm) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // The day count is widened to 64 bits before it is multiplied, since the seconds since 1970
    // can exceed 32 bits.
    const std::int64_t seconds = static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 +
                                 second - static_cast<std::int64_t>(offsetMinutes) * 60;
    // Padding on the right keeps the value: ".5" becomes "500000000", and no fraction at all
    // becomes nine zeros.
    return TierVersion{seconds * 1000, m.captured(7).leftJustified(9, QLatin1Char('0'))};
}

} // namespace

const std::vector<QString>& tierRowPalette() {
    static const std::vector<QString> palette = {QStringLiteral("#00E5FF"), QStringLiteral("#7B61FF"),
                                                 QStringLiteral("#FFAB00"), QStringLiteral("#FF3D71"),
                                                 QStringLiteral("#A6FF00"), QStringLiteral("#00B8D4")};
    return palette;
}

Json TierDef::toJson() const {
    return Json{{"label", label.toStdString()}, {"color", color.toStdString()}};
}

TierItem TierItem::placed(std::optional<int> newTier, int newOrder) const {
    TierItem copy = *this;
    copy.tier = newTier;
    copy.order = newOrder;
    return copy;
}

// None keeps the current value, so clearing the name takes an empty text.
TierItem TierItem::copyWith(std::optional<QString> newImageUrl, std::optional<QString> newName) const {
    TierItem copy = *this;
    if (newImageUrl)
        copy.imageUrl = *newImageUrl;
    if (newName)
        copy.name = *newName;
    return copy;
}

Json TierItem::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["knifeId"] = knifeId.toStdString();
    out["imageUrl"] = imageUrl.toStdString();
    out["name"] = name.toStdString();
    // A tray piece writes an explicit null, so the key is present for every piece.
    out["tier"] = tier ? Json(*tier) : Json(nullptr);
    out["order"] = order;
    return out;
}

size_t qHash(const TierItem& item, size_t seed) {
    // No tier and a tier of -1 both feed -1 into the hash; has_value tells them apart.
    return qHashMulti(seed, item.id, item.knifeId, item.imageUrl, item.name, item.tier.value_or(-1),
                      item.tier.has_value(), item.order);
}

// The logo is optional twice: none on the outside keeps it, and a held none removes it. The other
// two settings can be replaced here but not taken back to unset.
TierListConfig TierListConfig::copyWith(std::optional<std::optional<QString>> newLogoUrl,
                                        std::optional<bool> newShowNames,
                                        std::optional<QString> newBoardStyle) const {
    TierListConfig copy = *this;
    if (newLogoUrl)
        copy.logoUrl = *newLogoUrl;
    if (newShowNames)
        copy.showNames = newShowNames;
    if (newBoardStyle)
        copy.boardStyle = newBoardStyle;
    return copy;
}

Json TierListConfig::toJson() const {
    Json out = Json::object();
    // Unset settings are left out instead of written as null, so an empty config gives an empty
    // object.
    if (logoUrl)
        out["logoUrl"] = logoUrl->toStdString();
    if (showNames)
        out["showNames"] = *showNames;
    if (boardStyle)
        out["boardStyle"] = boardStyle->toStdString();
    return out;
}

// The change is taken by value, so its texts and lists can be moved into the copy.
TierListRow TierListRow::copyWith(TierListRowChange change) const {
    TierListRow copy = *this;
    if (change.title)
        copy.title = std::move(*change.title);
    if (change.tiers)
        copy.tiers = std::move(*change.tiers);
    if (change.items)
        copy.items = std::move(*change.items);
    if (change.config)
        copy.config = std::move(*change.config);
    if (change.updatedAt)
        copy.updatedAt = std::move(*change.updatedAt);
    return copy;
}

const std::map<QString, TierPreset>& tierPresets() {
    // std::map orders by key, and "classic" < "power" is the order the presets are offered in.
    static const std::map<QString, TierPreset> presets = {
        {QStringLiteral("classic"),
         {QStringLiteral("Classic"),
          preset({"S", "A", "B", "C", "D", "F"},
                 {"#FF7F7F", "#FFBF7F", "#FFFF7F", "#7FFF7F", "#7FBFFF", "#BF7FFF"})}},
        {QStringLiteral("power"),
         {QStringLiteral("Power"),
          preset({"DANGER", "POWERFUL", "STRONG", "GOOD", "MEH", "WEAK", "PATHETIC"},
                 {"#FF7F7F", "#FFBF7F", "#FFDF7F", "#FFFF7F", "#BFFF7F", "#7FBFFF", "#BF7FFF"})}},
    };
    return presets;
}

const TierPreset* tierPreset(const QString& key) {
    // The pointer leads into a static map that is not altered after it is built, so callers may
    // hold on to it but do not own it.
    const auto it = tierPresets().find(key);
    return it == tierPresets().end() ? nullptr : &it->second;
}

QString clip(const QString& text, int n) {
    const int limit = std::max(n, 0);
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Checked before the next point is counted, so a text of exactly n points reaches the end
        // and is returned whole. A limit of 0 stops at once with an empty text.
        if (points == limit)
            return text.left(i);
        // A surrogate pair is two units but one point, and stepping over both keeps the cut from
        // splitting it. A lone surrogate counts as one point.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++points;
    }
    return text;
}

std::vector<TierDef> sanitizeTiers(const Json& value) {
    std::vector<TierDef> rows;
    if (!value.is_array())
        return rows;
    static const QRegularExpression colorRule(QStringLiteral("^#[0-9a-f]{3}([0-9a-f]{3})?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto count = std::min<std::size_t>(value.size(), kTierMaxRows);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& entry = value[i];
        const QString label = clip(textOr(memberOf(entry, "label")), kTierLabelLength);
        const Json& color = memberOf(entry, "color");
        // The palette has six colours and starts over after them, so the row at index 6 gets the
        // first colour again.
        QString chosen = tierRowPalette()[i % tierRowPalette().size()];
        if (color.is_string()) {
            const QString given = textOr(color);
            if (colorRule.match(given).hasMatch())
                chosen = given;
        }
        // A row is added even when the entry is unusable, with an empty label and a palette
        // colour. Skipping it would shift the rows after it, and pieces refer to rows by index.
        rows.push_back({label, chosen});
    }
    return rows;
}

std::vector<TierItem> sanitizeItems(const Json& value, int rowCount) {
    std::vector<TierItem> items;
    if (!value.is_array())
        return items;
    const int rows = std::max(rowCount, 0);
    // Holds a cleaned piece together with the sort key and source position, which are needed only
    // until the final order is known.
    struct Kept {
        TierItem item;
        double key;
        std::size_t source;
    };
    std::vector<Kept> kept;
    // The limit counts source entries, so one that is dropped below still uses up a place.
    const auto count = std::min<std::size_t>(value.size(), kTierMaxItems);
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& entry = value[i];
        const QString imageUrl = textOr(memberOf(entry, "imageUrl")).trimmed();
        if (!isHttpsAddress(imageUrl))
            continue;
        TierItem item;
        item.imageUrl = imageUrl;
        item.id = clip(textOr(memberOf(entry, "id")), kTierItemIdLength);
        item.knifeId = clip(textOr(memberOf(entry, "knifeId")), kTierItemIdLength);
        item.name = clip(textOr(memberOf(entry, "name")), kTierItemNameLength);
        const std::optional<std::int64_t> tier = wholeNumber(memberOf(entry, "tier"));
        // The range is tested on the 64-bit value before narrowing, so a huge number cannot wrap
        // round to a valid row. Anything out of range leaves the piece in the tray.
        if (tier && *tier >= 0 && *tier < rows)
            item.tier = static_cast<int>(*tier);
        // Without a usable order the source position is the key, so the third entry sorts as 2.
        const double key = finiteNumber(memberOf(entry, "order")).value_or(static_cast<double>(i));
        kept.push_back({std::move(item), key, i});
    }
    // Rank within each bucket by key, ties by source position; -1 is the tray.
    std::vector<std::size_t> ranking(kept.size());
    // Indexes are sorted instead of the pieces, so the result keeps the source order and only the
    // order values change.
    std::iota(ranking.begin(), ranking.end(), std::size_t{0});
    std::stable_sort(ranking.begin(), ranking.end(), [&](std::size_t a, std::size_t b) {
        const int ba = kept[a].item.tier.value_or(-1);
        const int bb = kept[b].item.tier.value_or(-1);
        if (ba != bb)
            return ba < bb;
        if (kept[a].key != kept[b].key)
            return kept[a].key < kept[b].key;
        return kept[a].source < kept[b].source;
    });
    // Matches no bucket, so the first piece always starts at rank 0.
    int previousBucket = -2;
    int rank = 0;
    for (std::size_t at : ranking) {
        const int bucket = kept[at].item.tier.value_or(-1);
        // Ranks restart with each bucket and close gaps: tray keys 5 and 9 become 0 and 1, and a
        // lone key 3 in row 0 becomes 0.
        rank = bucket == previousBucket ? rank + 1 : 0;
        previousBucket = bucket;
        kept[at].item.order = rank;
    }
    items.reserve(kept.size());
    for (Kept& k : kept)
        items.push_back(std::move(k.item));
    return items;
}

TierListConfig sanitizeTierListConfig(const Json& value) {
    TierListConfig config;
    const Json& logo = memberOf(value, "logoUrl");
    if (logo.is_string()) {
        const QString trimmed = textOr(logo).trimmed();
        if (isHttpsAddress(trimmed))
            config.logoUrl = clip(trimmed, kTierLogoLength);
    }
    const Json& names = memberOf(value, "showNames");
    // Only a real boolean counts; 1 or "true" leaves the setting unset.
    if (names.is_boolean())
        config.showNames = names.get<bool>();
    const QString style = textOr(memberOf(value, "boardStyle"));
    if (style == QLatin1String("classic") || style == QLatin1String("broadcast"))
        config.boardStyle = style;
    return config;
}

TierListRow normalizeTierList(const Json& row) {
    if (!row.is_object())
        throw JsonFormatError("", "a board row must be an object");
    TierListRow board;
    board.tiers = sanitizeTiers(memberOf(row, "tiers"));
    // The count is that of the cleaned rows, so a piece in a row past the limit goes to the tray.
    board.items = sanitizeItems(memberOf(row, "items"), static_cast<int>(board.tiers.size()));
    board.config = sanitizeTierListConfig(memberOf(row, "config"));
    // The id and share token are read strictly, while the texts below fall back to empty when they
    // are missing or of another type.
    board.id = json::text(row, "id");
    board.shareToken = json::text(row, "share_token");
    board.title = textOr(memberOf(row, "title"));
    board.viewToken = textOr(memberOf(row, "view_token"));
    board.updatedAt = textOr(memberOf(row, "updated_at"));
    return board;
}

bool isValidTierVersion(const QString& version) {
    return parseVersion(version).has_value();
}

bool isNewerTierVersion(const QString& current, const QString& candidate) {
    // The candidate is checked first, so one that does not parse never wins. A valid one does
    // replace a held version that cannot be read, and an equal one is not newer.
    const std::optional<TierVersion> next = parseVersion(candidate);
    if (!next)
        return false;
    const std::optional<TierVersion> held = parseVersion(current);
    if (!held)
        return true;
    if (next->epochMs != held->epochMs)
        return next->epochMs > held->epochMs;
    // Both fractions have nine digits, so comparing them as text gives the numeric order:
    // "000001000" comes before "000010000".
    return next->fraction > held->fraction;
}

// Draws eight digits of four random bits each, 32 bits in all, without looking at the ids a board
// already holds.
QString newTierItemId() {
    static const char digits[] = "0123456789abcdef";
    QString id;
    id.reserve(8);
    for (int i = 0; i < 8; ++i)
        id.append(QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]));
    return id;
}

// Starts from an array so that an empty list is written as [] and not as null; itemsToJson does
// the same.
Json tiersToJson(const std::vector<TierDef>& tiers) {
    Json out = Json::array();
    for (const TierDef& row : tiers)
        out.push_back(row.toJson());
    return out;
}

Json itemsToJson(const std::vector<TierItem>& items) {
    Json out = Json::array();
    for (const TierItem& item : items)
        out.push_back(item.toJson());
    return out;
}

} // namespace dadav
