// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_loans.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_provenance.h"

namespace dadav::devstack {

namespace {

// A function of the schema that answers {"status", "body"}, run as the caller.
HttpReply loanFunctionReply(Database& db, const Caller& caller, const QByteArray& sql,
                            const SqlParams& params) {
    const std::optional<DbResult> result = runStatement(db, caller, sql, params);
    const std::optional<QByteArray> text = result ? result->value(0, 0) : std::nullopt;
    // Covers both a failed statement and an SQL null in place of the JSON text.
    if (!text)
        return apiServerError();
    // With exceptions turned off, malformed text gives a discarded value, which the is_object()
    // test below rejects.
    const Json answer = Json::parse(text->toStdString(), nullptr, false);
    if (!answer.is_object() || !answer.contains("status") || !answer.contains("body"))
        return apiServerError();
    // The schema function picks the HTTP status itself, so its refusals reach the client
    // unchanged. It must give "status" as a JSON number, because get<int>() throws on other types
    // such as a string.
    return HttpReply::json(answer["status"].get<int>(), answer["body"]);
}

// Checks the form before the SQL casts the id to uuid. PostgreSQL raises an error on malformed
// text, which would surface as a server error instead of the 400 that open() and change() give.
std::optional<QByteArray> loanId(const ApiBody& body) {
    const std::optional<QString> id = body.text("id");
    if (!id || !isUuidText(*id))
        return std::nullopt;
    return id->toUtf8();
}

} // namespace

// Routes the two paths. GET is served before the body is parsed, since list() takes its filters
// from the query string; only POST needs a JSON body, whose "op" then selects the method in
// post().
std::optional<HttpReply> WebApiLoans::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    if (subPath == u"friends")
        return request.method == "GET" ? friends(caller)
                                       : apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath != u"loans")
        return std::nullopt;
    if (request.method == "GET")
        return list(request, caller);
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    return post(*body, caller);
}

HttpReply WebApiLoans::post(const ApiBody& body, const Caller& caller) {
    // A missing op becomes an empty string, matches no branch and ends in the "unknown_op" answer.
    const QString op = body.text("op").value_or(QString());
    // One branch per op, each calling its own method: if (op == u"open") return open(body, caller);
    if (op == u"cancel_transfer")
        return cancelTransfer(body, caller);
    if (op == u"open")
        return open(body, caller);
    if (op == u"change")
        return change(body, caller);
    return apiError(400, "unknown_op", "Unknown loans operation.");
}

// Builds one page of loans. Absent filters fall back to "live", "all" and offset 0, while a filter
// that is present but unknown is refused, not replaced by its default.
HttpReply WebApiLoans::list(const HttpRequest& request, const Caller& caller) {
    const QString state = request.queryValue(QStringLiteral("state")).value_or(QStringLiteral("live"));
    const QString direction = request.queryValue(QStringLiteral("direction")).value_or(QStringLiteral("all"));
    const QString offsetText = request.queryValue(QStringLiteral("offset")).value_or(QStringLiteral("0"));
    const std::optional<QString> id = request.queryValue(QStringLiteral("id"));
    bool offsetOk = false;
    // toInt() clears the flag for text that is not a whole int, such as "", "1.5" or "12a";
    // testing the number alone would take those as offset 0.
    const int offset = offsetText.toInt(&offsetOk);
    if (!QStringList{QStringLiteral("live"), QStringLiteral("history"), QStringLiteral("all")}.contains(
            state) ||
        !QStringList{QStringLiteral("all"), QStringLiteral("out"), QStringLiteral("in")}.contains(
            direction) ||
        !offsetOk || offset < 0 || offset > 1000000)
        return apiError(400, "invalid_request", "Choose a valid filter.");
    // An id that is not one of ours is no loan of the caller's: an empty page.
    const bool idValid = !id || isUuidText(*id);
    // A malformed id is sent as null, just like a missing one, because the uuid cast would fail on
    // it. The items that come back for it are dropped below.
    const std::optional<DbResult> result =
        runStatement(m_db, caller, "select public.loans_page($1, $2, $3::integer, $4::uuid)::text",
                     {state.toUtf8(), direction.toUtf8(), QByteArray::number(offset),
                      id && idValid ? std::optional<QByteArray>(id->toUtf8()) : std::nullopt});
    const std::optional<QByteArray> text = result ? result->value(0, 0) : std::nullopt;
    if (!text)
        return apiServerError();
    Json page = Json::parse(text->toStdString(), nullptr, false);
    if (!page.is_object())
        return apiServerError();
    // Replaces only the items, so the reply keeps the shape of an ordinary page.
    if (!idValid)
        page["items"] = Json::array();
    return HttpReply::json(200, page);
}

