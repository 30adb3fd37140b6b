// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/messages/message_photo_storage.h"
#include "features/messages/message_photo_upload.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <utility>

namespace dadav {

namespace {

// Reads conversations and messages from the backend tables for the signed-in member, and sends
// messages and starts conversations through the web API. The list and the incoming messages both
// begin with the member's own membership rows, whose read and hide marks are then compared with
// message times. Marking as read and hiding only write those marks, so a hidden conversation
// reappears by comparison, without anything being reset. Reads that must be whole go through
// allRows. The unconfirmed photo slot is cleared by a successful send and by destruction.
const QString kMembers = QStringLiteral("conversation_members");
const QString kConversations = QStringLiteral("conversations");
const QString kMessages = QStringLiteral("messages");

QList<QueryValue> queryValues(const QStringList& ids) {
    QList<QueryValue> values;
    for (const QString& id : ids)
        values.append(id);
    return values;
}

// A missing key gives an empty string instead of an error, which suits the profile lookups: a
// profile without an id does not fail the whole read.
QString rowText(const Json& row, std::string_view key) {
    return json::textOrNull(row, key).value_or(QString());
}

QString requireId(const Json& answer) {
    // The object check has to come first, because value() throws the JSON library's own type error
    // on anything but an object. A missing id becomes null through the default and ends in the
    // same FormatError as an id that is not text.
    if (!answer.is_object() || !answer.value("id", Json()).is_string())
        throw FormatError("The conversation answer carried no id.");
    return QString::fromStdString(answer["id"].get<std::string>());
}

// The body of the one message a conversation row embeds (its latest); none without messages.
std::optional<QString> latestBody(const Json& row) {
    // Taking the front element is right only because the query in conversations() sorts the
    // embedded messages newest first and keeps one.
    const Json* latest = json::member(row, "messages");
    if (!latest || !latest->is_array() || latest->empty())
        return std::nullopt;
    return json::text(latest->front(), "body");
}

// The later of the two marks; none when neither is set.
std::optional<QString> laterMark(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!a)
        return b;
    if (!b)
        return a;
    // On a tie, or when either mark does not parse, a wins. With a at 10:00 and b at 12:00 the
    // result is 12:00.
    return isLaterTimestamp(*b, *a) ? b : a;
}

// Unread when the newest message is someone else's and came after the member's read mark: the
// member's own messages are read by the one who wrote them, and a reply follows what it answers.
bool unreadForMember(const Json& row, const QString& member, const std::optional<QString>& lastReadAt) {
    const Json* latest = json::member(row, "messages");
    if (!latest || !latest->is_array() || latest->empty())
        return false;
    // A row without a sender does not equal the member, so it goes on to the time check like
    // someone else's message.
    if (json::textOrNull(latest->front(), "sender_id") == member)
        return false;
    const std::optional<QString> at = json::textOrNull(latest->front(), "created_at");
    // A message without a time counts as read, and a member without a read mark has everything
    // unread. With a read mark of 10:00, a message at 10:05 is unread and one at exactly 10:00 is
    // not.
    return at && (!lastReadAt || isLaterTimestamp(*at, *lastReadAt));
}

} // namespace

QString conversationPathSegment(const QString& id) {
    return apiPathSegment(id, "Invalid conversation id.");
}

// The default photo storage is built from m_backend, not from the parameter, which has already
// been moved from. This relies on m_backend being declared before m_photos, since members are
// initialized in declaration order.
MessagesRepository::MessagesRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                       int pageRows, std::shared_ptr<MessagePhotoStorage> photos)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_pageRows(pageRows)
    , m_photos(photos ? std::move(photos) : bucketPhotoStorage(m_backend))
    , m_unconfirmed(std::make_shared<UnconfirmedPhotoSlot>()) {}

// The slot is shared with a timer that may outlive this object, so releasing the member's pointer
// alone might not drop the remembered photo.
MessagesRepository::~MessagesRepository() {
    forgetUnconfirmedPhoto();
}

QCoro::Task<Json> MessagesRepository::allRows(PostgrestQuery query, std::optional<int> most) {
    co_return co_await allPages(std::move(query), m_pageRows, most);
}

// The id is taken by value, like the other coroutine arguments here: the coroutine keeps its own
// copy, so the caller's string may be gone by the time it resumes.
QCoro::Task<Json> MessagesRepository::ownMemberships(QString member) {
    auto own = m_backend->from(kMembers);
    own.select(QStringLiteral("conversation_id, last_read_at, deleted_at"))
        .eq(QStringLiteral("user_id"), member);
    co_return co_await allRows(std::move(own));
}

