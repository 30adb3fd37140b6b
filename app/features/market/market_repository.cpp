// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "data/brand_names.h"
#include "util/format.h"

#include <QLocale>

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Turns each market read into a query on a backend view, table or function, awaits it and hands
// the reply to the record readers, which throw on rows of the wrong shape. The brand and watch
// writes go to the web API instead, through one shared call helper that returns the reply as JSON.
// Brand names are made canonical before a value view is matched, but are sent untouched in a
// write. The two clients are the object's only members, so calls share no results.
const QString kBrandView = QStringLiteral("market_brand_value");
const QString kModelView = QStringLiteral("market_model_value");
const QString kCatalogView = QStringLiteral("catalog_value");
const QString kBrandFollowPath = QStringLiteral("/api/brands/follow");
const QString kProductFollowPath = QStringLiteral("/api/products/follow");

// PostgreSQL puts nulls first in a descending order by default. Without nullsFirst = false, rows
// with no price or count would lead the list and use up its limit.
const OrderOptions kDescending{.ascending = false, .nullsFirst = false};
const OrderOptions kAscending{.ascending = true, .nullsFirst = false};

// An empty text counts as no filter; sent as an equality it would ask for rows whose column is
// empty.
std::optional<QString> present(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Zero and negative bounds mean no bound. A NaN also fails the comparison and is dropped.
std::optional<double> positive(std::optional<double> number) {
    return number && *number > 0 ? number : std::nullopt;
}

// A blade bound in inches as the stored lengths are kept (two decimals) and written exactly, so that
// a 3.00" blade is both at least and at most 3": "76.2", never 76.19999999999999's seventeen digits.
QueryValue bladeBoundMm(double inches) {
    // 1.005 inches is 25.527 mm, stored as 25.53. The shortest form that reads back as the same
    // double keeps that "25.53" free of trailing noise digits.
    return QueryValue(QString::number(inchesToStoredMm(inches), 'g', QLocale::FloatingPointShortest));
}

} // namespace

MarketRepository::MarketRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

QCoro::Task<std::vector<BrandValue>> MarketRepository::brands() {
    auto query = m_backend->from(kBrandView).select();
    // The order is applied before the limit, so the cut drops the brands with the fewest sales.
    query.order(QStringLiteral("sale_count"), kDescending).limit(kBrandLimit);
    const PostgrestResponse response = co_await query.execute();
    co_return brandValueRows(response.data);
}

QCoro::Task<std::optional<BrandValue>> MarketRepository::brand(QString brand) {
    auto query = m_backend->from(kBrandView).select();
    // ilike ignores case but treats % and _ as wildcards; literalLike escapes them so that a brand
    // holding one matches just itself. maybeSingle turns no match into null data and two matches
    // into a failure.
    query.ilike(QStringLiteral("brand"), literalLike(canonicalBrandName(brand))).maybeSingle();
    PostgrestResponse response = co_await query.execute();
    // Null means no such brand. It has to be caught before fromRow, which expects a row.
    if (response.data.is_null())
        co_return std::nullopt;
    co_return BrandValue::fromRow(std::move(response.data));
}

QCoro::Task<std::vector<ModelValue>> MarketRepository::models(QString brand) {
    auto query = m_backend->from(kModelView).select();
    query.ilike(QStringLiteral("brand"), literalLike(canonicalBrandName(brand)))
        .order(QStringLiteral("sale_count"), kDescending)
        .limit(kBrandModelLimit);
    // The reply is taken as raw text and read straight into records, with no PostgrestResponse in
    // between.
    const QByteArray text = co_await query.executeText();
    co_return readModelValueRows(text);
}

QCoro::Task<std::vector<ModelValue>> MarketRepository::allModels() {
    auto query = m_backend->from(kModelView).select();
    query.order(QStringLiteral("sale_count"), kDescending).limit(kAllModelLimit);
    const QByteArray text = co_await query.executeText();
    co_return readModelValueRows(text);
}

