// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_catalog.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QHostAddress>
#include <QUrl>

namespace dadav::devstack {

namespace {

// Answers two lookups for the item editor: a product link turned into a draft, and a word search
// over the catalogue table. A link is first reduced to a bare host and path, then the credits are
// charged and committed, and only then is the pair looked up in a constant table; nothing is
// fetched. The search charges nothing and runs as one query under the caller. Both return early
// with an error reply, and a path that belongs to neither gives none.
constexpr int kImportCost = 2;
constexpr qsizetype kMaxLinkLength = 2048;
constexpr qsizetype kMaxQueryLength = 100;
constexpr int kMaxResults = 20;

// `draft` is JSON text that is parsed on each hit, so a malformed row would throw only when its
// page is asked for.
struct KnownPage {
    const char* host;
    const char* path;
    const char* draft; // none: a page without one product
};

// The product pages the reader knows, by host (without "www.") and path (without a trailing "/").
constexpr KnownPage kKnownPages[] = {
    {"shop.example", "/spyderco-para-3",
     R"({"category":"knife","brand":"Spyderco","model":"Para 3","variant":"C223GP","blade_steel":"CPM S45VN",
         "lock_type":"compression_lock","blade_length_mm":75.2,"weight_g":96.4,"retail_price":225,
         "source_url":"https://shop.example/spyderco-para-3"})"},
    {"knifecenter.example", "/benchmade/bugout",
     R"({"category":"knife","brand":"Benchmade","model":"Bugout","blade_steel":"CPM S30V",
         "blade_length_mm":82.0,"weight_g":52.4,"retail_price":170,
         "source_url":"https://knifecenter.example/benchmade/bugout"})"},
    {"lights.example", "/olight/warrior-mini-3",
     R"({"category":"flashlight","brand":"Olight","model":"Warrior Mini 3",
         "specs":{"max_lumens":1750,"usb_c_charging":true}})"},
    {"shop.example", "", nullptr},
};

constexpr const char* kRateLimitedHost = "ratelimited.example";

// Hosts the reader would never be pointed at: loopback, private, link-local and unspecified
// addresses, and local names.
bool isLocalHost(const QString& host) {
    // A host without a dot counts as local. That takes in single-label names and also IPv6
    // literals such as "::1", which QUrl gives without brackets.
    if (host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local") ||
        host.endsWith(u".internal") || !host.contains(u'.'))
        return true;
    QHostAddress address;
    // A host that is not a literal address ends here as not local; its name is not resolved.
    if (!address.setAddress(host.startsWith(u'[') ? host.mid(1, host.size() - 2) : host))
        return false;
    if (address.isLoopback() || address.isNull() || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6 || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
        address.isSiteLocal())
        return true;
    for (const char* subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "0.0.0.0/8"})
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))))
            return true;
    return false;
}

// The link's host and path when it is one the reader may look at; none otherwise.
std::optional<std::pair<QString, QString>> readableLink(const QString& link) {
    if (link.isEmpty() || link.size() > kMaxLinkLength)
        return std::nullopt;
    // StrictMode makes a malformed link invalid, where the tolerant default would try to repair
    // it.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || !url.userInfo().isEmpty())
        return std::nullopt;
    QString host = url.host().toLower();
    if (host.isEmpty() || isLocalHost(host))
        return std::nullopt;
    if (host.startsWith(u"www."))
        host = host.mid(4);
    QString path = url.path();
    // A bare "/" becomes empty too, which is how a shop's front page finds its row with the empty
    // path.
    while (path.endsWith(u'/'))
        path.chop(1);
    return std::pair(host, path);
}

} // namespace

QString escapedLike(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // "50%_a" becomes "50\%\_a". The backslash needs it as well: a word ending in one would
        // otherwise escape the closing "%" of the search pattern. The query must name the same
        // escape character.
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

std::optional<HttpReply> WebApiCatalog::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    if (subPath == u"vault/import-url")
        return request.method == "POST" ? importUrl(request, caller)
                                        : apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"catalog/search")
        return request.method == "GET" ? search(request, caller)
                                       : apiError(405, "method_not_allowed", "Method not allowed.");
    return std::nullopt;
}

