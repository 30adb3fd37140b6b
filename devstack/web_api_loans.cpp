// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_loans.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_provenance.h"

namespace dadav::devstack {

std::optional<HttpReply> WebApiLoans::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    if (subPath != u"loans")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    return post(*body, caller);
}

HttpReply WebApiLoans::post(const ApiBody& body, const Caller& caller) {
    const QString op = body.text("op").value_or(QString());
    // One branch per op, each calling its own method: if (op == u"open") return open(body, caller);
    if (op == u"cancel_transfer")
        return cancelTransfer(body, caller);
    Q_UNUSED(op);
    Q_UNUSED(caller);
    return apiError(400, "unknown_op", "Unknown loans operation.");
}

HttpReply WebApiLoans::cancelTransfer(const ApiBody& body, const Caller& caller) {
    const std::optional<QString> knifeId = body.text("knife_id");
    if (!knifeId || !isUuidText(*knifeId))
        return apiError(404, "not_found", "That item is not in your vault.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult expired =
        tx.exec("select public.provenance_cancel_transfer($1::uuid)", {knifeId->toUtf8()});
    if (!expired.ok())
        return provenanceRefusal(*expired.error);
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200,
                           Json{{"ok", true}, {"expired", expired.value(0, 0).value_or("0").toLongLong()}});
}

} // namespace dadav::devstack
