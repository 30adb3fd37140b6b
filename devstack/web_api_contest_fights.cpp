// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_contest_fights.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_giveaways.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Turns the contest and face-off requests into calls of database procedures. A handler matches the
// path, then the method, then parses a JSON body where one is needed, and passes the member's
// input as bound parameters. The procedure runs under the caller and returns one text value, from
// which the whole reply is built. A path that belongs to neither handler gives no reply at all, so
// another handler can be tried.
HttpReply eventsWrongMethod() {
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

// A failed statement, an empty result and a null first cell all end as nullopt. The row test must
// come before the cell is read.
std::optional<QByteArray> eventsFirstValue(const std::optional<DbResult>& result) {
    return result && !result->rows.isEmpty() ? result->value(0, 0) : std::nullopt;
}

HttpReply eventsCall(Database& db, const Caller& caller, const QByteArray& sql,
                     const SqlParams& params = {}) {
    return statusBodyReply(eventsFirstValue(runStatement(db, caller, sql, params)));
}

// A member that was left out reaches the procedure as an empty string, not as an absent value.
QByteArray eventsText(const std::optional<QString>& text) {
    return text.value_or(QString()).toUtf8();
}

} // namespace

std::optional<HttpReply> WebApiContest::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    const QByteArray& method = request.method;
    if (subPath == u"contest/enter") {
        // Withdrawing comes before the body is parsed, so a DELETE needs no body. No entry is
        // named either: the caller is all the procedure has to go by.
        if (method == "DELETE")
            return eventsCall(m_db, caller, "select public.photo_contest_withdraw()::text");
        if (method != "POST")
            return eventsWrongMethod();
        const std::optional<ApiBody> body = ApiBody::of(request);
        if (!body)
            return apiError(400, "invalid_request", "Send the item as a JSON object.");
        return eventsCall(m_db, caller, "select public.photo_contest_enter($1)::text",
                          {eventsText(body->text("knife_id"))});
    }
    if (subPath == u"contest/vote") {
        if (method != "POST")
            return eventsWrongMethod();
        const std::optional<ApiBody> body = ApiBody::of(request);
        if (!body)
            return apiError(400, "invalid_request", "Send the entry as a JSON object.");
        return eventsCall(m_db, caller, "select public.photo_contest_vote($1)::text",
                          {eventsText(body->text("entry_id"))});
    }
    return std::nullopt;
}

std::optional<HttpReply> WebApiFights::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    // The two patterns can't both match: this one takes two segments after "fights", the next
    // takes three. So "fights/arguments/vote" is a vote with the id "arguments", not an action on
    // an argument.
    static const QRegularExpression fightPath(QStringLiteral("^fights/([^/]+)/(vote|arguments)$"));
    static const QRegularExpression argumentPath(QStringLiteral("^fights/arguments/([^/]+)/(upvote|flag)$"));
    const bool create = subPath == u"fights";
    const QRegularExpressionMatch fight = fightPath.match(subPath);
    const QRegularExpressionMatch argument = argumentPath.match(subPath);
    // The path is settled before the method, so a GET on an unrelated path gives nullopt instead
    // of a 405.
    if (!create && !argument.hasMatch() && !fight.hasMatch())
        return std::nullopt;
    if (request.method != "POST")
        return eventsWrongMethod();
    // Both argument actions are answered before the body is parsed, since the id in the path is
    // all they use.
    if (argument.hasMatch()) {
        const QByteArray id = argument.captured(1).toUtf8();
        // The pattern admits just two words here, so anything but "upvote" is "flag".
        return argument.captured(2) == u"upvote"
                   ? eventsCall(m_db, caller, "select public.fight_toggle_upvote($1)::text", {id})
                   : eventsCall(m_db, caller, "select public.fight_flag($1)::text", {id});
    }
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "Send a JSON object.");
    if (create) {
        // Reduces a side object to its label. A missing side and a side without a label both give
        // an absent parameter, not an empty string.
        const auto sideOf = [&](const char* name) -> std::optional<QByteArray> {
            const Json* side = body->object(name);
            const std::optional<QString> label = side ? ApiBody(*side).text("label") : std::nullopt;
            return label ? std::optional<QByteArray>(label->toUtf8()) : std::nullopt;
        };
        // An explicit null counts as left out here, and the procedure then gets no value, whereas
        // a missing category is sent as an empty string.
        const std::optional<QString> angle = body->text("angle", NullMember::Absent);
        return eventsCall(m_db, caller, "select public.fight_create($1, $2, $3, $4)::text",
                          {eventsText(body->text("category")),
                           angle ? std::optional<QByteArray>(angle->toUtf8()) : std::nullopt,
                           sideOf("side_a"), sideOf("side_b")});
    }
    // With creation and the argument actions already returned, the fight pattern must have
    // matched, so its captures are filled.
    const QByteArray id = fight.captured(1).toUtf8();
    if (fight.captured(2) == u"vote")
        return eventsCall(m_db, caller, "select public.fight_vote($1, $2)::text",
                          {id, eventsText(body->text("side"))});
    return eventsCall(m_db, caller, "select public.fight_argue($1, $2)::text",
                      {id, eventsText(body->text("body"))});
}

} // namespace dadav::devstack
