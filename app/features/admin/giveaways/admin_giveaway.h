// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/giveaways/giveaway.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// A giveaway as staff see it: the row plus what the list answer's side maps say about it. The
// states are read from the row each time; "now" is passed in so that the clock can be pinned.
class AdminGiveaway final : public Giveaway {
public:
    // Throws JsonFormatError when `row` is not an object or a side value has the wrong type.
    // `counts`, `claims`, `costs` and `youtube` are the answer's side maps (objects, maybe empty).
    AdminGiveaway(Json row, const Json& counts, const Json& claims, const Json& costs, const Json& youtube);
    explicit AdminGiveaway(Json row);

    [[nodiscard]] std::int64_t entryCount() const { return m_entryCount; }
    [[nodiscard]] const std::optional<Json>& winnerChannel() const { return m_winnerChannel; }
    [[nodiscard]] const std::optional<Json>& claim() const { return m_claim; }
    [[nodiscard]] std::optional<std::int64_t> costCents() const { return m_costCents; }

    [[nodiscard]] std::optional<QString> startsAt() const { return textOrNull("starts_at"); }
    [[nodiscard]] std::optional<QString> winnerUserId() const { return textOrNull("winner_user_id"); }
    [[nodiscard]] std::optional<QString> tracking() const { return textOrNull("tracking"); }
    [[nodiscard]] std::optional<QString> archivedAt() const { return textOrNull("archived_at"); }

    [[nodiscard]] bool claimed() const { return isSet("claimed_at"); }
    [[nodiscard]] bool shipped() const { return isSet("shipped_at"); }
    [[nodiscard]] bool forfeited() const { return isSet("forfeited_at"); }
    [[nodiscard]] bool canceled() const { return isSet("canceled_at"); }
    [[nodiscard]] bool archived() const { return isSet("archived_at"); }
    [[nodiscard]] bool hasWinner() const { return isSet("winner_user_id"); }
    [[nodiscard]] bool drawn() const { return isSet("winner_drawn_at"); }
    [[nodiscard]] bool canClaim() const;
    [[nodiscard]] bool canShip() const;
    [[nodiscard]] bool canArchive(Timestamp now) const;
    [[nodiscard]] QString status(Timestamp now) const;

    friend bool operator==(const AdminGiveaway&, const AdminGiveaway&) = default;

private:
    // The instant of a timestamp key; none when absent or not ISO 8601.
    [[nodiscard]] std::optional<Timestamp> instant(const char* key) const;

    std::int64_t m_entryCount = 0;
    std::optional<Json> m_winnerChannel;
    std::optional<Json> m_claim;
    std::optional<std::int64_t> m_costCents;
};

// A giveaway date for staff: local time, "MMM d, yyyy h:mm a" in en_US; "—" when null or not
// ISO 8601.
[[nodiscard]] QString adminGiveawayDate(const Json& value);
[[nodiscard]] QString adminGiveawayDate(const QDateTime& local);

inline const QString kAdminGiveawayMoneyError =
    QStringLiteral("Enter a valid USD amount with up to two decimal places (maximum 100,000).");
// A US-dollar amount typed by staff (trimmed): none for empty text; else digits with up to two
// decimals, at most 100000 and above 0 (at least 0 with `allowZero`). Throws FormatError otherwise.
[[nodiscard]] std::optional<double> adminGiveawayMoney(const QString& text, bool allowZero = false);

} // namespace dadav
