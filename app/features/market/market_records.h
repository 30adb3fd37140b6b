// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/market/market_key.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dadav {

// In declaration order, which is also the order of their chips.
enum class BrandSort { Median, Sales, Models, Steadiness, Name };
enum class ModelSort { Median, Sales, Name };
enum class FinderSort { Data, Retention, Cheap, Spendy };

// The market's records wrap one backend row exactly as it came, share it read-only and compute
// every accessor when it is read. A number column hands on whatever JSON number came (as a real);
// an integer accessor drops a real's fraction; a text where a number belongs (or the reverse)
// throws JsonFormatError. `fromRow` reads every accessor once, so a row of the wrong shape fails
// the read that brought it, never a paint.
class MarketRow {
public:
    [[nodiscard]] const Json& row() const { return *m_row; }

protected:
    explicit MarketRow(Json row);
    [[nodiscard]] std::optional<QString> text(std::string_view column) const;
    [[nodiscard]] std::optional<double> number(std::string_view column) const;
    // A whole count: 0 when missing, a real cut toward zero.
    [[nodiscard]] std::int64_t count(std::string_view column) const;
    [[nodiscard]] bool sameRow(const MarketRow& other) const { return *m_row == *other.m_row; }

private:
    std::shared_ptr<const Json> m_row;
};

// One row of `market_brand_value`.
class BrandValue final : public MarketRow {
public:
    explicit BrandValue(Json row)
        : MarketRow(std::move(row)) {}
    [[nodiscard]] static BrandValue fromRow(Json row);

    [[nodiscard]] QString brand() const { return text("brand").value_or(QString()); }
    [[nodiscard]] std::int64_t saleCount() const { return count("sale_count"); }
    [[nodiscard]] std::int64_t modelCount() const { return count("model_count"); }
    [[nodiscard]] std::optional<double> medianPrice() const { return number("median_price"); }
    [[nodiscard]] std::optional<double> minPrice() const { return number("min_price"); }
    [[nodiscard]] std::optional<double> maxPrice() const { return number("max_price"); }
    [[nodiscard]] std::optional<double> priceStddev() const { return number("price_stddev"); }
    [[nodiscard]] QString steadiness() const;

    friend bool operator==(const BrandValue& a, const BrandValue& b) { return a.sameRow(b); }
};

// One row of `market_model_value`.
class ModelValue final : public MarketRow {
public:
    explicit ModelValue(Json row)
        : MarketRow(std::move(row)) {}
    [[nodiscard]] static ModelValue fromRow(Json row);

    [[nodiscard]] QString brand() const { return text("brand").value_or(QString()); }
    [[nodiscard]] QString model() const { return text("model").value_or(QString()); }
    // Brand, a space and model; the space is always there.
    [[nodiscard]] QString name() const { return brand() + u' ' + model(); }
    [[nodiscard]] std::int64_t saleCount() const { return count("sale_count"); }
    [[nodiscard]] std::optional<double> medianPrice() const { return number("median_price"); }
    [[nodiscard]] std::optional<double> p25() const { return number("p25"); }
    [[nodiscard]] std::optional<double> p75() const { return number("p75"); }
    [[nodiscard]] std::optional<double> minPrice() const { return number("min_price"); }
    [[nodiscard]] std::optional<double> maxPrice() const { return number("max_price"); }
    [[nodiscard]] std::optional<double> priceStddev() const { return number("price_stddev"); }
    [[nodiscard]] QString steadiness() const;

    friend bool operator==(const ModelValue& a, const ModelValue& b) { return a.sameRow(b); }
};

// One row of `catalog_value`.
class FinderRow final : public MarketRow {
public:
    explicit FinderRow(Json row)
        : MarketRow(std::move(row)) {}
    [[nodiscard]] static FinderRow fromRow(Json row);

    [[nodiscard]] QString brand() const { return text("brand").value_or(QString()); }
    [[nodiscard]] QString model() const { return text("model").value_or(QString()); }
    [[nodiscard]] std::optional<QString> variant() const { return text("variant"); }
    // Brand, a space, model, then " · " and the variant when there is a non-empty one.
    [[nodiscard]] QString name() const;
    [[nodiscard]] std::int64_t saleCount() const { return count("sale_count"); }
    [[nodiscard]] std::optional<double> weightG() const { return number("weight_g"); }
    [[nodiscard]] std::optional<double> bladeLengthMm() const { return number("blade_length_mm"); }
    [[nodiscard]] std::optional<double> bladeLengthIn() const;
    [[nodiscard]] std::optional<QString> lockType() const { return text("lock_type"); }
    [[nodiscard]] std::optional<QString> bladeSteel() const { return text("blade_steel"); }
    [[nodiscard]] std::optional<double> retention() const { return number("retention"); }
    [[nodiscard]] std::optional<double> msrpUsd() const { return number("msrp_usd"); }
    [[nodiscard]] std::optional<double> medianPrice() const { return number("median_price"); }

