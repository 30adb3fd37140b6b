// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_wishlist.h"

#include "devstack/auth_service.h"
#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Serves the wishlist paths for item alerts, list visibility and list sharing. The dispatcher
// settles path, id, method and body in that order, and each handler then works in a transaction
// opened as the caller, so the database's row rules decide which lists and items exist for that
// member. A row they hide looks the same as a missing one, and both get this one 404, which does
// not reveal that another member's list exists. Handlers commit before they report success.
HttpReply wishlistNotFound() {
    return apiError(404, "not_found", "Not found.");
}

Json wishlistText(const std::optional<QByteArray>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// A recipient row of wishlist_share_recipients as the answer carries it.
Json wishlistRecipientAt(const DbResult& result, int row) {
    // Reads by position, so each query passed here has to select user_id, display_name and handle
    // in this order. Null columns become JSON null.
    return Json{{"user_id", wishlistText(result.value(row, 0))},
                {"display_name", wishlistText(result.value(row, 1))},
                {"handle", wishlistText(result.value(row, 2))}};
}

// Whether the caller's row rules show the list (another member's list is not there for them).
std::optional<bool> ownsWishlist(Transaction& tx, const QByteArray& listId) {
    // Three outcomes: empty when the query failed, false when no row is visible, true otherwise.
    // Callers must test for the empty one first, since it means a server error and not a 404.
    const DbResult found = tx.exec("select 1 from public.wishlists where id = $1", {listId});
    if (!found.ok())
        return std::nullopt;
    return !found.rows.isEmpty();
}

std::optional<QByteArray> shareMemberId(const ApiBody& body) {
    const std::optional<QString> id = body.text("user_id");
    // Missing and malformed ids are treated alike, so the id that reaches the SQL is always UUID
    // text.
    if (!id || !isUuidText(*id))
        return std::nullopt;
    return id->toUtf8();
}

} // namespace

std::optional<HttpReply> WebApiWishlist::handle(const HttpRequest& request, const QString& subPath,
                                                const Caller& caller) {
    static const QRegularExpression path(QStringLiteral("^wishlist/(items|lists)/([^/]+)/([a-z]+)$"));
    const auto match = path.match(subPath);
    // Only paths outside "wishlist/" are left for others to answer. Anything under it that does
    // not fit the pattern is a 404 from here.
    if (!subPath.startsWith(u"wishlist/"))
        return std::nullopt;
    if (!match.hasMatch())
        return wishlistNotFound();
    const QString kind = match.captured(1);
    const QString id = match.captured(2);
    const QString action = match.captured(3);
    const QByteArray& method = request.method;
    // The pattern alone would also accept mixed pairs such as "items/<id>/share", so the valid
    // combinations are spelled out.
    const bool known = (kind == u"items" && action == u"alerts") ||
                       (kind == u"lists" && (action == u"visibility" || action == u"share"));
    if (!known)
        return wishlistNotFound();
    // Ids are uuids; anything else names nothing of the caller's.
    if (!isUuidText(id))
        return wishlistNotFound();
    // Answered before the body is parsed, because this GET has none. The other actions, including
    // DELETE, need a JSON body.
    if (action == u"share" && method == "GET")
        return recipients(id.toUtf8(), caller);
    // The path is known to be valid by now, so a mismatch is a 405: a GET on "visibility", for
    // example.
    const bool allowed = (action == u"alerts" && method == "PATCH") ||
                         (action == u"visibility" && method == "POST") ||
                         (action == u"share" && (method == "POST" || method == "DELETE"));
    if (!allowed)
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (action == u"alerts")
        return alerts(id.toUtf8(), *body, caller);
    if (action == u"visibility")
        return visibility(id.toUtf8(), *body, caller);
    return method == "POST" ? addShare(id.toUtf8(), *body, caller) : removeShare(id.toUtf8(), *body, caller);
}

