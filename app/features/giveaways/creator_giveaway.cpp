// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/creator_giveaway.h"

#include "features/giveaways/giveaway.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Turns a hosted-giveaway row into typed values, decides whether it is open, drawn or past, and
// builds the list, the detail and the texts made from it. A row is kept as JSON and read on
// demand; the constructor runs the readers once, so the later checks may rely on the column types.
// The time-dependent checks take `now` from the caller, which lets one list be judged at a single
// moment. The compose functions join rows with entry counts fetched elsewhere, for the ids that
// `countedCreatorGiveawayIds` picks out.
const QString kCreatorGiveawayLabelPattern = QStringLiteral("ddd, MMM d, h:mm AP");

} // namespace

// The readers are called for what they throw, and their results are dropped. `pastAt` covers
// `winner_drawn_at` by parsing it as a time, which `winnerDrawnAt` alone would not do.
// `drawInProgress` needs no call, since it takes a value of the wrong type as false. A new column
// whose reader can throw needs a call here, or its bad value surfaces when it is first used.
CreatorGiveaway::CreatorGiveaway(Json row)
    : m_row(std::move(row)) {
    // Checked before any column is read, so an array or a bare value is reported as a bad row and
    // not as a missing column.
    if (!m_row.is_object())
        throw JsonFormatError("", "A hosted giveaway row must be an object.");
    // Every column the app reads, once, while the load can still fail.
    (void)id();
    (void)hostUserId();
    (void)hostName();
    (void)title();
    (void)prize();
    (void)prizeValueUsd();
    (void)imageUrl();
    (void)url();
    (void)shipsTo();
    (void)winnerUserId();
    (void)winnerName();
    (void)totalEntries();
    (void)entryMode();
    (void)drawsAt();
    (void)pastAt();
    (void)claimBy();
    (void)claimedAt();
}

std::optional<QString> CreatorGiveaway::textOrNull(const char* key) const {
    return json::textOrNull(m_row, key);
}

// A missing time gives nullopt, but text that is present and is not a time throws from `parse`;
// the two are not treated alike.
std::optional<Timestamp> CreatorGiveaway::timeOrNull(const char* key) const {
    const std::optional<QString> text = textOrNull(key);
    if (!text)
        return std::nullopt;
    return Timestamp::parse(*text);
}

QString CreatorGiveaway::id() const {
    return json::text(m_row, "id");
}
QString CreatorGiveaway::hostUserId() const {
    return json::text(m_row, "host_user_id");
}
std::optional<QString> CreatorGiveaway::hostName() const {
    return textOrNull("host_name");
}
QString CreatorGiveaway::hostLabel() const {
    return hostName().value_or(kCreatorGiveawayAnyMember);
}
// A missing title becomes empty text and does not fail the row, unlike `id` and `host_user_id`,
// which are required.
QString CreatorGiveaway::title() const {
    return textOrNull("title").value_or(QString());
}
QString CreatorGiveaway::prize() const {
    return textOrNull("prize").value_or(QString());
}
std::optional<double> CreatorGiveaway::prizeValueUsd() const {
    return json::numberOrNull(m_row, "prize_value_usd");
}
std::optional<QString> CreatorGiveaway::imageUrl() const {
    return textOrNull("image_url");
}
std::optional<QString> CreatorGiveaway::url() const {
    return textOrNull("url");
}
std::optional<QString> CreatorGiveaway::shipsTo() const {
    return textOrNull("ships_to");
}
std::optional<QString> CreatorGiveaway::winnerUserId() const {
    return textOrNull("winner_user_id");
}
std::optional<QString> CreatorGiveaway::winnerName() const {
    return textOrNull("winner_name");
}
QString CreatorGiveaway::winnerLabel() const {
    return winnerName().value_or(kCreatorGiveawayAnyMember);
}
std::optional<QString> CreatorGiveaway::winnerDrawnAt() const {
    return textOrNull("winner_drawn_at");
}

// The number is read as a double and cut toward zero, so 12.9 gives 12. A missing total stays
// nullopt so that callers can tell "unknown" from 0 and fall back to the counts.
std::optional<std::int64_t> CreatorGiveaway::totalEntries() const {
    const std::optional<double> total = json::numberOrNull(m_row, "total_entries");
    if (!total)
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*total));
}

