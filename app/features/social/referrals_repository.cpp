// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/referrals_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "core/prefs/preferences.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Carries a referral from the visited link to the claimed ticket, and reads the member's totals.
// visitLink stores the ticket the web API answers, with or without a signed-in member;
// claimPending later sends it for the signed-in member and removes it once the outcome is final.
// recordVisit runs that claim and then reports presence. The stored preference is the only link
// between visit and claim, so it is kept whenever a claim might still succeed.
QString referralText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw FormatError(std::string("The referral answer lacks \"") + key + "\".");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// Upper-case digits do not match, and nothing here folds the case first.
bool isReferralCode(const QString& code) {
    static const QRegularExpression rule(QStringLiteral("^[a-f0-9]{24}$"));
    return rule.match(code).hasMatch();
}

// Tells a final refusal, after which the ticket is useless, from a failure worth another try. An
// unknown reason or an unreadable body counts as not settled, so the ticket is kept in doubt.
bool isSettledReferralRefusal(const ApiException& failure) {
    if (failure.status() != 400 && failure.status() != 409)
        return false;
    const std::optional<Json>& body = failure.body();
    if (!body || !body->is_object())
        return false;
    // `reason` wins over `error`, which is consulted only when `reason` is absent; a `reason` that
    // is not a string gives false.
    auto reason = body->find("reason");
    if (reason == body->end())
        reason = body->find("error");
    if (reason == body->end() || !reason->is_string())
        return false;
    static const std::string settled[] = {"invalid_link", "existing_account", "not_eligible", "self_referral",
                                          "already_attributed"};
    const std::string text = reason->get<std::string>();
    return std::find(std::begin(settled), std::end(settled), text) != std::end(settled);
}

// Takes the answer unchecked; a missing or mistyped field shows up as a FormatError only when its
// getter is called.
ReferralSummary::ReferralSummary(Json object)
    : m_json(std::move(object)) {}

QString ReferralSummary::url() const {
    return referralText(m_json, "url");
}

int ReferralSummary::count(const char* key) const {
    const auto it = m_json.is_object() ? m_json.find(key) : m_json.end();
    if (!m_json.is_object() || it == m_json.end() || !it->is_number())
        throw FormatError(std::string("The referral answer lacks \"") + key + "\".");
    // A fractional number is cut towards zero: 2.9 gives 2.
    if (it->is_number_float())
        return int(std::trunc(it->get<double>()));
    return int(it->get<std::int64_t>());
}

int ReferralSummary::active() const {
    return count("active");
}
int ReferralSummary::pending() const {
    return count("pending");
}
int ReferralSummary::entriesEarned() const {
    return count("entriesEarned");
}
int ReferralSummary::entriesAvailable() const {
    return count("entriesAvailable");
}

// Unlike the counts, this is optional: anything missing or of the wrong type gives no value
// instead of an exception.
std::optional<QString> ReferralSummary::recognition() const {
    if (!m_json.is_object())
        return std::nullopt;
    const auto it = m_json.find("recognition");
    if (it == m_json.end() || !it->is_object())
        return std::nullopt;
    const auto label = it->find("label");
    if (label == it->end() || !label->is_string())
        return std::nullopt;
    return QString::fromStdString(label->get<std::string>());
}

ReferralsRepository::ReferralsRepository(std::shared_ptr<ApiClient> api,
                                         std::shared_ptr<BackendClient> backend,
                                         std::shared_ptr<Preferences> preferences)
    : m_api(std::move(api))
    , m_backend(std::move(backend))
    , m_preferences(std::move(preferences)) {}

// An empty id is treated like nobody being signed in.
std::optional<QString> ReferralsRepository::memberId() const {
    const std::optional<AuthUser> user = m_backend->auth().currentUser();
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id;
}

// An ill-formed code is refused before any request.
QCoro::Task<QString> ReferralsRepository::visitLink(QString code) {
    if (!isReferralCode(code))
        throw FormatError(kReferralUnavailable);
    Json body = Json::object();
    body["code"] = code.toStdString();
    // Local copies keep both objects alive while the call is suspended, independently of this
    // repository's members.
    const std::shared_ptr<ApiClient> api = m_api;
    const std::shared_ptr<Preferences> preferences = m_preferences;
    const Json answer = co_await ApiCall::json(
        *api, ApiClient::request(QByteArrayLiteral("POST"), QStringLiteral("/api/referrals/visit"),
                                 std::move(body)));
    if (!answer.is_object())
        throw FormatError(kReferralUnavailable);
    // Both fields are read before the ticket is stored, so an incomplete answer leaves an earlier
    // ticket untouched.
    const QString ticket = referralText(answer, "ticket");
    const QString name = referralText(answer, "name");
    try {
        preferences->setString(kPendingReferralTicketKey, ticket);
    } catch (const PreferencesWriteError&) {
        throw StateError(kReferralNotSaved);
    }
    co_return name;
}

// Does nothing without a member or a ticket. Success and a settled refusal both end in removing
// the ticket; other failures are thrown and keep it.
QCoro::Task<void> ReferralsRepository::claimPending() {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return;
    const std::shared_ptr<Preferences> preferences = m_preferences;
    const std::optional<QString> ticket = preferences->getString(kPendingReferralTicketKey);
    if (!ticket)
        co_return;
    if (memberId() != member)
        co_return;
    Json body = Json::object();
    body["ticket"] = ticket->toStdString();
    const std::shared_ptr<ApiClient> api = m_api;
    const std::shared_ptr<BackendClient> backend = m_backend;
    try {
        (void)co_await ApiCall::body(*api, ApiClient::request(QByteArrayLiteral("POST"),
                                                              QStringLiteral("/api/referrals/claim"),
                                                              std::move(body)));
    } catch (const ApiException& failure) {
        // A 409 with "already_attributed" falls through to the removal below, while a 500 is
        // rethrown.
        if (!isSettledReferralRefusal(failure))
            throw;
    }
    // Member and ticket may have changed during the call. If a new visit stored ticket B while A
    // was being claimed, removing the key now would lose B.
    if (memberId() != member || preferences->getString(kPendingReferralTicketKey) != ticket)
        co_return;
    preferences->remove(kPendingReferralTicketKey);
}

// The claim goes first, and if it throws, the ping is skipped as well. No exception from either
// call reaches the caller.
QCoro::Task<void> ReferralsRepository::recordVisit() {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return;
    const std::shared_ptr<ApiClient> api = m_api;
    const std::shared_ptr<BackendClient> backend = m_backend;
    try {
        co_await claimPending();
        // The claim suspends, so the account may differ by now; the visit is not reported for a
        // member other than the one it began with.
        if (memberId() != member)
            co_return;
        Json body = Json::object();
        body["visit"] = true;
        (void)co_await ApiCall::body(*api, ApiClient::request(QByteArrayLiteral("POST"),
                                                              QStringLiteral("/api/presence/ping"),
                                                              std::move(body)));
    } catch (...) {
        // Tried again at the next account change or return to the foreground.
    }
}

QCoro::Task<ReferralSummary> ReferralsRepository::summary() {
    const std::shared_ptr<ApiClient> api = m_api;
    Json answer = co_await ApiCall::json(
        *api, ApiClient::request(QByteArrayLiteral("GET"), QStringLiteral("/api/referrals")));
    co_return ReferralSummary(std::move(answer));
}

} // namespace dadav
