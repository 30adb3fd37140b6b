// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/admin/giveaways/admin_giveaway.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class ProviderContainer;

inline const QString kInvalidGiveawayPage = QStringLiteral("Invalid giveaway page");

// The official giveaways through "/api/admin/giveaways". Keeps no state, retries nothing; failures
// reach the caller as they came.
class AdminGiveawaysRepository final {
public:
    explicit AdminGiveawaysRepository(std::shared_ptr<ApiClient> api);

    // Every page of one view, in the order received. A `next_page` that does not rise is a
    // StateError "Invalid giveaway page".
    [[nodiscard]] QCoro::Task<std::vector<AdminGiveaway>> list(bool archived);
    // PATCH with `extra`'s keys, then `id` and `action` (which win).
    [[nodiscard]] QCoro::Task<Json> change(QString id, QString action, Json extra = Json::object());
    // POST a new giveaway, or PATCH `body` with `id` and the action "edit".
    [[nodiscard]] QCoro::Task<void> save(Json body, std::optional<QString> id);
    [[nodiscard]] QCoro::Task<void> remove(QString id);
    // The entrants' maps, staff included; none listed reads as empty.
    [[nodiscard]] QCoro::Task<std::vector<Json>> entrants(QString id);

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<AdminGiveawaysRepository>> adminGiveawaysRepositoryProvider;

// The editor's prize image: after the staff check, stored in public storage under "giveaways";
// answers its public address.
[[nodiscard]] QCoro::Task<QString> uploadGiveawayImage(ProviderContainer& container, QByteArray bytes);
// False: "Active / Past"; true: "Archived". Kept while the app runs.
extern const StateProvider<bool> adminGiveawayArchiveViewProvider;
// The list of the chosen view, kept while the app runs; loaded again for a new member, a new view or
// when invalidated.
extern const FutureProvider<std::vector<AdminGiveaway>> adminGiveawaysProvider;

} // namespace dadav