HttpReply WebApiLoans::open(const ApiBody& body, const Caller& caller) {
    const std::optional<QByteArray> id = loanId(body);
    const Json* data = body.object("data");
    if (!id || !data)
        return apiError(400, "invalid_request", "A loan needs an id and its details.");
    // The details go to the schema function as JSON text without any check of their members here;
    // its answer carries the verdict.
    return loanFunctionReply(m_db, caller, "select public.loan_open($1::uuid, $2::jsonb)::text",
                             {*id, QByteArray::fromStdString(data->dump())});
}

HttpReply WebApiLoans::change(const ApiBody& body, const Caller& caller) {
    const std::optional<QByteArray> id = loanId(body);
    const std::optional<QString> action = body.text("action");
    // Details are optional for a change, unlike in open(), because some actions may need nothing
    // beyond their name.
    const Json* data = body.object("data", NullMember::Absent);
    if (!id || !action)
        return apiError(400, "invalid_request", "A change needs the loan's id and an action.");
    // Stands in for absent details, so the function receives an empty JSON object and not an SQL
    // null.
    const Json none = Json::object();
    return loanFunctionReply(
        m_db, caller, "select public.loan_change($1::uuid, $2, $3::jsonb)::text",
        {*id, action->toUtf8(), QByteArray::fromStdString((data ? *data : none).dump())});
}

HttpReply WebApiLoans::friends(const Caller& caller) {
    const std::optional<DbResult> result = runStatement(m_db, caller, "select public.loan_friends()::text");
    const std::optional<QByteArray> text = result ? result->value(0, 0) : std::nullopt;
    if (!text)
        return apiServerError();
    // This function's JSON is itself the reply body. It has no status and body wrapper, so
    // loanFunctionReply() does not fit here.
    return HttpReply::json(200, Json::parse(text->toStdString(), nullptr, false));
}

HttpReply WebApiLoans::cancelTransfer(const ApiBody& body, const Caller& caller) {
    const std::optional<QString> knifeId = body.text("knife_id");
    // A malformed id gets a 404, as it cannot name an item in the vault, and never reaches the
    // uuid cast.
    if (!knifeId || !isUuidText(*knifeId))
        return apiError(404, "not_found", "That item is not in your vault.");
    // Runs as the service on the caller's behalf, whereas the other methods here run their
    // statements as the caller.
    Transaction tx(m_db, Caller::serviceFor(caller));
    const DbResult expired =
        tx.exec("select public.provenance_cancel_transfer($1::uuid)", {knifeId->toUtf8()});
    // A refusal raised inside the function arrives as a database error, and provenanceRefusal()
    // turns it into the reply. A failed commit has no such meaning and stays a plain server error.
    if (!expired.ok())
        return provenanceRefusal(*expired.error);
    if (tx.commit())
        return apiServerError();
    // "expired" is the number the function returned; a null reads as 0.
    return HttpReply::json(200,
                           Json{{"ok", true}, {"expired", expired.value(0, 0).value_or("0").toLongLong()}});
}

} // namespace dadav::devstack
