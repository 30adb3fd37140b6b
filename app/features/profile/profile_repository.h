// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/profile_records.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class ApiClient;
class BackendClient;

// The one road to the signed-in member's profile row and account settings.
class ProfileRepository final {
public:
    // `profileChanged` runs after a write the server took, so that readers of the row read it again.
    ProfileRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                      std::function<void()> profileChanged = {});

    // The signed-in member's row; none when signed out or when the member has no row.
    [[nodiscard]] QCoro::Task<std::optional<Me>> me();
    // Turns the account-level e-mail and text alerts on or off. Fails with ApiException.
    [[nodiscard]] QCoro::Task<void> setNotificationChannels(bool enabled);

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    std::function<void()> m_profileChanged;
};

} // namespace dadav
