// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/message_photo_upload.h"

#include "core/async/clock.h"
#include "core/async/timeout.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/messages/message_photo_storage.h"
#include "features/messages/messages_repository.h"

#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace dadav {

using namespace std::chrono_literals;

namespace {

// Stores a message photo within 90 seconds and returns its public address, even if the upload's
// own answer never arrives. uploadMessagePhoto validates the input, chooses a path and starts one
// deadline that is shared by at most two attempts. In each attempt the upload, the repeated landed
// checks and the deadline run as detached coroutines or callbacks over one shared PhotoAttempt,
// and storePhoto waits for its outcome. A failure leaves bytes and path in the repository's slot,
// so that trying the same photo again goes to the same path; a success empties the slot.
constexpr Clock::Duration kUploadDeadline = 90s;
constexpr Clock::Duration kCheckTick = 4s;
// Three ticks long: a silent check started at 8 s blocks the ticks at 12 s and 16 s and gives way
// to a new one at 20 s.
constexpr Clock::Duration kCheckAllowance = 12s;
constexpr Clock::Duration kRememberFor = 600s;
// Ticks start checks from the eighth second on.
constexpr int kFirstCheckingTick = 2;
// Counts abandoned checks too, so a storage that never answers does not collect more and more open
// reads.
constexpr int kMostRunningChecks = 2;

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class BucketPhotoStorage final : public MessagePhotoStorage {
public:
    explicit BucketPhotoStorage(std::shared_ptr<BackendClient> backend)
        : m_backend(std::move(backend)) {}

    // The bucket is a local of the coroutine, so it lives until the awaited request has ended. The
    // same holds for the two reads below.
    QCoro::Task<void> upload(QString path, QByteArray bytes, UploadOptions options) override {
        const StorageBucket bucket = m_backend->storage(kMessagePhotoBucket);
        auto uploading = bucket.upload(std::move(path), std::move(bytes), std::move(options));
        (void)co_await std::move(uploading);
    }
    QCoro::Task<StorageObjectInfo> info(QString path, StorageQuery query) override {
        const StorageBucket bucket = m_backend->storage(kMessagePhotoBucket);
        auto reading = bucket.info(std::move(path), std::move(query));
        co_return co_await std::move(reading);
    }
    QCoro::Task<QByteArray> download(QString path, StorageQuery query) override {
        const StorageBucket bucket = m_backend->storage(kMessagePhotoBucket);
        auto reading = bucket.download(std::move(path), std::move(query));
        co_return co_await std::move(reading);
    }
    QString publicUrl(const QString& path) const override {
        return m_backend->storage(kMessagePhotoBucket).publicUrl(path).toString(QUrl::FullyEncoded);
    }

private:
    std::shared_ptr<BackendClient> m_backend;
};

// A failed attempt: the error to report, and whether its path was found holding other bytes.
struct AttemptFailure {
    // Set whenever settleFailure builds the failure, so the caller can rethrow it without a null
    // check.
    std::exception_ptr error;
    bool taken = false;
};
// None: the photo is stored.
using AttemptOutcome = std::optional<AttemptFailure>;

// One attempt on one path. Every event (the upload's answer, the deadline, a tick, a check's answer
// or its allowance running out) arrives on the event loop in any order; the first decisive one
// settles the outcome and later ones are ignored.
struct PhotoAttempt {
    std::shared_ptr<MessagePhotoStorage> storage;
    // Must outlive the attempt, which detached coroutines can keep alive after the call has
    // returned.
    Clock& clock;
    QString path;
    QByteArray bytes;
    QString contentType;

    Completer<AttemptOutcome> outcome;
    // Null until the upload fails. A failure alone does not end the attempt, because the object
    // may have been stored all the same.
    std::exception_ptr uploadError;
    bool uploadDuplicate = false;
    bool deadlinePassed = false;
    // The check whose answer is awaited, and the stop of its allowance; a check whose allowance ran
    // out keeps running (and counting) but no longer blocks the next.
    std::optional<std::uint64_t> inFlight;
    Completer<void> allowanceStop;
    // The first check gets 1. Tokens are not reused within an attempt, so a late answer can be
    // told from the current check's.
    std::uint64_t lastToken = 0;
    int running = 0;

