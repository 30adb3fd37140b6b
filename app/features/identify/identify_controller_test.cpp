// SPDX-License-Identifier: GPL-3.0-or-later
// The identify screen's flow without a window: held answers for every await, a manual clock for
// the waiting texts.
#include "features/identify/identify_controller.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Names = IdentifyController::Names;

// The draft carries no cover_image_url, so a cover seen in a later draft was put there by the
// flow.
Json knifeDraft() {
    return Json{{"brand", "Acme"}, {"model", "Scout"}, {"category", "knife"}};
}

// Sets the two fields that lead to the confirmation dialog. The others keep their defaults, so a
// test that needs a reason or a refund builds its own result.
IdentifyResult identified(Json draft = knifeDraft()) {
    IdentifyResult result;
    result.identified = true;
    result.draft = std::move(draft);
    return result;
}

class IdentifyControllerTest : public ::testing::Test {
protected:
    // Moves only through advance(), so no waiting text changes unless a test asks for it. The
    // controller gets a raw pointer to it.
    test::ManualClock clock;
    // The services read this and isOnline at each call, so a test can switch the member or the
    // connection while the flow hangs on an await.
    std::optional<QString> member = u"m1"_s;
    bool isOnline = true;
    std::vector<std::pair<QByteArray, QString>> uploadCalls;
    // Each HeldAnswers keeps its service's await open until the test completes or fails it. That
    // is how a test stops the flow at a chosen step and looks at the state there.
    test::HeldAnswers<QString> uploads;
    test::HeldAnswers<IdentifyResult> identifies;
    struct Feedback {
        bool confirmed;
        Names names;
        std::optional<QString> userId;
        QString url;
    };
    std::vector<Feedback> feedbackCalls;
    test::HeldAnswers<bool> feedbacks;
    test::HeldAnswers<bool> refreshes;
    std::vector<IdentifyResult> confirmCalls;
    test::HeldAnswers<bool> confirms;
    test::HeldAnswers<Names> asks;
    test::HeldAnswers<std::optional<QByteArray>> cameras;
    test::HeldAnswers<std::optional<QByteArray>> files;
    std::vector<std::pair<QString, QVariant>> wentTo;
    std::vector<QVariant> closedWith;
    std::vector<QString> snacks;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    // Declared last so that it is destroyed first: its services hold `this` and a pointer to the
    // clock, which must outlive it.
    std::unique_ptr<IdentifyController> controller;

    // Builds a fresh controller and destroys the previous one. The recorded calls and the held
    // answers belong to the fixture and carry over, so a test that loops has to clear or drain
    // what its next round counts.
    void make(IdentifyController::Options options = {}) {
        IdentifyController::Services s;
        s.currentUserId = [this] { return member; };
        s.isOnline = [this] { return isOnline; };
        s.upload = [this](QByteArray bytes, QString ext, std::optional<QString>) {
            uploadCalls.emplace_back(bytes, ext);
            return test::answerOf(uploads.hold());
        };
        s.identify = [this](QString, std::optional<QString>) { return test::answerOf(identifies.hold()); };
        s.reportFeedback = [this](bool confirmed, std::optional<QString> brand, std::optional<QString> model,
                                  std::optional<QString> userId, QString url, IdentifyResult) {
            feedbackCalls.push_back({confirmed, {brand, model}, userId, url});
            return test::answerOf(feedbacks.hold());
        };
        // The service returns a task without a value, so a held bool only marks the moment the
        // read is over.
        s.refreshCredits = [this] { return test::settledOf(refreshes.hold()); };
        s.takePhoto = [this] { return test::answerOf(cameras.hold()); };
        s.choosePhotoFile = [this] { return test::answerOf(files.hold()); };
        // Records the call before holding the answer, so confirmCalls tells that the dialog was
        // opened even while no verdict has been given.
        s.confirmResult = [this](IdentifyResult result) {
            confirmCalls.push_back(result);
            return test::answerOf(confirms.hold());
        };
        s.askWhatItWas = [this] { return test::answerOf(asks.hold()); };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        s.closeWithResult = [this](QVariant result) { closedWith.push_back(result); };
        s.haptics = haptics;
        s.clock = &clock;
        controller = std::make_unique<IdentifyController>(std::move(s), std::move(options));
        QObject::connect(controller.get(), &IdentifyController::snackBar,
                         [this](const QString& text) { snacks.push_back(text); });
    }

