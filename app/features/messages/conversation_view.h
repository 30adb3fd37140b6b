// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the conversation screen shows of a thread, as plain rules the screen paints.

#include "core/json/json.h"
#include "core/state/async_value.h"
#include "features/messages/messages_records.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace dadav {

// The card a message's attachment shows as; tested in this order: image, item, link.
enum class AttachmentKind { None, Image, Item, Link };

struct MessageCard {
    AttachmentKind kind = AttachmentKind::None;
    QString url;                  // image, link
    QString token;                // item
    std::optional<QString> title; // item, link
    std::optional<QString> image; // item
    std::optional<QString> host;  // link
    std::optional<double> value;  // link
    friend bool operator==(const MessageCard&, const MessageCard&) = default;
};

[[nodiscard]] MessageCard messageCard(const std::optional<Json>& attachment);

// How the body shows in the bubble: not at all, as plain text, or with tappable links.
enum class BodyShown { Hidden, Plain, Linked };
[[nodiscard]] BodyShown bubbleBody(const MessageCard& card, const QString& body);

// The value as the cards write it: rounded to the nearest whole number, halves away from zero.
[[nodiscard]] long long roundedValue(double value);
// "🔗 Vazez find[ · host]", the title when not empty, "Vazez ~$<n> used" when the rounded value is
// above 0, then "Open listing →".
[[nodiscard]] QStringList linkCardLines(const MessageCard& card);
// The item card's title: the attachment's, else "A knife".
[[nodiscard]] QString itemCardTitle(const MessageCard& card);
inline const QString kItemCardAction = QStringLiteral("View & add →");

// The bar's title: the header's title, else its recipients, else "Conversation".
[[nodiscard]] QString conversationTitle(const AsyncValue<std::optional<ConversationHeader>>& header);
// "To: <recipients>", "Loading recipients…" or "Recipients unavailable".
[[nodiscard]] QString recipientsLine(const AsyncValue<std::optional<ConversationHeader>>& header);

// The extension a picked photo is sent under: "png" when its path ends in ".png" in any letter
// case, else "jpg".
[[nodiscard]] QString messagePhotoExtension(const QString& pickedPath);

// `prefix` ("/k/", "/u/", "/case/", "/messages/") followed by `value` as one percent-encoded path
// segment; none for a blank value or one holding "/", "\" or "..", which opens nothing.
[[nodiscard]] std::optional<QString> inAppPath(const QString& prefix, const QString& value);

// How another member's picture in a thread may be had: through "/api/media" (a member-only picture
// of the project), straight from the project's own storage (a share-safe address), or not at all.
enum class ThreadPictureRoute { MemberMedia, Direct, Refused };
[[nodiscard]] ThreadPictureRoute threadPictureRoute(const QString& url, const QUrl& project);

// The hint of the composer.
[[nodiscard]] QString composerHint(bool hardwareKeyboardLikely);

} // namespace dadav
