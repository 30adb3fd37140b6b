// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The price check's paths, answered by fixed rules (no recognition, no price source):
// - "live/identify" (1 credit unless refunded): the frame must be a base64 JPEG data URL. A hint
//   naming "blur" answers not identified with a reason; "edc" not identified with a candidate and
//   no refund; otherwise identified as the hint's first word (brand) and the rest (model), or as
//   "Benchmade Bugout" without a hint.
// - "live/prices" (2 credits): the title's first word is the brand, the rest the model; the prices
//   follow from the title's letters. A title with "rare" has only asking prices.
// - "live/resolve" (free): "shop.example/p/<slug>" answers the slug as the title, with the "img"
//   query value as the image only when it is an http address on loopback.
// Switches in the hint or title: "#402" (out of credits), "#429" (slow down), "#503"
// ("service_unavailable"). Every charged call writes the member's `live_checks` row.
class WebApiVazez final {
public:
    explicit WebApiVazez(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply identify(const HttpRequest& request, const Caller& caller);
    HttpReply prices(const HttpRequest& request, const Caller& caller);
    HttpReply resolve(const HttpRequest& request);

    Database& m_db;
};

} // namespace dadav::devstack