    [[nodiscard]] bool settled() const { return outcome.isCompleted(); }
    void settleStored() { outcome.complete(AttemptOutcome{}); }
    // Prefers the upload's own error over the timeout: an upload that failed with a server error
    // at 3 s is reported with that error at 90 s.
    void settleFailure(bool taken) {
        if (settled())
            return;
        std::exception_ptr error =
            uploadError ? uploadError
                        : std::make_exception_ptr(
                              TimeoutError(message_photo_text::kTimedOut.toStdString(), kUploadDeadline));
        outcome.complete(AttemptOutcome{AttemptFailure{std::move(error), taken}});
    }
};

// Compares the cheap facts first and downloads only when name, size and type agree. The parameters
// are taken by value because the check can outlive the attempt's caller.
QCoro::Task<PhotoLanded> photoLanded(std::shared_ptr<MessagePhotoStorage> storage, QString path,
                                     QByteArray bytes, QString contentType) {
    try {
        // Each read carries its own random value, so two reads of one path never share the same
        // query.
        StorageQuery infoQuery{{QStringLiteral("cacheNonce"), newUuid()}};
        auto reading = storage->info(path, std::move(infoQuery));
        const StorageObjectInfo info = co_await std::move(reading);
        if (info.name != path || !info.size || !info.contentType)
            co_return PhotoLanded::Unknown;
        // Drops parameters and letter case: "image/png; charset=binary" is compared as
        // "image/png".
        const QString type = info.contentType->section(u';', 0, 0).trimmed().toLower();
        if (*info.size != bytes.size() || type != contentType)
            co_return PhotoLanded::Different;
        // Equal size and type do not prove equal content, so the bytes themselves decide.
        StorageQuery downloadQuery{{QStringLiteral("cacheNonce"), newUuid()}};
        auto downloading = storage->download(path, std::move(downloadQuery));
        const QByteArray stored = co_await std::move(downloading);
        co_return stored == bytes ? PhotoLanded::Found : PhotoLanded::Different;
    } catch (...) {
        // A failed read says nothing about the object, so it must not count as Different, which
        // could end the attempt.
        co_return PhotoLanded::Unknown;
    }
}

QCoro::Task<void> runAllowance(std::shared_ptr<PhotoAttempt> attempt, std::uint64_t token,
                               SharedFuture<void> stop) {
    auto sleeping = attempt->clock.sleepUnless(kCheckAllowance, std::move(stop));
    const bool ranOut = co_await std::move(sleeping);
    // The sleep was stopped, or another check has taken over in the meantime; its mark must stay.
    if (!ranOut || attempt->inFlight != token)
        co_return;
    // Only the mark is cleared. The check still counts in running, and if it answers Found later
    // it still settles the attempt.
    attempt->inFlight.reset();
    // After the deadline no tick starts another check, so a silent last check has to end the
    // attempt here. One started at 88 s does so at 100 s.
    if (attempt->deadlinePassed)
        attempt->settleFailure(false);
}

QCoro::Task<void> runCheck(std::shared_ptr<PhotoAttempt> attempt, std::uint64_t token) {
    auto checking = photoLanded(attempt->storage, attempt->path, attempt->bytes, attempt->contentType);
    const PhotoLanded landed = co_await std::move(checking);
    // Lowered for abandoned checks as well, which frees a place for the next tick.
    --attempt->running;
    const bool wasInFlight = attempt->inFlight == token;
    // An abandoned check that answers late must clear neither the newer check's mark nor its
    // allowance.
    if (wasInFlight) {
        attempt->inFlight.reset();
        attempt->allowanceStop.complete();
    }
    // Found counts from any check, even an abandoned one or after a failed upload. Different ends
    // the attempt early only when the upload was refused as a duplicate. After the deadline, the
    // check in flight ends it with any other answer.
    if (landed == PhotoLanded::Found)
        attempt->settleStored();
    else if (landed == PhotoLanded::Different && attempt->uploadDuplicate)
        attempt->settleFailure(true);
    else if (wasInFlight && attempt->deadlinePassed)
        attempt->settleFailure(false);
}

// Starts a landed check unless the outcome is settled, one is in flight or two are running.
bool startCheck(const std::shared_ptr<PhotoAttempt>& attempt) {
    if (attempt->settled() || attempt->inFlight || attempt->running >= kMostRunningChecks)
        return false;
    const std::uint64_t token = ++attempt->lastToken;
    // The mark and the count are set before the coroutines start, because a check that answers at
    // once already resets them.
    attempt->inFlight = token;
    ++attempt->running;
    // Each check needs a new stop: the previous one may be completed, and would end this allowance
    // immediately.
    attempt->allowanceStop = Completer<void>();
    (void)runAllowance(attempt, token, attempt->allowanceStop.future());
    (void)runCheck(attempt, token);
    return true;
}

QCoro::Task<void> runUpload(std::shared_ptr<PhotoAttempt> attempt) {
    // Without upsert an occupied path is refused and not overwritten. That refusal is what leads
    // to the comparison with the stored bytes.
    UploadOptions options{.contentType = attempt->contentType.toUtf8(),
                          .cacheControl = QStringLiteral("31536000"),
                          .upsert = false};
    try {
        auto uploading = attempt->storage->upload(attempt->path, attempt->bytes, std::move(options));
        co_await std::move(uploading);
        attempt->settleStored();
    } catch (...) {
        attempt->uploadError = std::current_exception();
        attempt->uploadDuplicate = isDuplicateUpload(attempt->uploadError);
    }
    // A duplicate means that something is stored there, so the check need not wait for a tick. If
    // one is already in flight, its answer will see the flag.
    if (attempt->uploadDuplicate)
        (void)startCheck(attempt);
}

QCoro::Task<void> runTicks(std::shared_ptr<PhotoAttempt> attempt, SharedFuture<void> stop) {
    for (int tick = 1;; ++tick) {
        auto sleeping = attempt->clock.sleepUnless(kCheckTick, stop);
        const bool ticked = co_await std::move(sleeping);
        if (!ticked)
            co_return;
        // The tick at 4 s does nothing and the one at 8 s may check. After the deadline the loop
        // goes on without starting checks until storePhoto stops it.
        if (!attempt->deadlinePassed && tick >= kFirstCheckingTick)
            (void)startCheck(attempt);
    }
}

void onDeadline(const std::shared_ptr<PhotoAttempt>& attempt) {
    if (attempt->settled())
        return;
    // Set before a check is started, since a check that answers at once reads it to decide whether
    // to fail.
    attempt->deadlinePassed = true;
    // A check in flight decides; otherwise one last check, or the failure when none can start.
    if (attempt->inFlight)
        return;
    // Refused here only when two abandoned checks are still running, as the other two reasons were
    // ruled out above.
    if (!startCheck(attempt))
        attempt->settleFailure(false);
}

QCoro::Task<AttemptOutcome> storePhoto(std::shared_ptr<MessagePhotoStorage> storage, Clock& clock,
                                       QString path, QByteArray bytes, QString contentType,
                                       SharedFuture<void> deadline) {
    auto attempt = std::make_shared<PhotoAttempt>(PhotoAttempt{.storage = std::move(storage),
                                                               .clock = clock,
                                                               .path = std::move(path),
                                                               .bytes = std::move(bytes),
                                                               .contentType = std::move(contentType)});
    Completer<void> finished;
    (void)runUpload(attempt);
    (void)runTicks(attempt, finished.future());
    // Held weakly, so the deadline does not keep a finished first attempt alive while the second
    // one runs.
    deadline.onSettled([weak = std::weak_ptr<PhotoAttempt>(attempt)] {
        if (const auto alive = weak.lock())
            onDeadline(alive);
    });
    const SharedFuture<AttemptOutcome> outcome = attempt->outcome.future();
    AttemptOutcome result = co_await outcome;
    // Stops the ticks and the last allowance. An upload or check still waiting is not cancelled;
    // it holds the attempt itself and ends on its own.
    finished.complete();
    attempt->allowanceStop.complete();
    co_return result;
}

// The completer is a copy that shares its state with the caller's, so completing it here is seen
// there. When stopped in time, the deadline stays open.
QCoro::Task<void> runDeadline(Clock& clock, Completer<void> deadline, SharedFuture<void> stop) {
    auto sleeping = clock.sleepUnless(kUploadDeadline, std::move(stop));
    if (co_await std::move(sleeping))
        deadline.complete();
}

// Owns a share of the slot, so the timer does not depend on the repository still being there.
QCoro::Task<void> forgetAfter(Clock& clock, std::shared_ptr<UnconfirmedPhotoSlot> slot,
                              SharedFuture<void> stop) {
    auto sleeping = clock.sleepUnless(kRememberFor, std::move(stop));
    // Stopped means that the slot was emptied or given to another photo, so it must not be
    // touched.
    if (!co_await std::move(sleeping))
        co_return;
    slot->bytes.reset();
    slot->path.clear();
    slot->timerStop.reset();
}

} // namespace

