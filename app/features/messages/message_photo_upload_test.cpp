// SPDX-License-Identifier: GPL-3.0-or-later
// The photo upload on the manual clock over a photo bucket whose answers the test holds.
#include "core/api/api_providers.h"
#include "core/async/timeout.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "features/messages/message_photo_upload.h"
#include "features/messages/messages_repository.h"
#include "features/messages/messages_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::FakePhotoStorage;
using test::kScriptedMember;
using test::ScriptedResponse;

// Runs uploadMessagePhoto against a fake bucket that answers when the test says so, while time
// passes only when the test advances the clock. start launches a call and lets it write its
// address or error into shared holders; runFor then steps through the seconds and notes when
// checks were made. The tests compare those times and the outcome with the schedule of ticks,
// allowance, deadline and remembered path. Events have to be drained after each answer or step, so
// that the waiting coroutines go on before anything is asserted.
const QString kPrefix = kScriptedMember + QStringLiteral("/messages/");

class PhotoUploadTest : public ::testing::Test {
protected:
    struct Running {
        // Shared holders, because the detached coroutine writes its result after start has
        // returned its copy.
        std::shared_ptr<std::optional<QString>> url = std::make_shared<std::optional<QString>>();
        std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
        [[nodiscard]] bool done() const { return url->has_value() || *error; }
    };

    Running start(QByteArray bytes, QString extension = QStringLiteral("jpg")) {
        Running running;
        // The lambda captures nothing and takes everything as parameters: these are kept in the
        // coroutine's frame, whereas captures would be gone with the temporary lambda.
        [](QCoro::Task<QString> task, Running into) -> QCoro::Task<void> {
            try {
                *into.url = co_await std::move(task);
            } catch (...) {
                *into.error = std::current_exception();
            }
        }(repository->uploadMessagePhoto(std::move(bytes), std::move(extension)), running);
        // Lets the call get as far as its held upload, so a test can answer it right after start.
        test::drainEvents();
        return running;
    }

    // Moves the clock one second at a time, noting when each information read was made.
    void runFor(Clock::Duration span) {
        // Single steps let the follow-ups of one second, such as the next sleep, be set up before
        // the next second begins. One big jump would blur the times of the checks.
        for (Clock::Duration passed{0}; passed < span; passed += 1s) {
            backend.clock.advance(1s);
            test::drainEvents();
            // Fills up to the number of information reads made so far, so several reads within one
            // second get the same time.
            while (checkTimes.size() < static_cast<std::size_t>(storage->count(QStringLiteral("info"))))
                checkTimes.push_back(elapsed());
        }
    }
    // Counts from the start of the clock and not of the upload, so a second call in the same test
    // does not begin at 0.
    [[nodiscard]] int elapsed() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(backend.clock.monotonic()).count());
    }

    test::ScriptedBackend backend;
    std::shared_ptr<FakePhotoStorage> storage = std::make_shared<FakePhotoStorage>();
    // The upload works without an API client, hence the null. The members above must be declared
    // first, as this initialiser uses them.
    std::shared_ptr<MessagesRepository> repository = std::make_shared<MessagesRepository>(
        backend.client, nullptr, MessagesRepository::kDefaultPageRows, storage);
    std::vector<int> checkTimes;
};

// Expects an error that is set; callers check that first.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The refusal's sentence, or empty when the call did not fail with a format error.
QString refusalOf(QCoro::Task<QString> task) {
    try {
        (void)test::runTask(std::move(task));
    } catch (const FormatError& e) {
        return QString::fromUtf8(e.what());
    }
    // No refusal at all gives an empty text, which fails the comparison. Any error other than a
    // FormatError passes through to the test.
    return {};
}

