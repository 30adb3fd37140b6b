// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/market/market_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class PostgrestQuery;

// Every read and write of the market: the backend's value views, drops, stores, watches and
// follows, and the four web-API writes. No cache and no state between calls; failures pass through
// (backend errors, `ApiException`, JsonFormatError for rows of the wrong shape).
class MarketRepository final {
public:
    static constexpr int kBrandLimit = 100;
    static constexpr int kBrandModelLimit = 50;
    static constexpr int kAllModelLimit = 500;
    static constexpr int kFinderLimit = 60;
    static constexpr int kDropLimit = 60;

    MarketRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    // Most sold first.
    QCoro::Task<std::vector<BrandValue>> brands();
    // The brand's row, matched case-insensitively as its canonical name; none without one, a
    // failure for two.
    QCoro::Task<std::optional<BrandValue>> brand(QString brand);
    QCoro::Task<std::vector<ModelValue>> models(QString brand);
    QCoro::Task<std::vector<ModelValue>> allModels();
    QCoro::Task<std::optional<ModelValue>> model(QString brand, QString model);
    QCoro::Task<std::vector<FinderRow>> finderSearch(FinderQuery query);
    QCoro::Task<FinderFacets> finderFacets();
    // Newest first.
    QCoro::Task<std::vector<DropEvent>> drops();
    QCoro::Task<StoreLabels> storeLabels();
    // The member's active watches, newest first (the backend keeps them the member's own).
    QCoro::Task<std::vector<ProductFollow>> watches();
    // One canonical name per brand key; fails when nobody is signed in.
    QCoro::Task<QStringList> followedBrands();
    // False without asking when nobody is signed in.
    QCoro::Task<bool> isFollowingBrand(QString brand);

    // The brand goes as the caller has it. The reply's "following"; when absent, true after a
    // follow and false after an unfollow.
    QCoro::Task<bool> followBrand(QString brand);
    QCoro::Task<bool> unfollowBrand(QString brand);
    // The reply map ("spent", "checksPerDay", "windowDays").
    QCoro::Task<Json> addWatch(QString url, bool news, int checksPerDay);
    QCoro::Task<Json> removeWatch(QString id);

private:
    QCoro::Task<Json> call(QByteArray method, QString path, Json body);
    QCoro::Task<bool> follow(QByteArray method, QString brand, bool absent);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

// The filters and orders of a finder search, added to `query` (a select of `catalog_value`).
void applyFinderQuery(PostgrestQuery& query, const FinderQuery& finder);

} // namespace dadav
