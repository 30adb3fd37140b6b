// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

// One row of the member's conversation list.
struct Conversation {
    QString id;
    // As stored, not trimmed.
    std::optional<QString> title;
    bool isGroup = false;
    std::optional<QString> lastMessageAt;
    QString peerName;
    std::optional<QString> peerAvatarUrl;
    std::optional<QString> lastBody;
    bool unread = false;

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

// One message of a thread.
struct Message {
    QString id;
    QString senderId;
    QString body;
    std::optional<Json> attachment; // an object when present

    // id, sender_id and body must be text; an attachment that is not an object is dropped.
    [[nodiscard]] static Message fromJson(const Json& row);
    friend bool operator==(const Message&, const Message&) = default;
};

// What a conversation screen names in its bar.
struct ConversationHeader {
    std::optional<QString> recipients;
    std::optional<QString> title;
    friend bool operator==(const ConversationHeader&, const ConversationHeader&) = default;
};

// A message from another member, as the desktop alerts announce it.
struct IncomingMessage {
    QString conversationId;
    std::optional<QString> createdAt;
    QString id;
    bool unread = false;
    friend bool operator==(const IncomingMessage&, const IncomingMessage&) = default;
};

// Whether backend timestamp `a` is strictly later than `b`; text that does not parse is never later.
[[nodiscard]] bool isLaterTimestamp(const QString& a, const QString& b);

} // namespace dadav
