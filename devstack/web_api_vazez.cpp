// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_vazez.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace dadav::devstack {

namespace {

// Answers the price-check paths from the text of the request alone, so equal input gives an equal
// answer. Identify and prices follow one course: check the body, let a switch in the text refuse,
// build the answer, then charge credits and write the live_checks row in one transaction, and
// reply only after the commit. Resolve works on the link's text without fetching it, and uses
// neither the caller nor the database.
constexpr int kIdentifyCost = 1;
constexpr int kPriceCost = 2;
// Serves twice: as the longest title that prices accepts, and as the length to which recordCheck
// cuts the raw text before storing it.
constexpr qsizetype kMaxCheckTitle = 400;
const QString kJpegPrefix = QStringLiteral("data:image/jpeg;base64,");
const QStringList kPlatforms{QStringLiteral("whatnot"), QStringLiteral("ebay"), QStringLiteral("mobile"),
                             QStringLiteral("mobile-live"), QStringLiteral("desktop")};

// Looks for the markers anywhere in the text, and the first in this order wins. Callers run it
// before opening a transaction, so a refusal neither charges nor records anything.
std::optional<HttpReply> switched(const QString& text) {
    if (text.contains(u"#402"))
        return apiError(402, "insufficient_credits", "You're out of AI credits.");
    if (text.contains(u"#429"))
        return apiError(429, "rate_limited", "Too many checks. Try again in a minute.");
    if (text.contains(u"#503"))
        return apiError(503, "service_unavailable", "Pricing is resting. Try again soon.");
    return std::nullopt;
}

std::pair<QString, QString> brandAndModel(const QString& title) {
    // Runs of whitespace are collapsed first, so "Spyderco  Para 3" splits into "Spyderco" and
    // "Para 3". A single word is all brand, with an empty model.
    const QString words = title.simplified();
    const qsizetype space = words.indexOf(u' ');
    if (space < 0)
        return {words, QString()};
    return {words.left(space), words.mid(space + 1)};
}

// The same title always gives the same prices.
int priceSeed(const QString& title) {
    // Lower-casing makes "Bugout" and "bugout" share their prices. The first two digest bytes form
    // a number from 0 to 65535, reduced to 0 to 999: bytes 1 and 2 give 1 * 256 + 2 = 258.
    const QByteArray digest = QCryptographicHash::hash(title.toLower().toUtf8(), QCryptographicHash::Sha1);
    return (static_cast<unsigned char>(digest[0]) << 8 | static_cast<unsigned char>(digest[1])) % 1000;
}

// Fixed notation with two decimals, so 78 is sent as "78.00" and never with an exponent. An absent
// price stays null.
std::optional<QByteArray> numberText(std::optional<double> value) {
    if (!value)
        return std::nullopt;
    return QByteArray::number(*value, 'f', 2);
}

// Adds the check's row inside the caller's transaction and leaves the commit to the caller. Empty
// title, brand and model are stored as null by nullif, and absent prices as null too, so a check
// that identified nothing leaves those columns unset.
bool recordCheck(Transaction& tx, const QString& member, const QString& platform, const QString& raw,
                 const QString& brand, const QString& model, std::optional<double> median,
                 std::optional<double> low, std::optional<double> high, std::optional<int> n,
                 std::optional<double> retail) {
    const DbResult inserted = tx.exec(
        "insert into public.live_checks (user_id, platform, raw_title, parsed_brand, parsed_model, "
        "market_median, "
        "market_low, market_high, market_n, retail_median) values ($1, $2, nullif($3, ''), nullif($4, ''), "
        "nullif($5, ''), $6::numeric, $7::numeric, $8::numeric, $9::integer, $10::numeric)",
        {member.toUtf8(), platform.toUtf8(), raw.left(kMaxCheckTitle).toUtf8(), brand.toUtf8(),
         model.toUtf8(), numberText(median), numberText(low), numberText(high),
         n ? std::optional<QByteArray>(QByteArray::number(*n)) : std::nullopt, numberText(retail)});
    return inserted.ok();
}

bool isLoopbackImage(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http")
        return false;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace

std::optional<HttpReply> WebApiVazez::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    if (!subPath.startsWith(u"live/"))
        return std::nullopt;
    // The method is judged before the rest of the path, so a GET on any "live/" path is a 405,
    // while a POST to an unknown one gives no reply.
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"live/identify")
        return identify(request, caller);
    if (subPath == u"live/prices")
        return prices(request, caller);
    if (subPath == u"live/resolve")
        return resolve(request);
    return std::nullopt;
}