QCoro::Task<std::optional<ModelValue>> MarketRepository::model(QString brand, QString model) {
    auto query = m_backend->from(kModelView).select();
    // The brand is made canonical, but the model is merely trimmed: its spelling must match the
    // row's apart from case.
    query.ilike(QStringLiteral("brand"), literalLike(canonicalBrandName(brand)))
        .ilike(QStringLiteral("model"), literalLike(model.trimmed()))
        .maybeSingle();
    PostgrestResponse response = co_await query.execute();
    if (response.data.is_null())
        co_return std::nullopt;
    co_return ModelValue::fromRow(std::move(response.data));
}

// Adds a filter for each field that is set, then the orders and the limit. Texts are matched
// exactly, case included, unlike the ilike lookups above. Both blade bounds go on the same column
// and must hold together: 2.5 to 4 inches becomes at least 63.5 and at most 101.6 mm.
void applyFinderQuery(PostgrestQuery& query, const FinderQuery& finder) {
    if (const auto brand = present(finder.brand))
        query.eq(QStringLiteral("brand"), *brand);
    if (const auto steel = present(finder.steel))
        query.eq(QStringLiteral("blade_steel"), *steel);
    if (const auto lock = present(finder.lock))
        query.eq(QStringLiteral("lock_type"), *lock);
    if (const auto minIn = positive(finder.minIn))
        query.gte(QStringLiteral("blade_length_mm"), bladeBoundMm(*minIn));
    if (const auto maxIn = positive(finder.maxIn))
        query.lte(QStringLiteral("blade_length_mm"), bladeBoundMm(*maxIn));
    if (const auto maxPrice = positive(finder.maxPrice))
        query.lte(QStringLiteral("median_price"), *maxPrice);
    // The chosen column must be ordered first, since orders added later only break its ties.
    switch (finder.sort) {
    case FinderSort::Data:
        query.order(QStringLiteral("sale_count"), kDescending);
        break;
    case FinderSort::Retention:
        query.order(QStringLiteral("retention"), kDescending);
        break;
    case FinderSort::Cheap:
        query.order(QStringLiteral("median_price"), kAscending);
        break;
    case FinderSort::Spendy:
        query.order(QStringLiteral("median_price"), kDescending);
        break;
    }
    // Brand settles ties of the chosen column, so rows with equal sales or prices come in
    // alphabetical order of brand.
    query.order(QStringLiteral("brand"), kAscending).limit(MarketRepository::kFinderLimit);
}

// The query is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference could outlive the caller's object across the await.
QCoro::Task<std::vector<FinderRow>> MarketRepository::finderSearch(FinderQuery finder) {
    auto query = m_backend->from(kCatalogView).select();
    applyFinderQuery(query, finder);
    const PostgrestResponse response = co_await query.execute();
    co_return finderRows(response.data);
}

QCoro::Task<FinderFacets> MarketRepository::finderFacets() {
    const auto query = m_backend->rpc(QStringLiteral("catalog_facets"));
    const PostgrestResponse response = co_await query.execute();
    // An oddly shaped reply gives empty lists here, not a JsonFormatError.
    co_return FinderFacets::fromReply(response.data);
}

QCoro::Task<std::vector<DropEvent>> MarketRepository::drops() {
    auto query = m_backend->from(QStringLiteral("drop_events"))
                     .select(QStringLiteral(
                         "id, store_id, kind, product_id, title, brand, price, url, image, created_at"));
    query.order(QStringLiteral("created_at"), kDescending).limit(kDropLimit);
    const PostgrestResponse response = co_await query.execute();
    co_return dropEventRows(response.data);
}

QCoro::Task<StoreLabels> MarketRepository::storeLabels() {
    const auto query =
        m_backend->from(QStringLiteral("watched_stores")).select(QStringLiteral("id, brand_label"));
    const PostgrestResponse response = co_await query.execute();
    // These rows have no record type of their own, so the list and row checks are made by hand.
    if (!response.data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + response.data.type_name());
    StoreLabels labels;
    for (const Json& row : response.data) {
        if (!row.is_object())
            throw JsonFormatError("", std::string("expected a row, got ") + row.type_name());
        // The label is read before the id, so a store without a label is skipped whatever its id
        // looks like.
        const std::optional<QString> label = json::textOrNull(row, "brand_label");
        if (!label)
            continue;
        // insert replaces an existing entry: when a store id comes twice, the later label stays.
        labels.insert(json::text(row, "id"), *label);
    }
    co_return labels;
}

