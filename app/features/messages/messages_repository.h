// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/messages/messages_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class MessagePhotoStorage;
class PostgrestQuery;
struct UnconfirmedPhotoSlot;

// The member's conversations: the list with its unread and hidden marks, threads, starting and
// writing conversations (through the web API), and the newest incoming messages. Every operation
// acts for the member signed in at its start and fails before sending anything when signed out.
class MessagesRepository final {
public:
    // Hosted backends answer at most this many rows per read unless configured otherwise.
    static constexpr int kDefaultPageRows = 1000;

    // `pageRows`: the rows one read asks for; reads that must be whole page until a shorter
    // answer, so a backend's row cap cannot cut them.
    // `photos`: where message photos go; none: the backend's photo bucket.
    MessagesRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                       int pageRows = kDefaultPageRows,
                       std::shared_ptr<MessagePhotoStorage> photos = nullptr);
    ~MessagesRepository();
    MessagesRepository(const MessagesRepository&) = delete;
    MessagesRepository& operator=(const MessagesRepository&) = delete;

    // Newest activity first; hidden conversations left out until a message arrives after the hide.
    [[nodiscard]] QCoro::Task<std::vector<Conversation>> conversations();
    // Oldest first, the whole conversation.
    [[nodiscard]] QCoro::Task<std::vector<Message>> thread(QString conversationId);
    // A successful send forgets the remembered unconfirmed photo.
    [[nodiscard]] QCoro::Task<void> send(QString conversationId, QString body,
                                         std::optional<Json> attachment);
    // The conversation id.
    [[nodiscard]] QCoro::Task<QString> startWith(QString userId);
    [[nodiscard]] QCoro::Task<QString> startStaff();
    [[nodiscard]] QCoro::Task<void> markRead(QString conversationId);
    [[nodiscard]] QCoro::Task<void> markAllRead();
    [[nodiscard]] QCoro::Task<void> hideConversation(QString conversationId);
    [[nodiscard]] QCoro::Task<void> hideAll();
    [[nodiscard]] QCoro::Task<void> deleteMessage(QString messageId);
    [[nodiscard]] QCoro::Task<std::optional<QString>> peerId(QString conversationId);
    [[nodiscard]] QCoro::Task<std::optional<ConversationHeader>> conversationHeader(QString conversationId);
    // Newest first, at most 50, hidden conversations included.
    [[nodiscard]] QCoro::Task<std::vector<IncomingMessage>> recentIncoming();

    // Stores a photo under "<uid>/messages/<uuid>.<extension>" and answers its public address. The
    // refusals (message_photo_storage.h) come before any request. While the upload runs, checks ask
    // whether the object already landed, so that a lost answer does not lose the photo; a path found
    // holding other bytes gets one more attempt on a fresh path; a failed attempt's path is
    // remembered for 600 seconds and reused for the same bytes. Fails with the upload's own error,
    // or TimeoutError ("Photo upload timed out") when nothing answered within 90 seconds.
    [[nodiscard]] QCoro::Task<QString> uploadMessagePhoto(QByteArray bytes, QString extension);
    // The path of the remembered unconfirmed photo, if any.
    [[nodiscard]] std::optional<QString> unconfirmedPhotoPath() const;

private:
    // Every matching row (at most `most`), page by page until a page comes back short.
    [[nodiscard]] QCoro::Task<Json> allRows(PostgrestQuery query, std::optional<int> most = std::nullopt);
    [[nodiscard]] QCoro::Task<void> setMark(const char* column, std::optional<QString> conversationId);
    [[nodiscard]] QCoro::Task<Json> relatedProfiles(QStringList ids);
    // The member's rows of conversation_members with their read and hide marks.
    [[nodiscard]] QCoro::Task<Json> ownMemberships(QString member);

    void rememberUnconfirmedPhoto(QByteArray bytes, QString path);
    void forgetUnconfirmedPhoto();

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    int m_pageRows;
    std::shared_ptr<MessagePhotoStorage> m_photos;
    // Shared with its forget timer, which may outlive the repository.
    std::shared_ptr<UnconfirmedPhotoSlot> m_unconfirmed;
};

// What a screen shows when sending, or starting a conversation, fails for any reason: a refusal
// because one of the two members blocked the other (403 "blocked") among them.
inline const QString kSendMessageFailed = QStringLiteral("Couldn't send that message. Please try again.");
inline const QString kStartConversationFailed =
    QStringLiteral("Couldn't start that conversation. Please try again.");

// A conversation id as one path segment of the web API: percent-encoded; an id holding "/" or
// ".." (or empty) is refused with ArgumentError before anything is sent.
[[nodiscard]] QString conversationPathSegment(const QString& id);

} // namespace dadav
