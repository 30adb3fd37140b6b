// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/vazez/vazez_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class ApiClient;

// The price check's three web-API calls. Holds no state; the server charges credits, the callers
// refresh the balance afterwards. Failures arrive as ApiException; an answer of the wrong shape as
// JsonFormatError.
class VazezRepository final {
public:
    explicit VazezRepository(std::shared_ptr<ApiClient> api);

    // Identifies the item in JPEG bytes. `platform` defaults to "desktop".
    QCoro::Task<VazezIdentity> identify(QByteArray jpeg, std::optional<QString> hint = std::nullopt,
                                        std::optional<QString> platform = std::nullopt);
    // Prices a title; a 503 "service_unavailable" becomes the unavailable quote.
    QCoro::Task<VazezQuote> price(QString rawTitle);
    // What a shared link leads to, or none.
    QCoro::Task<std::optional<VazezResolved>> resolveUrl(QString url);

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<VazezRepository>> vazezRepositoryProvider;

// The picture behind a resolved link, on a plain client of its own (no web-API address, no token,
// 8 seconds): http or https only, within the picture cap. Fails as downloadImageBytes does.
[[nodiscard]] QCoro::Task<QByteArray> downloadVazezPicture(QString url);

} // namespace dadav
