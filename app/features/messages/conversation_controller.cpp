// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/conversation_controller.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/errors/ui_error_log.h"
#include "core/media/image_transcoding.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/files/desktop_file.h"
#include "features/messages/conversation_view.h"
#include "features/messages/message_photo_storage.h"
#include "features/messages/messages_providers.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

namespace dadav {

namespace {

// The sentence of a format error, else `general`.
QString sentenceOf(const std::exception_ptr& error, const QString& general) {
    // Rethrowing is how the concrete type behind an exception_ptr is found. The pointer must not
    // be null, so attachPhoto calls this only once a failure has been captured.
    try {
        std::rethrow_exception(error);
    } catch (const FormatError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return general;
    }
}

// Raised in attachPhoto when encodeAsDeclared yields no bytes. It is not a FormatError, so
// sentenceOf answers with the general sentence and this text reaches only the log.
class PhotoNotDecoded : public std::runtime_error {
public:
    PhotoNotDecoded()
        : std::runtime_error("The picked photo could not be decoded") {}
};

} // namespace

ConversationController::ConversationController(ProviderContainer& container, QString conversationId,
                                               QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_id(std::move(conversationId)) {}

// Completing the stop signal ends a slow-upload sleep that is still waiting, instead of leaving it
// to run its full ten seconds after the controller is gone.
ConversationController::~ConversationController() {
    if (m_photoTimerStop)
        m_photoTimerStop->complete();
}

QString ConversationController::memberId() const {
    return m_container.read(currentUserIdProvider).value_or(QString());
}

// Applies the change to a copy and compares, so `changed` fires only when a field really differs:
// clearing a photo that is not there emits nothing. The new state is stored before the signal, so
// slots that read state() see the new values.
void ConversationController::update(const std::function<void(ConversationState&)>& change) {
    ConversationState next = m_state;
    change(next);
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT changed();
}

void ConversationController::fail(const QString& area, std::exception_ptr error, const QString& sentence) {
    logUiError(area, error);
    runDetached(m_container.read(hapticsProvider)->error(), QStringLiteral("error haptic failed"));
    Q_EMIT failed(sentence);
}

// Used after a send or a delete, since either one can alter both the open thread and its entry in
// the conversation list.
void ConversationController::invalidateLists() {
    m_container.invalidate(threadProvider(m_id));
    m_container.invalidate(conversationsProvider);
}

QCoro::Task<void> ConversationController::open() {
    QPointer<ConversationController> self(this);
    m_container.invalidate(threadProvider(m_id));
    const std::shared_ptr<MessagesRepository> repository = m_container.read(messagesRepositoryProvider);
    bool marked = false;
    try {
        auto marking = repository->markRead(m_id);
        co_await std::move(marking);
        marked = true;
    } catch (...) {
    }
    // The controller may be destroyed while the mark is awaited, and m_container is reached
    // through it, so `self` is tested before the member is touched.
    if (marked && self)
        m_container.invalidate(conversationsProvider);
}

QCoro::Task<bool> ConversationController::send(QString text) {
    const QString body = text.trimmed();
    // A blank text is still sendable when a photo is pending. With "  " and no photo, the call
    // ends here and no state changes.
    if ((body.isEmpty() && !m_state.pendingPhotoUrl) || m_state.sending)
        co_return false;
    QPointer<ConversationController> self(this);
    // Raised before the first suspension, so a second call made while this one waits is turned
    // away by the check above.
    update([](ConversationState& s) { s.sending = true; });
    std::optional<Json> attachment;
    // The same shape messageCard reads back as an Image card: type "image" with a string "url".
    if (m_state.pendingPhotoUrl)
        attachment = Json{{"type", "image"}, {"url", m_state.pendingPhotoUrl->toStdString()}};
    const std::shared_ptr<MessagesRepository> repository = m_container.read(messagesRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto sending = repository->send(m_id, body, std::move(attachment));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the controller gone no member may be used, but the caller still learns whether the
    // message went.
    if (!self)
        co_return !failure;
    if (failure) {
        fail(QStringLiteral("Send conversation message failed"), failure, kSendMessageFailed);
    } else {
        // The photo is dropped only on success, so a failed send keeps it pending for the next
        // try.
        update([](ConversationState& s) { s.pendingPhotoUrl.reset(); });
        m_container.read(hapticsProvider)->mediumImpact();
        invalidateLists();
    }
    update([](ConversationState& s) { s.sending = false; });
    co_return !failure;
}

// Raises slowUpload only if the sleep reports true and the controller still exists. attachPhoto
// starts it without awaiting it, so it must end by itself, through the elapsed time or through
// `stop`.
QCoro::Task<void> ConversationController::runSlowTimer(SharedFuture<void> stop) {
    QPointer<ConversationController> self(this);
    Clock& clock = m_container.read(supabaseProvider)->clock();
    auto sleeping = clock.sleepUnless(kSlowUploadAfter, std::move(stop));
    if (co_await std::move(sleeping) && self)
        self->update([](ConversationState& s) { s.slowUpload = true; });
}

// Runs pick, read, re-encode and upload in turn, and `self` is tested again after the waits before
// members are used. `pick` is taken by value so that whatever it captured lives in the coroutine
// frame while its task runs.
QCoro::Task<void> ConversationController::attachPhoto(PhotoPick pick) {
    if (m_state.uploading || m_state.sending)
        co_return;
    QPointer<ConversationController> self(this);
    const std::shared_ptr<MessagesRepository> repository = m_container.read(messagesRepositoryProvider);
    // Held as a shared pointer because the haptics below also play after the controller has been
    // destroyed.
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    bool uploading = false;
    std::exception_ptr failure;
    try {
        auto picking = pick();
        const std::optional<QString> path = co_await std::move(picking);
        if (path && self) {
            // Tells the clean-up at the end that this call raised the flag. It stays false when
            // nothing was picked or the picker threw.
            uploading = true;
            update([](ConversationState& s) { s.uploading = true; });
            Completer<void> stop;
            m_photoTimerStop = stop;
            (void)runSlowTimer(stop.future());

            auto reading = readDesktopBytes(DesktopFile::atPath(*path), kDesktopPhotoCap);
            QByteArray bytes = co_await std::move(reading);
            if (self) {
                const QString extension = messagePhotoExtension(*path);
                // The bytes are made to match the extension they are stored under.
                auto matching = encodeAsDeclared(
                    std::move(bytes), extension == u"png" ? DeclaredImageType::Png : DeclaredImageType::Jpeg);
                std::optional<QByteArray> matched = co_await std::move(matching);
                if (!matched)
                    throw PhotoNotDecoded();
                auto storing = repository->uploadMessagePhoto(std::move(*matched), extension);
                const QString url = co_await std::move(storing);
                haptics->mediumImpact();
                if (self)
                    self->update([url](ConversationState& s) { s.pendingPhotoUrl = url; });
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Logging and the haptic happen even when the controller is gone; only the signal needs it and
    // waits for the `self` test.
    if (failure) {
        logUiError(QStringLiteral("Upload conversation photo failed"), failure);
        runDetached(haptics->error(), QStringLiteral("error haptic failed"));
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT failed(sentenceOf(failure, message_photo_text::kFailed));
    // The timer is stopped before slowUpload is cleared, on success and failure alike. One left
    // running could raise the flag again after the upload had ended.
    if (m_photoTimerStop) {
        m_photoTimerStop->complete();
        m_photoTimerStop.reset();
    }
    if (uploading)
        update([](ConversationState& s) {
            s.uploading = false;
            s.slowUpload = false;
        });
}

void ConversationController::dropPendingPhoto() {
    update([](ConversationState& s) { s.pendingPhotoUrl.reset(); });
}

// Works like send, but touches no ConversationState flag, so overlapping calls are not turned away
// here. The thread changes on screen through the invalidated providers, not through `changed`.
QCoro::Task<bool> ConversationController::deleteMessage(QString messageId) {
    QPointer<ConversationController> self(this);
    const std::shared_ptr<MessagesRepository> repository = m_container.read(messagesRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteMessage(std::move(messageId));
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    if (failure) {
        fail(QStringLiteral("Delete conversation message failed"), failure, kDeleteFailed);
        co_return false;
    }
    m_container.read(hapticsProvider)->mediumImpact();
    invalidateLists();
    co_return true;
}

} // namespace dadav