    // The lambda captures nothing and takes the controller and the bytes as parameters: a
    // coroutine frame keeps its parameters, while captures would die with the temporary closure at
    // the first suspension. The "png" differs from the "jpg" that the picking paths send, so the
    // two cannot be confused.
    void start(QByteArray photo = "PHOTO") {
        (void)test::startTask([](IdentifyController* c, QByteArray bytes) -> QCoro::Task<bool> {
            co_await c->identify(std::move(bytes), u"png"_s);
            co_return true;
        }(controller.get(), std::move(photo)));
        test::drainEvents();
    }

    // Answers one held await, then drains the events so that the flow runs on to its next await
    // before the test looks. ASSERT_TRUE leaves only this helper, so after a failure the test body
    // still continues.
    void step(auto& held, auto value) {
        ASSERT_TRUE(held.complete(std::move(value)));
        test::drainEvents();
    }

    // Up to the confirmation dialog: uploaded, identified with `result`.
    void upToConfirm(IdentifyResult result = identified()) {
        start();
        step(uploads, u"https://cdn/p.jpg"_s);
        step(identifies, std::move(result));
    }
};

// The table compares each counter with its index from 0 to 19. A negative counter takes the size
// of its remainder: -1 gives 1 and -20 gives 0. The largest value ends in 07 and gives 7; the
// smallest ends in 08 and gives 8, and it has no positive counterpart in qint64, so the remainder
// must come before the sign is dropped.
TEST_F(IdentifyControllerTest, QuipsWrapAfterTwentyForAnyCounter) {
    const struct {
        qint64 n;
        int index;
    } cases[] = {{0, 0},
                 {1, 1},
                 {19, 19},
                 {20, 0},
                 {39, 19},
                 {41, 1},
                 {-1, 1},
                 {-20, 0},
                 {std::numeric_limits<qint64>::max(), 7},
                 {std::numeric_limits<qint64>::min(), 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(identifyQuip(c.n), identifyQuip(c.index));
    }
    EXPECT_EQ(identifyQuip(0), u"Counting the dorves\u2026"_s);
    EXPECT_EQ(identifyQuip(19), u"Working out if this is a folder having a big day\u2026"_s);
    // Without twenty distinct texts the comparisons above would prove little, since equal texts at
    // different indexes would pass too.
    QSet<QString> distinct;
    for (int i = 0; i < 20; ++i) {
        // Exactly one ellipsis character: the next check refuses a doubled one.
        EXPECT_TRUE(identifyQuip(i).endsWith(QChar(0x2026))) << i;
        EXPECT_FALSE(identifyQuip(i).endsWith(u"\u2026\u2026"_s)) << i;
        distinct.insert(identifyQuip(i));
    }
    EXPECT_EQ(distinct.size(), 20);
}

TEST_F(IdentifyControllerTest, StatusFlowFromUploadToTheEditor) {
    make({.photo = QByteArray("DROPPED")});
    EXPECT_EQ(controller->statusLine(), identify_text::kIdle);
    (void)test::startTask([](IdentifyController* c) -> QCoro::Task<bool> {
        co_await c->identifyGivenPhoto();
        co_return true;
    }(controller.get()));
    test::drainEvents();
    ASSERT_EQ(uploadCalls.size(), 1u);
    EXPECT_EQ(uploadCalls[0], std::make_pair(QByteArray("DROPPED"), u"jpg"_s)); // "jpg" whatever it is
    EXPECT_EQ(controller->status(), u"uploading"_s);
    EXPECT_EQ(controller->statusLine(), u"Uploading photo\u2026"_s);

    // A second start while busy is refused.
    start();
    // The refused start would have added a second entry with "PHOTO" and "png".
    EXPECT_EQ(uploadCalls.size(), 1u);

    step(uploads, u"https://cdn/p.jpg"_s);
    EXPECT_EQ(controller->status(), u"thinking"_s);
    EXPECT_EQ(controller->statusLine(), identifyQuip(0));
    // Goes one interval at a time, so each 3 seconds must add exactly one to the counter. After 21
    // ticks the text is that of 21 % 20 = 1.
    for (int tick = 1; tick <= 21; ++tick) {
        clock.advance(3s);
        test::drainEvents();
        EXPECT_EQ(controller->quipCounter(), tick);
    }
    EXPECT_EQ(controller->statusLine(), identifyQuip(1)); // the counter keeps growing past 19

    // From here the refresh stays unanswered, yet the confirmation opens: the flow does not wait
    // for the balance.
    step(identifies, identified());
    EXPECT_EQ(refreshes.size(), 1); // the balance is read again once the charged call answered
    ASSERT_EQ(confirmCalls.size(), 1u);
    // The feedback is never answered in this test, so reaching the editor shows that the report
    // does not hold up the exit.
    step(confirms, true);
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    const QVariantMap draft = wentTo[0].second.toMap();
    EXPECT_EQ(draft.value(u"brand"_s), u"Acme"_s);
    // This is the URL the upload answered with, added to the identified draft.
    EXPECT_EQ(draft.value(u"cover_image_url"_s), u"https://cdn/p.jpg"_s);
    ASSERT_EQ(feedbackCalls.size(), 1u);
    EXPECT_TRUE(feedbackCalls[0].confirmed);
    EXPECT_EQ(feedbackCalls[0].userId, u"m1"_s);
    // An accepted result skips the question about the real make and model.
    EXPECT_EQ(asks.size(), 0);
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
    // Still thinking until the screen goes; the texts keep changing.
    const qint64 before = controller->quipCounter();
    clock.advance(3s);
    test::drainEvents();
    EXPECT_EQ(controller->status(), u"thinking"_s);
    EXPECT_EQ(controller->quipCounter(), before + 1);
}

// Each round runs the flow to one stage and switches from m1 to m2 just before that stage's answer
// arrives. The flow started for m1, so the check after the await must end it with the account
// message and without opening the editor.
TEST_F(IdentifyControllerTest, AnAccountChangeAfterAnyAwaitEndsTheFlow) {
    // The order matters: the comparisons with > below decide how many further answers a round
    // gives.
    enum Stage { AfterUpload, AfterIdentify, AfterConfirm, AfterAsk };
    for (const Stage stage : {AfterUpload, AfterIdentify, AfterConfirm, AfterAsk}) {
        SCOPED_TRACE(stage);
        // The previous round left m2 behind. The new flow has to start as m1 for the switch to be
        // a change.
        member = u"m1"_s;
        wentTo.clear();
        haptics->clear();
        make();
        start();
        if (stage == AfterUpload)
            member = u"m2"_s;
        step(uploads, u"https://cdn/p.jpg"_s);
        if (stage > AfterUpload) {
            if (stage == AfterIdentify)
                member = u"m2"_s;
            step(identifies, identified());
        }
        if (stage > AfterIdentify) {
            if (stage == AfterConfirm)
                member = u"m2"_s;
            // Rejecting is what leads on to the question, which the last stage needs.
            step(confirms, false);
        }
        if (stage > AfterConfirm) {
            member = u"m2"_s;
            step(asks, Names{u"Acme"_s, u"Scout"_s});
        }
        EXPECT_EQ(controller->errorText(), identify_text::kAccountChanged);
        EXPECT_EQ(controller->status(), u"idle"_s);
        EXPECT_TRUE(wentTo.empty());
        EXPECT_EQ(controller->statusLine(), identify_text::kIdle);
        // Only the first pulse is compared. A rejected result that goes through plays
        // MediumImpact, so HeavyImpact in front also shows that the last stage did not get that
        // far.
        EXPECT_EQ(haptics->feedbacks().front(), HapticFeedback::HeavyImpact); // the error pattern
        // The quip timer is gone too.
        const qint64 counter = controller->quipCounter();
        // Two full intervals, so a timer still running would have moved the counter.
        clock.advance(6s);
        test::drainEvents();
        EXPECT_EQ(controller->quipCounter(), counter);
        // Drop what the next round does not answer.
        while (confirms.size() + asks.size() + feedbacks.size() + refreshes.size() > 0) {
            (void)confirms.complete(false);
            (void)asks.complete({});
            (void)feedbacks.complete(false);
            (void)refreshes.complete(true);
        }
    }
}

// An empty reason counts as none: both it and nullopt give the general sentence, while "Too
// blurry." is shown as it came.
TEST_F(IdentifyControllerTest, AResultWithoutDraftShowsItsReasonWithoutADialog) {
    const struct {
        std::optional<QString> reason;
        QString shown;
    } cases[] = {{u"Too blurry."_s, u"Too blurry."_s},
                 {std::nullopt, identify_text::kNoMatch},
                 {u""_s, identify_text::kNoMatch}};
    for (const auto& c : cases) {
        make();
        IdentifyResult result;
        result.reason = c.reason;
        upToConfirm(result);
        // The list is never cleared between rounds, so this covers the earlier rounds as well.
        EXPECT_TRUE(confirmCalls.empty());
        EXPECT_EQ(controller->errorText(), c.shown);
        EXPECT_EQ(controller->status(), u"idle"_s);
        EXPECT_TRUE(feedbackCalls.empty());
    }
}

// After a rejection the guessed fields must not reach the editor. Of the draft below, "sheath"
// survives, the uploaded photo becomes the cover, and the model is the typed "Ranger"; "Wrong",
// "Guess" and the steel are dropped.
TEST_F(IdentifyControllerTest, ARejectedPossibleMatchKeepsOnlyCategoryCoverAndTypedNames) {
    make({.wishlistId = u"W1"_s});
    IdentifyResult result;
    // A draft with identified = false is the possible match: the draft, not the flag, decides
    // whether the dialog opens.
    result.identified = false;
    result.refunded = true;
    result.draft = Json{{"brand", "Wrong"}, {"model", "Guess"}, {"category", "sheath"}, {"blade_steel", "X"}};
    upToConfirm(result);
    ASSERT_EQ(confirmCalls.size(), 1u); // a possible match still asks
    step(confirms, false);
    // An empty brand is treated as not given, so the editor's draft has no "brand" key instead of
    // an empty one.
    step(asks, Names{u""_s, u"Ranger"_s});
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/wishlist/new?list=W1"_s);
    const QVariantMap draft = wentTo[0].second.toMap();
    EXPECT_EQ(draft.value(u"category"_s), u"sheath"_s);
    EXPECT_EQ(draft.value(u"cover_image_url"_s), u"https://cdn/p.jpg"_s);
    EXPECT_EQ(draft.value(u"model"_s), u"Ranger"_s);
    EXPECT_FALSE(draft.contains(u"brand"_s));
    EXPECT_FALSE(draft.contains(u"blade_steel"_s));
    ASSERT_EQ(feedbackCalls.size(), 1u);
    EXPECT_FALSE(feedbackCalls[0].confirmed);
    // The report gets the names the member typed, not those of the rejected draft.
    EXPECT_EQ(feedbackCalls[0].names.model, u"Ranger"_s);
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::MediumImpact});
}