QCoro::Task<Json> MessagesRepository::relatedProfiles(QStringList ids) {
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    Json params = {{"p_ids", std::move(list)}};
    const PostgrestQuery call = m_backend->rpc(QStringLiteral("related_profiles"), std::move(params));
    const PostgrestResponse response = co_await call.execute();
    // An answer that is not a list becomes an empty one, so callers can loop over it and fall back
    // to their default names.
    co_return response.data.is_array() ? response.data : Json::array();
}

QCoro::Task<std::vector<Conversation>> MessagesRepository::conversations() {
    const QString member = requireSignedInUserId(*m_backend);
    const Json memberships = co_await ownMemberships(member);
    if (memberships.empty())
        co_return {};
    QStringList ids;
    // Keyed by conversation id, so that the conversation rows, which arrive in their own order,
    // can be matched with their marks.
    QHash<QString, std::pair<std::optional<QString>, std::optional<QString>>> marks; // read, hidden
    for (const Json& row : memberships) {
        const QString id = json::text(row, "conversation_id");
        ids.append(id);
        marks.insert(id, {json::textOrNull(row, "last_read_at"), json::textOrNull(row, "deleted_at")});
    }

    // Each conversation with its latest message alone: the list reads one body per conversation, not
    // every message ever written in them.
    auto listQuery = m_backend->from(kConversations);
    // referencedTable aims the last two orders and the limit at the embedded messages. Without it,
    // limit(1) would cut the conversation list itself to one row. The order by id decides which of
    // two messages with the same created_at is the latest.
    listQuery
        .select(QStringLiteral("id, title, is_group, last_message_at, messages(body, created_at, sender_id)"))
        .in(QStringLiteral("id"), queryValues(ids))
        .order(QStringLiteral("last_message_at"), {.ascending = false})
        .order(QStringLiteral("created_at"), {.ascending = false, .referencedTable = kMessages})
        .order(QStringLiteral("id"), {.ascending = false, .referencedTable = kMessages})
        .limit(1, kMessages);
    const Json rows = co_await allRows(std::move(listQuery));

    auto peersQuery = m_backend->from(kMembers);
    peersQuery.select(QStringLiteral("conversation_id, user_id"))
        .in(QStringLiteral("conversation_id"), queryValues(ids))
        .neq(QStringLiteral("user_id"), member);
    const Json peerRows = co_await allRows(std::move(peersQuery));
    QHash<QString, QString> peerOf;
    QStringList peerIds;
    for (const Json& row : peerRows) {
        const QString conversation = json::text(row, "conversation_id");
        const QString peer = json::text(row, "user_id");
        // In a group, the first row returned for the conversation supplies the peer whose name and
        // avatar are shown.
        if (!peerOf.contains(conversation))
            peerOf.insert(conversation, peer);
        // Someone who shares several conversations with the member is asked for once.
        if (!peerIds.contains(peer))
            peerIds.append(peer);
    }
    QHash<QString, Json> profiles;
    for (const Json& profile : co_await relatedProfiles(peerIds))
        profiles.insert(rowText(profile, "id"), profile);

    std::vector<Conversation> list;
    for (const Json& row : rows) {
        const QString id = json::text(row, "id");
        const auto [lastReadAt, deletedAt] = marks.value(id);
        const std::optional<QString> lastMessageAt = json::textOrNull(row, "last_message_at");
        // Hidden at 12:00, a conversation whose last message is from 12:00 or earlier stays out,
        // and one from 12:01 brings it back. Without a last message time, a hidden conversation
        // stays hidden.
        const bool visible = !deletedAt || (lastMessageAt && isLaterTimestamp(*lastMessageAt, *deletedAt));
        if (!visible)
            continue;
        // A peer with no returned profile gets an empty object, so the name falls through to
        // "Collector" and the avatar stays unset.
        const Json profile = profiles.value(peerOf.value(id), Json::object());
        const std::optional<QString> displayName = json::textOrNull(profile, "display_name");
        const std::optional<QString> handle = json::textOrNull(profile, "handle");
        Conversation conversation{
            .id = id,
            .title = json::textOrNull(row, "title"),
            .isGroup = json::flag(row, "is_group"),
            .lastMessageAt = lastMessageAt,
            .peerName = displayName ? *displayName
                        : handle    ? *handle
                                    : QStringLiteral("Collector"),
            .peerAvatarUrl = json::textOrNull(profile, "avatar_url"),
            .lastBody = latestBody(row),
            .unread = unreadForMember(row, member, lastReadAt),
        };
        list.push_back(std::move(conversation));
    }
    co_return list;
}

