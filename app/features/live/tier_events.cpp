// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_events.h"

#include "features/live/tier_json.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace dadav {

using namespace tier_json;

namespace {

// A whole number from 0 within int's range; reals (even 1.0) do not count.
std::optional<int> naturalNumber(const Json& value) {
    // Tested first because is_number_integer() is also true for unsigned values, and one above the
    // int64 range would not survive being read as int64.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(INT32_MAX) ? std::optional<int>(static_cast<int>(u))
                                                          : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        return i >= 0 && i <= INT32_MAX ? std::optional<int>(static_cast<int>(i)) : std::nullopt;
    }
    return std::nullopt;
}

// Passes the text on unchanged, and only if isValidTierVersion accepts it, so no parsed event
// carries a version that check refuses.
std::optional<QString> validVersion(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    QString version = QString::fromStdString(value.get<std::string>());
    return isValidTierVersion(version) ? std::optional<QString>(std::move(version)) : std::nullopt;
}

// Writes a whole nonce as an integer, so 3.0 goes out as 3. The bound is 2^53, below which a
// double holds every whole number exactly; it also keeps infinities from the cast, and NaN already
// fails the first comparison.
Json nonceJson(double nonce) {
    if (std::floor(nonce) == nonce && std::abs(nonce) < 9007199254740992.0)
        return Json(static_cast<std::int64_t>(nonce));
    return Json(nonce);
}

} // namespace

QString tierChannelName(const QString& shareToken) {
    return QStringLiteral("tier:") + shareToken;
}

Json TierPlaceEvent::toJson() const {
    Json out = Json::object();
    out["itemId"] = itemId.toStdString();
    // The tray is written as an explicit null, which asPlaceEvent reads back as no row.
    out["tier"] = tier ? Json(*tier) : Json(nullptr);
    out["index"] = index;
    out["nonce"] = nonceJson(nonce);
    out["version"] = version.toStdString();
    return out;
}

Json TierBoardEvent::toJson() const {
    Json out = Json::object();
    out["tiers"] = tiersToJson(tiers);
    out["items"] = itemsToJson(items);
    out["nonce"] = nonceJson(nonce);
    out["version"] = version.toStdString();
    return out;
}

// Returns a reference to the inner object or to `message` itself, so the result is valid only
// while `message` lives. A "payload" that is not an object does not count as a wrapper, and the
// whole message is returned.
const Json& unwrapTierMessage(const Json& message) {
    if (message.is_object()) {
        const auto it = message.find("payload");
        if (it != message.end() && it->is_object())
            return *it;
    }
    return message;
}

// All or nothing: one field of the wrong kind rejects the event, so a caller never gets a
// half-filled one.
std::optional<TierPlaceEvent> asPlaceEvent(const Json& m) {
    if (!m.is_object())
        return std::nullopt;
    const Json& itemId = memberOf(m, "itemId");
    if (!itemId.is_string() || itemId.get_ref<const std::string&>().empty())
        return std::nullopt;
    const Json& tier = memberOf(m, "tier");
    std::optional<int> row;
    // Only null means the tray. A row of -1 or 1.5 rejects the event instead of sending the piece
    // there.
    if (!tier.is_null()) {
        row = naturalNumber(tier);
        if (!row)
            return std::nullopt;
    }
    const std::optional<int> index = naturalNumber(memberOf(m, "index"));
    const std::optional<double> nonce = finiteNumber(memberOf(m, "nonce"));
    std::optional<QString> version = validVersion(memberOf(m, "version"));
    if (!index || !nonce || !version)
        return std::nullopt;
    return TierPlaceEvent{.version = std::move(*version),
                          .nonce = *nonce,
                          .itemId =
                              clip(QString::fromStdString(itemId.get<std::string>()), kTierItemIdLength),
                          .tier = row,
                          .index = *index};
}

// Strict about the nonce, the version and both lists being arrays, while the entries of the lists
// go through the sanitizers.
std::optional<TierBoardEvent> asBoardEvent(const Json& m) {
    if (!m.is_object())
        return std::nullopt;
    const std::optional<double> nonce = finiteNumber(memberOf(m, "nonce"));
    std::optional<QString> version = validVersion(memberOf(m, "version"));
    const Json& tiers = memberOf(m, "tiers");
    const Json& items = memberOf(m, "items");
    if (!nonce || !version || !tiers.is_array() || !items.is_array())
        return std::nullopt;
    TierBoardEvent event{.version = std::move(*version), .nonce = *nonce, .tiers = sanitizeTiers(tiers)};
    // Filled in after the rows because the pieces are checked against the number of rows left by
    // sanitizeTiers, which need not be the number received.
    event.items = sanitizeItems(items, static_cast<int>(event.tiers.size()));
    return event;
}

// The name alone picks the parser; the message is not probed for its kind. An unknown name and a
// rejected message both give nullopt.
std::optional<TierEvent> asTierEvent(const QString& name, const Json& message) {
    if (name == kTierPlaceEvent) {
        if (auto place = asPlaceEvent(message))
            return TierEvent(std::move(*place));
    } else if (name == kTierBoardEvent) {
        if (auto board = asBoardEvent(message))
            return TierEvent(std::move(*board));
    }
    return std::nullopt;
}

} // namespace dadav
