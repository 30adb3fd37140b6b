// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace dadav {

ProfileRepository::ProfileRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                     std::function<void()> profileChanged)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_profileChanged(std::move(profileChanged)) {}

QCoro::Task<std::optional<Me>> ProfileRepository::me() {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        co_return std::nullopt;
    auto query = m_backend->from(QStringLiteral("profiles"));
    query.select(QStringLiteral("id, notif_email")).eq(QStringLiteral("id"), *member).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_object())
        co_return std::nullopt;
    co_return Me::fromJson(response.data);
}

QCoro::Task<void> ProfileRepository::setNotificationChannels(bool enabled) {
    // Prepared for the member signed in now: a call started after a change of account is refused
    // before it leaves (an empty id when signed out).
    const QString member = signedInUserId(*m_backend).value_or(QString());
    HttpRequest request = ApiClient::request("PATCH", QStringLiteral("/api/settings/notifications"),
                                             Json{{"notif_email", enabled}}, member);
    (void)co_await ApiCall::json(*m_api, std::move(request));
    if (m_profileChanged)
        m_profileChanged();
}

} // namespace dadav