TEST_F(PhotoUploadTest, RefusalsComeInOrderBeforeAnyRequest) {
    test::ScriptedBackend signedOut{{.member = {}}};
    MessagesRepository out(signedOut.client, nullptr, MessagesRepository::kDefaultPageRows, storage);
    // This photo is empty and of a wrong type too, so the sign-in sentence shows that this check
    // comes first.
    EXPECT_EQ(refusalOf(out.uploadMessagePhoto({}, QStringLiteral("gif"))), message_photo_text::kSignIn);

    struct Case {
        QByteArray bytes;
        QString extension;
        QString refusal;
    };
    // The first case breaks two rules, type and emptiness, and must name the type. The last one is
    // a single byte over the limit.
    const std::vector<Case> cases{
        {{}, QStringLiteral("gif"), message_photo_text::kType},
        {QByteArray(3, 'x'), QStringLiteral("webp"), message_photo_text::kType},
        {{}, QStringLiteral("png"), message_photo_text::kEmpty},
        {QByteArray(10'485'761, 'x'), QStringLiteral("jpg"), message_photo_text::kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        EXPECT_EQ(refusalOf(repository->uploadMessagePhoto(c.bytes, c.extension)), c.refusal);
    }
    EXPECT_TRUE(storage->calls.empty()) << "nothing is sent before the checks pass";

    // Exactly the limit, with an extension in capitals: both must be accepted.
    const QString url =
        test::runTask(repository->uploadMessagePhoto(QByteArray(10'485'760, 'x'), QStringLiteral("JPG")));
    ASSERT_EQ(storage->count(QStringLiteral("upload")), 1);
    const FakePhotoStorage::Call& upload = storage->calls.front();
    EXPECT_TRUE(upload.path.startsWith(kPrefix));
    EXPECT_TRUE(upload.path.endsWith(QStringLiteral(".JPG"))) << "the extension as given";
    EXPECT_EQ(upload.path.size(), kPrefix.size() + 36 + 4) << "a UUID between prefix and extension";
    EXPECT_EQ(upload.options.contentType, "image/jpeg");
    EXPECT_EQ(upload.options.cacheControl, QStringLiteral("31536000"));
    EXPECT_FALSE(upload.options.upsert);
    EXPECT_EQ(url, storage->publicUrl(upload.path));
}

TEST_F(PhotoUploadTest, ADuplicateOfTheSameBytesIsStoredAndOfOtherBytesGetsOneFreshPath) {
    // Uploads are held, so each one can be refused after the object has been placed on its random
    // path.
    storage->answerUploadsAtOnce = false;
    const QByteArray photo("PNG-BYTES");

    Running same = start(photo, QStringLiteral("png"));
    const QString first = storage->operations(QStringLiteral("upload")).value(0);
    // The type carries a parameter that the check has to cut off before comparing.
    storage->objects.insert(first, {photo, QStringLiteral("image/png; charset=binary")});
    // The clock is not moved in this test: a duplicate starts its check at once, without waiting
    // for a tick.
    storage->failUpload(FakePhotoStorage::duplicate());
    test::drainEvents();
    ASSERT_TRUE(same.url->has_value()) << "the check found the object at once";
    EXPECT_EQ(**same.url, storage->publicUrl(first));
    EXPECT_EQ(storage->count(QStringLiteral("download")), 1)
        << "size and type matched, so the bytes were compared";
    // Call 0 is the upload, 1 the information read and 2 the download.
    EXPECT_EQ(storage->calls[1].query.value(0).first, QStringLiteral("cacheNonce"));
    EXPECT_NE(storage->calls[1].query.value(0).second, storage->calls[2].query.value(0).second)
        << "a fresh nonce for each read";

    // Only the record of calls is emptied, so the counts and positions below belong to this upload
    // alone.
    storage->calls.clear();
    Running other = start(photo, QStringLiteral("png"));
    const QString taken = storage->operations(QStringLiteral("upload")).value(0);
    // 12 bytes against the photo's 9, so the size alone already shows a different object.
    storage->objects.insert(taken, {QByteArray("SOMEONE-ELSE"), QStringLiteral("image/png")});
    storage->failUpload(FakePhotoStorage::duplicate());
    test::drainEvents();
    ASSERT_EQ(storage->count(QStringLiteral("upload")), 2) << "one more attempt";
    const QString fresh = storage->operations(QStringLiteral("upload")).value(1);
    EXPECT_NE(fresh, taken);
    EXPECT_TRUE(fresh.startsWith(kPrefix) && fresh.endsWith(QStringLiteral(".png")));
    storage->answerUpload();
    test::drainEvents();
    ASSERT_TRUE(other.url->has_value());
    EXPECT_EQ(**other.url, storage->publicUrl(fresh));

    // Both paths taken by other bytes: the duplicate is the answer, and there is no third attempt.
    storage->calls.clear();
    Running twice = start(photo, QStringLiteral("png"));
    // Each round occupies the path just tried and refuses the upload. The first round leads to a
    // fresh path, the second to the final error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString path = storage->operations(QStringLiteral("upload")).value(attempt);
        storage->objects.insert(path, {QByteArray("X"), QStringLiteral("image/png")});
        storage->failUpload(FakePhotoStorage::duplicate());
        test::drainEvents();
    }
    ASSERT_TRUE(*twice.error);
    EXPECT_TRUE(isDuplicateUpload(*twice.error));
    EXPECT_EQ(storage->count(QStringLiteral("upload")), 2);
    // The slot keeps the path of the second attempt, the last one tried.
    EXPECT_EQ(repository->unconfirmedPhotoPath(), storage->operations(QStringLiteral("upload")).value(1));
}

