// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/web_api_part.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

// The web API's moderation paths ("reports", "blocks") and the staff console's ("admin/..."). Every
// staff path first passes `refuseUnlessStaff`.
class WebApiAdmin final : public WebApiPart {
public:
    using WebApiPart::WebApiPart;

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller) override;

    // 403 unless the caller's profile role is exactly "admin"; none lets the staff path run.
    [[nodiscard]] std::optional<HttpReply> refuseUnlessStaff(const Caller& caller);

private:
    HttpReply fileReport(const HttpRequest& request, const Caller& caller);
    HttpReply blockList(const Caller& caller);
    HttpReply block(const HttpRequest& request, const Caller& caller);
    HttpReply unblock(const QString& memberId, const Caller& caller);
    HttpReply overview();
    HttpReply actions(const HttpRequest& request);
};

} // namespace dadav::devstack
