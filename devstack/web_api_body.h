// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <exception>
#include <optional>

namespace dadav::devstack {

// A web-API request refused where its body is read: WebApi::handle answers the reply.
class ApiRefusal final : public std::exception {
public:
    explicit ApiRefusal(HttpReply reply)
        : m_reply(std::move(reply)) {}
    [[nodiscard]] const HttpReply& reply() const { return m_reply; }
    [[nodiscard]] const char* what() const noexcept override { return "web-API request refused"; }

private:
    HttpReply m_reply;
};

// Whether a member that is there with the value null reads as absent or refuses the request.
enum class NullMember { Refused, Absent };

// The members of a JSON object in a web-API body, read with their types. An absent member reads as
// none; a member of another type, or a list or object nested deeper than kMaxStoredJsonDepth, throws
// ApiRefusal: 400 {"error": "invalid_request"} with a message naming the member ("visit must be true
// or false."). The one way every path reads its body.
class ApiBody final {
public:
    explicit ApiBody(Json object);

    // The request's body when it is a JSON object; none otherwise (each path answers that itself).
    [[nodiscard]] static std::optional<ApiBody> of(const HttpRequest& request);

    [[nodiscard]] bool has(const char* name) const;
    [[nodiscard]] std::optional<QString> text(const char* name, NullMember null = NullMember::Refused) const;
    [[nodiscard]] std::optional<bool> flag(const char* name, NullMember null = NullMember::Refused) const;
    // Whole JSON numbers only (3, not 3.5 nor "3").
    [[nodiscard]] std::optional<qint64> whole(const char* name, NullMember null = NullMember::Refused) const;
    [[nodiscard]] std::optional<double> number(const char* name, NullMember null = NullMember::Refused) const;
    [[nodiscard]] const Json* list(const char* name, NullMember null = NullMember::Refused) const;
    [[nodiscard]] const Json* object(const char* name, NullMember null = NullMember::Refused) const;

    [[nodiscard]] const Json& json() const { return m_object; }

private:
    // The member when it is there and not a null read as absent; refuses one that fails `typed`.
    [[nodiscard]] const Json* member(const char* name, NullMember null, bool (Json::*typed)() const noexcept,
                                     const char* kind) const;

    Json m_object;
};

} // namespace dadav::devstack
