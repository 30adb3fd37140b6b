// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the official giveaways page shows and what its entry button does, callable without a window.

#include "core/time/timestamp.h"
#include "features/giveaways/creator_giveaway.h"
#include "features/giveaways/giveaway.h"

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

inline const QString kGiveawayEnterFailed = QStringLiteral("Couldn't enter — please try again.");

// "Approximate retail value $150": whole dollars, halves away from zero (149.5 gives 150).
[[nodiscard]] QString approximateRetailValue(double usd);
// "✓ You're in with 1 entry." / "✓ You're in with 3 entries."
[[nodiscard]] QString giveawayTicketsText(int tickets);
// "ENDS MARCH 14, 7:00 PM CT"; "ENDS " alone without a readable end.
[[nodiscard]] QString giveawayEndsLine(const Giveaway& giveaway);
// How the drawn winner checks in, by the giveaway's confirmation mode.
[[nodiscard]] QString giveawayCheckInNote(const Giveaway& giveaway);

// One line of the past winners: the winner at the left, "<title> · <month>" at the right (the month
// of the draw in US Central time, "March 2026", empty without a readable draw time).
struct PastWinnerLine {
    QString winner;
    QString giveaway;

    friend bool operator==(const PastWinnerLine&, const PastWinnerLine&) = default;
};
[[nodiscard]] PastWinnerLine pastWinnerLine(const Giveaway& giveaway);

// "View prize status" once the claim moved on (claimed, shipped or unavailable), else "Claim your prize".
[[nodiscard]] QString prizeActionLabel(const GiveawayClaim& claim);
// "/giveaways/claim/<id>" with the id as one encoded segment; none for an id that can open nothing.
[[nodiscard]] std::optional<QString> giveawayClaimLocation(const QString& giveawayId);

// The hosted giveaways the page lists: those of `browse.active` still open at `now`, in list order,
// at most `limit`.
inline constexpr std::size_t kPageHostedGiveaways = 3;
[[nodiscard]] std::vector<CreatorGiveaway> openHostedGiveaways(const CreatorGiveawayBrowse& browse,
                                                               Timestamp now,
                                                               std::size_t limit = kPageHostedGiveaways);

// The rules in brief at the foot of the page: no purchase, who may enter, the free entry by mail and
// its terms, void where prohibited.
// `mailAddress` and `baseEntries` are the operator's settings (AppConfig); without an address the
// notice points to the official rules for it.
[[nodiscard]] QString giveawayRulesNotice(const QString& mailAddress, int baseEntries);

// Enters the running giveaway for the member: a selection click first, a medium impact and a fresh
// home record on success. Answers the sentence to show under the button, or none when entered; an
// unexpected failure is logged, played as the error haptic and answered with kGiveawayEnterFailed.
[[nodiscard]] QCoro::Task<std::optional<QString>> enterRunningGiveaway(ProviderContainer& container,
                                                                       QString giveawayId);

// Whether a member is signed in on the window's backend client now.
[[nodiscard]] bool giveawayViewerSignedIn(ProviderContainer& container);

} // namespace dadav