QCoro::Task<std::vector<ProductFollow>> MarketRepository::watches() {
    auto query = m_backend->from(QStringLiteral("product_follows"))
                     .select(QStringLiteral(
                         "id, url, platform, label, last_available, news_optin, expires_at, created_at"));
    query.eq(QStringLiteral("active"), true).order(QStringLiteral("created_at"), kDescending);
    const PostgrestResponse response = co_await query.execute();
    co_return productFollowRows(response.data);
}

QCoro::Task<QStringList> MarketRepository::followedBrands() {
    // Throws when nobody is signed in, before a request is built; the failure reaches whoever
    // awaits the task.
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(QStringLiteral("brand_follows")).select(QStringLiteral("brand"));
    query.eq(QStringLiteral("user_id"), member);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + response.data.type_name());
    QStringList brands;
    for (const Json& row : response.data) {
        if (!row.is_object())
            throw JsonFormatError("", std::string("expected a row, got ") + row.type_name());
        brands << json::text(row, "brand");
    }
    // Spellings of one brand collapse here: "civivi", "Spyderco" and "CIVIVI " come back as
    // "Civivi" and "Spyderco".
    co_return uniqueBrands(brands);
}

QCoro::Task<bool> MarketRepository::isFollowingBrand(QString brand) {
    // Must come before followedBrands, which would throw for a signed-out user instead of
    // answering false.
    if (!signedInUserId(*m_backend))
        co_return false;
    QCoro::Task<QStringList> read = followedBrands();
    const QStringList followed = co_await std::move(read);
    // Both sides are compared by key, so case and outer spaces in the caller's brand do not
    // matter.
    const QString key = brandKey(brand);
    co_return std::any_of(followed.begin(), followed.end(),
                          [&key](const QString& b) { return brandKey(b) == key; });
}

// The one way out for the four writes. The member's id is read as the request is built, and
// failures of the call pass to the awaiting caller.
QCoro::Task<Json> MarketRepository::call(QByteArray method, QString path, Json body) {
    HttpRequest request =
        ApiClient::request(std::move(method), path, HttpBody(std::move(body)), signedInUserId(*m_backend));
    Json reply = co_await ApiCall::json(*m_api, std::move(request));
    co_return reply;
}

// `absent` is the answer when the reply does not say: not a map, no "following", or a null one.
// Any other non-boolean, such as 1 or "true", throws instead of being guessed at.
QCoro::Task<bool> MarketRepository::follow(QByteArray method, QString brand, bool absent) {
    QCoro::Task<Json> sent = call(std::move(method), kBrandFollowPath, Json{{"brand", brand.toStdString()}});
    const Json reply = co_await std::move(sent);
    const Json* following = reply.is_object() ? json::member(reply, "following") : nullptr;
    if (!following || following->is_null())
        co_return absent;
    if (!following->is_boolean())
        throw JsonFormatError("following",
                              std::string("expected true or false, got ") + following->type_name());
    co_return following->get<bool>();
}

// Not a coroutine itself: it hands on the task of follow, with true as the answer to a silent
// reply.
QCoro::Task<bool> MarketRepository::followBrand(QString brand) {
    return follow("POST", std::move(brand), true);
}

QCoro::Task<bool> MarketRepository::unfollowBrand(QString brand) {
    return follow("DELETE", std::move(brand), false);
}

QCoro::Task<Json> MarketRepository::addWatch(QString url, bool news, int checksPerDay) {
    // toStdString gives UTF-8, the encoding the JSON library expects of its texts. The reply is
    // returned unread, so its fields are the caller's to check.
    return call("POST", kProductFollowPath,
                Json{{"url", url.toStdString()}, {"news", news}, {"checks_per_day", checksPerDay}});
}

// The id travels in the body of the DELETE, not in the path.
QCoro::Task<Json> MarketRepository::removeWatch(QString id) {
    return call("DELETE", kProductFollowPath, Json{{"id", id.toStdString()}});
}

} // namespace dadav
