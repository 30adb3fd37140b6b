// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/giveaways_page.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/state/provider_container.h"
#include "core/time/timestamp.h"
#include "core/time/zoned_time.h"
#include "features/giveaways/giveaways_repository.h"

#include <QDateTime>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <cmath>

namespace dadav {

// Turns giveaway records into the page's texts and carries out its entry button. The text
// functions depend on their arguments alone, so they can be tested without a window or a backend;
// enterRunningGiveaway and giveawayViewerSignedIn reach the app through the provider container. An
// entry goes from the repository's JSON reply to a sentence for the member, or on success to an
// invalidated home record, so that the ticket count is read afresh.
QString approximateRetailValue(double usd) {
    // std::round takes halves away from zero; printf and QLocale would round them to even.
    return QStringLiteral("Approximate retail value $") + QString::number(std::round(usd), 'f', 0);
}

QString giveawayTicketsText(int tickets) {
    return QStringLiteral("✓ You're in with %1 %2.")
        .arg(tickets)
        .arg(tickets == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

QString giveawayEndsLine(const Giveaway& giveaway) {
    return QStringLiteral("ENDS ") + giveaway.endsLabel().toUpper();
}

// A giveaway without a mode is not host-confirmed and gets the second text.
QString giveawayCheckInNote(const Giveaway& giveaway) {
    return giveaway.hostConfirmed()
               ? QStringLiteral(
                     "Host-confirmed winner check-in: be present for the live drawing. If the host "
                     "confirms you, contact DADAV in the app.")
               : QStringLiteral(
                     "Original winner check-in: claim in DADAV within two minutes, then verify your "
                     "YouTube channel within four minutes.");
}

PastWinnerLine pastWinnerLine(const Giveaway& giveaway) {
    QString month;
    // A missing draw time and an unreadable one both leave the month empty; neither is an error.
    if (const std::optional<QString> drawn = giveaway.winnerDrawnAt()) {
        if (const std::optional<Timestamp> instant = Timestamp::tryParse(drawn->toStdString())) {
            // The shifted instant's UTC fields read as the Central wall time.
            static const QLocale english(QLocale::English, QLocale::UnitedStates);
            // The month must be that of the Central wall time: 03:00 UTC on 1 March is 21:00 on 28
            // February there, so the line says February. toUTC() keeps the machine's own zone from
            // shifting it again, and the fixed locale keeps the month's name English.
            month = english.toString(usCentral(*instant).toQDateTime().toUTC(), QStringLiteral("MMMM yyyy"));
        }
    }
    return {giveaway.winnerName().value_or(QStringLiteral("A DADAV member")),
            giveaway.title() + QStringLiteral(" · ") + month};
}

// Each state counts by itself: a claim with only a shipping stamp already reads as moved on.
QString prizeActionLabel(const GiveawayClaim& claim) {
    return claim.claimed() || claim.shipped() || claim.unavailable() ? QStringLiteral("View prize status")
                                                                     : QStringLiteral("Claim your prize");
}

std::optional<QString> giveawayClaimLocation(const QString& giveawayId) {
    return segmentLocation(QStringLiteral("/giveaways/claim/"), giveawayId);
}

std::vector<CreatorGiveaway> openHostedGiveaways(const CreatorGiveawayBrowse& browse, Timestamp now,
                                                 std::size_t limit) {
    std::vector<CreatorGiveaway> open;
    // Closed giveaways don't use up the limit. With five active, the second closed and a limit of
    // 3, the first, third and fourth are returned; a limit of 0 returns none.
    for (const CreatorGiveaway& giveaway : browse.active) {
        if (open.size() == limit)
            break;
        if (giveaway.isOpen(now))
            open.push_back(giveaway);
    }
    return open;
}

QString giveawayRulesNotice(const QString& mailAddress, int baseEntries) {
    const QString base = baseEntries == 1 ? QStringLiteral("1 base entry")
                                          : QStringLiteral("%1 base entries").arg(baseEntries);
    // An address of blanks counts as unset, and a set one loses its outer blanks so that it sits
    // cleanly before the comma.
    const QString to = mailAddress.trimmed().isEmpty()
                           ? QStringLiteral("the giveaway postal address in the Official Rules")
                           : mailAddress.trimmed();
    // Both values go into one arg() call, which fills the markers in a single pass. With two
    // chained calls, a "%2" inside the address would be replaced as well. Only the base entries
    // vary; the 2 bonus entries are fixed text.
    return QStringLiteral(
               "No purchase necessary. Open to legal residents of the 50 U.S. states and D.C. who are 18 or "
               "older "
               "and have a free DADAV account; entry is made in the app. Free entry by mail: send your DADAV "
               "member name, full name, postal address, e-mail address and the giveaway's name to %1, to "
               "arrive "
               "no later than the day before the drawing. Requests must be legible and hand-written "
               "throughout, "
               "the addressing included: no typed or printed text, address labels or photocopies. Each "
               "qualifying mailed request earns %2 and 2 bonus entries, with no cap on requests and no "
               "referral "
               "required. Void where prohibited.")
        .arg(to, base);
}

// The container is held by reference and used again after the wait, so it must outlive the task;
// the id is taken by value and lives with the coroutine.
QCoro::Task<std::optional<QString>> enterRunningGiveaway(ProviderContainer& container, QString giveawayId) {
    const std::shared_ptr<Haptics> haptics = container.read(hapticsProvider);
    haptics->selectionClick();
    const std::shared_ptr<GiveawaysRepository> repository = container.read(giveawaysRepositoryProvider);
    bool failed = false;
    Json reply;
    try {
        // Expected refusals, failed posts included, arrive as a reply with a reason. What throws
        // here is something else, such as an exception from the registration.
        reply = co_await repository->enter(giveawayId);
    } catch (...) {
        logUiError(QStringLiteral("Giveaway enter failed"), std::current_exception());
        failed = true;
    }
    std::optional<QString> reason;
    bool ok = false;
    if (!failed) {
        try {
            // Only a JSON true counts as entered; a missing "ok", or a 1 in its place, is treated
            // as a refusal.
            const Json* answer = reply.is_object() ? json::member(reply, "ok") : nullptr;
            ok = answer && answer->is_boolean() && answer->get<bool>();
            // Read after "ok" on purpose: with {"ok":true,"reason":5} this line throws, but ok is
            // already true and the entry still counts.
            reason = reply.is_object() ? json::textOrNull(reply, "reason") : std::nullopt;
        } catch (...) {
            // A reason of another type reads like none: the general sentence.
            reason.reset();
        }
    }
    if (failed) {
        // Detached so that the member gets the sentence without waiting for the haptic to finish.
        runDetached(haptics->error(), QStringLiteral("Giveaway enter haptic"));
        co_return kGiveawayEnterFailed;
    }
    // An ordinary refusal is neither logged nor played as an error, and the home record stays as
    // it is.
    if (!ok)
        co_return giveawayEntryError(reason);
    haptics->mediumImpact();
    container.invalidate(giveawayHomeProvider);
    co_return std::nullopt;
}

bool giveawayViewerSignedIn(ProviderContainer& container) {
    return container.read(isSignedInProvider);
}

} // namespace dadav
