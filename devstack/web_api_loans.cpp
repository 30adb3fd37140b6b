// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_loans.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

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
    Q_UNUSED(op);
    Q_UNUSED(caller);
    return apiError(400, "unknown_op", "Unknown loans operation.");
}

} // namespace dadav::devstack
