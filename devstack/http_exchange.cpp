// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/http_exchange.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace dadav::devstack {

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::optional<QString> HttpRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

QByteArray HttpRequest::bearerToken() const {
    const QByteArray value = header("authorization").trimmed();
    if (value.size() > 7 && value.left(7).compare("bearer ", Qt::CaseInsensitive) == 0) {
        return value.mid(7).trimmed();
    }
    return {};
}

std::optional<Json> HttpRequest::jsonBody() const {
    if (body.trimmed().isEmpty()) {
        return Json(nullptr);
    }
    try {
        return parseJson(body);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    }
}

HttpReply HttpReply::json(int status, const Json& value) {
    return jsonText(status, dumpJson(value));
}

HttpReply HttpReply::jsonText(int status, QByteArray text) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(text);
    reply.with("Content-Type", "application/json; charset=utf-8");
    return reply;
}

HttpReply HttpReply::empty(int status) {
    HttpReply reply;
    reply.status = status;
    return reply;
}

HttpReply& HttpReply::with(const QByteArray& name, const QByteArray& value) {
    headers.append(qMakePair(name, value));
    return *this;
}

QList<QPair<QString, QString>> decodeQuery(const QByteArray& rawQuery) {
    QList<QPair<QString, QString>> pairs;
    for (QByteArray part : rawQuery.split('&')) {
        if (part.isEmpty()) {
            continue;
        }
        part.replace('+', ' ');
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        pairs.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return pairs;
}

} // namespace dadav::devstack
