// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/http_headers.h"
#include "core/json/json.h"

#include <QByteArray>
#include <QUrl>

namespace dadav {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url; // the address that answered (after any redirects followed)

    [[nodiscard]] bool isSuccess() const { return status >= 200 && status < 300; }
    // The body as JSON; an empty body reads as null. Throws JsonFormatError for other text.
    [[nodiscard]] Json json() const;
};

} // namespace dadav
