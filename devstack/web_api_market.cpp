// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_market.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QUrl>

namespace dadav::devstack {

// Lets a member follow brands and keep paid watches on product pages. handle() settles path,
// method and body, then POST adds and DELETE ends; both brand actions share followBrand(), while
// watches have separate methods because adding one costs credits. The statements run as the
// service on the caller's behalf, so they name the member's id themselves. addWatch() charges and
// saves in one transaction, so that neither is kept without the other.
std::optional<HttpReply> WebApiMarket::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    const bool brands = subPath == u"brands/follow";
    if (!brands && subPath != u"products/follow")
        return std::nullopt;
    if (request.method != "POST" && request.method != "DELETE")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (brands)
        return followBrand(*body, caller, request.method == "POST");
    return request.method == "POST" ? addWatch(*body, caller) : removeWatch(*body, caller);
}

HttpReply WebApiMarket::followBrand(const ApiBody& body, const Caller& caller, bool follow) {
    // simplified() trims the ends and collapses inner whitespace, so "  Blue   Ridge " is stored
    // as "Blue Ridge". The limit of 100 applies to that result.
    const QString brand = body.text("brand").value_or(QString()).simplified();
    if (brand.isEmpty() || brand.size() > 100)
        return apiError(400, "invalid_request", "Choose a brand.");
    // Both statements compare brands without regard to case or outer spaces, so following "ACME"
    // after "Acme" adds nothing and unfollowing "acme" removes it. Repeating either request still
    // answers 200. The conflict target needs a unique index on the same expressions.
    const QByteArray sql =
        follow ? QByteArray("insert into public.brand_follows (user_id, brand) values ($1, $2) "
                            "on conflict (user_id, lower(btrim(brand))) do nothing")
               : QByteArray("delete from public.brand_follows where user_id = $1 "
                            "and lower(btrim(brand)) = lower(btrim($2))");
    if (!runStatement(m_db, Caller::serviceFor(caller), sql, {caller.userId().toUtf8(), brand.toUtf8()}))
        return apiServerError();
    return HttpReply::json(200, Json{{"following", follow}});
}

HttpReply WebApiMarket::addWatch(const ApiBody& body, const Caller& caller) {
    const QString text = body.text("url").value_or(QString()).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || text.size() > 2048 || !url.isValid() || url.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https"))
        return apiError(400, "invalid_url", "Paste a product page link (http or https).");
    const std::optional<qint64> checks = body.whole("checks_per_day");
    if (checks && *checks != 1 && *checks != 3 && *checks != 6)
        return apiError(400, "invalid_request", "Checks per day are 1, 3 or 6.");
    // A missing count means 3 checks a day, and that default is charged like an explicit 3.
    const int perDay = int(checks.value_or(3));
    const bool news = body.flag("news").value_or(false);
    // Without news, 3 checks cost three times kCreditsPerCheck; news adds kNewsCredits once,
    // whatever the number of checks.
    const int cost = perDay * kCreditsPerCheck + (news ? kNewsCredits : 0);

    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError())
        return apiServerError();
    bool failed = false;
    // A false result has two meanings, told apart by the flag: a database failure gives a server
    // error, otherwise the balance was too low and the answer is 402.
    if (!chargeCredits(tx, caller.userId(), cost, &failed))
        return failed ? apiServerError() : apiError(402, "insufficient_credits", "You're out of AI credits.");
    const DbResult saved = tx.exec(
        "insert into public.product_follows (user_id, url, platform, news_optin, checks_per_day, expires_at) "
        "values ($1, $2, $3, $4::boolean, $5::integer, now() + make_interval(days => $6::integer))",
        {caller.userId().toUtf8(), text.toUtf8(), url.host().toLower().toUtf8(),
         news ? QByteArray("true") : QByteArray("false"), QByteArray::number(perDay),
         QByteArray::number(kWindowDays)});
    if (!saved.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"spent", cost}, {"checksPerDay", perDay}, {"windowDays", kWindowDays}});
}

HttpReply WebApiMarket::removeWatch(const ApiBody& body, const Caller& caller) {
    const std::optional<QString> id = body.text("id");
    if (!id || !isUuidText(*id))
        return apiError(404, "not_found", "Not found.");
    // Ends the watch by clearing "active" and keeps the row; no credits are returned here. The
    // user_id test limits it to the caller's own watches, and the "active" test makes a second
    // removal match nothing and answer 404.
    const std::optional<DbResult> ended =
        runStatement(m_db, Caller::serviceFor(caller),
                     "update public.product_follows set active = false where id = $1 and user_id = $2 and "
                     "active returning id",
                     {id->toUtf8(), caller.userId().toUtf8()});
    if (!ended)
        return apiServerError();
    if (ended->rows.isEmpty())
        return apiError(404, "not_found", "Not found.");
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