QString CreatorGiveaway::entryMode() const {
    return textOrNull("entry_mode").value_or(kCreatorGiveawayExternal);
}

Timestamp CreatorGiveaway::drawsAt() const {
    return Timestamp::parse(json::text(m_row, "draws_at"));
}
std::optional<Timestamp> CreatorGiveaway::claimBy() const {
    return timeOrNull("claim_by");
}
std::optional<Timestamp> CreatorGiveaway::claimedAt() const {
    return timeOrNull("claimed_at");
}

// The type is tested before `get<bool>`, which throws on a value that is not a boolean.
bool CreatorGiveaway::drawInProgress() const {
    const Json* value = json::member(m_row, "draw_in_progress");
    return value && value->is_boolean() && value->get<bool>();
}

// The two checks every list makes of every row read the JSON in place: the row was read whole
// when it arrived, so the columns hold text or null.
bool CreatorGiveaway::isExternal() const {
    // `get_ref` throws on anything but a string, so the missing and null cases are settled first;
    // both count as external, in line with the default in `entryMode`. A number cannot get this
    // far, because the constructor has already read the column as text.
    const Json* mode = json::member(m_row, "entry_mode");
    return !mode || mode->is_null() || mode->get_ref<const std::string&>() == "external";
}

bool CreatorGiveaway::isDrawn() const {
    const Json* drawn = json::member(m_row, "winner_drawn_at");
    return drawn && !drawn->is_null();
}

// The comparison is strict, so at the draw time itself entry is over. A winner drawn early closes
// the giveaway even when `draws_at` still lies ahead.
bool CreatorGiveaway::isOpen(Timestamp now) const {
    return !isDrawn() && now < drawsAt();
}

// At 19:00 sharp, two undrawn giveaways that draw at 19:00 are both no longer open. The external
// one is past; the in-app one is neither open nor past and stays in the active list until
// `winner_drawn_at` is set.
bool CreatorGiveaway::isPast(Timestamp now) const {
    return isDrawn() || (isExternal() && !isOpen(now));
}

// The argument of `value_or` is evaluated either way, so `draws_at` is parsed even for a drawn row
// and a bad value there throws.
Timestamp CreatorGiveaway::pastAt() const {
    return timeOrNull("winner_drawn_at").value_or(drawsAt());
}

QString CreatorGiveaway::platform() const {
    const QUrl link(url().value_or(QString()), QUrl::StrictMode);
    QString host = link.isValid() ? link.host() : QString();
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host.isEmpty() ? QStringLiteral("the creator's platform") : host;
}

QString CreatorGiveaway::drawsLabel() const {
    return usCentralLabel(drawsAt(), kCreatorGiveawayLabelPattern);
}

std::optional<QString> CreatorGiveaway::claimByLabel() const {
    const std::optional<Timestamp> by = claimBy();
    if (!by)
        return std::nullopt;
    return usCentralLabel(*by, kCreatorGiveawayLabelPattern);
}

Json CreatorGiveawayDraft::toJson() const {
    // Takes both the double and the int optional, and an int stays an integer in the JSON. An
    // empty optional is written as null, so the key is still sent.
    const auto number = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    Json out = Json::object();
    out["title"] = toStdString(title);
    out["prize"] = toStdString(prize);
    out["prize_value_usd"] = number(prizeValueUsd);
    out["image_url"] = json::fromText(imageUrl);
    out["url"] = json::fromText(url);
    out["ships_to"] = json::fromText(shipsTo);
    out["draws_at"] = Timestamp::fromQDateTime(drawsAt).toIso(Timestamp::Precision::Millis);
    out["entry_mode"] = toStdString(entryMode);
    out["draw_mode"] = toStdString(drawMode);
    out["claim_window_hours"] = number(claimWindowHours);
    out["follow_to_enter"] = followToEnter;
    out["channel_id"] = json::fromText(channelId);
    out["accept_host_terms"] = acceptHostTerms;
    return out;
}

