// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_records.h"

#include "features/market/market_rules.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <cmath>

namespace dadav {

namespace {

// Turns the backend's JSON into typed market records. The list functions go through `recordsOf`,
// which checks the shape and hands each row to the record's `fromRow`. A record keeps its raw row,
// and its accessors convert columns when called; `fromRow` calls them once and drops the results,
// so a badly typed column fails while the list is read and not later on a screen. `FinderFacets`
// is more lenient and skips what it cannot use.
const Json& listOf(const Json& rows) {
    if (!rows.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + rows.type_name());
    return rows;
}

// Keeps the order of the rows. A single bad row fails the whole list, and `listOf` runs before the
// loop, because iterating a JSON object would silently visit its values.
template <typename R>
std::vector<R> recordsOf(const Json& rows) {
    std::vector<R> out;
    out.reserve(listOf(rows).size());
    for (const Json& row : rows) {
        if (!row.is_object())
            throw JsonFormatError("", std::string("expected a row, got ") + row.type_name());
        out.push_back(R::fromRow(row));
    }
    return out;
}

QString withoutWww(QString host) {
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

} // namespace

// The row is shared and const, so copies of a record are cheap and cannot change one another.
MarketRow::MarketRow(Json row)
    : m_row(std::make_shared<const Json>(std::move(row))) {}

std::optional<QString> MarketRow::text(std::string_view column) const {
    return json::textOrNull(*m_row, column);
}

std::optional<double> MarketRow::number(std::string_view column) const {
    return json::numberOrNull(*m_row, column);
}

// A null column counts as 0, and fractions are cut towards zero: 3.9 gives 3.
std::int64_t MarketRow::count(std::string_view column) const {
    const std::optional<double> value = number(column);
    return value ? static_cast<std::int64_t>(std::trunc(*value)) : 0;
}

BrandValue BrandValue::fromRow(Json row) {
    // The median and the deviation are not called by name below; `steadiness()` reads both and so
    // checks them too.
    BrandValue value(std::move(row));
    (void)value.brand();
    (void)value.saleCount();
    (void)value.modelCount();
    (void)value.minPrice();
    (void)value.maxPrice();
    (void)value.steadiness();
    return value;
}

QString BrandValue::steadiness() const {
    return steadinessLabel(medianPrice(), priceStddev());
}

ModelValue ModelValue::fromRow(Json row) {
    ModelValue value(std::move(row));
    (void)value.name();
    (void)value.saleCount();
    (void)value.p25();
    (void)value.p75();
    (void)value.minPrice();
    (void)value.maxPrice();
    (void)value.steadiness();
    return value;
}

QString ModelValue::steadiness() const {
    return steadinessLabel(medianPrice(), priceStddev());
}

FinderRow FinderRow::fromRow(Json row) {
    // `name()` covers brand, model and variant, and `bladeLengthIn()` covers the millimetre
    // column. An accessor for a new column needs a call here as well to be checked early.
    FinderRow value(std::move(row));
    (void)value.name();
    (void)value.saleCount();
    (void)value.weightG();
    (void)value.bladeLengthIn();
    (void)value.lockType();
    (void)value.bladeSteel();
    (void)value.retention();
    (void)value.msrpUsd();
    (void)value.medianPrice();
    return value;
}

QString FinderRow::name() const {
    QString out = brand() + u' ' + model();
    // A null and an empty variant are treated alike, so the name never ends in a lone separator.
    if (const auto v = variant(); v && !v->isEmpty())
        out += QStringLiteral(" \u00b7 ") + *v;
    return out;
}

std::optional<double> FinderRow::bladeLengthIn() const {
    const auto mm = bladeLengthMm();
    // The row holds millimetres: 88.9 / 25.4 = 3.5 inches. An unknown length stays unknown instead
    // of becoming 0.
    return mm ? std::optional(*mm / 25.4) : std::nullopt;
}

FinderFacets FinderFacets::fromReply(const Json& reply) {
    // A reply that is no object, or a key that is missing or no list, gives an empty list; entries
    // without a text under "v" are left out and the rest are kept.
    const auto listAt = [&reply](const char* key) {
        QStringList out;
        if (!reply.is_object())
            return out;
        const auto found = reply.find(key);
        if (found == reply.end() || !found->is_array())
            return out;
        for (const Json& entry : *found) {
            if (!entry.is_object())
                continue;
            const auto v = entry.find("v");
            if (v != entry.end() && v->is_string())
                out << QString::fromStdString(v->get<std::string>());
        }
        return out;
    };
    return {listAt("brands"), listAt("steels"), listAt("locks")};
}

DropEvent DropEvent::fromRow(Json row) {
    DropEvent value(std::move(row));
    (void)value.storeId();
    (void)value.kindLabel();
    (void)value.title();
    (void)value.brand();
    (void)value.price();
    (void)value.url();
    (void)value.image();
    (void)value.createdAt();
    return value;
}

QString DropEvent::kindLabel() const {
    const QString k = kind();
    if (k == u"restock")
        return QStringLiteral("Back in stock");
    if (k == u"price_drop")
        return QStringLiteral("Price drop");
    // Any kind other than the two above ends here, so an unfamiliar one still gets a label.
    return QStringLiteral("New drop");
}

ProductFollow ProductFollow::fromRow(Json row) {
    ProductFollow value(std::move(row));
    (void)value.id();
    (void)value.host();
    (void)value.label();
    (void)value.lastAvailable();
    (void)value.newsOptin();
    return value;
}

QString ProductFollow::id() const {
    return json::text(row(), "id");
}

QString ProductFollow::host() const {
    const QString address = url();
    const QUrl parsed(address, QUrl::StrictMode);
    if (!parsed.isValid())
        return withoutWww(address);
    return withoutWww(parsed.host());
}

// Absent and null both mean "unknown", which stays distinct from false; a text such as "true" is
// refused rather than converted.
std::optional<bool> ProductFollow::flag(std::string_view column) const {
    const Json* value = json::member(row(), column);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        throw JsonFormatError(std::string(column),
                              std::string("expected true or false, got ") + value->type_name());
    return value->get<bool>();
}

size_t qHash(const FinderQuery& q, size_t seed) {
    // Adding 1 keeps an unset field, which gives 0, apart from a set one whose own hash is 0.
    const auto text = [](const std::optional<QString>& t) { return t ? ::qHash(*t) + 1 : 0; };
    const auto real = [](const std::optional<double>& d) { return d ? ::qHash(*d) + 1 : 0; };
    return qHashMulti(seed, text(q.brand), text(q.steel), text(q.lock), real(q.minIn), real(q.maxIn),
                      real(q.maxPrice), int(q.sort));
}

std::vector<BrandValue> brandValueRows(const Json& rows) {
    return recordsOf<BrandValue>(rows);
}
std::vector<ModelValue> modelValueRows(const Json& rows) {
    return recordsOf<ModelValue>(rows);
}
std::vector<FinderRow> finderRows(const Json& rows) {
    return recordsOf<FinderRow>(rows);
}
std::vector<DropEvent> dropEventRows(const Json& rows) {
    return recordsOf<DropEvent>(rows);
}
std::vector<ProductFollow> productFollowRows(const Json& rows) {
    return recordsOf<ProductFollow>(rows);
}

// Passes through `modelValueRows`, so raw bytes meet the same row checks as JSON that is already
// parsed.
std::vector<ModelValue> readModelValueRows(const QByteArray& bytes) {
    return modelValueRows(parseJson(bytes));
}

} // namespace dadav
