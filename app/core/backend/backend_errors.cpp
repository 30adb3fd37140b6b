// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/backend_errors.h"

#include "core/json/json.h"

#include <nlohmann/json.hpp>

namespace dadav {

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint,
                                       int status)
    : BackendException(message.toStdString() +
                       (code.isEmpty() ? std::string() : " (" + code.toStdString() + ")"))
    , m_message(std::move(message))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_status(status) {}

BackendServiceException::BackendServiceException(QString message, int status, QString code)
    : BackendException(message.toStdString())
    , m_message(std::move(message))
    , m_status(status)
    , m_code(std::move(code)) {}

namespace {

Json objectOrNull(const QByteArray& body) {
    try {
        Json json = parseJson(body);
        return json.is_object() ? json : Json(nullptr);
    } catch (const JsonFormatError&) {
        return nullptr;
    }
}

// A member as text: texts as they are, numbers and other JSON in their JSON form, null and absent empty.
QString textOf(const Json& object, std::string_view key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump());
}

QString fallbackMessage(int status) {
    return QStringLiteral("Request failed (%1).").arg(status);
}

QString firstOf(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        QString value = textOf(object, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

PostgrestException postgrestErrorFromResponse(int status, const QByteArray& body) {
    const Json json = objectOrNull(body);
    QString code = textOf(json, "code");
    if (code.isEmpty())
        code = QString::number(status);
    QString message = textOf(json, "message");
    if (message.isEmpty())
        message = fallbackMessage(status);
    return PostgrestException(message, code, textOf(json, "details"), textOf(json, "hint"), status);
}

AuthException authErrorFromResponse(int status, const QByteArray& body) {
    const Json json = objectOrNull(body);
    // The auth service answers {"code", "error_code", "msg"}, and on the token endpoint
    // {"error", "error_description"}.
    QString code = firstOf(json, {"error_code", "error"});
    QString message = firstOf(json, {"msg", "message", "error_description"});
    if (message.isEmpty())
        message = fallbackMessage(status);
    return AuthException(message, status, code);
}

StorageException storageErrorFromResponse(int status, const QByteArray& body) {
    const Json json = objectOrNull(body);
    // The storage service answers {"statusCode": "404", "error": "not_found", "message": ...}.
    bool ok = false;
    const int bodyStatus = textOf(json, "statusCode").toInt(&ok);
    QString message = textOf(json, "message");
    if (message.isEmpty())
        message = fallbackMessage(status);
    return StorageException(message, ok ? bodyStatus : status, textOf(json, "error"));
}

} // namespace dadav
