// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/conversation_view.h"

#include "core/media/member_media.h"
#include "core/platform/desktop_edition.h"

#include <cmath>

namespace dadav {

namespace {

// Turns a thread's raw data into what the screen paints, using free functions that keep no state.
// messageCard reads the untyped attachment through textMember, where a member of the wrong type
// counts as absent, and the resulting card feeds bubbleBody, linkCardLines and itemCardTitle.
// roundedValue is shared by the card's price line and the test for a body repeating it, so both
// must use the same figure. The remaining functions word the header for its loading states and
// decide which peer-supplied paths and picture addresses may be used.
std::optional<QString> textMember(const Json& object, const char* key) {
    const Json* member = json::member(object, key);
    if (!member || !member->is_string())
        return std::nullopt;
    return toQString(member->get<std::string>());
}

// Only an absent text is replaced; an empty one passes through unchanged.
QString nonEmptyOr(const std::optional<QString>& text) {
    return text.value_or(QString());
}

} // namespace

MessageCard messageCard(const std::optional<Json>& attachment) {
    if (!attachment || !attachment->is_object())
        return {};
    const Json& a = *attachment;
    const std::optional<QString> type = textMember(a, "type");
    const std::optional<QString> url = textMember(a, "url");
    // An image whose url is not a string, such as 5, fails here, matches no later kind and ends as
    // no card.
    if (type == u"image" && url)
        return {.kind = AttachmentKind::Image, .url = *url};
    // The token only has to be present and not null. A number there still makes an Item card, with
    // an empty token.
    if (type == u"knife" && json::member(a, "token") && !json::member(a, "token")->is_null()) {
        return {.kind = AttachmentKind::Item,
                .token = nonEmptyOr(textMember(a, "token")),
                .title = textMember(a, "title"),
                .image = textMember(a, "image")};
    }
    if (type == u"link" && url && url->startsWith(QStringLiteral("http"))) {
        const Json* value = json::member(a, "value");
        return {.kind = AttachmentKind::Link,
                .url = *url,
                .title = textMember(a, "title"),
                .host = textMember(a, "host"),
                .value = value && value->is_number() ? std::optional(value->get<double>()) : std::nullopt};
    }
    return {};
}

long long roundedValue(double value) {
    return std::llround(value);
}

BodyShown bubbleBody(const MessageCard& card, const QString& body) {
    const QString trimmed = body.trimmed();
    switch (card.kind) {
    case AttachmentKind::None:
        return BodyShown::Linked;
    case AttachmentKind::Image:
        return trimmed.isEmpty() ? BodyShown::Hidden : BodyShown::Linked;
    case AttachmentKind::Item:
        // Tests the untrimmed body, unlike the image case, so a body of spaces under an item card
        // shows as plain text.
        return body.isEmpty() ? BodyShown::Hidden : BodyShown::Plain;
    case AttachmentKind::Link: {
        if (body.isEmpty())
            return BodyShown::Hidden;
        // A missing title becomes empty, so under an untitled link a body of only spaces equals it
        // and is hidden.
        const QString title = nonEmptyOr(card.title).trimmed();
        if (trimmed == title)
            return BodyShown::Hidden;
        // Hides a body that repeats the card's title and price. A value of 129.5 rounds to 130, so
        // "<title> — Vazez ~$130 used" is hidden. Below 1 the card has no price line, so such a
        // body is shown.
        if (card.value && roundedValue(*card.value) >= 1 &&
            trimmed == title + QStringLiteral(" — Vazez ~$") + QString::number(roundedValue(*card.value)) +
                           QStringLiteral(" used"))
            return BodyShown::Hidden;
        return BodyShown::Plain;
    }
    }
    return BodyShown::Linked;
}

QStringList linkCardLines(const MessageCard& card) {
    QString first = QStringLiteral("🔗 Vazez find");
    if (card.host && !card.host->isEmpty())
        first += QStringLiteral(" · ") + *card.host;
    QStringList lines{first};
    if (card.title && !card.title->isEmpty())
        lines << *card.title;
    // A value of 0.4 rounds to 0 and gets no line.
    if (card.value && roundedValue(*card.value) > 0)
        lines << QStringLiteral("Vazez ~$") + QString::number(roundedValue(*card.value)) +
                     QStringLiteral(" used");
    lines << QStringLiteral("Open listing →");
    return lines;
}

QString itemCardTitle(const MessageCard& card) {
    // An empty title is kept as it is; the fallback serves only an absent one.
    return card.title ? *card.title : QStringLiteral("A knife");
}

QString conversationTitle(const AsyncValue<std::optional<ConversationHeader>>& header) {
    // isData is tested before value() is read, and the header inside may still be none. Unlike
    // empty recipients, an empty title is returned as it stands.
    if (header.isData() && header.value()) {
        const ConversationHeader& h = *header.value();
        if (h.title)
            return *h.title;
        if (h.recipients && !h.recipients->isEmpty())
            return *h.recipients;
    }
    return QStringLiteral("Conversation");
}

QString recipientsLine(const AsyncValue<std::optional<ConversationHeader>>& header) {
    if (header.isLoading())
        return QStringLiteral("Loading recipients…");
    if (header.isData() && header.value() && header.value()->recipients &&
        !header.value()->recipients->isEmpty())
        return QStringLiteral("To: ") + *header.value()->recipients;
    return QStringLiteral("Recipients unavailable");
}

QString messagePhotoExtension(const QString& pickedPath) {
    // The answer also decides the encoding: attachPhoto re-encodes to PNG for "png" and to JPEG
    // for the rest, so a ".webp" pick is stored as JPEG.
    return pickedPath.toLower().endsWith(QStringLiteral(".png")) ? QStringLiteral("png")
                                                                 : QStringLiteral("jpg");
}

std::optional<QString> inAppPath(const QString& prefix, const QString& value) {
    // Checked on the raw value, before encoding would disguise a slash as "%2F". Dots are not
    // changed by percent-encoding, so ".." has to be refused here.
    if (value.trimmed().isEmpty() || value.contains(u'/') || value.contains(u'\\') ||
        value.contains(QStringLiteral("..")))
        return std::nullopt;
    return prefix + QString::fromUtf8(QUrl::toPercentEncoding(value));
}

ThreadPictureRoute threadPictureRoute(const QString& url, const QUrl& project) {
    if (parseMemberMediaReference(url, project))
        return ThreadPictureRoute::MemberMedia;
    // A member bucket reached another way (signed, rendered, encoded) is never fetched directly.
    if (isMemberMediaUrl(url))
        return ThreadPictureRoute::Refused;
    // Other schemes, such as "file:", end as Refused whatever the address check would say.
    const bool web = url.startsWith(QStringLiteral("https://")) || url.startsWith(QStringLiteral("http://"));
    return web && isShareSafeImageUrl(url, project) ? ThreadPictureRoute::Direct
                                                    : ThreadPictureRoute::Refused;
}

QString composerHint(bool hardwareKeyboardLikely) {
    return hardwareKeyboardLikely ? onDesktop({.windows = u"Message… (⌘/Ctrl+Enter to send)",
                                               .linuxDesktop = u"Message… (Ctrl+Enter to send)"})
                                  : QStringLiteral("Message…");
}

} // namespace dadav