QStringList countedCreatorGiveawayIds(const std::vector<CreatorGiveaway>& all) {
    QStringList ids;
    for (const CreatorGiveaway& giveaway : all) {
        // A row without `entry_mode` counts as external and is skipped here too.
        if (!giveaway.isExternal())
            ids.push_back(giveaway.id());
    }
    return ids;
}

// The rows stay where they are while (time, index) pairs are sorted, so `pastAt` parses once per
// past row and not in each comparison, and no JSON is moved about by the sort.
CreatorGiveawayBrowse composeCreatorGiveawayBrowse(std::vector<CreatorGiveaway> all,
                                                   QHash<QString, int> counts, QSet<QString> myEntries,
                                                   std::optional<QString> viewerId, Timestamp now) {
    CreatorGiveawayBrowse browse;
    struct PastRow {
        Timestamp at;
        std::size_t index;
    };
    std::vector<PastRow> pastRows;
    // Remembers the verdict for the second pass. Past rows beyond the limit keep their flag, so
    // with 30 past rows 24 are shown and the other 6 appear in neither list.
    std::vector<bool> past(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        past[i] = all[i].isPast(now);
        if (past[i])
            pastRows.push_back({all[i].pastAt(), i});
    }
    // Stable, so rows drawn at the same moment keep the server's order.
    std::stable_sort(pastRows.begin(), pastRows.end(),
                     [](const PastRow& a, const PastRow& b) { return a.at > b.at; });
    if (pastRows.size() > static_cast<std::size_t>(kCreatorGiveawayPastLimit))
        pastRows.resize(kCreatorGiveawayPastLimit);
    browse.past.reserve(pastRows.size());
    for (const PastRow& row : pastRows)
        browse.past.push_back(all[row.index]);
    browse.active.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Moving is fine here: an unflagged row has no index in `pastRows`, so nothing reads it
        // afterwards.
        if (!past[i])
            browse.active.push_back(std::move(all[i]));
    }
    browse.counts = std::move(counts);
    browse.myEntries = std::move(myEntries);
    browse.viewerId = std::move(viewerId);
    return browse;
}

CreatorGiveawayDetail composeCreatorGiveawayDetail(CreatorGiveaway giveaway,
                                                   const QHash<QString, int>& counts,
                                                   const QSet<QString>& myEntries,
                                                   std::optional<Json> candidate) {
    // The id and the entry count are taken out first, because `giveaway` is moved into the result
    // below.
    const QString id = giveaway.id();
    const auto counted = counts.constFind(id);
    // A lookup by `constFind` tells a count of 0 from no count. With a count of 0 and a
    // `total_entries` of 12 the result is 0; with no count it is 12.
    const int entries =
        counted != counts.constEnd() ? *counted : static_cast<int>(giveaway.totalEntries().value_or(0));
    return CreatorGiveawayDetail{.candidate = std::move(candidate),
                                 .entered = myEntries.contains(id),
                                 .entries = entries,
                                 .giveaway = std::move(giveaway)};
}

QString creatorGiveawayCountdown(std::chrono::microseconds remaining) {
    if (remaining.count() <= 0)
        return QStringLiteral("Drawing now");
    const std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count();
    // Adding 59999 before the division rounds up: 60000 ms gives 1 and 60001 ms gives 2. Rounding
    // comes before the split into units, so 59 min 30 s becomes 60 minutes and reads "1h 0m", not
    // "60m".
    const std::int64_t minutes = (millis + 59999) / 60000;
    const std::int64_t days = minutes / 1440;
    const std::int64_t hours = (minutes % 1440) / 60;
    const std::int64_t rest = minutes % 60;
    // Once a larger unit shows, the smaller ones stay even at zero: 1445 minutes is 1 day, 0 hours
    // and 5 minutes, "1d 0h 5m".
    if (days >= 1)
        return QStringLiteral("%1d %2h %3m").arg(days).arg(hours).arg(rest);
    if (hours >= 1)
        return QStringLiteral("%1h %2m").arg(hours).arg(rest);
    return QStringLiteral("%1m").arg(rest);
}

} // namespace dadav
