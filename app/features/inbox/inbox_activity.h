// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace dadav {

enum class ActivityType { friendRequest, message, comparisonInvite, maintenance };

// "friendRequest", "message", "comparisonInvite" or "maintenance".
[[nodiscard]] QString activityTypeName(ActivityType type);

// One row of the member's inbox activity.
struct ActivityItem {
    ActivityType type = ActivityType::message;
    QString id;
    QString subject;
    QString subtitle;
    std::optional<QString> body;
    std::optional<QString> route;
    // For a maintenance reminder its due date.
    std::optional<QString> createdAt;
    bool unread = false;
    // A staff message.
    bool isAdmin = false;
    std::optional<QString> messageKind;
    // The conversation a message belongs to. Such a row is also the other member's copy of the
    // thread, so the inbox may mark it but never delete it.
    std::optional<QString> conversationId;

    // Whether the inbox may delete this row: a message outside every conversation.
    [[nodiscard]] bool deletable() const { return type == ActivityType::message && !conversationId; }

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

} // namespace dadav