// The order under test is the report's answer, then a new read of the balance, then the thanks. In
// the second round the controller is destroyed while that read is open, so the resumed step must
// end without a snack bar.
TEST_F(IdentifyControllerTest, TheDetachedFeedbackRefreshesAndThanksOnlyWhileShown) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst);
        snacks.clear();
        make();
        upToConfirm();
        (void)refreshes.complete(true); // the read after the charged call
        step(confirms, false);
        // Both names are absent, as when the member skips the question; the flow still opens the
        // editor and sends the report.
        step(asks, Names{});
        ASSERT_EQ(wentTo.size(), 1u);
        wentTo.clear();
        step(feedbacks, true);
        EXPECT_TRUE(snacks.empty()); // not before the balance was read again
        // The first read was completed above, so the one held here was started by the refund.
        ASSERT_EQ(refreshes.size(), 1);
        if (closeFirst)
            controller.reset();
        step(refreshes, true);
        EXPECT_EQ(snacks,
                  closeFirst ? std::vector<QString>{} : std::vector<QString>{identify_text::kRefunded});
    }
    // No refund, no thanks; a failed report is ignored.
    make();
    upToConfirm();
    step(confirms, true);
    // The report fails after the exit, so its exception must end in the background step and leave
    // the error text empty.
    ASSERT_TRUE(feedbacks.fail(std::make_exception_ptr(ApiException(500, u"x"_s, u"boom"_s))));
    test::drainEvents();
    EXPECT_TRUE(snacks.empty());
    EXPECT_EQ(controller->errorText(), std::nullopt);
}