HttpReply WebApiWishlist::alerts(const QByteArray& itemId, const ApiBody& body, const Caller& caller) {
    // Tells a null target from an absent one. With {"target_price": null} this is true while
    // `target` is empty, so the update clears the column; without the member the column keeps its
    // value.
    const bool hasTarget = body.has("target_price");
    const std::optional<double> target = body.number("target_price", NullMember::Absent);
    const std::optional<bool> enabled = body.flag("alerts_enabled");
    if (!hasTarget && !enabled)
        return apiError(400, "invalid_request", "Nothing to change.");
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (target && !(*target >= 0))
        return apiError(400, "invalid_target", "The target price can't be negative.");
    const std::optional<QByteArray> targetParam =
        target ? std::optional<QByteArray>(QByteArray::number(*target, 'g', 17)) : std::nullopt;
    const std::optional<QByteArray> enabledParam =
        enabled ? std::optional<QByteArray>(*enabled ? "true" : "false") : std::nullopt;
    Transaction tx(m_db, caller);
    // Changes only what was sent: $2 says whether the target is to be replaced, and a null $4
    // falls back to the stored flag. The returned id shows whether a visible row was hit.
    const DbResult changed =
        tx.exec("update public.wishlist_items set "
                "target_price = case when $2::boolean then $3::numeric else target_price end, "
                "alerts_enabled = coalesce($4::boolean, alerts_enabled) where id = $1 returning id",
                {itemId, QByteArray(hasTarget ? "true" : "false"), targetParam, enabledParam});
    if (!changed.ok())
        return apiServerError();
    if (changed.rows.isEmpty())
        return wishlistNotFound();
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiWishlist::visibility(const QByteArray& listId, const ApiBody& body, const Caller& caller) {
    const std::optional<QString> wanted = body.text("visibility");
    if (!wanted || (*wanted != u"private" && *wanted != u"public"))
        return apiError(400, "invalid_visibility", "Choose private or public.");
    Transaction tx(m_db, caller);
    // A token is given only when a list goes public without having one. Going private keeps it, so
    // making the list public again brings back the same link. The fresh random token in $3 is
    // simply dropped if one is already stored.
    const DbResult changed =
        tx.exec("update public.wishlists set visibility = $2, "
                "share_token = case when $2 = 'public' then coalesce(share_token, $3) else share_token end "
                "where id = $1 returning visibility, share_token",
                {listId, wanted->toUtf8(), randomToken(18).toUtf8()});
    if (!changed.ok())
        return apiServerError();
    if (changed.rows.isEmpty())
        return wishlistNotFound();
    if (tx.commit())
        return apiServerError();
    const QByteArray now = changed.value(0, 0).value_or(QByteArray("private"));
    const std::optional<QByteArray> token = changed.value(0, 1);
    Json url = nullptr;
    // Built from the stored values and not from the request. A private list answers a null url
    // even though its token is still kept.
    if (now == "public" && token)
        url = QString(m_shareBase + QStringLiteral("/w/") + QString::fromUtf8(*token)).toStdString();
    return HttpReply::json(200, Json{{"visibility", now.toStdString()}, {"url", url}});
}

HttpReply WebApiWishlist::recipients(const QByteArray& listId, const Caller& caller) {
    Transaction tx(m_db, caller);
    // Checked first so that a list shared with nobody, which answers an empty array, is distinct
    // from a list the caller cannot see, which is a 404.
    const auto owns = ownsWishlist(tx, listId);
    if (!owns)
        return apiServerError();
    if (!*owns)
        return wishlistNotFound();
    const DbResult rows =
        tx.exec("select user_id, display_name, handle from public.wishlist_share_recipients($1)", {listId});
    if (!rows.ok() || tx.commit())
        return apiServerError();
    Json out = Json::array();
    for (int row = 0; row < rows.rows.size(); ++row)
        out.push_back(wishlistRecipientAt(rows, row));
    return HttpReply::json(200, Json{{"recipients", out}});
}

HttpReply WebApiWishlist::addShare(const QByteArray& listId, const ApiBody& body, const Caller& caller) {
    const auto member = shareMemberId(body);
    if (!member)
        return apiError(400, "invalid_request", "Choose a member.");
    // Refused before any query, as the caller's own id needs no lookup.
    if (QString::fromUtf8(*member) == caller.userId())
        return apiError(400, "invalid_request", "You can't share a list with yourself.");
    Transaction tx(m_db, caller);
    const auto owns = ownsWishlist(tx, listId);
    if (!owns)
        return apiServerError();
    if (!*owns)
        return wishlistNotFound();
    // Sharing twice with the same member is no error: the conflict is skipped, and the read below
    // finds the row that was already there.
    const DbResult added = tx.exec("insert into public.wishlist_shares (list_id, user_id) values ($1, $2) "
                                   "on conflict (list_id, user_id) do nothing",
                                   {listId, *member});
    if (!added.ok()) {
        // No such member: the reference to the member's account refuses the row.
        if (added.error->code == "23503")
            return wishlistNotFound();
        return apiServerError();
    }
    // Read back separately because the names are not in wishlist_shares, and within the same
    // transaction so that the new row is visible. If the member does not appear, the request fails
    // without a commit.
    const DbResult rows = tx.exec("select user_id, display_name, handle "
                                  "from public.wishlist_share_recipients($1) where user_id = $2",
                                  {listId, *member});
    if (!rows.ok() || rows.rows.isEmpty() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"recipient", wishlistRecipientAt(rows, 0)}});
}

HttpReply WebApiWishlist::removeShare(const QByteArray& listId, const ApiBody& body, const Caller& caller) {
    const auto member = shareMemberId(body);
    if (!member)
        return apiError(400, "invalid_request", "Choose a member.");
    Transaction tx(m_db, caller);
    const auto owns = ownsWishlist(tx, listId);
    if (!owns)
        return apiServerError();
    if (!*owns)
        return wishlistNotFound();
    // Removing a share that does not exist deletes nothing and still answers ok, so a repeated
    // request does no harm.
    const DbResult removed =
        tx.exec("delete from public.wishlist_shares where list_id = $1 and user_id = $2", {listId, *member});
    if (!removed.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
