// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/catalog/reference_fields.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;

// The one client of the reference catalogue's web-API paths. Every failure arrives as an
// ApiException, except an answer of the wrong shape (a JsonFormatError).
class ReferenceCatalogRepository final {
public:
    explicit ReferenceCatalogRepository(std::shared_ptr<ApiClient> api);

    // Staff: GET "/api/admin/catalog?q=" (the empty text lists recently updated references).
    // Members: GET "/api/catalog/search?q=&category=knife"; under 2 characters nothing is sent.
    [[nodiscard]] QCoro::Task<std::vector<Json>> search(QString text, bool staff) const;
    [[nodiscard]] QCoro::Task<Json> get(QString id) const;
    // Sends the whole reference with the version it was loaded at; answers the stored row.
    [[nodiscard]] QCoro::Task<Json> save(ReferenceValues values, std::optional<QString> id,
                                         std::optional<QString> lastSeen) const;
    // The AI proposals, field key -> value (one AI credit on the server).
    [[nodiscard]] QCoro::Task<Json> enrich(ReferenceValues values) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ReferenceCatalogRepository>> referenceCatalogRepositoryProvider;

} // namespace dadav
