// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class BackendClient;
class Preferences;

// The services a main window's provider container gets from start-up: the preferences store, the
// application-support folder, the web API's site address and the backend client. AppInstance builds
// each window's container here; tests build theirs the same way and add fakes with `with`.
class WindowOverrides final {
public:
    WindowOverrides();

    // The window's preferences store; one in memory until one is given (or when given none).
    WindowOverrides& preferences(std::shared_ptr<Preferences> preferences);
    WindowOverrides& appSupportDir(std::filesystem::path dir);
    WindowOverrides& apiSiteUrl(QString url);
    // Without a client (signed out for want of a backend) supabaseProvider stays unset, and reading
    // it says so. With one, backendReachabilityProvider follows that client's traffic.
    WindowOverrides& backend(std::shared_ptr<BackendClient> client);
    // Any other override, or one that replaces a service above: of two overrides of one provider
    // the container keeps the later, and these come after the services.
    WindowOverrides& with(Override override);
    WindowOverrides& with(std::vector<Override> overrides);

    // Folder and site address given no value stay unset, so that a read of them fails rather than
    // writing to or calling a made-up place.
    [[nodiscard]] std::vector<Override> overrides() const;
    [[nodiscard]] std::unique_ptr<ProviderContainer> container() const;

private:
    std::shared_ptr<Preferences> m_preferences;
    std::optional<std::filesystem::path> m_appSupportDir;
    std::optional<QString> m_apiSiteUrl;
    std::shared_ptr<BackendClient> m_backend;
    std::vector<Override> m_more;
};

} // namespace dadav
