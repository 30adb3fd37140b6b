// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_provenance.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

namespace {

// Serves the two steps of passing an item on: an owner asks for a link, and another member claims
// the item with the token from it. handle picks the step, and transfer and claim each check one
// body field, call one database procedure in a transaction and commit before they reply. A
// procedure refuses by raising an error whose text starts with a code, and provenanceRefusal turns
// that code into a status and a message.
HttpReply itemNotFound() {
    return apiError(404, "not_found", "That item is not in your vault.");
}

} // namespace

HttpReply provenanceRefusal(const DbError& error) {
    struct Refusal {
        const char* prefix;
        int status;
        const char* code;
        const char* message;
    };
    static const Refusal refusals[] = {
        {"not_found:", 404, "not_found", "This hand-off could not be found."},
        {"own_item:", 409, "own_item", "You cannot claim your own hand-off."},
        {"already_claimed:", 409, "already_claimed", "This hand-off has already been accepted."},
        {"expired:", 410, "expired", "This hand-off link has expired. Ask the seller to send a fresh one."},
        {"loan_conflict:", 409, "loan_conflict",
         "Close or cancel this item\u2019s loan in DADAV Loans before handing it on."},
    };
    // Only the start of the error text is compared, colon included, so "expired: old link" gives
    // 410 with the table's message and the database's own wording is not sent.
    for (const Refusal& refusal : refusals) {
        if (error.message.startsWith(QLatin1String(refusal.prefix)))
            return apiError(refusal.status, refusal.code, refusal.message);
    }
    return apiServerError();
}

std::optional<HttpReply> WebApiProvenance::handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller) {
    // The path is tested before the method, so a GET for a path owned elsewhere yields none and
    // not a 405.
    if (subPath != u"provenance/transfer" && subPath != u"provenance/claim")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    return subPath == u"provenance/transfer" ? transfer(request, caller) : claim(request, caller);
}

HttpReply WebApiProvenance::transfer(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> knifeId = body ? body->text("knifeId") : std::nullopt;
    // Malformed ids stop here because the uuid cast would raise an error without a known prefix,
    // which ends as a server error and not a 404.
    if (!knifeId || !isUuidText(*knifeId))
        return itemNotFound();
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult made = tx.exec("select public.provenance_transfer($1::uuid)", {knifeId->toUtf8()});
    if (!made.ok()) {
        // The table's "not_found:" text speaks of a hand-off; here the thing not found is the
        // item, so this one code gets its own reply.
        return made.error->message.startsWith(u"not_found:") ? itemNotFound()
                                                             : provenanceRefusal(*made.error);
    }
    // A value from commit means failure. The token is handed out only after the commit, so no link
    // is sent for a hand-off that was not stored.
    if (tx.commit())
        return apiServerError();
    const std::string token = made.value(0, 0).value_or(QByteArray()).toStdString();
    return HttpReply::json(200, Json{{"token", token}, {"url", "/p/" + token}});
}

HttpReply WebApiProvenance::claim(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> token = body ? body->text("token") : std::nullopt;
    // A token of 128 characters still reaches the database; an empty one or one of 129 gets the
    // same 404 as an unknown token.
    if (!token || token->isEmpty() || token->size() > 128)
        return apiError(404, "not_found", "This hand-off could not be found.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult claimed = tx.exec("select public.provenance_claim($1)", {token->toUtf8()});
    if (!claimed.ok())
        return provenanceRefusal(*claimed.error);
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(
        200, Json{{"ok", true}, {"knifeId", claimed.value(0, 0).value_or(QByteArray()).toStdString()}});
}

} // namespace dadav::devstack