// Pick mode hands the draft to closeWithResult in place of go, with the same cover added.
TEST_F(IdentifyControllerTest, PickModeClosesWithTheDraft) {
    make({.pickMode = true});
    upToConfirm();
    step(confirms, true);
    EXPECT_TRUE(wentTo.empty());
    ASSERT_EQ(closedWith.size(), 1u);
    EXPECT_EQ(closedWith[0].toMap().value(u"cover_image_url"_s), u"https://cdn/p.jpg"_s);
    EXPECT_EQ(closedWith[0].toMap().value(u"model"_s), u"Scout"_s);
}

// Neither picking nor identifying may reach a service while offline. Manual entry goes through go
// even in pick mode, to "/vault/new", and passes an invalid QVariant, which means no draft.
TEST_F(IdentifyControllerTest, OfflineOffersOnlyManualEntry) {
    isOnline = false;
    const struct {
        IdentifyController::Options options;
        QString location;
    } cases[] = {{{}, u"/vault/new"_s},
                 {{.wishlistId = u"W9"_s}, u"/wishlist/new?list=W9"_s},
                 {{.pickMode = true}, u"/vault/new"_s}};
    for (const auto& c : cases) {
        wentTo.clear();
        make(c.options);
        EXPECT_EQ(controller->statusLine(), identify_text::kOffline);
        (void)test::startTask([](IdentifyController* ctl) -> QCoro::Task<bool> {
            co_await ctl->pick(IdentifySource::Camera);
            co_return true;
        }(controller.get()));
        start();
        EXPECT_EQ(cameras.size(), 0);
        EXPECT_TRUE(uploadCalls.empty());
        controller->enterManually();
        ASSERT_EQ(wentTo.size(), 1u);
        EXPECT_EQ(wentTo[0].first, c.location);
        EXPECT_FALSE(wentTo[0].second.isValid());
    }
}

