// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creators_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

namespace dadav {

const FutureProvider<std::optional<Json>> youtubeConnectionProvider(
    [](Ref& ref) -> QCoro::Task<std::optional<Json>> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        const std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        if (!member)
            co_return std::nullopt;
        Json answer = co_await ApiCall::json(
            *api, ApiClient::request("GET", QStringLiteral("/api/youtube/status"), {}, *member));
        // An answer about another viewer (a stale or shared session on the server) is no answer.
        const auto viewer = answer.is_object() ? answer.find("viewer_id") : answer.end();
        if (viewer == answer.end() || !viewer->is_string() ||
            QString::fromStdString(viewer->get<std::string>()) != *member)
            co_return std::nullopt;
        co_return answer;
    },
    {.name = "youtubeConnectionProvider", .autoDispose = true});

bool youtubeConnected(const std::optional<Json>& connection) {
    if (!connection || !connection->is_object())
        return false;
    const auto connected = connection->find("connected");
    return connected != connection->end() && connected->is_boolean() && connected->get<bool>();
}

} // namespace dadav
