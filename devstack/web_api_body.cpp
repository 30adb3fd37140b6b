// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_body.h"

#include "core/json/json_rows.h"
#include "devstack/web_api.h"

#include <nlohmann/json.hpp>

namespace dadav::devstack {

// Reads the members of a JSON request body by name and type. Each typed reader hands `member` a
// Json type test and a phrase for the error text; `member` answers null for an absent member and
// throws ApiRefusal for a bad one, so a reader converts only a value that has passed its test. The
// pointers from `list` and `object` point into m_object and last no longer than this ApiBody.
ApiBody::ApiBody(Json object)
    : m_object(std::move(object)) {}

std::optional<ApiBody> ApiBody::of(const HttpRequest& request) {
    std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object())
        return std::nullopt;
    return ApiBody(std::move(*body));
}

// A member whose value is null counts as there, whatever NullMember a reader is given.
bool ApiBody::has(const char* name) const {
    return m_object.contains(name);
}

const Json* ApiBody::member(const char* name, NullMember null, bool (Json::*typed)() const noexcept,
                            const char* kind) const {
    const auto it = m_object.find(name);
    // With NullMember::Refused a null goes on to the type test and fails it, so {"url": null} read
    // as text answers "url must be text."
    if (it == m_object.end() || (it->is_null() && null == NullMember::Absent))
        return nullptr;
    if (!((*it).*typed)()) {
        const std::string message = std::string(name) + " must be " + kind + '.';
        throw ApiRefusal(apiError(400, "invalid_request", message.c_str()));
    }
    // The bound the table interface puts on a stored value: deeper, every list answer around it
    // would be too deep for the app to read.
    if (json::nestsDeeperThan(*it, kMaxStoredJsonDepth)) {
        const std::string message =
            std::string(name) + " nests deeper than " + std::to_string(kMaxStoredJsonDepth) + " levels.";
        throw ApiRefusal(apiError(400, "invalid_request", message.c_str()));
    }
    return &*it;
}

std::optional<QString> ApiBody::text(const char* name, NullMember null) const {
    const Json* value = member(name, null, &Json::is_string, "text");
    return value ? std::optional(QString::fromStdString(value->get<std::string>())) : std::nullopt;
}

std::optional<bool> ApiBody::flag(const char* name, NullMember null) const {
    const Json* value = member(name, null, &Json::is_boolean, "true or false");
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<qint64> ApiBody::whole(const char* name, NullMember null) const {
    const Json* value = member(name, null, &Json::is_number_integer, "a whole number");
    return value ? std::optional(value->get<qint64>()) : std::nullopt;
}

std::optional<double> ApiBody::number(const char* name, NullMember null) const {
    // is_number holds for integers too, so 3 is taken as well as 3.5 and comes out as 3.0.
    const Json* value = member(name, null, &Json::is_number, "a number");
    return value ? std::optional(value->get<double>()) : std::nullopt;
}

const Json* ApiBody::list(const char* name, NullMember null) const {
    return member(name, null, &Json::is_array, "a list");
}

const Json* ApiBody::object(const char* name, NullMember null) const {
    return member(name, null, &Json::is_object, "an object");
}

} // namespace dadav::devstack
