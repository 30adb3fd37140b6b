// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class ProviderContainer;

// The composer's state on a conversation screen.
struct ConversationState {
    bool sending = false;
    bool uploading = false;
    // The running upload has taken 10 seconds or more.
    bool slowUpload = false;
    // The public address of an uploaded photo that the next send carries.
    std::optional<QString> pendingPhotoUrl;
    friend bool operator==(const ConversationState&, const ConversationState&) = default;
};

// What a conversation screen does, callable without a window: opening (marks read), sending with the
// pending photo, attaching a photo, deleting a message. Failures are logged, play the error haptic and
// are announced through `failed` with the snack bar's sentence; the timers run on the backend
// client's clock.
class ConversationController final : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration kSlowUploadAfter = std::chrono::seconds(10);
    // The picked photo's path; none when nothing was picked.
    using PhotoPick = std::function<QCoro::Task<std::optional<QString>>()>;

    ConversationController(ProviderContainer& container, QString conversationId, QObject* parent = nullptr);
    ~ConversationController() override;

    [[nodiscard]] const ConversationState& state() const { return m_state; }
    [[nodiscard]] const QString& conversationId() const { return m_id; }
    // The signed-in member, whose messages are their own; empty while signed out.
    [[nodiscard]] QString memberId() const;

    // The thread read again, then the conversation marked read, then the list read again; a failed
    // mark is not shown (and the list then not read again).
    [[nodiscard]] QCoro::Task<void> open();
    // Sends the trimmed text with the pending photo; nothing for a blank text without a photo or
    // while a send runs. True when a message went (the screen then clears its field).
    [[nodiscard]] QCoro::Task<bool> send(QString text);
    // Picks, reads, matches the bytes to the extension and uploads a photo, which becomes the pending
    // one. Nothing while a send or an upload runs.
    [[nodiscard]] QCoro::Task<void> attachPhoto(PhotoPick pick);
    void dropPendingPhoto();
    // Deletes the message (the caller asked first); true when it went.
    [[nodiscard]] QCoro::Task<bool> deleteMessage(QString messageId);

Q_SIGNALS:
    void changed();
    void failed(const QString& sentence);

private:
    void update(const std::function<void(ConversationState&)>& change);
    void fail(const QString& area, std::exception_ptr error, const QString& sentence);
    void invalidateLists();
    QCoro::Task<void> runSlowTimer(SharedFuture<void> stop);

    ProviderContainer& m_container;
    QString m_id;
    ConversationState m_state;
    std::optional<Completer<void>> m_photoTimerStop;
};

inline const QString kDeleteFailed = QStringLiteral("Couldn't delete that message. Please try again.");
inline const QString kThreadLoadFailed = QStringLiteral("Couldn't load this conversation.");

} // namespace dadav
