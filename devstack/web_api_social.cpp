// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_social.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Handles friend requests, the answers to them and the reading of a member's showcase. handle
// matches the path first and the method second, so a known path with the wrong method gets a 405
// and an unknown path yields none. The two friendship writes follow the same steps: check the
// body, stop if the caller is barred, call a database procedure in a transaction, then commit.
// Their database errors go through friendshipRefusal, while the showcase is a single read.
HttpReply socialMethodRefused() {
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

// A friendship write's database refusal in the web API's words.
HttpReply friendshipRefusal(const DbError& error) {
    // PostgreSQL's unique_violation: a row for this pair exists already.
    if (error.code == "23505")
        return apiError(409, "already_requested", "You already have a friendship with that member.");
    // invalid_parameter_value. This is the one case where the database's own message reaches the
    // client, so the text raised with this code must be fit for members to read.
    if (error.code == "22023")
        return apiError(400, "invalid_request", error.message.toUtf8().constData());
    // no_data_found, which a PL/pgSQL procedure can raise itself.
    if (error.code == "P0002")
        return apiError(404, "not_found", "That member was not found.");
    return apiServerError();
}

} // namespace

std::optional<HttpReply> WebApiSocial::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    // Static, so the pattern is built once. The handle is a single path segment: "u/sam/showcase"
    // captures "sam", while "u/a/b/showcase" does not match.
    static const QRegularExpression showcaseRule(QStringLiteral("^u/([^/]+)/showcase$"));
    // `this->` is needed because the parameter `request` hides the method of the same name.
    if (subPath == u"friends/request")
        return request.method == "POST" ? this->request(request, caller) : socialMethodRefused();
    if (subPath == u"friends/respond")
        return request.method == "POST" ? respond(request, caller) : socialMethodRefused();
    const auto match = showcaseRule.match(subPath);
    if (!match.hasMatch())
        return std::nullopt;
    return request.method == "GET" ? showcase(match.captured(1), caller) : socialMethodRefused();
}

HttpReply WebApiSocial::request(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> addressee = body ? body->text("addressee_id") : std::nullopt;
    if (!addressee || !isUuidText(*addressee))
        return apiError(400, "invalid_request", "Choose a member.");
    // The bar is checked before the transaction opens, so a barred caller gets the ready reply and
    // nothing is written.
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, false))
        return *barred;
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult made = tx.exec("select public.request_friendship($1::uuid)", {addressee->toUtf8()});
    if (!made.ok())
        return friendshipRefusal(*made.error);
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"id", made.value(0, 0).value_or(QByteArray()).toStdString()}});
}

HttpReply WebApiSocial::respond(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> id = body ? body->text("friendship_id") : std::nullopt;
    const std::optional<bool> accept = body ? body->flag("accept") : std::nullopt;
    // `accept` is tested for presence, not for its value: false is a valid answer that declines,
    // and only a missing flag is an error.
    if (!id || !isUuidText(*id) || !accept)
        return apiError(400, "invalid_request", "Choose a request and an answer.");
    if (std::optional<HttpReply> barred = barredReply(m_db, caller, false))
        return *barred;
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult answered = tx.exec("select public.answer_friendship($1::uuid, $2::boolean)",
                                      {id->toUtf8(), QByteArray(*accept ? "true" : "false")});
    if (!answered.ok())
        return friendshipRefusal(*answered.error);
    // PostgreSQL writes a true boolean as "t" in text form. Anything else, null included, means no
    // request was answered, and the method returns without committing.
    if (answered.value(0, 0) != QByteArray("t"))
        return apiError(404, "not_found", "That friend request was not found.");
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiSocial::showcase(const QString& handle, const Caller& caller) {
    const std::optional<DbResult> found = runStatement(
        m_db, Caller::serviceFor(caller), "select public.public_showcase($1)::text", {handle.toUtf8()});
    if (!found)
        return apiServerError();
    const std::optional<QByteArray> text = found->value(0, 0);
    // A null result is no failure: the statement ran, and the procedure had no showcase to give
    // for this handle.
    if (!text)
        return apiError(404, "not_found", "This member has no showcase.");
    return HttpReply::jsonText(200, *text);
}

} // namespace dadav::devstack
