// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/api/api_client.h"
#include "core/state/provider.h"

#include <QString>

#include <memory>

namespace dadav {

class BackendClient;

// A web-API client at `site` whose every request carries the session signed in on `backend` at the
// moment the request starts (none once the backend client is gone: it is not kept alive).
[[nodiscard]] std::shared_ptr<ApiClient> apiClientSignedInOn(const QString& site,
                                                             std::weak_ptr<BackendClient> backend);

// The configured site address the web API lives under. Start-up overrides it from the build
// configuration; a read without that override throws StateError.
extern const Provider<QString> apiSiteUrlProvider;

// The window's one web-API client. Each request carries the backend client's session as it is at
// the moment the request starts.
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

} // namespace dadav
