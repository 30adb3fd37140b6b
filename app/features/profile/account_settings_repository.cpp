// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/account_settings_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/scoped_client.h"
#include "core/backend/session_providers.h"
#include "core/prefs/preferences.h"
#include "features/vault/vault_outbox_store.h"
#include "util/date_time_text.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <exception>

namespace dadav {

namespace {

// What an operation without a result gives back through the scope.
struct AccountStepDone {};

// Carries out each account operation inside a short-lived scope. `run` checks that the asked
// member is still signed in, seeds a separate client with a copy of the session, calls the
// operation, checks again and cleans up before it passes on the result or the failure. The
// operations compare the server's answers with what was asked and throw when they don't agree.
// Merging is also guarded by a marker in the preferences, set before a confirmation is sent and
// removed on a definite outcome; while it stands, no merge can be started or confirmed.
const QString kAccountChanged = QStringLiteral("Your account changed. Reopen account settings.");
const QString kProfilesTable = QStringLiteral("profiles");
// Part of a stored key: with another prefix, markers already written would no longer be found and
// blocked merges would be open again.
const QString kMergeMarkerPrefix = QStringLiteral("account_merge_uncertain_v1:");
// The auth client counts a session as expired this long before its expiry.
constexpr std::chrono::seconds kSessionMargin{30};

// The server's definite refusals of a merge: nothing changed.
bool mergeRefusal(const QString& code) {
    // confirmMerge lifts the marker for these codes and treats any other as an unknown outcome. A
    // code belongs here only if the server is sure to have changed nothing when it sends it.
    static const QStringList refusals = {QStringLiteral("bad_code"),    QStringLiteral("expired"),
                                         QStringLiteral("too_many"),    QStringLiteral("not_found"),
                                         QStringLiteral("bad_request"), QStringLiteral("merge_failed")};
    return refusals.contains(code);
}

bool sixDigits(const QString& code) {
    // The whole text must be digits: "12345", "12 3456" and " 123456" are all refused, so callers
    // trim first.
    static const QRegularExpression rule(QStringLiteral("^\\d{6}$"));
    return rule.match(code).hasMatch();
}

// A missing key, a null and an empty string all count as not confirmed. The time itself is not
// parsed.
bool confirmedAt(const AuthUser& user, const char* key) {
    const auto at = user.raw.find(key);
    return at != user.raw.end() && at->is_string() && !at->get<std::string>().empty();
}

// The backend writes instants as "2026-06-20T14:03:11.5+00:00" or "2026-06-20 14:03:11.5+00".
std::optional<Timestamp> timestampOf(const Json& value) {
    // A null column ends here, so an absent time and one of the wrong type look the same to the
    // caller.
    if (!value.is_string())
        return std::nullopt;
    if (const std::optional<Timestamp> iso = Timestamp::tryParse(value.get<std::string>()))
        return iso;
    return parseDateTimeText(QString::fromStdString(value.get<std::string>()));
}

// Answers with text only for a string; a missing key, a null, a number or a value that isn't an
// object gives nothing. Callers can pass any answer without checking its shape first.
std::optional<QString> textOf(const Json& object, const char* key) {
    const auto at = object.is_object() ? object.find(key) : object.end();
    if (at == object.end() || !at->is_string())
        return std::nullopt;
    return QString::fromStdString(at->get<std::string>());
}

} // namespace

AccountMergeUncertain::AccountMergeUncertain()
    : AccountSettingsException(QStringLiteral(
          "The merge result could not be confirmed. It may already have changed your accounts. Sign in "
          "again and contact DADAV support before starting another merge.")) {}

bool AccountSettingsData::emailConfirmed() const {
    return confirmedAt(user, "email_confirmed_at");
}

bool AccountSettingsData::phoneConfirmed() const {
    return confirmedAt(user, "phone_confirmed_at");
}

// The login's number in canonical form, or nothing unless it is both present and confirmed. A
// number still waiting for its code is therefore not reported.
std::optional<QString> AccountSettingsData::verifiedPhone() const {
    if (!phoneConfirmed() || user.phone.value_or(QString()).isEmpty())
        return std::nullopt;
    return canonicalAccountPhone(*user.phone);
}

// Removing the phone is allowed only while a confirmed e-mail remains as another way to sign in.
bool AccountSettingsData::canRemovePhone() const {
    return emailConfirmed() && !user.email.value_or(QString()).isEmpty();
}

// Compares the login with the profile in two steps: the numbers first, then the verified flag. Two
// missing numbers are equal, so a member without a phone needs a sync only if the flag is still
// true. A profile number written "1 415 555 0123" matches a login of "+14155550123", as both are
// made canonical.
bool AccountSettingsData::phoneNeedsSync() const {
    const std::optional<QString> verified = verifiedPhone();
    if (verified != canonicalAccountPhone(profilePhone.value_or(QString())))
        return true;
    return profilePhoneVerified != verified.has_value();
}

// Keeps the digits 0 to 9 and puts one plus sign in front: "+1 (415) 555-0123" becomes
// "+14155550123". Fewer than 8 or more than 15 digits give nothing. No country code is added here;
// accountPhone does that for typed input.
std::optional<QString> canonicalAccountPhone(const QString& text) {
    QString digits;
    for (const QChar c : text.trimmed())
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    if (digits.size() < 8 || digits.size() > 15)
        return std::nullopt;
    return QStringLiteral("+") + digits;
}

std::optional<QString> accountPhone(const QString& text) {
    const QString trimmed = text.trimmed();
    const std::optional<QString> canonical = canonicalAccountPhone(trimmed);
    if (!canonical)
        return std::nullopt;
    // A size of 11 is the plus sign and ten digits. Such a number typed without a plus is taken as
    // lacking its country code: "415 555 0123" becomes "+4155550123" and then "+14155550123".
    // Typed as "+4155550123" it stays as it is.
    if (trimmed.startsWith(u'+') || canonical->size() != 11)
        return canonical;
    return QStringLiteral("+1") + canonical->mid(1);
}

bool validAccountEmail(const QString& text) {
    static const QRegularExpression rule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return rule.match(text.trimmed()).hasMatch();
}

// One key for each member, so an uncertain merge of one doesn't block another on the same
// computer.
QString accountMergeMarkerKey(const QString& userId) {
    return kMergeMarkerPrefix + userId;
}

// What one operation works with. The tokens are copies taken at the start, so a refresh in the
// main client doesn't change them midway. `sessionReplaced` is set by verifyPhone and tells
// cleanUp that the scoped client may hold a new session to end.
struct AccountSettingsRepository::Scope {
    QString userId;
    QString accessToken;
    QString refreshToken;
    std::shared_ptr<BackendClient> client;
    bool sessionReplaced = false;
};

AccountSettingsRepository::AccountSettingsRepository(std::shared_ptr<BackendClient> main,
                                                     std::shared_ptr<VaultOutboxStore> outbox,
                                                     std::shared_ptr<Preferences> prefs, QString apiSite,
                                                     BackendClientFactory makeClient,
                                                     ApiClientOptions postOptions)
    : m_main(std::move(main))
    , m_outbox(std::move(outbox))
    , m_prefs(std::move(prefs))
    , m_apiSite(std::move(apiSite))
    , m_makeClient(std::move(makeClient))
    , m_postOptions(postOptions) {
    if (!m_makeClient) {
        // The default factory holds the main client weakly, so the stored function is not one more
        // owner of it. Once that client is gone, the factory reports the account as changed.
        std::weak_ptr<BackendClient> weakMain = m_main;
        m_makeClient = [weakMain]() -> std::shared_ptr<BackendClient> {
            const std::shared_ptr<BackendClient> main = weakMain.lock();
            if (!main)
                throw AccountSettingsException(kAccountChanged);
            return makeScopedBackendClient(main->config(), main->clock());
        };
    }
}

ApiClientOptions AccountSettingsRepository::defaultPostOptions() {
    // Redirects are off, so a post that carries the member's token and codes isn't taken on to
    // another address.
    return {.receiveTimeout = std::chrono::seconds(40), .followRedirects = false};
}

// Throws unless `userId` is the signed-in member; being signed out counts as a change too. It is
// repeated after waits, because the member can change while a coroutine is suspended.
void AccountSettingsRepository::check(const QString& userId) const {
    if (signedInUserId(*m_main) != userId)
        throw AccountSettingsException(kAccountChanged);
}

// The frame of every operation. `action` is taken by value, so its captures live in this
// coroutine's frame until it is done. The result is handed out only after cleanUp has finished.
template <typename T, typename Action>
QCoro::Task<T> AccountSettingsRepository::run(QString userId, Action action) {
    check(userId);
    const std::optional<AuthSession> session = m_main->auth().currentSession();
    // The scoped client gets no refresh token and so can't renew the session. One that is within
    // 30 seconds of its expiry is refused here, before it can run out in the middle of an
    // operation.
    if (!session || session->expiresWithin(m_main->clock().nowUtc(), kSessionMargin))
        throw AccountSettingsException(QStringLiteral("Refresh your sign-in and try again."));
    Scope scope{userId, session->accessToken, session->refreshToken, m_makeClient()};
    // Optional, so that T needs no default constructor; it is filled only if the action returns.
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        co_await seedWithoutRefreshToken(*scope.client, *session);
        check(userId);
        result.emplace(co_await action(scope));
        // If the member changed during the action, the result is dropped and the caller gets the
        // account-changed error, although the server may already have done the work.
        check(userId);
    } catch (...) {
        // A handler can't contain co_await, so the exception is kept and thrown again after the
        // cleanup.
        failure = std::current_exception();
    }
    co_await cleanUp(scope);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// Ends a leftover session if there is one and closes the scoped client. Errors are swallowed,
// because they would otherwise replace the operation's own result or failure.
QCoro::Task<void> AccountSettingsRepository::cleanUp(Scope& scope) {
    try {
        const std::optional<AuthSession> scoped = scope.client->auth().currentSession();
        const std::optional<AuthSession> main = m_main->auth().currentSession();
        // The scoped session counts as another one only if its access token differs from the main
        // one and its refresh token is empty or differs too. A new access token with the main
        // client's refresh token is still the member's session, and signing it out would end that.
        const bool different =
            scoped && (!main || scoped->accessToken != main->accessToken) &&
            (scoped->refreshToken.isEmpty() || !main || scoped->refreshToken != main->refreshToken);
        // Only the session a phone verification issued is ended: never the member's own.
        if (scope.sessionReplaced && different)
            co_await scope.client->auth().signOut(SignOutScope::Local);
    } catch (...) {
    }
    scope.client.reset();
}

// Asks the server with the scope's token and doesn't rely on the session's stored user. An answer
// for another id is refused, so the callers can act on what they get.
QCoro::Task<AuthUser> AccountSettingsRepository::user(Scope& scope) {
    AuthUser user = co_await scope.client->auth().fetchUser(scope.accessToken);
    check(scope.userId);
    if (user.id != scope.userId)
        throw AccountSettingsException(QStringLiteral("Could not verify your account."));
    co_return user;
}

QCoro::Task<Json> AccountSettingsRepository::post(Scope& scope, QString path, Json body) {
    std::weak_ptr<BackendClient> main = m_main;
    const QString token = scope.accessToken;
    // The member is looked up each time the callback is called, but the token is always the one
    // the operation began with. If the main client is gone, no member is reported.
    auto session = [main, token]() -> ApiSession {
        const std::shared_ptr<BackendClient> client = main.lock();
        return {client ? signedInUserId(*client) : std::nullopt, token};
    };
    // A client of its own for this one call, closed when the call ends either way.
    auto api = std::make_unique<ApiClient>(m_apiSite, std::move(session), m_postOptions);
    HttpRequest request = ApiClient::request("POST", path, HttpBody(std::move(body)), scope.userId);
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    // Callers look up fields in the answer, so anything but an object is refused. In confirmMerge
    // this counts as an unknown outcome, since the server did receive the request.
    if (!answer.is_object())
        throw AccountSettingsException(QStringLiteral("Could not read the server response."));
    co_return answer;
}

// Writes the number and its flag to the profile in one update and compares the row that comes
// back. `number` must be canonical already, because the stored text is made canonical before the
// comparison; nothing in it clears the phone and sets the flag to false.
QCoro::Task<void> AccountSettingsRepository::mirrorPhone(Scope& scope, std::optional<QString> number) {
    check(scope.userId);
    Json values = Json::object();
    values["phone"] = number ? Json(number->toStdString()) : Json(nullptr);
    values["phone_verified"] = number.has_value();
    const PostgrestResponse written = co_await scope.client->from(kProfilesTable)
                                          .update(std::move(values))
                                          .eq(QStringLiteral("id"), scope.userId)
                                          .select(QStringLiteral("phone,phone_verified"))
                                          .single()
                                          .execute();
    const std::optional<QString> stored =
        canonicalAccountPhone(textOf(written.data, "phone").value_or(QString()));
    // A missing flag or one that isn't a boolean reads as false, so it can't confirm a number.
    const auto verified = written.data.is_object() ? written.data.find("phone_verified") : written.data.end();
    const bool storedVerified =
        verified != written.data.end() && verified->is_boolean() && verified->get<bool>();
    if (stored != number || storedVerified != number.has_value())
        throw AccountSettingsException(QStringLiteral("Phone profile sync was not confirmed."));
}

// A marker that can't be written counts as an uncertain merge. When setting it, this stops
// confirmMerge before anything is sent; when removing it, merging stays blocked.
void AccountSettingsRepository::markMerge(const QString& userId, bool set) {
    try {
        if (set)
            m_prefs->setBool(accountMergeMarkerKey(userId), true);
        else
            m_prefs->remove(accountMergeMarkerKey(userId));
    } catch (const PreferencesWriteError&) {
        throw AccountMergeUncertain();
    }
}

// No stored value means no merge is in doubt.
bool AccountSettingsRepository::mergeNeedsReview(const QString& userId) const {
    return m_prefs->getBool(accountMergeMarkerKey(userId)).value_or(false);
}

QCoro::Task<AccountSettingsData> AccountSettingsRepository::load(QString userId) {
    auto action = [this](Scope& scope) -> QCoro::Task<AccountSettingsData> {
        AccountSettingsData data;
        // Comes first, so the profile row is read only after the server has confirmed whose
        // session this is.
        data.user = co_await user(scope);
        const PostgrestResponse row = co_await scope.client->from(kProfilesTable)
                                          .select(QStringLiteral("phone,phone_verified,support_access_until"))
                                          .eq(QStringLiteral("id"), scope.userId)
                                          .single()
                                          .execute();
        data.profilePhone = textOf(row.data, "phone");
        const auto verified = row.data.is_object() ? row.data.find("phone_verified") : row.data.end();
        data.profilePhoneVerified =
            verified != row.data.end() && verified->is_boolean() && verified->get<bool>();
        if (row.data.is_object() && row.data.contains("support_access_until"))
            data.supportAccessUntil = timestampOf(row.data["support_access_until"]);
        // Comes from this computer's preferences and not from the server, so a confirmation lost
        // on another computer doesn't show here.
        data.mergeNeedsReview = mergeNeedsReview(scope.userId);
        co_return data;
    };
    co_return co_await run<AccountSettingsData>(std::move(userId), std::move(action));
}

QCoro::Task<void> AccountSettingsRepository::changeEmail(QString userId, QString email) {
    auto action = [email = email.trimmed().toLower()](Scope& scope) -> QCoro::Task<AccountStepDone> {
        if (!validAccountEmail(email))
            throw AccountSettingsException(QStringLiteral("Enter a valid email address."));
        AuthUserChanges changes;
        changes.email = email;
        changes.emailRedirectTo = QUrl(QStringLiteral("dadav://login-callback"));
        const AuthUser updated = co_await scope.client->auth().updateUser(std::move(changes));
        // The matching id shows only that the request was taken for this member. The new address
        // counts once its confirmation is complete.
        if (updated.id != scope.userId)
            throw AccountSettingsException(QStringLiteral("Could not verify the email-change request."));
        co_return AccountStepDone{};
    };
    (void)co_await run<AccountStepDone>(std::move(userId), std::move(action));
}

QCoro::Task<QString> AccountSettingsRepository::sendPhoneCode(QString userId, QString phone) {
    auto action = [phone](Scope& scope) -> QCoro::Task<QString> {
        // Typed input goes through accountPhone, which may add "+1". The number returned at the
        // end is the one verifyPhone has to be given, not the typed text.
        const std::optional<QString> number = accountPhone(phone);
        if (!number)
            throw AccountSettingsException(
                QStringLiteral("Enter a phone number with its country code (8–15 digits)."));
        AuthUserChanges changes;
        changes.phone = *number;
        const AuthUser updated = co_await scope.client->auth().updateUser(std::move(changes));
        if (updated.id != scope.userId)
            throw AccountSettingsException(QStringLiteral("Could not verify the phone-change request."));
        co_return *number;
    };
    co_return co_await run<QString>(std::move(userId), std::move(action));
}

QCoro::Task<void> AccountSettingsRepository::verifyPhone(QString userId, QString challengedPhone,
                                                         QString code) {
    auto action = [this, challengedPhone, code](Scope& scope) -> QCoro::Task<AccountStepDone> {
        // Only made canonical, with no country code added: the number from sendPhoneCode already
        // has one.
        const std::optional<QString> number = canonicalAccountPhone(challengedPhone);
        if (!number || !sixDigits(code))
            throw AccountSettingsException(
                QStringLiteral("Enter the six-digit code sent to the challenged phone."));
        const AuthSession issued =
            co_await scope.client->auth().verifyPhoneOtp(*number, code, QStringLiteral("phone_change"));
        // Noted before the checks below, so that cleanUp also ends the issued session when one of
        // them throws. With the same access token, or the same refresh token, nothing was replaced
        // and the session is left alone.
        scope.sessionReplaced = issued.accessToken != scope.accessToken &&
                                (issued.refreshToken.isEmpty() || issued.refreshToken != scope.refreshToken);
        // The answer must name this member, carry a confirmation time and hold the challenged
        // number; a valid code alone is not enough.
        const bool confirmed = issued.user.id == scope.userId &&
                               confirmedAt(issued.user, "phone_confirmed_at") &&
                               canonicalAccountPhone(issued.user.phone.value_or(QString())) == number;
        if (!confirmed)
            throw AccountSettingsException(
                QStringLiteral("The server did not confirm this phone for your account."));
        // From here on the login has changed and can't be taken back by failing. An error in the
        // mirror step gets its own message, so the member syncs and doesn't verify again.
        try {
            co_await mirrorPhone(scope, number);
        } catch (...) {
            throw AccountSettingsException(QStringLiteral(
                "Phone login was verified, but its profile display could not be synced. Refresh "
                "and choose Sync phone status."));
        }
        co_return AccountStepDone{};
    };
    (void)co_await run<AccountStepDone>(std::move(userId), std::move(action));
}

QCoro::Task<void> AccountSettingsRepository::syncPhone(QString userId) {
    auto action = [this](Scope& scope) -> QCoro::Task<AccountStepDone> {
        const AuthUser current = co_await user(scope);
        const QString phone = current.phone.value_or(QString());
        // A number that is present but unconfirmed must not reach the profile, where mirrorPhone
        // would mark it as verified.
        if (!phone.isEmpty() && !confirmedAt(current, "phone_confirmed_at"))
            throw AccountSettingsException(QStringLiteral("Verify the phone before syncing it."));
        // With no phone on the login this passes nothing, and the sync clears the profile.
        co_await mirrorPhone(scope, canonicalAccountPhone(phone));
        co_return AccountStepDone{};
    };
    (void)co_await run<AccountStepDone>(std::move(userId), std::move(action));
}

QCoro::Task<void> AccountSettingsRepository::removePhone(QString userId) {
    auto action = [this](Scope& scope) -> QCoro::Task<AccountStepDone> {
        const AuthUser current = co_await user(scope);
        // The same rule as canRemovePhone, applied to the user just fetched, because the loaded
        // settings may be out of date.
        if (!confirmedAt(current, "email_confirmed_at") || current.email.value_or(QString()).isEmpty())
            throw AccountSettingsException(
                QStringLiteral("Verify an email address before removing your phone login."));
        check(scope.userId);
        AuthUserChanges changes;
        changes.phone = QString();
        const AuthUser updated = co_await scope.client->auth().updateUser(std::move(changes));
        // The login must be seen without a phone before the profile is touched. In the other order
        // a failure could hide a number that still signs in.
        if (updated.id != scope.userId || !updated.phone.value_or(QString()).isEmpty())
            throw AccountSettingsException(
                QStringLiteral("Phone removal was not confirmed. Your profile has not been cleared."));
        try {
            // The removal is already done at this point, so a failure here is reported as a missed
            // sync and not as a failed removal.
            co_await mirrorPhone(scope, std::nullopt);
        } catch (...) {
            throw AccountSettingsException(QStringLiteral(
                "Phone login was removed, but its profile display could not be synced. Refresh "
                "and choose Sync phone status."));
        }
        co_return AccountStepDone{};
    };
    (void)co_await run<AccountStepDone>(std::move(userId), std::move(action));
}

QCoro::Task<std::optional<Timestamp>> AccountSettingsRepository::setSupportAccess(QString userId,
                                                                                  bool enabled) {
    auto action = [enabled](Scope& scope) -> QCoro::Task<std::optional<Timestamp>> {
        Json params = Json::object();
        // Revoking is the same procedure with zero hours.
        params["p_hours"] = enabled ? 24 : 0;
        const PostgrestResponse answer =
            co_await scope.client->rpc(QStringLiteral("set_support_access"), params).execute();
        // The row is read back, and success needs both the procedure's answer and the stored
        // column to agree.
        const PostgrestResponse row = co_await scope.client->from(kProfilesTable)
                                          .select(QStringLiteral("support_access_until"))
                                          .eq(QStringLiteral("id"), scope.userId)
                                          .single()
                                          .execute();
        const std::optional<Timestamp> stored =
            row.data.is_object() && row.data.contains("support_access_until")
                ? timestampOf(row.data["support_access_until"])
                : std::nullopt;
        const std::optional<Timestamp> answered = timestampOf(answer.data);
        // Kept apart from `stored`, which is also empty when a time can't be read. Such a text is
        // not a revoked access, so it ends in the error below.
        const bool storedAbsent = !row.data.is_object() || !row.data.contains("support_access_until") ||
                                  row.data["support_access_until"].is_null();
        // Instants, never texts: the procedure and the column may write the same time differently.
        if (enabled && stored && answered && *stored == *answered)
            co_return stored;
        // A revocation is confirmed only if both the row and the answer hold no time; a grant
        // needs two equal instants. Any other mix throws, even though the server may have changed
        // the access.
        if (!enabled && storedAbsent && answer.data.is_null())
            co_return std::nullopt;
        throw AccountSettingsException(
            QStringLiteral("Support access could not be confirmed. Refresh its status before continuing."));
    };
    co_return co_await run<std::optional<Timestamp>>(std::move(userId), std::move(action));
}

QCoro::Task<AccountMergeRequest> AccountSettingsRepository::startMerge(QString userId, QString other) {
    auto action = [this, other = other.trimmed()](Scope& scope) -> QCoro::Task<AccountMergeRequest> {
        // Stops before the post, so a member with a merge in doubt can't have new codes sent.
        if (mergeNeedsReview(scope.userId))
            throw AccountMergeUncertain();
        if (other.isEmpty())
            throw AccountSettingsException(QStringLiteral("Enter the other account email or phone."));
        Json body = Json::object();
        body["other"] = other.toStdString();
        const Json answer = co_await post(scope, QStringLiteral("/api/auth/merge/start"), std::move(body));
        const std::optional<QString> requestId = textOf(answer, "request_id");
        const std::optional<QString> email = textOf(answer, "email_masked");
        const std::optional<QString> phone = textOf(answer, "phone_masked");
        // The masked texts must be present but may be empty; the request id may not, as the
        // confirmation depends on it.
        if (!requestId || requestId->isEmpty() || !email || !phone)
            throw AccountSettingsException(QStringLiteral("Could not read the merge verification request."));
        // The request keeps the member who started it, and confirmMerge runs under that id. If
        // someone else is signed in by then, `run` refuses it.
        co_return AccountMergeRequest{scope.userId, *requestId, *email, *phone};
    };
    co_return co_await run<AccountMergeRequest>(std::move(userId), std::move(action));
}

QCoro::Task<AccountMergeResult>
AccountSettingsRepository::confirmMerge(AccountMergeRequest request, QString emailCode, QString phoneCode) {
    auto action = [this, request, emailCode, phoneCode](Scope& scope) -> QCoro::Task<AccountMergeResult> {
        // Checked before the marker is set, so a mistyped code doesn't leave merging blocked.
        if (!sixDigits(emailCode) || !sixDigits(phoneCode))
            throw AccountSettingsException(QStringLiteral("Enter both six-digit verification codes."));
        if (mergeNeedsReview(scope.userId))
            throw AccountMergeUncertain();
        // Set before anything is sent: a lost answer must leave merging blocked.
        markMerge(scope.userId, true);
        try {
            Json body = Json::object();
            body["request_id"] = request.requestId.toStdString();
            body["email_code"] = emailCode.toStdString();
            body["phone_code"] = phoneCode.toStdString();
            const Json answer =
                co_await post(scope, QStringLiteral("/api/auth/merge/confirm"), std::move(body));
            const auto ok = answer.find("ok");
            const auto signedOut = answer.find("signedOut");
            const QString survivor = textOf(answer, "survivor").value_or(QString()).trimmed();
            // Only a boolean true counts; a missing field or the text "true" leaves the outcome in
            // doubt.
            const bool okTrue = ok != answer.end() && ok->is_boolean() && ok->get<bool>();
            const bool signedOutKnown = signedOut != answer.end() && signedOut->is_boolean();
            if (!okTrue || !signedOutKnown || survivor.isEmpty())
                throw AccountMergeUncertain();
            // The survivor and the flag must tell the same story. If this member survives, the
            // flag must be false; if another one does, it must be true. The two other pairs
            // contradict themselves and keep the marker.
            const bool out = signedOut->get<bool>();
            // The survivor stays signed in; the removed account's member was signed out.
            if ((survivor == scope.userId) == out)
                throw AccountMergeUncertain();
            // Removed only after the whole answer has been checked. If the removal itself fails,
            // the merge is reported as uncertain although the answer was good.
            markMerge(scope.userId, false);
            co_return AccountMergeResult{out};
        } catch (const ApiAccountGuardException&) {
            // Treated as a definite outcome: the marker is lifted and the exception goes on to the
            // caller unchanged.
            markMerge(scope.userId, false);
            throw;
        } catch (const AccountMergeUncertain&) {
            throw;
        } catch (const ApiException& e) {
            // "bad_code" lifts the marker and reaches the caller as it came, so the member can try
            // again. A 500 without one of the listed codes keeps the marker and becomes uncertain.
            if (!mergeRefusal(e.error()))
                throw AccountMergeUncertain();
            markMerge(scope.userId, false);
            throw;
        } catch (...) {
            // Whatever else went wrong after the marker was set, such as an unreadable answer,
            // leaves the outcome unknown, so the marker stays.
            throw AccountMergeUncertain();
        }
    };
    // The job moves the action into `run`, so it can be called only once. `run` keeps its own
    // copies of the id and the action and doesn't depend on the job living on.
    auto job = [this, userId = request.userId, action = std::move(action)]() mutable {
        return run<AccountMergeResult>(userId, std::move(action));
    };
    // The outbox store receives the merge as a job and calls it itself. Until then there is no
    // scoped client, no marker and no request to the server.
    co_return co_await m_outbox->withEmptyAccountMerge(std::move(job));
}

} // namespace dadav
