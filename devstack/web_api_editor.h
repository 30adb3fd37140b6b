// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/web_api_part.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

// The web-API paths of the item editor's save: "catalog/spec-votes" (recorded, answered {ok}) and
// "vault/contribute-image" (the only way the cover permission is granted).
class WebApiEditor final : public WebApiPart {
public:
    using WebApiPart::WebApiPart;

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller) override;

private:
    HttpReply specVotes(const HttpRequest& request, const Caller& caller);
    HttpReply contributeImage(const HttpRequest& request, const Caller& caller);
};

} // namespace dadav::devstack