    friend bool operator==(const FinderRow& a, const FinderRow& b) { return a.sameRow(b); }
};

// The finder's three choice lists.
struct FinderFacets {
    QStringList brands;
    QStringList steels;
    QStringList locks;

    // The reply of `catalog_facets`: a reply that is not a map gives empty lists, a value that is
    // not a list an empty list, and entries that are not maps or whose "v" is not a text are skipped.
    [[nodiscard]] static FinderFacets fromReply(const Json& reply);
    friend bool operator==(const FinderFacets&, const FinderFacets&) = default;
};

// One row of `drop_events`.
class DropEvent final : public MarketRow {
public:
    explicit DropEvent(Json row)
        : MarketRow(std::move(row)) {}
    [[nodiscard]] static DropEvent fromRow(Json row);

    [[nodiscard]] std::optional<QString> storeId() const { return text("store_id"); }
    // "new", "restock", "price_drop" or whatever else came; "new" when missing.
    [[nodiscard]] QString kind() const { return text("kind").value_or(QStringLiteral("new")); }
    [[nodiscard]] QString kindLabel() const;
    [[nodiscard]] std::optional<QString> title() const { return text("title"); }
    [[nodiscard]] std::optional<QString> brand() const { return text("brand"); }
    [[nodiscard]] std::optional<double> price() const { return number("price"); }
    [[nodiscard]] std::optional<QString> url() const { return text("url"); }
    [[nodiscard]] std::optional<QString> image() const { return text("image"); }
    [[nodiscard]] std::optional<QString> createdAt() const { return text("created_at"); }

    friend bool operator==(const DropEvent& a, const DropEvent& b) { return a.sameRow(b); }
};

// One row of `product_follows`: a product page the member watches.
class ProductFollow final : public MarketRow {
public:
    explicit ProductFollow(Json row)
        : MarketRow(std::move(row)) {}
    // Also fails a row without a text id.
    [[nodiscard]] static ProductFollow fromRow(Json row);

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString url() const { return text("url").value_or(QString()); }
    [[nodiscard]] std::optional<QString> label() const { return text("label"); }
    // The URL's host without a leading "www." (empty without a host); the URL itself, without a
    // leading "www.", when it cannot be parsed.
    [[nodiscard]] QString host() const;
    // "last_available" and "news_optin" as the row has them: yes, no or none.
    [[nodiscard]] std::optional<bool> lastAvailable() const { return flag("last_available"); }
    [[nodiscard]] std::optional<bool> newsOptin() const { return flag("news_optin"); }

    friend bool operator==(const ProductFollow& a, const ProductFollow& b) { return a.sameRow(b); }

private:
    [[nodiscard]] std::optional<bool> flag(std::string_view column) const;
};

// Store id to the store's brand label.
using StoreLabels = QHash<QString, QString>;

// The key of one finder search: equal fields, the same search.
struct FinderQuery {
    std::optional<QString> brand;
    std::optional<QString> steel;
    std::optional<QString> lock;
    std::optional<double> minIn;
    std::optional<double> maxIn;
    std::optional<double> maxPrice;
    FinderSort sort = FinderSort::Data;

    friend bool operator==(const FinderQuery&, const FinderQuery&) = default;
};
[[nodiscard]] size_t qHash(const FinderQuery& query, size_t seed = 0);

// The rows of a list answer, each through its record's fromRow; anything but a list of objects,
// or a row of the wrong shape, throws JsonFormatError.
[[nodiscard]] std::vector<BrandValue> brandValueRows(const Json& rows);
[[nodiscard]] std::vector<ModelValue> modelValueRows(const Json& rows);
[[nodiscard]] std::vector<FinderRow> finderRows(const Json& rows);
[[nodiscard]] std::vector<DropEvent> dropEventRows(const Json& rows);
[[nodiscard]] std::vector<ProductFollow> productFollowRows(const Json& rows);
// The answer's bytes straight to records.
[[nodiscard]] std::vector<ModelValue> readModelValueRows(const QByteArray& bytes);

} // namespace dadav