TEST_F(PhotoUploadTest, ALostAnswerIsFoundByTheChecksAtEightTwelveAndSixteenSeconds) {
    storage->answerUploadsAtOnce = false;
    Running running = start("JPEG");
    // Ticks come at 4, 8, 12 and 16 s, and the first of them does not check.
    runFor(16s);
    EXPECT_EQ(checkTimes, (std::vector<int>{8, 12, 16})) << "nothing there yet: each check answers unknown";
    // The object is now stored, but the upload stays unanswered, so only the tick at 20 s can
    // notice it.
    storage->landHeldUpload();
    runFor(4s);
    ASSERT_TRUE(running.url->has_value()) << "found at 20 s, the upload's answer still missing";
    EXPECT_EQ(**running.url, storage->publicUrl(storage->operations(QStringLiteral("upload")).value(0)));
    const int checks = storage->count(QStringLiteral("info"));
    runFor(30s);
    EXPECT_EQ(storage->count(QStringLiteral("info")), checks) << "no check once settled";
    // Covers the ticks, the check's allowance and the 90 second deadline, all of which would
    // otherwise still be sleeping.
    EXPECT_EQ(backend.clock.pendingSleeps(), 0u) << "every timer stopped";
}

TEST_F(PhotoUploadTest, AtMostTwoChecksRunAndALateAnswerDoesNotClearTheNewerCheck) {
    storage->answerUploadsAtOnce = false;
    // Checks are held as well, so that they run out of their allowance and stay open.
    storage->answerChecksAtOnce = false;
    Running running = start("JPEG");
    runFor(40s);
    // 8 s: the first; its 12 s run out at 20 s, when the second starts; from 32 s both still run.
    EXPECT_EQ(checkTimes, (std::vector<int>{8, 20}));
    // Brings the running checks from two down to one. None is in flight, so the tick at 44 s can
    // start the third.
    storage->answerInfo(); // the first, abandoned, answers unknown
    test::drainEvents();
    runFor(4s);
    EXPECT_EQ(checkTimes, (std::vector<int>{8, 20, 44})) << "one running again: the next tick checks";
    EXPECT_FALSE(running.done());

    // The second check answers late while the third is in flight: the third still blocks new checks.
    storage->answerInfo();
    test::drainEvents();
    runFor(4s);
    EXPECT_EQ(checkTimes.size(), 3u) << "the third is in flight until 56 s";
    storage->landHeldUpload();
    // Answers the third check while it is in flight, at 48 s, with the object now stored.
    storage->answerInfo();
    runFor(1s);
    ASSERT_TRUE(running.url->has_value()) << "the check in flight found the object";
}

// Compares the limit as well as the sentence, so a timeout from somewhere else does not pass for
// this one.
bool isTimeout(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError& e) {
        return QString::fromUtf8(e.what()) == message_photo_text::kTimedOut &&
               e.limit() == Clock::Duration(90s);
    } catch (...) {
        return false;
    }
}

