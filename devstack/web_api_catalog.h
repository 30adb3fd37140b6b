// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/web_api_part.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

// The item editor's assists: "vault/import-url" answers a draft from a small fixed table of product
// pages keyed by host and path (the page itself is never fetched, so no member-supplied address is
// ever requested) for 2 credits, and "catalog/search" searches the seeded catalogue.
// Fixed rules for tests: a link that is not http(s), has no host or names a loopback or private
// host answers 400 before any charge; a link to "ratelimited.example" answers 429; too few credits
// answer 402.
class WebApiCatalog final : public WebApiPart {
public:
    using WebApiPart::WebApiPart;

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller) override;

private:
    HttpReply importUrl(const HttpRequest& request, const Caller& caller);
    HttpReply search(const HttpRequest& request, const Caller& caller);
};

} // namespace dadav::devstack