QCoro::Task<std::vector<Message>> MessagesRepository::thread(QString conversationId) {
    (void)requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kMessages);
    query.select(QStringLiteral("id, sender_id, body, created_at, attachment"))
        .eq(QStringLiteral("conversation_id"), conversationId)
        .order(QStringLiteral("created_at"), {.ascending = true})
        .order(QStringLiteral("id"), {.ascending = true});
    const Json rows = co_await allRows(std::move(query));
    std::vector<Message> messages;
    messages.reserve(rows.size());
    for (const Json& row : rows)
        messages.push_back(Message::fromJson(row));
    co_return messages;
}

QCoro::Task<void> MessagesRepository::send(QString conversationId, QString body,
                                           std::optional<Json> attachment) {
    const QString member = requireSignedInUserId(*m_backend);
    // The path is built before the request, so an id that conversationPathSegment refuses ends the
    // send with nothing sent.
    const QString path = QStringLiteral("/api/conversations/") + conversationPathSegment(conversationId) +
                         QStringLiteral("/messages");
    Json payload = {{"body", body.toStdString()}};
    if (attachment)
        payload["attachment"] = std::move(*attachment);
    (void)co_await ApiCall::json(*m_api, ApiClient::request("POST", path, std::move(payload), member));
    // Not reached when the request throws, so the photo stays remembered for another try at
    // sending.
    forgetUnconfirmedPhoto();
}

QCoro::Task<QString> MessagesRepository::startWith(QString userId) {
    const QString member = requireSignedInUserId(*m_backend);
    // The API takes a list of members, hence an array even for a single id.
    Json payload = {{"member_ids", Json::array({userId.toStdString()})}};
    const Json answer = co_await ApiCall::json(
        *m_api, ApiClient::request("POST", QStringLiteral("/api/conversations"), std::move(payload), member));
    co_return requireId(answer);
}

QCoro::Task<QString> MessagesRepository::startStaff() {
    const QString member = requireSignedInUserId(*m_backend);
    const Json answer = co_await ApiCall::json(
        *m_api, ApiClient::request("POST", QStringLiteral("/api/conversations/staff"), {}, member));
    co_return requireId(answer);
}

// Writes the current time into one mark column of the member's own membership rows: one row when a
// conversation is given, all of them otherwise. The user_id filter applies in both cases and keeps
// other members' marks untouched.
QCoro::Task<void> MessagesRepository::setMark(const char* column, std::optional<QString> conversationId) {
    const QString member = requireSignedInUserId(*m_backend);
    // The column name becomes the key of a one-entry object, for example last_read_at with an ISO
    // time. The time comes from the backend client's clock and is later compared with message
    // times.
    Json values = {{column, m_backend->clock().nowUtc().toIso()}};
    auto query = m_backend->from(kMembers);
    query.update(std::move(values)).eq(QStringLiteral("user_id"), member);
    if (conversationId)
        query.eq(QStringLiteral("conversation_id"), *conversationId);
    (void)co_await query.execute();
}

QCoro::Task<void> MessagesRepository::markRead(QString conversationId) {
    co_await setMark("last_read_at", std::move(conversationId));
}
QCoro::Task<void> MessagesRepository::markAllRead() {
    co_await setMark("last_read_at", std::nullopt);
}
// The messages and the other members' rows stay as they are; only this member's list leaves the
// conversation out.
QCoro::Task<void> MessagesRepository::hideConversation(QString conversationId) {
    co_await setMark("deleted_at", std::move(conversationId));
}
QCoro::Task<void> MessagesRepository::hideAll() {
    co_await setMark("deleted_at", std::nullopt);
}

// Removes the message row itself, unlike hiding, which only dates the member's own membership.
QCoro::Task<void> MessagesRepository::deleteMessage(QString messageId) {
    (void)requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kMessages);
    query.remove().eq(QStringLiteral("id"), messageId);
    (void)co_await query.execute();
}

// Asks for a single row, so for a group this is just one of the other members. None when nobody
// else is in the conversation.
QCoro::Task<std::optional<QString>> MessagesRepository::peerId(QString conversationId) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kMembers);
    query.select(QStringLiteral("user_id"))
        .eq(QStringLiteral("conversation_id"), conversationId)
        .neq(QStringLiteral("user_id"), member)
        .limit(1);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array() || response.data.empty())
        co_return std::nullopt;
    co_return json::text(response.data.front(), "user_id");
}

