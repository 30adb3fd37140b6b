// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_request.h"

#include "core/http/http_response.h"

namespace dadav {

HttpRequest HttpRequest::get(QUrl url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(QUrl url, HttpBody body) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    return request;
}

bool isIdempotentMethod(const QByteArray& method) {
    static const QByteArray kIdempotent[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    for (const QByteArray& name : kIdempotent) {
        if (method.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Json HttpResponse::json() const {
    if (body.trimmed().isEmpty())
        return nullptr;
    return parseJson(body);
}

} // namespace dadav
