// SPDX-License-Identifier: GPL-3.0-or-later
// The describe screen's flow without a window: the description's bounds, the reply read as a draft
// or a reason, the submit with its credit refresh, its failures, and the dictation's cancels.
#include "features/identify/describe_item_controller.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"
#include "desktop/dictation/desktop_dictation.h"
#include "testing/fake_speech_recognizer.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the describe flow at three levels: the length rule, the reading of a reply into a draft
// or a reason, and the controller with fakes around it. The fixture holds a draft request until a
// test completes or fails it, and records the text sent, the balance refreshes and the navigation.
// Its member field plays the signed-in user, so changing it during a request plays an account
// change. Dictation runs through a SpeechHub over a fake recognizer, and speech is sent only after
// startDictation.
TEST(DescribeItemValidationTest, RefusesTooShortAndTooLongAfterTrimming) {
    const struct {
        const char* name;
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {"two characters after trimming", u"  ab \n"_s, describe_text::kTooShort},
        {"empty", QString(), describe_text::kTooShort},
        {"three characters", u"abc"_s, std::nullopt},
        {"2,000 characters", QString(2000, u'a'), std::nullopt},
        {"2,000 with blanks around", u"  "_s + QString(2000, u'a') + u" "_s, std::nullopt},
        {"2,001 characters", QString(2001, u'a'), describe_text::kTooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateDescription(c.text), c.expected) << c.name;
}

// A draft is taken only when drafted is the boolean true and draft is an object. The other replies
// give a reason, with a fixed sentence when the reply brings none; a reason that is the number 42
// becomes the text "42".
TEST(DescribeItemReplyTest, ReadsADraftOrAReason) {
    const QString none = u"Couldn't turn that into an item."_s;
    const struct {
        const char* name;
        Json reply;
        bool hasDraft;
        std::optional<QString> reason;
    } cases[] = {
        {"drafted with a draft", Json{{"drafted", true}, {"draft", Json{{"brand", "Acme"}}}}, true,
         std::nullopt},
        {"drafted without a draft", Json{{"drafted", true}}, false, none},
        {"drafted with a draft that is no object", Json{{"drafted", true}, {"draft", "Acme"}}, false, none},
        {"refused with a reason", Json{{"drafted", false}, {"reason", "Too vague."}}, false, u"Too vague."_s},
        {"refused without a reason", Json{{"drafted", false}}, false, none},
        {"no flag, a reason", Json{{"reason", "Nope."}}, false, u"Nope."_s},
        {"a reason that is no text", Json{{"drafted", false}, {"reason", 42}}, false, u"42"_s},
        {"drafted as text is not true", Json{{"drafted", "true"}, {"draft", Json::object()}}, false, none},
    };
    for (const auto& c : cases) {
        const DescribeItemResult result = describeItemResultFromReply(c.reply);
        EXPECT_EQ(result.draft.has_value(), c.hasDraft) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // submit relies on this: without a draft it copies reason into m_error, so a result with
        // neither would end without a message.
        EXPECT_NE(result.draft.has_value(), result.reason.has_value()) << c.name << ": exactly one is set";
    }
}

class DescribeItemControllerTest : public ::testing::Test {
protected:
    DescribeItemControllerTest() {
        auto fake = std::make_unique<test::FakeSpeechRecognizer>();
        // Taken before the move, because the hub owns the recognizer afterwards. The pointer is
        // good only as long as hub lives.
        speech = fake.get();
        hub = std::make_unique<SpeechHub>(std::move(fake), clock);
        DescribeItemController::Services s;
        s.currentUserId = [this] { return member; };
        s.draftFromText = [this](QString transcript, std::optional<QString> userId) {
            // Text and user id go into one entry, so a single comparison checks both the trimming
            // and the member the request was made for.
            sent << transcript + u" as "_s + userId.value_or(u"nobody"_s);
            return test::answerOf(drafts.hold());
        };
        s.refreshCredits = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        s.haptics = haptics;
        controller = std::make_unique<DescribeItemController>(std::move(s), hub.get());
    }
    // Returns while the draft request is still held, so a test can look at the busy state before
    // it answers. The controller is a parameter, not a capture, so that it lives in the coroutine
    // frame.
    void submit() {
        (void)test::startTask([](DescribeItemController* c) -> QCoro::Task<bool> {
            co_await c->submit();
            co_return true;
        }(controller.get()));
        test::drainEvents();
    }
    // Call it only when nothing is listening: toggleDictation would otherwise stop the dictation
    // and the assertion would fail. A failed ASSERT here leaves this helper, not the calling test.
    void startDictation() {
        test::runTask(controller->toggleDictation());
        ASSERT_TRUE(controller->dictation().isListening());
    }

    test::ManualClock clock;
    test::FakeSpeechRecognizer* speech = nullptr;
    std::unique_ptr<SpeechHub> hub;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::optional<QString> member = u"member-1"_s;
    QStringList sent;
    test::HeldAnswers<DescribeItemResult> drafts;
    int refreshes = 0;
    std::vector<std::pair<QString, QVariant>> wentTo;
    // Declared last and so destroyed first, while the hub, the clock and the records its services
    // write to still exist.
    std::unique_ptr<DescribeItemController> controller;
};

TEST_F(DescribeItemControllerTest, ADraftRefreshesTheBalanceAndOpensTheEditor) {
    controller->edit(u"  Acme Ridge in S30V, paid 180  "_s);
    submit();
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(sent, QStringList{u"Acme Ridge in S30V, paid 180 as member-1"_s});
    submit(); // busy: nothing more is sent
    EXPECT_EQ(sent.size(), 1);
    ASSERT_TRUE(
        drafts.complete({.draft = Json{{"brand", "Acme"}, {"model", "Ridge"}}, .reason = std::nullopt}));
    test::drainEvents();
    // Unlike the barcode lookup, a successful submit clears busy.
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(refreshes, 1);
    // The exact match also proves that no error pattern was played.
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    EXPECT_EQ(wentTo[0].second.toMap().value(u"model"_s), u"Ridge"_s);
    EXPECT_FALSE(controller->errorText().has_value());
}

TEST_F(DescribeItemControllerTest, ARefusalWithAReasonStaysWithoutARefresh) {
    controller->edit(u"something shiny"_s);
    submit();
    ASSERT_TRUE(drafts.complete({.draft = std::nullopt, .reason = u"Name a maker or a model."_s}));
    test::drainEvents();
    // The reason is shown as it came, because a refusal doesn't pass through the exception
    // handlers.
    EXPECT_EQ(controller->errorText(), u"Name a maker or a model."_s);
    EXPECT_EQ(refreshes, 0) << "the reply already said the credit was refunded";
    EXPECT_TRUE(wentTo.empty());
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(haptics->feedbacks().empty());
}

TEST_F(DescribeItemControllerTest, ATooShortDescriptionIsNotSent) {
    controller->edit(u" ab "_s);
    submit();
    // " ab " trims to 2 characters, one under the minimum, so submit returns before it sets busy
    // or calls draftFromText.
    EXPECT_EQ(controller->fieldError(), describe_text::kTooShort);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(haptics->feedbacks().empty());
}

TEST_F(DescribeItemControllerTest, FailuresShowTheirSentenceAndRefreshTheBalance) {
    // An API failure with a status keeps its own sentence, while status 0 and foreign exceptions
    // share kNetwork. The guard case keeps its sentence too, so it passes through the same handler
    // with a status other than 0.
    const struct {
        const char* name;
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        {"out of credits",
         std::make_exception_ptr(ApiException(402, u"no_credits"_s, u"You're out of credits."_s)),
         u"You're out of credits."_s},
        {"no response", std::make_exception_ptr(ApiException(0, u"network"_s, u"Timed out."_s)),
         describe_text::kNetwork},
        {"not an api failure", std::make_exception_ptr(std::runtime_error("boom")), describe_text::kNetwork},
        {"guard before sending", std::make_exception_ptr(ApiAccountGuardException::accountChanged()),
         ApiAccountGuardException::accountChanged().message()},
    };
    for (const auto& c : cases) {
        // Reset for each case, so the count of 1 below belongs to this failure alone.
        refreshes = 0;
        controller->edit(u"Acme Ridge"_s);
        submit();
        ASSERT_TRUE(drafts.fail(c.error)) << c.name;
        test::drainEvents();
        EXPECT_EQ(controller->errorText(), c.expected) << c.name;
        EXPECT_EQ(refreshes, 1) << c.name << ": a call that failed may still have been charged";
        EXPECT_FALSE(controller->busy()) << c.name;
        EXPECT_TRUE(wentTo.empty()) << c.name;
    }
    // The error text is cleared at the next submit.
    submit();
    // This last request is still held, so the error is gone before any answer arrives.
    EXPECT_FALSE(controller->errorText().has_value());
}

TEST_F(DescribeItemControllerTest, AnAccountChangeDuringTheRequestDropsTheDraft) {
    controller->edit(u"Acme Ridge"_s);
    submit();
    // Changed after submit remembered member-1 and before the reply, so the two ids differ when it
    // resumes.
    member = u"member-2"_s;
    ASSERT_TRUE(drafts.complete({.draft = Json{{"brand", "Acme"}}, .reason = std::nullopt}));
    test::drainEvents();
    EXPECT_EQ(controller->errorText(), describe_text::kAccountChanged);
    EXPECT_TRUE(wentTo.empty());
    // This refresh comes from the failure branch; the throw happens before the one that goes with
    // a draft.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(DescribeItemControllerTest, ClosingDuringTheRequestDropsTheReply) {
    controller->edit(u"Acme Ridge"_s);
    submit();
    // Destroys the controller while submit waits. The coroutine resumes all the same, finds its
    // QPointer null and returns before it reads a service.
    controller.reset();
    ASSERT_TRUE(drafts.complete({.draft = Json{{"brand", "Acme"}}, .reason = std::nullopt}));
    test::drainEvents();
    EXPECT_TRUE(wentTo.empty());
    // The refresh is skipped along with the navigation, since both come after the check for a
    // destroyed controller.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DescribeItemControllerTest, DictationFillsTheTextAndEndsOnAnEditOrASubmit) {
    QStringList replaced;
    QObject::connect(controller.get(), &DescribeItemController::textReplaced,
                     [&replaced](const QString& text) { replaced << text; });
    controller->edit(u"Acme"_s);
    EXPECT_EQ(controller->dictationLabel(), describe_text::kDictate);
    startDictation();
    EXPECT_EQ(controller->dictationLabel(), describe_text::kStop);
    speech->sendResult(u"Ridge in S30V"_s, false);
    test::drainEvents();
    // The signal carries the whole text, base included, so a view can replace its field's content
    // with it.
    EXPECT_EQ(replaced, QStringList{u"Acme Ridge in S30V"_s});
    EXPECT_EQ(controller->text(), u"Acme Ridge in S30V"_s);

    // The member's own edit cancels it.
    controller->edit(u"Acme Ridge in S30V, new"_s);
    // The cancel runs detached, so events are drained before the state is read.
    test::drainEvents();
    EXPECT_FALSE(controller->dictation().isListening());

    // A submit cancels it too and sends what was recognised so far.
    startDictation();
    // The base is now the edited text, so the words are joined to "Acme Ridge in S30V, new".
    speech->sendResult(u"paid 180"_s, false);
    test::drainEvents();
    submit();
    EXPECT_FALSE(controller->dictation().isListening());
    // Cancelling doesn't take back recognised words: the callback had already stored them in
    // m_text when submit read it.
    EXPECT_EQ(sent, QStringList{u"Acme Ridge in S30V, new paid 180 as member-1"_s});
}

TEST_F(DescribeItemControllerTest, TheLifecycleCancelsTheDictation) {
    const struct {
        const char* name;
        Qt::ApplicationState state;
        bool cancels;
    } cases[] = {
        {"inactive", Qt::ApplicationInactive, true},
        {"hidden", Qt::ApplicationHidden, true},
        {"suspended", Qt::ApplicationSuspended, true},
        {"active", Qt::ApplicationActive, false},
    };
    for (const auto& c : cases) {
        // The first three states each end the dictation, so it is started again for the next case.
        // Inactive cancels only because the dictation is already listening by then.
        if (!controller->dictation().isListening())
            startDictation();
        controller->applicationStateChanged(c.state);
        test::drainEvents();
        // Active comes last and has to leave the dictation running, which shows that not just any
        // state change cancels it.
        EXPECT_EQ(controller->dictation().isListening(), !c.cancels) << c.name;
    }
}

} // namespace
} // namespace dadav
