// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_newsletter.h"

#include "devstack/database.h"
#include "devstack/web_api.h"

#include <QUrl>

namespace dadav::devstack {

namespace {

// The highest `limit` that history accepts; 101 is refused, not cut down to 100.
constexpr int kMaxLimit = 100;

// Runs a statement whose first value is a JSON document. A failed run, no rows, SQL null and
// unparsable text all become none, which the methods below answer as a server error.
std::optional<Json> newsletterJson(Database& db, const Caller& caller, const QByteArray& sql,
                                   const SqlParams& params) {
    const std::optional<DbResult> result = runStatement(db, caller, sql, params);
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return std::nullopt;
    try {
        return parseJson(*result->value(0, 0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Keeps two cases apart: an absent parameter gives the fallback, while one that is present but not
// a whole number of at least 1 gives none, so the caller can refuse it. With fallback 50, no
// `limit` gives 50 and "0" gives none.
std::optional<int> positive(const HttpRequest& request, const char* name, int fallback) {
    const std::optional<QString> text = request.queryValue(QString::fromLatin1(name));
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok && value >= 1 ? std::optional<int>(value) : std::nullopt;
}

// A missing member and one that is not a string both read as an empty text, so callers need a
// single emptiness check. `body` has to be an object already.
QString bodyText(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                     : QString();
}

} // namespace

// Each known path allows a single method. None is kept for unknown paths, so a known path with the
// wrong method is answered 405 here and is not passed on.
std::optional<HttpReply> WebApiAdminNewsletter::handle(const HttpRequest& request, const QString& subPath,
                                                       const Caller& caller) {
    const QByteArray& method = request.method;
    // The handler is a callable so that it runs after the method has matched; a refused request
    // does no database work.
    auto only = [&](const char* wanted, auto&& handler) -> std::optional<HttpReply> {
        return method == wanted ? handler() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (subPath == u"admin/newsletter/send")
        return only("POST", [&] { return send(request, caller); });
    if (subPath == u"admin/newsletter/image")
        return only("POST", [&] { return newsletterImageAnswer(request); });
    if (subPath == u"admin/newsletter/ai")
        return only("POST", [&] { return newsletterAiAnswer(request); });
    if (subPath == u"admin/newsletter/stats")
        return only("GET", [&] { return stats(caller); });
    if (subPath == u"admin/communications")
        return only("GET", [&] { return history(request, caller); });
    return std::nullopt;
}

// The body is checked for being an object and no further: its members are judged by the database
// function, which also receives the id of the staff member who sends.
HttpReply WebApiAdminNewsletter::send(const HttpRequest& request, const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object())
        return apiError(400, "invalid_request", "A JSON body is required.");
    const std::optional<Json> answer = newsletterJson(
        m_db, Caller::serviceFor(caller), "select public.admin_newsletter_send($1::uuid, $2::jsonb)",
        {caller.userId().toUtf8(), dumpJson(*body)});
    // The function chooses the HTTP status itself through `status`; without both members there is
    // nothing to relay, so the reply is a server error.
    if (!answer || !answer->contains("status") || !answer->contains("body"))
        return apiServerError();
    return HttpReply::json(answer->at("status").get<int>(), answer->at("body"));
}

HttpReply WebApiAdminNewsletter::stats(const Caller& caller) {
    // Both counts come from one statement, so they describe the same moment. The two subqueries
    // yield a number even for empty tables, so none here means that the statement failed.
    const std::optional<Json> answer =
        newsletterJson(m_db, Caller::serviceFor(caller),
                       "select json_build_object("
                       "'active', (select count(*) from public.newsletter_audience_emails('subscribers')), "
                       "'total', (select count(*) from auth.users where email is not null))",
                       {});
    return answer ? HttpReply::json(200, *answer) : apiServerError();
}

// Lists dispatches by channel type, or narrows to one through `id`; `page` walks the dispatches
// and `recipientPage` separately walks recipients. Parameters are checked before the database is
// asked.
HttpReply WebApiAdminNewsletter::history(const HttpRequest& request, const Caller& caller) {
    const QString type = request.queryValue(QStringLiteral("type")).value_or(QStringLiteral("all"));
    if (type != u"all" && type != u"email" && type != u"sms")
        return apiError(400, "invalid_type", "Unknown channel.");
    const std::optional<int> page = positive(request, "page", 1);
    const std::optional<int> limit = positive(request, "limit", 50);
    const std::optional<int> recipientPage = positive(request, "recipientPage", 1);
    // The three optionals are tested before `limit` is dereferenced; turning the order round would
    // read an empty optional for a `limit` such as "abc".
    if (!page || !limit || !recipientPage || *limit > kMaxLimit)
        return apiError(400, "invalid_page", "Unknown page.");
    const std::optional<QString> id = request.queryValue(QStringLiteral("id"));
    if (id && !isUuidText(*id))
        return apiError(404, "not_found", "Dispatch not found.");
    const std::optional<QString> channel = request.queryValue(QStringLiteral("channel"));
    SqlParams params{type.toUtf8(), QByteArray::number(*page), QByteArray::number(*limit),
                     QByteArray::number(*recipientPage)};
    // The order of the appends matters: these become $5 and $6. An absent filter is passed as no
    // value, since an empty text could not be cast to uuid.
    params.append(channel ? std::optional<QByteArray>(channel->toUtf8()) : std::nullopt);
    params.append(id ? std::optional<QByteArray>(id->toUtf8()) : std::nullopt);
    const std::optional<Json> answer = newsletterJson(
        m_db, Caller::serviceFor(caller),
        "select public.admin_communications($1, $2::integer, $3::integer, $4::integer, $5, $6::uuid)",
        params);
    return answer ? HttpReply::json(200, *answer) : apiServerError();
}

HttpReply newsletterImageAnswer(const HttpRequest& request) {
    const std::optional<Json> body = request.jsonBody();
    // A missing body, a body that is no object and a missing `query` all become an empty text
    // here, so the length check below answers them all with the same 400.
    const QString query = body && body->is_object() ? bodyText(*body, "query").trimmed() : QString();
    if (query.size() < 2 || query.size() > 200)
        return apiError(400, "invalid_query", "Describe the image in 2 to 200 characters.");
    // This stands for a search without a hit: still status 200, but with `message` in place of
    // `url`, so clients must look at which member came back.
    if (query.contains(u"nothing", Qt::CaseInsensitive))
        return HttpReply::json(200, Json{{"message", "No image matches that description."}});
    // Spaces become hyphens before the encoding, which leaves hyphens alone and escapes the rest:
    // "Blue Dial" gives "blue-dial" and "a/b" gives "a%2Fb", so a query cannot add path segments.
    const QString slug = QString::fromLatin1(QUrl::toPercentEncoding(query.toLower().replace(u' ', u'-')));
    const QString url =
        QStringLiteral("https://images.dadav.test/newsletter/") + slug + QStringLiteral(".jpg");
    return HttpReply::json(200, Json{{"url", url.toStdString()}});
}

// The answer depends on nothing but `mode` and `prompt`, so equal requests get equal replies. Each
// mode has its own shape: `body` for a draft, `topics` or `sections` as arrays for the others.
HttpReply newsletterAiAnswer(const HttpRequest& request) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object())
        return apiError(400, "invalid_request", "A JSON body is required.");
    const QString mode = bodyText(*body, "mode");
    const QString prompt = bodyText(*body, "prompt").trimmed();
    // A blank prompt is no error; a stock subject takes its place so that the sentences below stay
    // whole.
    const std::string about =
        (prompt.isEmpty() ? QStringLiteral("this month's collection") : prompt).toStdString();
    if (mode == u"draft")
        return HttpReply::json(200,
                               Json{{"body", "A short note about " + about + " for the DADAV community."}});
    if (mode == u"topics")
        return HttpReply::json(
            200,
            Json{{"topics",
                  Json::array({Json{{"title", "New in the vault"}, {"angle", "What members added: " + about}},
                               Json{{"title", "Care corner"}, {"angle", "One maintenance tip"}}})}});
    if (mode == u"news")
        return HttpReply::json(
            200, Json{{"sections",
                       Json::array({Json{{"title", "This week"}, {"body", "Highlights about " + about}}})}});
    // A missing `mode` arrives here as well, because bodyText reads it as an empty text.
    return apiError(400, "invalid_mode", "Unknown mode.");
}

} // namespace dadav::devstack
