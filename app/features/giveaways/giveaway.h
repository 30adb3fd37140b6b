// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace dadav {

// An official giveaway: the row object exactly as received, each key read when asked. Absent or null
// keys give the defaults below; a value of another type is a type failure (JsonFormatError).
class Giveaway {
public:
    // Throws JsonFormatError when `row` is not an object.
    explicit Giveaway(Json row);

    // Empty text when absent.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString prize() const;
    [[nodiscard]] std::optional<double> prizeValueUsd() const;
    [[nodiscard]] std::optional<QString> imageUrl() const;
    [[nodiscard]] std::optional<QString> endsAt() const;
    [[nodiscard]] std::optional<QString> winnerName() const;
    [[nodiscard]] std::optional<QString> winnerDrawnAt() const;
    // The host confirms the winner live ("creator_presence"); otherwise the winner checks in.
    [[nodiscard]] bool hostConfirmed() const;
    // "March 14, 7:00 PM CT" in US Central time; empty without a readable `ends_at`.
    [[nodiscard]] QString endsLabel() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const Giveaway&, const Giveaway&) = default;

protected:
    [[nodiscard]] std::optional<QString> textOrNull(const char* key) const;
    // Present and not null.
    [[nodiscard]] bool isSet(const char* key) const;

private:
    Json m_row;
};

// A prize claim of the signed-in member: one claim object of the web API (the giveaway's id, title,
// prize and value read as a Giveaway's), with the member whose list it came from.
class GiveawayClaim : public Giveaway {
public:
    GiveawayClaim(Json claim, QString ownerId);

    [[nodiscard]] const QString& ownerId() const { return m_ownerId; }
    [[nodiscard]] QString token() const;
    // Field key to text; empty when absent.
    [[nodiscard]] QMap<QString, QString> shipping() const;
    [[nodiscard]] std::optional<QString> tracking() const;
    [[nodiscard]] bool claimed() const;
    [[nodiscard]] bool shipped() const;
    // Forfeited or canceled; it overrides claimed and shipped.
    [[nodiscard]] bool unavailable() const;

    friend bool operator==(const GiveawayClaim&, const GiveawayClaim&) = default;

private:
    QString m_ownerId;
};

// What the official giveaways screen reads at once.
struct GiveawayHome {
    std::optional<Giveaway> current;
    int myTickets = 0; // the member's entries into `current`
    std::vector<Giveaway> pastWinners;

    friend bool operator==(const GiveawayHome&, const GiveawayHome&) = default;
};

// `instant` as US Central wall time in `pattern` (Qt's date-time pattern, US English) with " CT".
[[nodiscard]] QString usCentralLabel(Timestamp instant, const QString& pattern);

// The sentence under the entry button for a refused entry's reason.
[[nodiscard]] QString giveawayEntryError(const std::optional<QString>& reason);

} // namespace dadav
