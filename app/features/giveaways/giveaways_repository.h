// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/giveaways/giveaway.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class AppPresence;
class BackendClient;

// The ten columns every giveaway read selects, in this order.
inline const QString kGiveawayColumns =
    QStringLiteral("id, title, prize, prize_value_usd, image_url, starts_at, ends_at, winner_name, "
                   "winner_drawn_at, winner_confirmation_mode");

// The app's registration as seen for the signed-in member (AppPresence::ensureRegistered); true once
// the server holds it. `force` registers again.
using AppRegistration = std::function<QCoro::Task<bool>(bool force)>;

// The official giveaways: the tables through the backend client, entry, claims and the claim
// procedure. Keeps no cache; the member is read from the client's session whenever it matters.
class GiveawaysRepository final {
public:
    GiveawaysRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                        AppRegistration registration);

    // The running giveaway that ends first, or none.
    [[nodiscard]] QCoro::Task<std::optional<Giveaway>> current();
    // Up to 12 drawn giveaways with a winner, the latest draw first.
    [[nodiscard]] QCoro::Task<std::vector<Giveaway>> pastWinners();
    // The member's entries into `giveawayId` (the table shows each member only their own); 0 when
    // signed out.
    [[nodiscard]] QCoro::Task<int> myTickets(QString giveawayId);
    // Registers the app, then enters; a refusal is the answer {ok: false, reason}, never a throw.
    // Answers "not_signed_in" as soon as the member differs from the one who started.
    [[nodiscard]] QCoro::Task<Json> enter(QString giveawayId);
    // The member's prize claims in the server's order; empty when signed out or when the member
    // changed during the call. Failures are ApiException.
    [[nodiscard]] QCoro::Task<std::vector<GiveawayClaim>> claims();
    // Sends the non-blank fields (as typed) with the attestation. Throws StateError "Sign in again to
    // submit your claim." for a claim of another member or nobody signed in.
    [[nodiscard]] QCoro::Task<Json> submitClaim(GiveawayClaim claim, QMap<QString, QString> fields,
                                                bool over18);

private:
    [[nodiscard]] std::optional<QString> uid() const;
    [[nodiscard]] QCoro::Task<Json> postEntry(QString giveawayId);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    AppRegistration m_registration;
};

extern const Provider<std::shared_ptr<GiveawaysRepository>> giveawaysRepositoryProvider;
// The current giveaway, the member's tickets into it and the past winners; rebuilt for another
// member. Kept while the app runs.
extern const FutureProvider<GiveawayHome> giveawayHomeProvider;
// The member's prize claims; empty when signed out.
extern const FutureProvider<std::vector<GiveawayClaim>> giveawayClaimsProvider;

} // namespace dadav