// The mapping goes by kind: status 404 asks for an app update, 402 shows the server's own message,
// status 0 becomes the connection sentence, and an exception that is no ApiException gets the
// general one.
TEST_F(IdentifyControllerTest, FailuresBecomeTheirSentences) {
    const struct {
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {std::make_exception_ptr(ApiException(404, u"not_found"_s, u"Not found"_s)),
         identify_text::kNotReachable},
        {std::make_exception_ptr(ApiException(402, u"no_credits"_s, u"You're out of credits."_s)),
         u"You're out of credits."_s},
        {std::make_exception_ptr(ApiException(0, u"network"_s, u"offline"_s)),
         u"Couldn't connect. Check your connection and try again."_s},
        {std::make_exception_ptr(std::runtime_error("odd")), identify_text::kFailed},
    };
    // Both awaits must map errors alike, so each case runs once at the upload and once at the
    // identification.
    for (const bool duringUpload : {true, false}) {
        for (const auto& c : cases) {
            make();
            start();
            if (!duringUpload)
                step(uploads, u"https://cdn/p.jpg"_s);
            // Fails the await the flow stands at; a failed answer is used up, so no round leaves
            // one behind for the next.
            if (duringUpload)
                ASSERT_TRUE(uploads.fail(c.error));
            else
                ASSERT_TRUE(identifies.fail(c.error));
            test::drainEvents();
            EXPECT_EQ(controller->errorText(), c.shown);
            EXPECT_EQ(controller->status(), u"idle"_s);
        }
    }
}

TEST_F(IdentifyControllerTest, PickingAPhotoThenIdentifying) {
    // Returns with the pick waiting in the camera or file dialog; the test then settles `cameras`
    // or `files`.
    const auto pick = [this](IdentifySource source) {
        (void)test::startTask([](IdentifyController* ctl, IdentifySource s) -> QCoro::Task<bool> {
            co_await ctl->pick(s);
            co_return true;
        }(controller.get(), source));
        test::drainEvents();
    };
    make();
    // Cancelled: nothing happens.
    pick(IdentifySource::Camera);
    // An empty optional is a closed dialog, which is no error and leaves no text.
    step(cameras, std::optional<QByteArray>());
    EXPECT_TRUE(uploadCalls.empty());
    EXPECT_EQ(controller->errorText(), std::nullopt);
    // The reader's own sentence, any other failure, another member.
    pick(IdentifySource::PhotoFile);
    ASSERT_TRUE(files.fail(std::make_exception_ptr(FormatError(u"This photo could not be read."_s))));
    test::drainEvents();
    EXPECT_EQ(controller->errorText(), u"This photo could not be read."_s);
    pick(IdentifySource::PhotoFile);
    // Only a FormatError brings its own sentence; other failures show the general one.
    ASSERT_TRUE(files.fail(std::make_exception_ptr(std::runtime_error("disk"))));
    test::drainEvents();
    EXPECT_EQ(controller->errorText(), identify_text::kCouldNotOpen);
    pick(IdentifySource::Camera);
    EXPECT_EQ(controller->errorText(), std::nullopt); // cleared as the pick starts
    // Switched while the camera is open, so the photo taken is thrown away before the upload.
    member = u"m2"_s;
    step(cameras, std::optional<QByteArray>("CAM"));
    EXPECT_EQ(controller->errorText(), identify_text::kAccountChanged);
    EXPECT_TRUE(uploadCalls.empty());
    // A photo goes up as "jpg".
    pick(IdentifySource::Camera);
    // The member is still m2, but this pick also began as m2: the check compares with the id at
    // the start of the pick, so the photo goes through.
    step(cameras, std::optional<QByteArray>("CAM"));
    ASSERT_EQ(uploadCalls.size(), 1u);
    EXPECT_EQ(uploadCalls[0], std::make_pair(QByteArray("CAM"), u"jpg"_s));
}

} // namespace
} // namespace dadav
