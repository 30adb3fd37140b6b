// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace dadav {

namespace {

// Reads and writes the signed-in member's profile row and preferences through the backend client,
// and the account settings through the site's API client. Row updates go through updateOwnRow(),
// which filters on the id of the member signed in at that moment; site calls go through callApi(),
// which binds the request to that member. Backend reads answer a default when nobody is signed in,
// while updateOwnRow() throws. updateProfile() cleans and validates its input first and then turns
// the constraint failures it knows into sentences for the member.
const QString kProfiles = QStringLiteral("profiles");

// The member-fixable refusals of a profile update, by the code and constraint the server names.
std::optional<QString> profileRefusalSentence(const PostgrestException& e) {
    // 23505 is PostgreSQL's unique_violation. The constraint name is not looked at here, unlike in
    // the two checks below.
    if (e.code() == u"23505")
        return QStringLiteral("That handle is already taken.");
    // 23514 is check_violation, which several constraints can raise, so the message has to tell
    // which rule failed. A constraint not listed here, such as profiles_bio_len, ends in nullopt,
    // and updateProfile() then passes the original exception on.
    if (e.code() == u"23514" && e.message().contains(u"profiles_handle_fmt"))
        return QStringLiteral("Use 2–32 lowercase letters, numbers, underscores, or hyphens.");
    if (e.code() == u"23514" && e.message().contains(u"profiles_display_name_len"))
        return QStringLiteral("Display name must be 64 characters or fewer.");
    return std::nullopt;
}

} // namespace

ProfileRepository::ProfileRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                     std::function<void()> profileChanged)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_profileChanged(std::move(profileChanged)) {}

QCoro::Task<std::optional<Me>> ProfileRepository::me() {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        co_return std::nullopt;
    auto query = m_backend->from(kProfiles);
    query.select(meColumns().join(QStringLiteral(", "))).eq(QStringLiteral("id"), *member).maybeSingle();
    PostgrestResponse response = co_await query.execute();
    // maybeSingle() allows for no matching row, in which case the data is not an object. A row
    // that is there but has a wrongly typed column still throws from fromJson().
    if (!response.data.is_object())
        co_return std::nullopt;
    co_return Me::fromJson(std::move(response.data));
}

// Throws before a request leaves when nobody is signed in. The id filter is what limits the update
// to one row, and it is taken here rather than accepted from the caller, so callers pass column
// values only.
QCoro::Task<void> ProfileRepository::updateOwnRow(Json values) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kProfiles);
    query.update(std::move(values)).eq(QStringLiteral("id"), member);
    (void)co_await query.execute();
}

// The sign-in is checked before the texts, so a signed-out save fails for that reason and not with
// a sentence about the handle. Input the client's rules refuse costs no request; the server's
// constraints still apply afterwards, for example when the handle is already taken.
QCoro::Task<void> ProfileRepository::updateProfile(ProfileEdit edit) {
    (void)requireSignedInUserId(*m_backend);
    // The normalized text is both validated and stored, so the two cannot differ: " Knife_Fan " is
    // checked and written as "knife_fan".
    const QString handle = normalizeProfileHandle(edit.handle);
    if (const auto sentence = validateProfileHandle(handle))
        throw ProfileUpdateException(*sentence);
    const QString displayName = edit.displayName.trimmed();
    if (const auto sentence = validateProfileDisplayName(displayName))
        throw ProfileUpdateException(*sentence);
    const QString bio = edit.bio.trimmed();
    // An empty display name falls back to the handle, and an empty bio is stored as null. With a
    // blank name and the handle " Knife_Fan ", both handle and display_name are written as
    // "knife_fan".
    Json values = {
        {"handle", handle.toStdString()},
        {"display_name", (displayName.isEmpty() ? handle : displayName).toStdString()},
        {"bio", bio.isEmpty() ? Json() : Json(bio.toStdString())},
        {"is_public", edit.isPublic},
        {"public_showcase", edit.publicShowcase.toStdString()},
        {"avatar_source", edit.avatarSource.toStdString()},
        {"avatar_url", json::fromText(edit.avatarUrl)},
    };
    // Carries the sentence out of the handler, so the new exception is thrown after the old one is
    // done with. The bare throw inside keeps the original exception, with its code and message,
    // for failures that have no sentence.
    std::optional<QString> refusal;
    try {
        co_await updateOwnRow(std::move(values));
    } catch (const PostgrestException& e) {
        refusal = profileRefusalSentence(e);
        if (!refusal)
            throw;
    }
    if (refusal)
        throw ProfileUpdateException(*refusal);
}

QCoro::Task<QString> ProfileRepository::uploadAvatar(QByteArray bytes, QByteArray contentType,
                                                     QString extension) {
    const QString member = requireSignedInUserId(*m_backend);
    // The time goes into the file name, so a later upload gets a new path and URL. With the long
    // cache lifetime below, a picture replaced under its old URL could go on being served from
    // caches. Microseconds are cut to milliseconds: 1234567 gives 1234.
    const qint64 millis = m_backend->clock().nowUtc().micros() / 1000;
    const QString path = member + QStringLiteral("/avatar-") + QString::number(millis) + u'.' + extension;
    const StorageBucket bucket = m_backend->storage(QStringLiteral("user-avatars"));
    // Named first: a temporary inside the awaited call would be destroyed twice by our compiler.
    UploadOptions options{
        .contentType = std::move(contentType), .cacheControl = QStringLiteral("31536000"), .upsert = false};
    (void)co_await bucket.upload(path, std::move(bytes), std::move(options));
    const QString url = bucket.publicUrl(path).toString(QUrl::FullyEncoded);
    Json values = {{"avatar_source", "upload"}, {"avatar_url", url.toStdString()}};
    // The row is written after the upload has succeeded, so a failed upload leaves it pointing at
    // the previous picture.
    co_await updateOwnRow(std::move(values));
    co_return url;
}