TEST_F(PhotoUploadTest, TheDeadlineFailsWithTheUploadErrorOrTheTimeout) {
    storage->answerUploadsAtOnce = false;
    {
        SCOPED_TRACE("no answer at all");
        Running running = start("JPEG");
        runFor(89s);
        EXPECT_FALSE(running.done());
        runFor(1s);
        // The check at 88 s was answered at once, so none was in flight and the deadline started
        // its own.
        EXPECT_EQ(checkTimes.back(), 90) << "one last check at the deadline";
        ASSERT_TRUE(*running.error);
        EXPECT_TRUE(isTimeout(*running.error)) << errorText(*running.error).toStdString();
        // Leaves no held upload behind, so the next answer goes to the upload of the next part.
        storage->failUpload(FakePhotoStorage::serverError()); // the lost request ends at last
        test::drainEvents();
    }
    {
        SCOPED_TRACE("an upload that failed without a duplicate keeps checking, then reports its own error");
        Running running = start("JPEG");
        // A server error is no duplicate: the attempt neither ends nor checks early, but goes on
        // with its ticks until the deadline.
        storage->failUpload(FakePhotoStorage::serverError());
        runFor(89s);
        EXPECT_FALSE(running.done());
        runFor(1s);
        ASSERT_TRUE(*running.error);
        EXPECT_EQ(errorText(*running.error), QStringLiteral("Internal Server Error"));
    }
    {
        SCOPED_TRACE("a check in flight at the deadline decides");
        // Other bytes than before, so the path remembered from the previous failure is not used
        // again.
        Running found = start("JPEG-1");
        runFor(85s);
        // Switched at 85 s, between the ticks at 84 s and 88 s, so exactly the check at 88 s is
        // held.
        storage->answerChecksAtOnce = false; // the check at 88 s is still out at 90 s
        runFor(5s);
        EXPECT_FALSE(found.done());
        storage->landHeldUpload();
        storage->answerInfo();
        runFor(1s);
        ASSERT_TRUE(found.url->has_value());
        EXPECT_EQ(storage->heldUploads(), 1) << "its answer was never given";
    }
    {
        SCOPED_TRACE("a check in flight at the deadline that answers unknown, or runs out, fails the call");
        // Ends the upload left over from the part above, whose call has already succeeded.
        storage->failUpload(FakePhotoStorage::serverError());
        storage->answerChecksAtOnce = true;
        Running unknown = start("JPEG-2");
        runFor(85s);
        storage->answerChecksAtOnce = false;
        // Up to 92 s, 2 seconds past the deadline but still within the allowance of the check from
        // 88 s.
        runFor(7s);
        EXPECT_FALSE(unknown.done());
        // Nothing is stored, so the answer is unknown. After the deadline that fails the call at
        // once, without waiting for 100 s.
        storage->answerInfo();
        runFor(1s);
        ASSERT_TRUE(*unknown.error);
        EXPECT_TRUE(isTimeout(*unknown.error));

        storage->answerChecksAtOnce = true;
        Running silent = start("JPEG-3");
        runFor(85s);
        storage->answerChecksAtOnce = false;
        // 85 and 14 seconds make 99, one short of the end of the allowance.
        runFor(14s);
        EXPECT_FALSE(silent.done()) << "the check from 88 s has until 100 s";
        runFor(1s);
        ASSERT_TRUE(*silent.error);
        EXPECT_TRUE(isTimeout(*silent.error));
    }
}

