// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class ApiClient;
class ApiException;
class BackendClient;
class Preferences;

// The device's one pending referral ticket (not per member; a newer visit replaces it).
inline const QString kPendingReferralTicketKey = QStringLiteral("dadav.pending_referral_ticket");

inline const QString kReferralUnavailable = QStringLiteral("This referral link is unavailable.");
inline const QString kReferralNotSaved =
    QStringLiteral("Could not save this referral link. Please try again.");

// Exactly 24 lower-case hexadecimal digits.
[[nodiscard]] bool isReferralCode(const QString& code);

// A claim refusal that settles the ticket: 400 or 409 with one of the five reasons ("reason", else
// "error", of the answer's body).
[[nodiscard]] bool isSettledReferralRefusal(const ApiException& failure);

// The member's referral summary as answered; each getter reads its key and fails with FormatError
// when a required one is missing or of another type. Counts are cut to whole numbers.
class ReferralSummary final {
public:
    ReferralSummary() = default;
    explicit ReferralSummary(Json object);

    [[nodiscard]] QString url() const;
    [[nodiscard]] int active() const;
    [[nodiscard]] int pending() const;
    [[nodiscard]] int entriesEarned() const;
    [[nodiscard]] int entriesAvailable() const;
    // The "label" of the optional "recognition" object.
    [[nodiscard]] std::optional<QString> recognition() const;

private:
    [[nodiscard]] int count(const char* key) const;

    Json m_json = Json::object();
};

// Referral visits, claims and the summary over the web API, and the pending ticket in the device's
// preferences. The member is the backend client's signed-in one at each reading.
class ReferralsRepository final {
public:
    ReferralsRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<BackendClient> backend,
                        std::shared_ptr<Preferences> preferences);

    // Signed out: records the visit and keeps its ticket; answers the inviter's name. FormatError for
    // a malformed code (nothing sent), StateError when the ticket could not be stored.
    [[nodiscard]] QCoro::Task<QString> visitLink(QString code);
    // Claims the pending ticket for the signed-in member; removes it once settled, unless the member
    // changed or a newer visit replaced it meanwhile. Unsettled failures pass to the caller.
    [[nodiscard]] QCoro::Task<void> claimPending();
    // The claim, then the presence ping with the visit flag while the same member is signed in.
    // Never fails.
    [[nodiscard]] QCoro::Task<void> recordVisit();
    [[nodiscard]] QCoro::Task<ReferralSummary> summary();

private:
    [[nodiscard]] std::optional<QString> memberId() const;

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<Preferences> m_preferences;
};

} // namespace dadav