QCoro::Task<void> ProfileRepository::setSharePhotosForIdentification(bool enabled) {
    // Names a single column; an update leaves the columns it does not name as they are.
    Json values = {{"share_photos_for_identification", enabled}};
    co_await updateOwnRow(std::move(values));
}

QCoro::Task<void> ProfileRepository::setShowPortfolioValue(bool enabled) {
    Json values = {{"show_portfolio_value", enabled}};
    co_await updateOwnRow(std::move(values));
}

QCoro::Task<bool> ProfileRepository::creatorVideoAlerts() {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        co_return true;
    auto query = m_backend->from(QStringLiteral("notification_prefs"));
    query.select(QStringLiteral("enabled"))
        .eq(QStringLiteral("user_id"), *member)
        .eq(QStringLiteral("kind"), QStringLiteral("creator_video"))
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_object())
        co_return true;
    const Json* enabled = json::member(response.data, "enabled");
    // No row, no column and null all answer true, so alerts are off only once a stored value says
    // so. The flag is read last, when the column is known to hold something.
    co_return enabled == nullptr || enabled->is_null() || json::flag(response.data, "enabled");
}

QCoro::Task<void> ProfileRepository::setCreatorVideoAlerts(bool enabled) {
    const std::optional<QString> member = signedInUserId(*m_backend);
    // Signed out, this completes without a request, whereas the setters built on updateOwnRow()
    // throw.
    if (!member)
        co_return;
    auto query = m_backend->from(QStringLiteral("notification_prefs"));
    Json row = {{"user_id", member->toStdString()},
                {"kind", "creator_video"},
                {"enabled", enabled},
                {"updated_at", m_backend->clock().nowUtc().toIso()}};
    // The member and the kind together identify a preference, so the first choice inserts a row
    // and a later one overwrites it. A plain update would match nothing for a member who never
    // chose.
    query.upsert(std::move(row), {.onConflict = {QStringLiteral("user_id"), QStringLiteral("kind")}});
    (void)co_await query.execute();
}

QCoro::Task<Json> ProfileRepository::callApi(QByteArray method, QString path, std::optional<Json> body) {
    // Prepared for the member signed in now: a call started after a change of account is refused
    // before it leaves (an empty id when signed out).
    const QString member = signedInUserId(*m_backend).value_or(QString());
    // No body becomes an empty HttpBody and not a JSON null; the newsletter GET and acceptTerms()
    // take that branch.
    HttpRequest request =
        ApiClient::request(std::move(method), path, body ? HttpBody(std::move(*body)) : HttpBody(), member);
    co_return co_await ApiCall::json(*m_api, std::move(request));
}

QCoro::Task<bool> ProfileRepository::newsletterSubscription() {
    const Json answer = co_await callApi("GET", QStringLiteral("/api/account/newsletter"), std::nullopt);
    // Compares with the JSON boolean itself, so 1, "true" and a missing key answer false without a
    // type error.
    co_return answer.is_object() && answer.value("subscribed", Json()) == Json(true);
}

QCoro::Task<void> ProfileRepository::setNewsletterSubscription(bool subscribed) {
    Json body = {{"subscribed", subscribed}};
    (void)co_await callApi("POST", QStringLiteral("/api/account/newsletter"), std::move(body));
}

QCoro::Task<void> ProfileRepository::setNotificationChannels(bool enabled) {
    Json body = {{"notif_email", enabled}};
    (void)co_await callApi("PATCH", QStringLiteral("/api/settings/notifications"), std::move(body));
    // Reached only when the call above did not throw, so a refused change causes no new read of
    // the row. The callback is optional, and calling an empty std::function would throw.
    if (m_profileChanged)
        m_profileChanged();
}

QCoro::Task<void> ProfileRepository::sendSupport(QString subject, QString message) {
    Json body = {{"subject", subject.toStdString()}, {"message", message.toStdString()}};
    (void)co_await callApi("POST", QStringLiteral("/api/support"), std::move(body));
}

QCoro::Task<void> ProfileRepository::acceptTerms() {
    (void)co_await callApi("POST", QStringLiteral("/api/legal/accept"), std::nullopt);
}

QCoro::Task<void> ProfileRepository::acceptCaseTerms() {
    (void)co_await callApi("POST", QStringLiteral("/api/legal/case-accept"), std::nullopt);
}

QCoro::Task<bool> ProfileRepository::caseTermsAccepted() {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        co_return false;
    auto query = m_backend->from(kProfiles);
    query.select(QStringLiteral("case_terms_accepted_at")).eq(QStringLiteral("id"), *member).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // The presence of a time is what counts; its value is not parsed. A null column and a missing
    // row both answer false.
    co_return response.data.is_object() &&
        json::textOrNull(response.data, "case_terms_accepted_at").has_value();
}

} // namespace dadav