// The error must not be null, as rethrowing a null pointer is undefined.
bool isDuplicateUpload(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const StorageException& e) {
        return e.status() == 409 || e.code() == QStringLiteral("Duplicate");
    } catch (...) {
        return false;
    }
}

std::optional<QString> messagePhotoContentType(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == u"jpg" || lower == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (lower == u"png")
        return QStringLiteral("image/png");
    return std::nullopt;
}

std::shared_ptr<MessagePhotoStorage> bucketPhotoStorage(std::shared_ptr<BackendClient> backend) {
    return std::make_shared<BucketPhotoStorage>(std::move(backend));
}

QCoro::Task<QString> MessagesRepository::uploadMessagePhoto(QByteArray bytes, QString extension) {
    // The checks run in a fixed order, and the first broken rule gives the sentence: an empty file
    // with the extension gif is refused for its type, not for being empty.
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        throw FormatError(message_photo_text::kSignIn);
    const std::optional<QString> contentType = messagePhotoContentType(extension);
    if (!contentType)
        throw FormatError(message_photo_text::kType);
    if (bytes.isEmpty())
        throw FormatError(message_photo_text::kEmpty);
    // Exactly 10,485,760 bytes still pass; one more is refused.
    if (bytes.size() > kMessagePhotoMaxBytes)
        throw FormatError(message_photo_text::kTooLarge);

    const QString prefix = *member + QStringLiteral("/messages/");
    const QString suffix = u'.' + extension;
    const UnconfirmedPhotoSlot& slot = *m_unconfirmed;
    // The path is reused only for the same member, extension and bytes. If the earlier upload did
    // land, the new one is refused as a duplicate and the check finds the same bytes, so no second
    // copy is made. The extension is compared with its case: after "jpg", "JPG" gets a new path.
    QString path =
        slot.bytes && slot.path.startsWith(prefix) && slot.path.endsWith(suffix) && *slot.bytes == bytes
            ? slot.path
            : prefix + newUuid() + suffix;

    Clock& clock = m_backend->clock();
    const std::shared_ptr<MessagePhotoStorage> storage = m_photos;
    // One deadline covers both attempts: if the first ends at 30 s, the second has 60 s left.
    Completer<void> deadline;
    Completer<void> deadlineStop;
    (void)runDeadline(clock, deadline, deadlineStop.future());
    const SharedFuture<void> deadlineFired = deadline.future();
    AttemptOutcome outcome;
    std::exception_ptr unexpected;
    try {
        auto first = storePhoto(storage, clock, path, bytes, *contentType, deadlineFired);
        outcome = co_await std::move(first);
        // A path found holding other bytes: one more attempt on a fresh path, never a third.
        if (outcome && outcome->taken && !deadline.isCompleted()) {
            // The variable itself is replaced, so the remembered path or the returned address
            // belongs to the second attempt.
            path = prefix + newUuid() + suffix;
            auto second = storePhoto(storage, clock, path, bytes, *contentType, deadlineFired);
            outcome = co_await std::move(second);
        }
    } catch (...) {
        // Kept until the deadline timer has been stopped, then thrown on.
        unexpected = std::current_exception();
    }
    deadlineStop.complete();
    if (unexpected)
        std::rethrow_exception(unexpected);
    if (outcome) {
        rememberUnconfirmedPhoto(std::move(bytes), path);
        std::rethrow_exception(outcome->error);
    }
    // Clears the slot even if it held a different photo.
    forgetUnconfirmedPhoto();
    co_return storage->publicUrl(path);
}

std::optional<QString> MessagesRepository::unconfirmedPhotoPath() const {
    if (!m_unconfirmed->bytes)
        return std::nullopt;
    return m_unconfirmed->path;
}

void MessagesRepository::rememberUnconfirmedPhoto(QByteArray bytes, QString path) {
    // Stops the old timer first; left running, it would erase the new photo before its own 600
    // seconds are over.
    forgetUnconfirmedPhoto();
    m_unconfirmed->bytes = std::move(bytes);
    m_unconfirmed->path = std::move(path);
    Completer<void> stop;
    m_unconfirmed->timerStop = stop;
    (void)forgetAfter(m_backend->clock(), m_unconfirmed, stop.future());
}

void MessagesRepository::forgetUnconfirmedPhoto() {
    // The stop is completed before it is dropped, since the waiting timer can be reached only
    // through it.
    if (m_unconfirmed->timerStop)
        m_unconfirmed->timerStop->complete();
    m_unconfirmed->timerStop.reset();
    m_unconfirmed->bytes.reset();
    m_unconfirmed->path.clear();
}

} // namespace dadav
