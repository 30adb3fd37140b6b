// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_ebay.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace dadav::devstack {

namespace {

// Answers a member's eBay calls from rows in the local database, with outcomes set by fixed rules.
// handle serves the API operations, while site logs covered requests and serves the browser pages.
// A sign-in runs connect, consentPage, consentAnswer and callback: connect stores a random state
// in the member's ebay_connections row, the two pages carry it through the browser, and callback
// accepts it only if it equals the stored one. Through list, setup then marks that row, draft
// inserts an offer and publish gives the offer a listing id. A row in ebay_dev_switches overrides
// the stored state for its member.
const QString kDevPrefix = QStringLiteral("/__dev/ebay/");
const QString kSettingsPath = QStringLiteral("/settings");
const QString kDefaultNext = QStringLiteral("/settings?ebay=connected");

// The fixed account the setup creates, as eBay would name it.
const Json& setUpLists() {
    // Built once, on the first call. The keys must stay the same as the ones policies loops over,
    // because a lookup in a const Json can't add a missing key.
    static const Json lists = {
        {"fulfillment", Json::array({{{"id", "dev-fulfillment-1"}, {"name", "DADAV standard shipping"}}})},
        {"payment", Json::array({{{"id", "dev-payment-1"}, {"name", "DADAV payment"}}})},
        {"returns", Json::array({{{"id", "dev-returns-1"}, {"name", "DADAV 30-day returns"}}})},
        {"locations", Json::array({{{"id", "dadav-ship-from"}, {"name", "DADAV ship-from"}}})},
    };
    return lists;
}

// Used by handle and also by connect, which is dispatched before handle looks at the switch and so
// has to check it itself.
HttpReply notConfigured() {
    return apiError(503, "not_configured", "eBay listing isn't switched on for this deployment yet.");
}

HttpReply notConnected() {
    return apiError(409, "not_connected", "Connect your eBay account first.");
}

// Only the title is escaped here. The body goes in as it is, so a caller has to escape or
// percent-encode request text before putting it there.
HttpReply page(int status, const QString& title, const QString& body) {
    HttpReply reply;
    reply.status = status;
    reply.body = (QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
                  title.toHtmlEscaped() + QStringLiteral("</title></head><body>") + body +
                  QStringLiteral("</body></html>"))
                     .toUtf8();
    return reply.with("Content-Type", "text/html; charset=utf-8");
}

HttpReply redirect(const QString& location) {
    return HttpReply::empty(302).with("Location", location.toUtf8());
}

// The site's own address from the request, for the absolute addresses it hands out.
QString siteOf(const HttpRequest& request) {
    // The host is the one the client used, so the addresses built from it lead back to the same
    // server under the name the client already reaches it by.
    return QStringLiteral("http://") + QString::fromLatin1(request.header("Host"));
}

// Two 64-bit random numbers in base 36, at most 13 digits each. The result holds only digits and
// lowercase letters, so connect and publish can put it into an address without encoding it.
QString randomToken() {
    return QString::number(QRandomGenerator::system()->generate64(), 36) +
           QString::number(QRandomGenerator::system()->generate64(), 36);
}

// A "next" that stays on this site: one path starting with a single "/".
bool localPath(const QString& next) {
    // A browser reads "//host/x" as an address on another host and treats a backslash like a
    // slash, so both are refused. "/vault?tab=1" passes, while "vault" and "//vault" don't.
    return next.startsWith(u'/') && !next.startsWith(QStringLiteral("//")) && !next.contains(u'\\');
}

// `next` with its "ebay" parameter set to `status`.
QString withStatus(const QString& next, const QString& status) {
    QUrl url(next);
    QUrlQuery query(url);
    // addQueryItem appends, so without this removal "/settings?ebay=connected" would end up with
    // two "ebay" values. With it, the status "declined" gives "/settings?ebay=declined", and other
    // parameters stay.
    query.removeAllQueryItems(QStringLiteral("ebay"));
    query.addQueryItem(QStringLiteral("ebay"), status);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// Once the prefix matches there is always an answer. connect and callback come before the switch
// check because callback reports "not_configured" through its redirect instead of a 503. For the
// other operations the switch wins over both the 405 and the 404.
std::optional<HttpReply> WebApiEbay::handle(const HttpRequest& request, const QString& subPath,
                                            const Caller& caller) {
    if (!subPath.startsWith(QStringLiteral("ebay/")))
        return std::nullopt;
    const QString op = subPath.mid(5);
    // Calls `run` only when the method matches, so a request with the wrong method never reaches
    // the operation's statements.
    const auto only = [&](const char* method, auto&& run) {
        return request.method == method ? run() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (op == u"connect")
        return only("GET", [&] { return connect(request, caller); });
    if (op == u"callback")
        return only("GET", [&] { return callback(request, caller); });
    // An empty optional is unequal to the text, so a member without a switch goes on to the
    // operations below.
    if (mode(caller) == u"not_configured")
        return notConfigured();
    if (op == u"policies")
        return only("GET", [&] { return policies(caller); });
    if (op == u"list")
        return only("POST", [&] { return list(request, caller); });
    if (op == u"disconnect")
        return only("POST", [&] { return disconnect(caller); });
    return apiError(404, "not_found", "Not found.");
}

// "/settings" must match exactly, while the other two are prefixes ending in a slash:
// "/settings/x" and "/api/ebay" are not covered.
bool WebApiEbay::covers(const QString& path) {
    return path.startsWith(QStringLiteral("/api/ebay/")) || path.startsWith(kDevPrefix) ||
           path == kSettingsPath;
}

// The caller may be null, since the pages are opened by a plain browser request. Only switchMode
// uses it, and it checks for null itself.
std::optional<HttpReply> WebApiEbay::site(const HttpRequest& request, const Caller* caller) {
    if (!covers(request.path))
        return std::nullopt;
    // Reading the log is not logged, so looking at it doesn't change it. The result is dropped on
    // purpose: a failed insert must not stop the answer. Just the presence of a bearer is stored,
    // not the token.
    if (request.path != kDevPrefix + u"requests")
        (void)runStatement(m_db, Caller::service(),
                           "insert into public.ebay_request_log (path, bearer) values ($1, $2::boolean)",
                           {request.path.toUtf8(), request.bearerToken().isEmpty() ? "false" : "true"});
    // The callback without a bearer: the site says so instead of a bare refusal.
    if (request.path == u"/api/ebay/callback" && request.bearerToken().isEmpty())
        return redirect(withStatus(kDefaultNext, QStringLiteral("unauthorized")));
    if (request.path == kSettingsPath) {
        // The status comes from the address and may be any text, so it is escaped before it goes
        // into the page. Without the parameter the page shows an empty status.
        const QString status = request.queryValue(QStringLiteral("ebay")).value_or(QString());
        return page(200, QStringLiteral("Settings"),
                    QStringLiteral("<h1>Settings</h1><p id=\"ebay\">eBay: ") + status.toHtmlEscaped() +
                        QStringLiteral("</p>"));
    }
    // Stays empty for an "/api/ebay/" path, which then matches none of the cases below and reaches
    // the final empty return.
    const QString op = request.path.startsWith(kDevPrefix) ? request.path.mid(kDevPrefix.size()) : QString();
    if (op == u"consent")
        return consentPage(request);
    if (op == u"answer")
        return consentAnswer(request);
    if (op == u"switch")
        return switchMode(request, caller);
    if (op == u"requests")
        return requests();
    // The id is shown as given, without a lookup, so the page also opens for an id that was never
    // published. "listing/" has 8 characters, hence mid(8).
    if (op.startsWith(QStringLiteral("listing/")))
        return page(200, QStringLiteral("eBay listing"),
                    QStringLiteral("<h1>Listing ") + op.mid(8).toHtmlEscaped() + QStringLiteral("</h1>"));
    // An unknown dev path ends here, so it isn't passed on as if it belonged to the web API.
    if (request.path.startsWith(kDevPrefix))
        return apiError(404, "not_found", "Not found.");
    return std::nullopt;
}

// A failed query gives the same empty result as a missing row, so a database error reads as "no
// switch set".
std::optional<QString> WebApiEbay::mode(const Caller& caller) {
    const auto found = runStatement(m_db, Caller::service(),
                                    "select mode from public.ebay_dev_switches where user_id = $1::uuid",
                                    {caller.userId().toUtf8()});
    if (!found || found->rows.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(found->value(0, 0).value_or(QByteArray()));
}

// The "not_connected" switch hides the stored connection without changing it, so clearing the
// switch brings the connection back. A row that connect has just created doesn't count until
// callback sets its flag.
bool WebApiEbay::connected(const Caller& caller) {
    if (mode(caller) == u"not_connected")
        return false;
    const auto found =
        runStatement(m_db, Caller::service(),
                     "select 1 from public.ebay_connections where user_id = $1::uuid and connected",
                     {caller.userId().toUtf8()});
    return found && !found->rows.isEmpty();
}

HttpReply WebApiEbay::policies(const Caller& caller) {
    if (!connected(caller))
        return notConnected();
    const auto found =
        runStatement(m_db, Caller::service(),
                     "select set_up, ship_from::text from public.ebay_connections where user_id = $1::uuid",
                     {caller.userId().toUtf8()});
    // connected has just seen this row, so an empty result here means it went away in between, and
    // that is answered as a server error.
    if (!found || found->rows.isEmpty())
        return apiServerError();
    // Booleans arrive from the database as the text "t" or "f". An SQL null compares unequal to
    // "t" and so counts as not set up.
    const bool setUp = found->value(0, 0) == QByteArray("t");
    Json reply = Json::object();
    // Before setup the four keys are still present, each with an empty list, so a reader doesn't
    // need to handle a missing key.
    for (const char* key : {"fulfillment", "payment", "returns", "locations"})
        reply[key] = setUp ? setUpLists()[key] : Json::array();
    if (const auto shipFrom = found->value(0, 1))
        reply["shipFrom"] = parseJson(*shipFrom);
    reply["needsBusinessPolicyOptIn"] = false;
    reply["failed"] = Json::array();
    return HttpReply::json(200, reply);
}

// The checks run in a fixed order: body, connection, ownership, then action. An unknown action on
// somebody else's item is therefore a 404, not a 400.
HttpReply WebApiEbay::list(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const QString knifeId = body->text("knifeId").value_or(QString());
    const QString action = body->text("action").value_or(QString());
    if (!connected(caller))
        return notConnected();
    // The caller's own item only; another member's reads as missing.
    const auto owned =
        isUuidText(knifeId)
            ? runStatement(m_db, Caller::service(),
                           "select 1 from public.knives where id = $1::uuid and user_id = $2::uuid",
                           {knifeId.toUtf8(), caller.userId().toUtf8()})
            : std::nullopt;
    // A malformed id skips the query, where the uuid cast would fail, and ends here as well. A
    // malformed, unknown or foreign id gets one and the same answer.
    if (!owned || owned->rows.isEmpty())
        return apiError(404, "not_found", "That item isn't in your vault.");
    if (action == u"setup")
        return setup(*body, knifeId.toUtf8(), caller);
    if (action == u"draft")
        return draft(*body, knifeId.toUtf8(), caller);
    if (action == u"publish")
        return publish(*body, knifeId.toUtf8(), caller, siteOf(request));
    return apiError(400, "invalid_request", "Unknown action.");
}

// The item id is unused because setup belongs to the whole account. All address fields are checked
// before the first write, so a blank one (spaces only count as blank) leaves the stored row as it
// was.
HttpReply WebApiEbay::setup(const ApiBody& body, const QByteArray&, const Caller& caller) {
    Json shipFrom = Json::object();
    for (const char* key : {"addressLine1", "city", "stateOrProvince", "postalCode", "countryCode"}) {
        const QString value = body.text(key).value_or(QString()).trimmed();
        if (value.isEmpty())
            return apiError(400, "invalid_request", "Enter the whole ship-from address.");
        shipFrom[key] = value.toStdString();
    }
    // Has to be read before the update, which sets set_up to true and would make every run look
    // like a repeat.
    const auto before = runStatement(m_db, Caller::service(),
                                     "select set_up from public.ebay_connections where user_id = $1::uuid",
                                     {caller.userId().toUtf8()});
    const bool wasSetUp = before && !before->rows.isEmpty() && before->value(0, 0) == QByteArray("t");
    // A plain update is enough, since list has already found the member's connected row. Running
    // setup again replaces the address.
    if (!runStatement(
            m_db, Caller::service(),
            "update public.ebay_connections set set_up = true, ship_from = $2::jsonb, updated_at = now() "
            "where user_id = $1::uuid",
            {caller.userId().toUtf8(), dumpJson(shipFrom)}))
        return apiServerError();
    Json created = Json::array();
    // Only the first run reports created things. A later run that just changes the address answers
    // with an empty list.
    if (!wasSetUp)
        created = Json::array({"shipping policy", "payment policy", "return policy", "inventory location"});
    return HttpReply::json(
        200, Json{{"created", created}, {"failed", Json::array()}, {"needsBusinessPolicyOptIn", false}});
}

HttpReply WebApiEbay::draft(const ApiBody& body, const QByteArray& knifeId, const Caller& caller) {
    const std::optional<double> price = body.number("price");
    // Written as !(price > 0) so that a NaN is refused too. 0 and 1000000.01 fail, while 0.01 and
    // 1000000 pass.
    if (!price || !(*price > 0) || *price > 1e6)
        return apiError(400, "invalid_price", "Enter a price above 0 and at most 1,000,000.");
    const auto setUp = runStatement(m_db, Caller::service(),
                                    "select set_up from public.ebay_connections where user_id = $1::uuid",
                                    {caller.userId().toUtf8()});
    // Missing setup doesn't refuse the draft. The offer is still saved and returned, and the gap
    // is reported as blockers.
    const bool ready = setUp && !setUp->rows.isEmpty() && setUp->value(0, 0) == QByteArray("t");
    const QString offerId = QStringLiteral("dev-offer-") + randomToken();
    if (!runStatement(
            m_db, Caller::service(),
            "insert into public.ebay_offers (offer_id, user_id, knife_id) values ($1, $2::uuid, $3::uuid)",
            {offerId.toUtf8(), caller.userId().toUtf8(), knifeId}))
        return apiServerError();
    Json blockers = Json::array();
    // Each blocker has two causes: setup hasn't run, or the request doesn't name the policy or
    // location. After setup, a request with only fulfillmentPolicyId gets just "a ship-from
    // location".
    if (!ready || !body.text("fulfillmentPolicyId"))
        blockers.push_back("a shipping policy");
    if (!ready || !body.text("merchantLocationKey"))
        blockers.push_back("a ship-from location");
    Json warnings = Json::array();
    if (!body.has("weightOz"))
        warnings.push_back("No shipping weight: buyers see calculated shipping once you add one on eBay.");
    return HttpReply::json(200, Json{{"offerId", offerId.toStdString()},
                                     {"blockers", blockers},
                                     {"policyErrors", Json::array()},
                                     {"warnings", warnings},
                                     {"needsBusinessPolicyOptIn", false}});
}

// Publishing twice keeps the first listing. coalesce stores the new id only while the column is
// null: if the first call stored "dev-a", a second call may generate "dev-b" but still answers
// "dev-a".
HttpReply WebApiEbay::publish(const ApiBody& body, const QByteArray& knifeId, const Caller& caller,
                              const QString& site) {
    const QString offerId = body.text("offerId").value_or(QString());
    const QString listingId = QStringLiteral("dev-") + randomToken();
    const auto updated =
        runStatement(m_db, Caller::service(),
                     "update public.ebay_offers set listing_id = coalesce(listing_id, $4) "
                     "where offer_id = $1 and user_id = $2::uuid and knife_id = $3::uuid "
                     "returning listing_id",
                     {offerId.toUtf8(), caller.userId().toUtf8(), knifeId, listingId.toUtf8()});
    if (!updated)
        return apiServerError();
    // No row matched offer, member and item together, so an offer drafted for another item is
    // refused like an unknown one.
    if (updated->rows.isEmpty())
        return apiError(404, "offer_not_found", "That draft isn't on eBay any more. Create a new draft.");
    // Taken from the returned row, not from listingId, which is discarded when the offer already
    // had a listing.
    const QString id = QString::fromUtf8(updated->value(0, 0).value_or(QByteArray()));
    return HttpReply::json(
        200, Json{{"listingId", id.toStdString()},
                  {"url", QString(site + kDevPrefix + QStringLiteral("listing/") + id).toStdString()}});
}

// Deleting the row also drops the setup mark, the ship-from address and a pending sign-in, so the
// next connection starts from nothing. With no row to delete the answer is still ok.
HttpReply WebApiEbay::disconnect(const Caller& caller) {
    if (!runStatement(m_db, Caller::service(), "delete from public.ebay_connections where user_id = $1::uuid",
                      {caller.userId().toUtf8()}))
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiEbay::connect(const HttpRequest& request, const Caller& caller) {
    if (mode(caller) == u"not_configured")
        return notConfigured();
    const QString next = request.queryValue(QStringLiteral("next")).value_or(kDefaultNext);
    if (!localPath(next))
        return apiError(400, "invalid_request", "next must be a path on this site.");
    const QString state = randomToken();
    // One row per member: a second connect replaces the pending state, so only the latest sign-in
    // can be finished. The conflict branch leaves connected, set_up and ship_from alone, so a
    // connected member who signs in again keeps them.
    if (!runStatement(
            m_db, Caller::service(),
            "insert into public.ebay_connections (user_id, pending_state, next_path) "
            "values ($1::uuid, $2, $3) on conflict (user_id) do update "
            "set pending_state = excluded.pending_state, next_path = excluded.next_path, updated_at = now()",
            {caller.userId().toUtf8(), state.toUtf8(), next.toUtf8()}))
        return apiServerError();
    const QString consent = siteOf(request) + kDevPrefix + QStringLiteral("consent?state=") + state;
    return HttpReply::json(200, Json{{"url", consent.toStdString()}});
}

// Every outcome is a redirect with a status, never an error reply, because the browser itself
// lands here at the end of the sign-in.
HttpReply WebApiEbay::callback(const HttpRequest& request, const Caller& caller) {
    const QString state = request.queryValue(QStringLiteral("state")).value_or(QString());
    const auto pending = runStatement(m_db, Caller::service(),
                                      "select pending_state, next_path from public.ebay_connections "
                                      "where user_id = $1::uuid",
                                      {caller.userId().toUtf8()});
    // A cleared pending_state is null and equals no state, so a state that was already used is
    // unknown the second time.
    const bool known = pending && !pending->rows.isEmpty() && !state.isEmpty() &&
                       pending->value(0, 0) == std::optional<QByteArray>(state.toUtf8());
    // The stored path belongs to the sign-in with the stored state. For any other state the
    // default page is used.
    const QString next =
        known ? QString::fromUtf8(pending->value(0, 1).value_or(kDefaultNext.toUtf8())) : kDefaultNext;
    QString status;
    // The first matching case wins. With a matching state, an "error" parameter gives "declined"
    // even beside a code, a code alone gives "connected", and neither gives "exchange_failed".
    if (mode(caller) == u"not_configured")
        status = QStringLiteral("not_configured");
    else if (!known)
        status = QStringLiteral("bad_state");
    else if (request.queryValue(QStringLiteral("error")))
        status = QStringLiteral("declined");
    else if (!request.queryValue(QStringLiteral("code")))
        status = QStringLiteral("exchange_failed");
    else
        status = QStringLiteral("connected");
    // Clears the state after a decline too, so each state works once. "connected or $2" keeps an
    // earlier connection when a new sign-in is declined. An unknown state writes nothing and
    // leaves the pending sign-in open.
    if (known &&
        !runStatement(m_db, Caller::service(),
                      "update public.ebay_connections set pending_state = null, "
                      "connected = connected or $2::boolean, updated_at = now() where user_id = $1::uuid",
                      {caller.userId().toUtf8(), status == u"connected" ? "true" : "false"}))
        status = QStringLiteral("save_failed");
    return redirect(withStatus(next, status));
}

HttpReply WebApiEbay::consentPage(const HttpRequest& request) {
    const QString state = request.queryValue(QStringLiteral("state")).value_or(QString());
    // Percent-encoding removes quotes, "<" and "&", so the state can neither end the href
    // attribute nor add a parameter. The links spell out the dev prefix and must change together
    // with kDevPrefix.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(state));
    return page(
        200, QStringLiteral("eBay sign-in (local)"),
        QStringLiteral("<h1>Grant DADAV access to your eBay seller account?</h1>"
                       "<p>This is the local backend's stand-in for eBay's consent page.</p>"
                       "<p><a id=\"agree\" href=\"/__dev/ebay/answer?answer=agree&amp;state=") +
            encoded +
            QStringLiteral("\">Agree</a> &middot; <a id=\"decline\" href=\"/__dev/ebay/answer?answer=decline"
                           "&amp;state=") +
            encoded + QStringLiteral("\">Decline</a></p>"));
}

HttpReply WebApiEbay::consentAnswer(const HttpRequest& request) {
    const QString state = QString::fromLatin1(
        QUrl::toPercentEncoding(request.queryValue(QStringLiteral("state")).value_or(QString())));
    // Anything other than exactly "agree" counts as declining, including a missing answer.
    const bool agreed = request.queryValue(QStringLiteral("answer")) == QStringLiteral("agree");
    // callback only looks at whether a code is present, so a random one will do. Agreeing with
    // state "abc" leads to "/api/ebay/callback?code=dev-...&state=abc".
    const QString query =
        agreed ? QStringLiteral("code=dev-") + randomToken() : QStringLiteral("error=access_denied");
    return redirect(QStringLiteral("/api/ebay/callback?") + query + QStringLiteral("&state=") + state);
}

HttpReply WebApiEbay::switchMode(const HttpRequest& request, const Caller* caller) {
    const std::optional<Json> body = request.jsonBody();
    // The null tests come before the uses of caller and body in the same condition, and the code
    // below relies on both being set.
    if (request.method != "POST" || !caller || !caller->isMember() || !body || !body->is_object())
        return apiError(400, "invalid_request", "Expected a member's bearer token and {mode}.");
    // A missing "mode" reads as null, so {} clears the switch just like {"mode": null}.
    const Json mode = body->value("mode", Json());
    if (mode.is_null()) {
        if (!runStatement(m_db, Caller::service(),
                          "delete from public.ebay_dev_switches where user_id = $1::uuid",
                          {caller->userId().toUtf8()}))
            return apiServerError();
        return HttpReply::json(200, Json{{"ok", true}});
    }
    // The string test also guards the get<std::string>() below. The two names are the ones mode's
    // callers compare against, so a new mode needs a change there too.
    if (!mode.is_string() || (mode != "not_configured" && mode != "not_connected"))
        return apiError(400, "invalid_request", "mode is not_configured, not_connected or null.");
    if (!runStatement(m_db, Caller::service(),
                      "insert into public.ebay_dev_switches (user_id, mode) values ($1::uuid, $2) "
                      "on conflict (user_id) do update set mode = excluded.mode",
                      {caller->userId().toUtf8(), QByteArray::fromStdString(mode.get<std::string>())}))
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiEbay::requests() {
    const auto rows =
        runStatement(m_db, Caller::service(), "select path, bearer from public.ebay_request_log order by id");
    if (!rows)
        return apiServerError();
    Json out = Json::array();
    for (int i = 0; i < rows->rows.size(); ++i)
        out.push_back({{"path", rows->value(i, 0).value_or(QByteArray()).toStdString()},
                       {"bearer", rows->value(i, 1) == QByteArray("t")}});
    return HttpReply::json(200, out);
}

} // namespace dadav::devstack
