// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class ApiClient;

// What a description came to: a draft under the item's JSON keys, or the reason there is none.
// Exactly one of the two is set.
struct DescribeItemResult {
    std::optional<Json> draft;
    std::optional<QString> reason;
};

// The reply of "/api/vault/draft-from-text" read as a result.
[[nodiscard]] DescribeItemResult describeItemResultFromReply(const Json& reply);

// One web-API call: a free description turned into an item draft for one credit.
class DescribeItemRepository final {
public:
    explicit DescribeItemRepository(std::shared_ptr<ApiClient> api);

    // With `userId` the client's guard refuses the call when another member is signed in. A reply
    // that is no JSON object fails with a type error.
    QCoro::Task<DescribeItemResult> draftFromText(QString transcript, std::optional<QString> userId);

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<DescribeItemRepository>> describeItemRepositoryProvider;

} // namespace dadav
