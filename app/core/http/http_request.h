// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/http/http_headers.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace dadav {

enum class RedirectPolicy {
    ClientDefault, // whatever the client was configured with
    Follow,        // follow redirects that do not lower the security (https to http is refused)
    DoNotFollow,   // a 3xx reaches the caller as the answer
};

// Bytes sent as they are, under their own content type.
struct RawBody {
    QByteArray data;
    QByteArray contentType = "application/octet-stream";
};

struct MultipartPart {
    QByteArray name;
    QByteArray data;
    QByteArray contentType; // empty: none is written
    QByteArray fileName;    // empty: a plain field
};

// A multipart/form-data body; the client writes the boundary.
struct MultipartBody {
    QList<MultipartPart> parts;
};

using HttpBody = std::variant<std::monostate, Json, RawBody, MultipartBody>;

struct HttpRequest {
    QByteArray method = "GET";
    // Absolute, or relative to the client's base address (its path is appended to the base's path).
    QUrl url;
    HttpHeaders headers;
    HttpBody body;
    // Per-call values for the interceptors (such as the member a call was prepared for). Never sent.
    QVariantMap options;
    RedirectPolicy redirects = RedirectPolicy::ClientDefault;
    // Unset: the client's. Zero: none.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The most bytes of the answer's body read into memory; unset: the client's. Zero: no cap.
    std::optional<qint64> maxAnswerBytes;
    CancelToken cancel;
    // Which statuses count as success; unset: the client's rule.
    std::function<bool(int status)> acceptStatus;

    [[nodiscard]] static HttpRequest get(QUrl url);
    [[nodiscard]] static HttpRequest post(QUrl url, HttpBody body = {});
};

// Whether sending the method twice leaves the server as sending it once (GET, HEAD, PUT, DELETE,
// OPTIONS, TRACE). The client never lets the transport replay any other method.
[[nodiscard]] bool isIdempotentMethod(const QByteArray& method);

} // namespace dadav