HttpReply WebApiVazez::identify(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const QString frame = body->text("frameDataUrl").value_or(QString());
    const QString hint = body->text("hint").value_or(QString()).trimmed();
    const QString platform = body->text("platform").value_or(QStringLiteral("desktop"));
    if (!kPlatforms.contains(platform))
        return apiError(400, "invalid_request", "Unknown platform.");
    // The prefix has to match exactly. The rest is decoded strictly and tested only for being
    // non-empty; the bytes are not read as an image.
    if (!frame.startsWith(kJpegPrefix) ||
        QByteArray::fromBase64Encoding(frame.mid(kJpegPrefix.size()).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors)
            .decoded.isEmpty())
        return apiError(400, "invalid_frame", "The frame must be a JPEG data URL.");
    if (std::optional<HttpReply> refusal = switched(hint))
        return *refusal;

    Json answer;
    // Both stay empty in the two unidentified cases, so their row has no brand or model. The
    // candidate of the "edc" case appears in the answer only.
    QString brand;
    QString model;
    bool charge = true;
    // "blur" is tested first and wins when a hint holds both words. It is the one outcome that
    // costs nothing, though its row is still written.
    if (hint.contains(u"blur", Qt::CaseInsensitive)) {
        answer = Json{{"identified", false},
                      {"reason", "The frame is too blurry to read."},
                      {"is_edc", false},
                      {"refunded", true}};
        charge = false;
    } else if (hint.contains(u"edc", Qt::CaseInsensitive)) {
        answer = Json{{"identified", false},
                      {"is_edc", true},
                      {"candidate", Json{{"brand", "Spyderco"}, {"model", "Para 3"}}},
                      {"refunded", false}};
    } else {
        std::tie(brand, model) = hint.isEmpty()
                                     ? std::pair(QStringLiteral("Benchmade"), QStringLiteral("Bugout"))
                                     : brandAndModel(hint);
        answer = Json{{"identified", true},
                      {"parsed", Json{{"brand", brand.toStdString()},
                                      {"model", model.toStdString()},
                                      {"variant", nullptr},
                                      {"confidence", 0.9}}}};
    }
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (charge) {
        bool failed = false;
        // A false return has two meanings, told apart by `failed`: set, the charge itself went
        // wrong; unset, the member has too few credits.
        if (!chargeCredits(tx, caller.userId(), kIdentifyCost, &failed))
            return failed ? apiServerError()
                          : apiError(402, "insufficient_credits", "You're out of AI credits.");
    }
    // The charge and the row share one commit, and the answer goes out only after it. commit()
    // returns a value on failure, hence the plain test.
    if (!recordCheck(tx, caller.userId(), platform, hint, brand, model, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt) ||
        tx.commit())
        return apiServerError();
    return HttpReply::json(200, answer);
}

HttpReply WebApiVazez::prices(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const QString title = body->text("rawTitle").value_or(QString()).trimmed();
    const QString platform = body->text("platform").value_or(QStringLiteral("desktop"));
    if (title.size() < 2 || title.size() > kMaxCheckTitle || !kPlatforms.contains(platform))
        return apiError(400, "invalid_request", "A title of 2 to 400 characters is required.");
    if (std::optional<HttpReply> refusal = switched(title))
        return *refusal;

    const auto [brand, model] = brandAndModel(title);
    const int seed = priceSeed(title);
    // Medians run from 60 to 299. Seed 258 gives 60 + 258 % 240 = 78, and a retail price of 78 *
    // 1.25 = 97.5, rounded to 98.
    const double median = 60 + seed % 240;
    const double retail = std::round(median * 1.25);
    const bool rare = title.contains(u"rare", Qt::CaseInsensitive);
    Json answer{{"parsed",
                 Json{{"brand", brand.toStdString()}, {"model", model.toStdString()}, {"confidence", 0.86}}},
                {"retail", Json{{"median", retail}, {"n", 3}}},
                {"retailSource", "msrp"}};
    // These four stay empty for a "rare" title, so its row has null market columns and only a
    // retail price. The asking prices are not recorded.
    std::optional<double> marketMedian;
    std::optional<double> low;
    std::optional<double> high;
    std::optional<int> n;
    if (rare) {
        answer["asking"] = Json{{"median", median + 20}, {"low", median}, {"high", median + 45}, {"n", 4}};
        answer["message"] = "Not enough sold listings yet.";
    } else {
        marketMedian = median;
        // With the median 78 and seed 258 this gives low 62, high 94 and n = 3 + 258 % 12 = 9; n
        // lies between 3 and 14.
        low = std::round(median * 0.8);
        high = std::round(median * 1.2);
        n = 3 + seed % 12;
        answer["market"] = Json{{"median", median}, {"low", *low}, {"high", *high}, {"n", *n}};
    }
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    // Every title that gets this far costs the same, including a "rare" one without market prices.
    if (!chargeCredits(tx, caller.userId(), kPriceCost, &failed))
        return failed ? apiServerError() : apiError(402, "insufficient_credits", "You're out of AI credits.");
    if (!recordCheck(tx, caller.userId(), platform, title, brand, model, marketMedian, low, high, n,
                     retail) ||
        tx.commit())
        return apiServerError();
    return HttpReply::json(200, answer);
}

HttpReply WebApiVazez::resolve(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> link = body ? body->text("url") : std::nullopt;
    if (!link)
        return apiError(400, "invalid_url", "A link is required.");
    const QUrl url(link->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only a link that cannot be read as http or https is an error. A readable link to some other
    // shop is answered below with status 200 and "ok" false.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return apiError(400, "invalid_url", "That link can't be read.");
    QString host = url.host().toLower();
    if (host.startsWith(u"www."))
        host = host.mid(4);
    if (host != u"shop.example" || !url.path().startsWith(u"/p/"))
        return HttpReply::json(200, Json{{"ok", false}});
    // Skips the three characters of "/p/" and turns hyphens into spaces: "/p/spyderco-para-3"
    // becomes "spyderco para 3".
    const QString slug = url.path().mid(3).replace(u'-', u' ').simplified();
    Json answer{{"ok", true}, {"title", slug.toStdString()}};
    // Fully decoded, so that an address that was percent-encoded to fit in the query can be parsed
    // as a URL. One that fails the loopback test is left out and the title is still answered.
    const QString image = QUrlQuery(url).queryItemValue(QStringLiteral("img"), QUrl::FullyDecoded);
    if (isLoopbackImage(image))
        answer["image_url"] = image.toStdString();
    return HttpReply::json(200, answer);
}

} // namespace dadav::devstack
