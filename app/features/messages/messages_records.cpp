// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_records.h"

#include "core/time/timestamp.h"

namespace dadav {

// Builds messages from backend rows and compares backend timestamps as parsed times rather than as
// text.
Message Message::fromJson(const Json& row) {
    Message message{.id = json::text(row, "id"),
                    .senderId = json::text(row, "sender_id"),
                    .body = json::text(row, "body")};
    if (const Json* attachment = json::member(row, "attachment"); attachment && attachment->is_object())
        message.attachment = *attachment;
    return message;
}

bool isLaterTimestamp(const QString& a, const QString& b) {
    const auto first = Timestamp::tryParse(a.toStdString());
    const auto second = Timestamp::tryParse(b.toStdString());
    // Equal times and unparsable text give false whichever way round they are passed, so false
    // does not prove that a is earlier.
    return first && second && *first > *second;
}

} // namespace dadav
