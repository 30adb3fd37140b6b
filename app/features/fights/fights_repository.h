// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/fights/fights_records.h"

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// Lists only ever ask for the first this many face-offs.
inline constexpr int kFightsPageSize = 24;

// The Face-Offs' one road to the server: reads through the procedures, writes through the web API.
// The debate's rules are the server's; this holds no state and guards nothing against repeats.
class FightsRepository final {
public:
    FightsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    // `category` "all" or one of the categories, `sort` "hot", "close" or "new", `state` "active" or
    // "archived". An answer that is not a list of readable rows fails the read.
    [[nodiscard]] QCoro::Task<std::vector<FightSummary>> list(QString category, QString sort, QString state);
    // The face-off's first row; an empty answer fails with StateError.
    [[nodiscard]] QCoro::Task<FightDetail> detail(QString fightId);
    [[nodiscard]] QCoro::Task<std::vector<FightArgument>> arguments(QString fightId);

    // The new face-off's id. Web-API failures are ApiException; an answer without a text "id" is a
    // JsonFormatError.
    [[nodiscard]] QCoro::Task<QString> create(std::optional<QString> angle, QString category, QString sideA,
                                              QString sideB);
    // `side` "a" or "b".
    [[nodiscard]] QCoro::Task<void> vote(QString fightId, QString side);
    [[nodiscard]] QCoro::Task<void> postArgument(QString fightId, QString body);
    // Whether the member's upvote is on the argument now (false when the answer does not say).
    [[nodiscard]] QCoro::Task<bool> toggleUpvote(QString argumentId);
    [[nodiscard]] QCoro::Task<void> flagArgument(QString argumentId);

private:
    [[nodiscard]] QCoro::Task<Json> post(QString path, Json body);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

// Which list of face-offs.
struct FightsListKey {
    QString category = QStringLiteral("all");
    QString sort = QStringLiteral("hot");
    QString state = fight::kActive;

    friend bool operator==(const FightsListKey&, const FightsListKey&) = default;
};
[[nodiscard]] size_t qHash(const FightsListKey& key, size_t seed = 0);

// Rebuilt when the backend or web-API client changes.
extern const Provider<std::shared_ptr<FightsRepository>> fightsRepositoryProvider;
// Every family keeps each key's answer while the app runs and reads again for another member; a
// write refreshes nothing by itself (the screens invalidate what they show).
extern const FutureProviderFamily<std::vector<FightSummary>, FightsListKey> fightsListProvider;
extern const FutureProviderFamily<FightDetail, QString> fightDetailProvider;
extern const FutureProviderFamily<std::vector<FightArgument>, QString> fightArgumentsProvider;

} // namespace dadav
