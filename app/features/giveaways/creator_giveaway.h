// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// The 28 columns every hosted-giveaway read selects, in this order.
inline const QString kCreatorGiveawayColumns = QStringLiteral(
    "id, host_user_id, channel_id, host_name, title, prize, prize_value_usd, image_url, url, ships_to, "
    "draws_at, entry_mode, draw_mode, follow_to_enter, host_terms_accepted_at, draw_in_progress, "
    "winner_user_id, winner_name, total_entries, winner_drawn_at, announced_at, reminder_sent_at, "
    "winner_notified_at, claim_window_hours, claim_by, claimed_at, created_at, updated_at");

inline const QString kCreatorGiveawayExternal = QStringLiteral("external");
inline const QString kCreatorGiveawayInApp = QStringLiteral("dadav");
// Who a giveaway or a candidate names when the row has no name.
inline const QString kCreatorGiveawayAnyMember = QStringLiteral("A DADAV member");

// A giveaway a member hosts: one row of `creator_giveaways` as it came, each column read when asked.
// Construction reads every column once, so that a malformed row fails the load that brought it and
// never a later paint.
class CreatorGiveaway final {
public:
    // An empty record, for holders that need a default before a row arrives; its reads throw.
    CreatorGiveaway() = default;
    // Throws JsonFormatError (TimestampFormatError for a bad time) when the row cannot be read.
    explicit CreatorGiveaway(Json row);

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString hostUserId() const;
    [[nodiscard]] std::optional<QString> hostName() const;
    // `host_name`, else kCreatorGiveawayAnyMember.
    [[nodiscard]] QString hostLabel() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString prize() const;
    [[nodiscard]] std::optional<double> prizeValueUsd() const;
    [[nodiscard]] std::optional<QString> imageUrl() const;
    [[nodiscard]] std::optional<QString> url() const;
    [[nodiscard]] std::optional<QString> shipsTo() const;
    [[nodiscard]] std::optional<QString> winnerUserId() const;
    [[nodiscard]] std::optional<QString> winnerName() const;
    // `winner_name`, else kCreatorGiveawayAnyMember.
    [[nodiscard]] QString winnerLabel() const;
    [[nodiscard]] std::optional<QString> winnerDrawnAt() const;
    // The fraction dropped.
    [[nodiscard]] std::optional<std::int64_t> totalEntries() const;
    // "external" when absent.
    [[nodiscard]] QString entryMode() const;
    [[nodiscard]] bool isExternal() const;
    [[nodiscard]] Timestamp drawsAt() const;
    [[nodiscard]] std::optional<Timestamp> claimBy() const;
    [[nodiscard]] std::optional<Timestamp> claimedAt() const;
    // Only a JSON true counts: the text "true" does not.
    [[nodiscard]] bool drawInProgress() const;
    [[nodiscard]] bool isDrawn() const;
    [[nodiscard]] bool isOpen(Timestamp now) const;
    // Drawn, or an external giveaway no longer open. An in-app one past its draw time without a
    // winner is not past: it waits for its draw.
    [[nodiscard]] bool isPast(Timestamp now) const;
    // When it was drawn, else its draw time.
    [[nodiscard]] Timestamp pastAt() const;
    // The link's host without one leading "www.", else "the creator's platform".
    [[nodiscard]] QString platform() const;
    // "Sat, Mar 14, 7:00 PM CT".
    [[nodiscard]] QString drawsLabel() const;
    [[nodiscard]] std::optional<QString> claimByLabel() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const CreatorGiveaway&, const CreatorGiveaway&) = default;

private:
    [[nodiscard]] std::optional<QString> textOrNull(const char* key) const;
    [[nodiscard]] std::optional<Timestamp> timeOrNull(const char* key) const;

    Json m_row = Json::object();
};

// A new giveaway as the host form fills it.
struct CreatorGiveawayDraft {
    QString title;
    QString prize;
    std::optional<double> prizeValueUsd;
    std::optional<QString> imageUrl;
    std::optional<QString> url;
    std::optional<QString> shipsTo;
    QDateTime drawsAt; // local wall time
    QString entryMode = kCreatorGiveawayExternal;
    QString drawMode = QStringLiteral("host");
    std::optional<int> claimWindowHours;
    bool followToEnter = false;
    std::optional<QString> channelId;
    bool acceptHostTerms = false;

    // All 13 keys, nulls included; `draws_at` in UTC with milliseconds ("2026-03-14T01:00:00.000Z").
    [[nodiscard]] Json toJson() const;
};

// What the hosted list shows: active giveaways in the server's order, the newest 24 past ones, the
// in-app entry counts, the viewer's entries and who the viewer is.
struct CreatorGiveawayBrowse {
    std::vector<CreatorGiveaway> active;
    QHash<QString, int> counts;
    QSet<QString> myEntries;
    std::vector<CreatorGiveaway> past;
    std::optional<QString> viewerId;

    friend bool operator==(const CreatorGiveawayBrowse&, const CreatorGiveawayBrowse&) = default;
};

struct CreatorGiveawayDetail {
    std::optional<Json> candidate;
    bool entered = false;
    int entries = 0;
    CreatorGiveaway giveaway;

    friend bool operator==(const CreatorGiveawayDetail&, const CreatorGiveawayDetail&) = default;
};

// The most past giveaways the list keeps.
inline constexpr int kCreatorGiveawayPastLimit = 24;

// The ids whose entries the app counts: every giveaway that is not external, in list order.
[[nodiscard]] QStringList countedCreatorGiveawayIds(const std::vector<CreatorGiveaway>& all);
// Splits `all` into active (server order) and past (newest first, at most 24) at `now`.
[[nodiscard]] CreatorGiveawayBrowse
composeCreatorGiveawayBrowse(std::vector<CreatorGiveaway> all, QHash<QString, int> counts,
                             QSet<QString> myEntries, std::optional<QString> viewerId, Timestamp now);
// The detail's entries: the count, else the row's `total_entries`, else 0.
[[nodiscard]] CreatorGiveawayDetail composeCreatorGiveawayDetail(CreatorGiveaway giveaway,
                                                                 const QHash<QString, int>& counts,
                                                                 const QSet<QString>& myEntries,
                                                                 std::optional<Json> candidate);

// "Drawing now" at or past the draw; else days, hours and minutes left, the minutes rounded up:
// "2m", "1h 0m", "1d 0h 5m".
[[nodiscard]] QString creatorGiveawayCountdown(std::chrono::microseconds remaining);

} // namespace dadav