HttpReply WebApiCatalog::importUrl(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    // A missing "url" or a body that is no object ends in the 400 below; a "url" that is not text
    // throws ApiRefusal from `text` instead.
    const std::optional<QString> url = body ? body->text("url") : std::nullopt;
    if (!url)
        return apiError(400, "invalid_url", "A product link is required.");
    const std::optional<std::pair<QString, QString>> link = readableLink(url->trimmed());
    if (!link)
        return apiError(400, "invalid_url", "That link can't be read.");
    const auto& [host, path] = *link;
    if (host == QLatin1String(kRateLimitedHost))
        return apiError(429, "rate_limited", "Too many imports. Try again in a minute.");

    Transaction tx(m_db, Caller::serviceFor(caller));
    // Tells the two reasons for a refused charge apart: set, it is a server error; still false,
    // the member has too few credits.
    bool failed = false;
    if (!chargeCredits(tx, caller.userId(), kImportCost, &failed))
        return failed ? apiServerError() : apiError(402, "insufficient_credits", "You're out of AI credits.");
    // The charge is committed before the table is searched, so a page without a draft costs the
    // same as one with a draft.
    if (tx.commit())
        return apiServerError();

    for (const KnownPage& page : kKnownPages) {
        if (host != QLatin1String(page.host) || path != QLatin1String(page.path))
            continue;
        if (!page.draft)
            return HttpReply::json(
                200, Json{{"identified", false}, {"reason", "That page doesn't show a single product."}});
        return HttpReply::json(200, Json{{"identified", true}, {"draft", Json::parse(page.draft)}});
    }
    return HttpReply::json(
        200, Json{{"identified", false}, {"reason", "We couldn't find product details there."}});
}

HttpReply WebApiCatalog::search(const HttpRequest& request, const Caller& caller) {
    // Besides trimming, this leaves single spaces between words. The query splits on one space,
    // and an empty word would match every model.
    const QString query = request.queryValue(QStringLiteral("q")).value_or(QString()).simplified();
    if (query.size() > kMaxQueryLength)
        return apiError(400, "invalid_request", "The search is too long.");
    if (query.size() < 2)
        return HttpReply::json(200, Json{{"results", Json::array()}});
    const std::optional<QString> wanted = request.queryValue(QStringLiteral("category"));
    // An empty category means the same as none: it is bound as null, which switches the category
    // condition off.
    const std::optional<QByteArray> category =
        wanted && !wanted->isEmpty() ? std::optional<QByteArray>(wanted->toUtf8()) : std::nullopt;
    // Every word must appear in the brand, model or variant; words are bound, never spliced in.
    Transaction tx(m_db, caller);
    // Keeps a model when no word is missing from its joined text, which also holds mpn and upc.
    // The coalesce calls matter: one null part would make the whole text null, no word would then
    // count as missing, and the model would match every query. The limit applies in the inner
    // select, before the rows are gathered; the outer coalesce turns the null of an empty result
    // into an empty list.
    const DbResult found =
        tx.exec("select coalesce(json_agg(json_build_object('brand', m.brand, 'model', m.model, 'variant', "
                "m.variant, "
                "'image_url', m.image_url, 'draft', m.draft) order by m.brand, m.model), '[]'::json) "
                "from (select * from public.catalog_models c where not exists ("
                "select 1 from unnest(string_to_array($1, ' ')) w "
                "where (c.brand || ' ' || c.model || ' ' || coalesce(c.variant, '') || ' ' || "
                "coalesce(c.mpn, '') || ' ' || coalesce(c.upc, '')) not ilike '%' || w || "
                "'%' escape '\\') and ($3::text is null or c.category = $3) "
                "order by c.brand, c.model limit $2) m",
                {escapedLike(query).toUtf8(), QByteArray::number(kMaxResults), category});
    if (!found.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"results", parseJson(found.value(0, 0).value_or("[]"))}});
}

} // namespace dadav::devstack