QCoro::Task<std::optional<ConversationHeader>>
MessagesRepository::conversationHeader(QString conversationId) {
    const QString member = requireSignedInUserId(*m_backend);
    auto titleQuery = m_backend->from(kConversations);
    titleQuery.select(QStringLiteral("title")).eq(QStringLiteral("id"), conversationId).maybeSingle();
    const PostgrestResponse found = co_await titleQuery.execute();
    // No object means that no conversation row was found, and the whole header is none.
    if (!found.data.is_object())
        co_return std::nullopt;
    std::optional<QString> title = json::textOrNull(found.data, "title");
    if (title)
        title = title->trimmed();
    // A title of only spaces counts as no title, whereas the conversation list passes titles on as
    // stored.
    if (title && title->isEmpty())
        title.reset();

    auto othersQuery = m_backend->from(kMembers);
    othersQuery.select(QStringLiteral("user_id"))
        .eq(QStringLiteral("conversation_id"), conversationId)
        .neq(QStringLiteral("user_id"), member);
    QStringList others;
    for (const Json& row : co_await allRows(std::move(othersQuery)))
        others.append(json::text(row, "user_id"));
    // The conversation exists but has no other member: the header is present with its title and no
    // recipients, and the profile request is skipped.
    if (others.isEmpty())
        co_return ConversationHeader{.recipients = std::nullopt, .title = title};

    QHash<QString, Json> profiles;
    for (const Json& profile : co_await relatedProfiles(others))
        profiles.insert(rowText(profile, "id"), profile);
    QStringList names;
    // Walks the member ids rather than the profiles, so that people without a profile still
    // appear. A display name "Kim", a handle "bo" and a missing profile give "Kim, @bo,
    // Collector".
    for (const QString& id : others) {
        const Json profile = profiles.value(id, Json::object());
        const QString displayName = json::textOrNull(profile, "display_name").value_or(QString()).trimmed();
        const QString handle = json::textOrNull(profile, "handle").value_or(QString()).trimmed();
        names.append(!displayName.isEmpty() ? displayName
                     : !handle.isEmpty()    ? u'@' + handle
                                            : QStringLiteral("Collector"));
    }
    co_return ConversationHeader{.recipients = names.join(QStringLiteral(", ")), .title = title};
}

QCoro::Task<std::vector<IncomingMessage>> MessagesRepository::recentIncoming() {
    const QString member = requireSignedInUserId(*m_backend);
    const Json memberships = co_await ownMemberships(member);
    if (memberships.empty())
        co_return {};
    QStringList ids;
    QHash<QString, std::optional<QString>> markers;
    for (const Json& row : memberships) {
        const QString id = json::text(row, "conversation_id");
        ids.append(id);
        // One marker is enough here, because reading and hiding both settle earlier messages. Read
        // at 09:00 and hidden at 11:00 gives 11:00, so a message from 10:00 is not unread and one
        // from 11:30 is.
        markers.insert(id,
                       laterMark(json::textOrNull(row, "last_read_at"), json::textOrNull(row, "deleted_at")));
    }
    auto query = m_backend->from(kMessages);
    query.select(QStringLiteral("id, conversation_id, created_at"))
        .in(QStringLiteral("conversation_id"), queryValues(ids))
        .neq(QStringLiteral("sender_id"), member)
        .order(QStringLiteral("created_at"), {.ascending = false})
        .order(QStringLiteral("id"), {.ascending = false});
    // Paged too, so that a backend capping reads below 50 rows still yields the newest 50.
    const Json rows = co_await allRows(std::move(query), 50);
    std::vector<IncomingMessage> incoming;
    for (const Json& row : rows) {
        const QString conversation = json::text(row, "conversation_id");
        const std::optional<QString> createdAt = json::textOrNull(row, "created_at");
        const std::optional<QString> marker = markers.value(conversation);
        // Without a marker the message is unread even if it has no time, while with a marker a
        // missing time makes it read. The member's own messages were already left out by the
        // query.
        incoming.push_back({.conversationId = conversation,
                            .createdAt = createdAt,
                            .id = json::text(row, "id"),
                            .unread = !marker || (createdAt && isLaterTimestamp(*createdAt, *marker))});
    }
    co_return incoming;
}

} // namespace dadav