TEST_F(PhotoUploadTest, AFailedPathIsReusedForTheSameBytesForSixHundredSeconds) {
    storage->answerUploadsAtOnce = false;
    // Fails one upload and lets its full 90 seconds pass, because a server error is reported only
    // at the deadline. Returns the path that was tried, which is then the one in the slot.
    const auto failOnce = [&](const QByteArray& bytes, const QString& extension) {
        Running running = start(bytes, extension);
        storage->failUpload(FakePhotoStorage::serverError());
        runFor(90s);
        EXPECT_TRUE(*running.error);
        return storage->operations(QStringLiteral("upload")).constLast();
    };
    const QString failed = failOnce("PHOTO", QStringLiteral("jpg"));
    EXPECT_EQ(repository->unconfirmedPhotoPath(), failed);
    EXPECT_EQ(failOnce("PHOTO", QStringLiteral("jpg")), failed) << "same bytes and extension";
    const QString other = failOnce("OTHER", QStringLiteral("jpg"));
    EXPECT_NE(other, failed) << "other bytes";
    EXPECT_EQ(repository->unconfirmedPhotoPath(), other) << "the newer failure took the slot";
    // The bytes of the first photo again, but the slot now holds the other photo, so a fresh path
    // is expected.
    const QString photoAgain = failOnce("PHOTO", QStringLiteral("jpg"));
    EXPECT_NE(photoAgain, failed) << "one slot: the first photo was replaced";
    // A path ending in ".jpg" does not end in ".jpeg", though both extensions mean the same
    // content type.
    EXPECT_NE(failOnce("PHOTO", QStringLiteral("jpeg")), photoAgain) << "another extension";

    // After 600 seconds the slot is empty.
    const QString late = failOnce("LATE", QStringLiteral("png"));
    // The 600 seconds count from the failure, not from the start of the upload, so the slot must
    // still be filled at 599.
    runFor(599s);
    EXPECT_EQ(repository->unconfirmedPhotoPath(), late);
    runFor(1s);
    EXPECT_EQ(repository->unconfirmedPhotoPath(), std::nullopt);
    EXPECT_NE(failOnce("LATE", QStringLiteral("png")), late);

    // A success on the remembered path clears it.
    const QString remembered = *repository->unconfirmedPhotoPath();
    Running stored = start("LATE", QStringLiteral("png"));
    // Shows that the upload really goes to the remembered path, so the success below is that of a
    // repeated try.
    EXPECT_EQ(storage->operations(QStringLiteral("upload")).constLast(), remembered);
    storage->answerUpload();
    test::drainEvents();
    ASSERT_TRUE(stored.url->has_value());
    EXPECT_EQ(repository->unconfirmedPhotoPath(), std::nullopt);
}

TEST(MessagePhotoSlot, ASuccessfulSendForgetsTheUnconfirmedPhoto) {
    test::ScriptedWindow w;
    auto storage = std::make_shared<FakePhotoStorage>();
    storage->answerUploadsAtOnce = false;
    MessagesRepository repository(w.backend.client, w.container->read(apiClientProvider),
                                  MessagesRepository::kDefaultPageRows, storage);
    // The error is swallowed, since only the slot that the failure leaves behind matters here.
    [](QCoro::Task<QString> task) -> QCoro::Task<void> {
        try {
            (void)co_await std::move(task);
        } catch (...) {
        }
    }(repository.uploadMessagePhoto("PHOTO", QStringLiteral("jpg")));
    test::drainEvents();
    // With no object on the path the check answers unknown and not different, so no second attempt
    // follows and the call lasts until the deadline.
    storage->failUpload(FakePhotoStorage::duplicate()); // nothing there: the checks find nothing
    for (int s = 0; s < 90; ++s) {
        w.backend.clock.advance(1s);
        test::drainEvents();
    }
    ASSERT_TRUE(repository.unconfirmedPhotoPath().has_value());

    // The send fails first, to show that the slot is emptied by a successful send and not by the
    // mere attempt.
    w.site.on("POST", QStringLiteral("/api/conversations/c1/messages"), ScriptedResponse::json(500, "{}"));
    EXPECT_ANY_THROW(
        test::runTask(repository.send(QStringLiteral("c1"), QStringLiteral("hi"), std::nullopt)));
    EXPECT_TRUE(repository.unconfirmedPhotoPath().has_value()) << "a failed send keeps it";
    w.site.on("POST", QStringLiteral("/api/conversations/c1/messages"), ScriptedResponse::json(200, "{}"));
    test::runTask(repository.send(QStringLiteral("c1"), QStringLiteral("hi"), std::nullopt));
    EXPECT_EQ(repository.unconfirmedPhotoPath(), std::nullopt);
}

} // namespace
} // namespace dadav
