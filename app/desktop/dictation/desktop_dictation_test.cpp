// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/dictation/desktop_dictation.h"

#include "desktop/dictation/pocketsphinx_speech_recognizer.h"
#include "testing/fake_speech_recognizer.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <atomic>

using namespace dadav;
using namespace std::chrono_literals;
using dadav::test::drainEvents;
using dadav::test::FakeSpeechRecognizer;
using dadav::test::runTask;

namespace {

// Gives each test its own hub over a scripted recogniser, plus a clock the test moves by hand, so
// limits of 3 and 30 seconds are crossed without waiting. Errors and flags are read from the
// dictation, recognised text from a plain string that stands for the field.
class DesktopDictationTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the move, because afterwards the hub owns the recogniser and
    // `fake` is empty.
    DesktopDictationTest() {
        auto fake = std::make_unique<FakeSpeechRecognizer>();
        speech = fake.get();
        hub = std::make_unique<SpeechHub>(std::move(fake), clock);
    }

    // Starts `dictation` on a field holding `text`; what it reports lands in `field`.
    void start(DesktopDictation& dictation, const QString& text, QString& field) {
        // The dictation keeps the callback after this helper has returned, so it captures a
        // pointer to the caller's string. That string must live as long as results may arrive.
        QString* target = &field;
        runTask(dictation.start(text, [target](const QString& next) { *target = next; }));
    }

    // The same start on an empty field, not awaited: the test moves the clock or the recogniser first.
    auto startLater(DesktopDictation& dictation, QString& field) {
        // With an empty starting text, the field would receive the bare words without a leading
        // space.
        QString* target = &field;
        return share(dictation.start(QString(), [target](const QString& next) { *target = next; }));
    }

    // A start held `early` is still starting; `late` after that it has given up as unavailable.
    void expectStartGivesUp(DesktopDictation& dictation, auto& started, Clock::Duration early,
                            Clock::Duration late) {
        // The two steps add up to the limit under test, for example 2.9 s and 100 ms for 3 s. The
        // check between them catches a start that gives up too soon.
        clock.advance(early);
        EXPECT_TRUE(dictation.isStarting());
        clock.advance(late);
        runTask(test::awaited(started));
        EXPECT_EQ(dictation.error(), kDictationUnavailable);
        EXPECT_TRUE(isIdle(dictation));
    }

    // Looks at the three flags only. An idle dictation may still carry an error, and the hub's
    // holder is checked separately.
    static bool isIdle(const DesktopDictation& dictation) {
        return !dictation.isStarting() && !dictation.isListening() && !dictation.isStopping();
    }

    // Declared before the hub, which keeps a reference to it: members are destroyed in reverse
    // order, so the clock outlives the hub.
    test::ManualClock clock;
    // Not owned; it is valid only while `hub` lives.
    FakeSpeechRecognizer* speech = nullptr;
    // Dictations hold a reference to the hub. Tests make them as locals of the test body, so they
    // are gone before the fixture destroys it.
    std::unique_ptr<SpeechHub> hub;
};

} // namespace

// Checks the joining rule and the cut as a pure function, without a hub or a recogniser.
TEST(DictationTextTest, JoinsTheFieldAndTheWordsAndCutsAtWholeCharacters) {
    const QString emoji = QStringLiteral("\U0001F52A"); // two code units
    // The long cases count code units. 1995 + 1 space leaves 4 of the nine letters; 1990 + 1 + 9
    // is exactly 2000 and loses nothing. 1998 + 1 leaves one unit, half an emoji, so the text ends
    // at 1999 with the space. 1997 + 1 + 2 fits one whole emoji and drops the second.
    const struct {
        const char* name;
        QString base;
        QString words;
        QString expected;
    } cases[] = {
        {"field and words", QStringLiteral("Bugout"), QStringLiteral("in S30V"),
         QStringLiteral("Bugout in S30V")},
        {"empty field", QString(), QStringLiteral("like new"), QStringLiteral("like new")},
        {"no words", QStringLiteral("Bugout"), QString(), QStringLiteral("Bugout")},
        {"blank words", QStringLiteral("Bugout"), QStringLiteral(" \t "), QStringLiteral("Bugout")},
        {"words trimmed", QStringLiteral("Bugout"), QStringLiteral("  paid 180 \n"),
         QStringLiteral("Bugout paid 180")},
        {"leading space of the field kept", QStringLiteral("  Bugout"), QStringLiteral("new"),
         QStringLiteral("  Bugout new")},
        {"cut to 2,000", QString(1995, u'a'), QStringLiteral("bcdefghij"),
         QString(1995, u'a') + QStringLiteral(" bcde")},
        {"exactly 2,000", QString(1990, u'a'), QStringLiteral("123456789"),
         QString(1990, u'a') + QStringLiteral(" 123456789")},
        {"no half character", QString(1998, u'a'), emoji + emoji, QString(1998, u'a') + u' '},
        {"whole pair at the edge", QString(1997, u'a'), emoji + emoji, QString(1997, u'a') + u' ' + emoji},
    };
    for (const auto& c : cases) {
        const QString text = dictationText(c.base, c.words);
        EXPECT_EQ(text, c.expected) << c.name;
        // An upper bound and not an equality, since a cut that would split a pair ends one unit
        // short of the limit.
        EXPECT_LE(text.size(), kDictationMaxText) << c.name;
    }
}

// Follows one dictation from start through a partial and a final result to the release of the hub,
// including the options and the order of calls the recogniser sees.
TEST_F(DesktopDictationTest, DictatesIntoTheFieldUntilTheFinalResult) {
    DesktopDictation dictation(*hub);
    // Connected before the start, so that the change to "starting" is counted too.
    QSignalSpy changes(&dictation, &DesktopDictation::changed);
    QString field;
    // The three trailing spaces are deliberate: they are removed from the base text, so the
    // results below show a single space before the words.
    start(dictation, QStringLiteral("Benchmade Bugout   "), field);

    EXPECT_TRUE(dictation.isListening());
    EXPECT_FALSE(dictation.isStarting());
    EXPECT_FALSE(dictation.error().has_value());
    EXPECT_EQ(hub->user(), &dictation);
    EXPECT_EQ(changes.count(), 2); // starting, listening
    // Fatal on failure, because the lines below dereference the optional.
    ASSERT_TRUE(speech->lastOptions().has_value());
    EXPECT_TRUE(speech->lastOptions()->partialResults);
    EXPECT_TRUE(speech->lastOptions()->onDevice);
    EXPECT_FALSE(speech->lastOptions()->autoPunctuation);
    EXPECT_EQ(speech->lastOptions()->pauseFor, 5s);
    EXPECT_EQ(speech->lastOptions()->listenFor, 45s);

    // A partial result updates the field but leaves the session running.
    speech->sendResult(QStringLiteral("in S30V"), false);
    EXPECT_EQ(field, QStringLiteral("Benchmade Bugout in S30V"));
    EXPECT_TRUE(dictation.isListening());

    // Each result carries all the words so far and is joined to the base text anew. Appending to
    // the field instead would give "in S30V in S30V like new".
    speech->sendResult(QStringLiteral("in S30V like new"), true);
    EXPECT_EQ(field, QStringLiteral("Benchmade Bugout in S30V like new"));
    // The recogniser is cancelled through the hub's queue, so the event loop has to run before
    // that call shows in the list.
    drainEvents();
    EXPECT_TRUE(isIdle(dictation));
    EXPECT_EQ(hub->user(), nullptr);
    // A final result ends the session with a cancel; no stop is sent.
    EXPECT_EQ(speech->calls(), (QStringList{QStringLiteral("initialize"), QStringLiteral("listen"),
                                            QStringLiteral("cancel")}));

    // Whatever the recogniser still sends for the ended dictation is dropped.
    speech->sendResult(QStringLiteral("late words"), true);
    EXPECT_EQ(field, QStringLiteral("Benchmade Bugout in S30V like new"));
}

TEST_F(DesktopDictationTest, OneDictationHoldsTheHubAtATime) {
    DesktopDictation first(*hub);
    DesktopDictation second(*hub);
    QString firstField;
    QString secondField;
    start(first, QString(), firstField);
    ASSERT_TRUE(first.isListening());

    // The refusal must cost the holder nothing: the first dictation keeps listening without an
    // error, and the count of listens stays at one.
    start(second, QStringLiteral("other"), secondField);
    EXPECT_EQ(second.error(), kDictationInUse);
    EXPECT_TRUE(isIdle(second));
    EXPECT_TRUE(first.isListening());
    EXPECT_FALSE(first.error().has_value());
    EXPECT_EQ(hub->user(), &first);
    EXPECT_EQ(speech->count(QStringLiteral("listen")), 1);

    speech->sendResult(QStringLiteral("hello"), false);
    EXPECT_EQ(firstField, QStringLiteral("hello"));
    EXPECT_TRUE(secondField.isEmpty());

    // Ending the first dictation frees the hub, so the same second object can start now, and that
    // start clears its "in use" error.
    runTask(first.cancel());
    EXPECT_TRUE(isIdle(first));
    start(second, QStringLiteral("other"), secondField);
    EXPECT_TRUE(second.isListening());
    EXPECT_FALSE(second.error().has_value());

    // The first dictation's callbacks are of an ended session now.
    speech->sendResult(QStringLiteral("words"), false);
    EXPECT_EQ(firstField, QStringLiteral("hello"));
    EXPECT_EQ(secondField, QStringLiteral("other words"));
}

TEST_F(DesktopDictationTest, StopDeliversTheFinalWords) {
    DesktopDictation dictation(*hub);
    QString field;
    start(dictation, QStringLiteral("Notes:"), field);
    speech->setFinalOnStop(QStringLiteral("sharp"));

    // Not awaited yet, so that the stopping state can be seen before the scripted final words end
    // it.
    auto stopping = share(dictation.stop());
    EXPECT_TRUE(dictation.isStopping());
    EXPECT_FALSE(dictation.isListening());
    runTask(test::awaited(stopping));
    drainEvents();
    EXPECT_EQ(field, QStringLiteral("Notes: sharp"));
    EXPECT_TRUE(isIdle(dictation));
    EXPECT_FALSE(dictation.error().has_value());
    EXPECT_EQ(hub->user(), nullptr);

    // The stop timer of the ended stop changes nothing later.
    start(dictation, field, field);
    // The clock has not moved since the first stop, so that stop's limit falls due exactly at the
    // 3 seconds advanced below. A timer still in force would end this new session.
    ASSERT_TRUE(dictation.isListening());
    clock.advance(3s);
    EXPECT_TRUE(dictation.isListening());
}

// Covers a recogniser that accepts the stop but sends no final words: the limit ends the
// dictation, without an error and with the partial text kept.
TEST_F(DesktopDictationTest, StopWithoutAFinalResultEndsAfterThreeSeconds) {
    DesktopDictation dictation(*hub);
    QSignalSpy changes(&dictation, &DesktopDictation::changed);
    QString field;
    start(dictation, QString(), field);
    speech->sendResult(QStringLiteral("partial"), false);

    // The stop task completes once the recogniser has taken the request. The dictation stays in
    // "stopping" until final words, an error or the limit.
    runTask(dictation.stop());
    EXPECT_TRUE(dictation.isStopping());
    EXPECT_FALSE(dictation.isListening());
    EXPECT_EQ(speech->count(QStringLiteral("stop")), 1);
    const int changesBefore = changes.count();

    // 2.9 s is still within the limit; the next 100 ms reach 3 s exactly.
    clock.advance(2900ms);
    EXPECT_TRUE(dictation.isStopping());
    clock.advance(100ms);
    EXPECT_TRUE(isIdle(dictation));
    EXPECT_FALSE(dictation.error().has_value());
    EXPECT_EQ(field, QStringLiteral("partial"));
    // The whole ending is announced by one signal, so listeners do not see a half-finished state.
    EXPECT_EQ(changes.count(), changesBefore + 1);
    drainEvents();
    EXPECT_EQ(speech->calls().last(), QStringLiteral("cancel"));
    EXPECT_EQ(hub->user(), nullptr);

    // A second stop while idle does nothing.
    runTask(dictation.stop());
    EXPECT_EQ(speech->count(QStringLiteral("stop")), 1);
}

TEST_F(DesktopDictationTest, ResultsOfAnEarlierSessionAreDropped) {
    DesktopDictation dictation(*hub);
    QString field;
    start(dictation, QStringLiteral("one"), field);
    runTask(dictation.cancel());
    start(dictation, QStringLiteral("two"), field);
    ASSERT_TRUE(dictation.isListening());

    // The number picks the listening whose callback is used: 0 is the cancelled session, 1 the
    // current one. This result is final, so if it were accepted it would also end the newer
    // session.
    speech->sendResultTo(0, QStringLiteral("old words"), true);
    // Empty because a start writes nothing to the field; text arrives only with a result.
    EXPECT_TRUE(field.isEmpty());
    EXPECT_TRUE(dictation.isListening());
    speech->sendResultTo(1, QStringLiteral("new words"), false);
    EXPECT_EQ(field, QStringLiteral("two new words"));
}

// A stop request can outlast its own session. Its failure normally cancels the dictation, but must
// not do so once another session has begun on the same object.
TEST_F(DesktopDictationTest, ALateFailedStopLeavesANewerSessionAlone) {
    DesktopDictation dictation(*hub);
    QString field;
    start(dictation, QString(), field);
    // Held and failing together: the request stays open until released below and only then reports
    // its failure.
    speech->setHolding(QStringLiteral("stop"));
    speech->setFailing(QStringLiteral("stop"));
    auto stopping = share(dictation.stop());
    clock.advance(3s); // no final words: the stop timer ends the dictation
    ASSERT_TRUE(isIdle(dictation));

    // The held stop still occupies the hub's queue, so this start waits behind it and the
    // dictation remains "starting".
    auto restarting = startLater(dictation, field);
    EXPECT_TRUE(dictation.isStarting());
    speech->release(QStringLiteral("stop"));
    runTask(test::awaited(stopping));
    runTask(test::awaited(restarting));
    EXPECT_TRUE(dictation.isListening());
    EXPECT_EQ(hub->user(), &dictation);
    // Skips the first session's initialize and listen. The one cancel comes from the stop timer; a
    // second one after the last listen would mean the late failure had hit the new session.
    EXPECT_EQ(speech->calls().mid(2), (QStringList{QStringLiteral("stop"), QStringLiteral("cancel"),
                                                   QStringLiteral("initialize"), QStringLiteral("listen")}));
}

TEST_F(DesktopDictationTest, AFailedStopCancels) {
    DesktopDictation dictation(*hub);
    QString field;
    start(dictation, QString(), field);
    speech->setFailing(QStringLiteral("stop"));

    // The clock does not move here: a failed stop ends the dictation at once instead of waiting 3
    // seconds for final words.
    runTask(dictation.stop());
    EXPECT_TRUE(isIdle(dictation));
    EXPECT_EQ(hub->user(), nullptr);
    drainEvents();
    EXPECT_EQ(speech->calls().last(), QStringLiteral("cancel"));
}

TEST_F(DesktopDictationTest, NothingRecognisedWhileListeningShowsItsSentenceButNotAfterStop) {
    // All three codes mean that nothing was recognised, and each must behave alike both while
    // listening and after a stop.
    for (const QString& code : {kSpeechErrorNoMatch, kSpeechErrorSpeechTimeout, kSpeechErrorNoSpeech}) {
        SCOPED_TRACE(code.toStdString());
        DesktopDictation listening(*hub);
        QString field;
        start(listening, QStringLiteral("kept"), field);
        speech->sendError(code);
        EXPECT_EQ(listening.error(), kDictationNoSpeech);
        EXPECT_TRUE(isIdle(listening));
        EXPECT_EQ(hub->user(), nullptr);
        // Lets the queued cancel run before the next dictation uses the same recogniser.
        drainEvents();

        DesktopDictation stopped(*hub);
        start(stopped, QStringLiteral("kept"), field);
        speech->sendResult(QStringLiteral("words"), false);
        runTask(stopped.stop());
        // After a stop the same code is an ordinary end: it shows no message, keeps the partial
        // words and does not wait for the timer.
        speech->sendError(code);
        EXPECT_FALSE(stopped.error().has_value());
        EXPECT_TRUE(isIdle(stopped));
        EXPECT_EQ(field, QStringLiteral("kept words"));
        EXPECT_EQ(hub->user(), nullptr);
        drainEvents();
    }
}

TEST_F(DesktopDictationTest, ARecogniserFailureMakesDictationUnavailable) {
    DesktopDictation dictation(*hub);
    QString field;
    start(dictation, QString(), field);
    // Not one of the codes for unrecognised speech, so the message is the general one.
    speech->sendError(QStringLiteral("error_audio"));
    EXPECT_EQ(dictation.error(), kDictationUnavailable);
    EXPECT_TRUE(isIdle(dictation));
    EXPECT_EQ(hub->user(), nullptr);

    // The next start clears the message.
    drainEvents();
    start(dictation, QString(), field);
    EXPECT_TRUE(dictation.isListening());
    EXPECT_FALSE(dictation.error().has_value());
}

// Breaks the start at four points: availability, initialising, the listen call and the report that
// should follow it. Each must end in the same state.
TEST_F(DesktopDictationTest, StartFailuresLeaveItIdleAndUnavailable) {
    const struct {
        const char* name;
        std::function<void(FakeSpeechRecognizer&)> script;
    } cases[] = {
        {"not available", [](FakeSpeechRecognizer& s) { s.setAvailable(false); }},
        {"initialising fails", [](FakeSpeechRecognizer& s) { s.setFailing(QStringLiteral("initialize")); }},
        {"listening fails", [](FakeSpeechRecognizer& s) { s.setFailing(QStringLiteral("listen")); }},
        {"an error instead of listening",
         [](FakeSpeechRecognizer& s) { s.setListenError(QStringLiteral("error_client")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeSpeechRecognizer>();
        c.script(*fake);
        // A hub of its own per case, so one script cannot affect the next; only the clock is
        // shared with the fixture.
        SpeechHub caseHub(std::move(fake), clock);
        DesktopDictation dictation(caseHub);
        // Differs from the base text on purpose: it would change even if the callback were handed
        // "base" alone.
        QString field = QStringLiteral("untouched");
        runTask(dictation.start(QStringLiteral("base"), [&field](const QString& text) { field = text; }));
        drainEvents();
        EXPECT_EQ(dictation.error(), kDictationUnavailable);
        EXPECT_TRUE(isIdle(dictation));
        EXPECT_EQ(caseHub.user(), nullptr);
        EXPECT_EQ(field, QStringLiteral("untouched"));
    }
}

TEST_F(DesktopDictationTest, TheRecogniserHasThreeSecondsToListen) {
    // The listen call itself succeeds, but the report that it listens never comes.
    speech->setReportsListening(false);
    DesktopDictation dictation(*hub);
    QString field;
    auto started = startLater(dictation, field);
    // Brings the start as far as the listen call, so that its 3-second limit is running before the
    // clock moves.
    drainEvents();
    expectStartGivesUp(dictation, started, 2900ms, 100ms);
}

TEST_F(DesktopDictationTest, AStartThatTakesLongerThanThirtySecondsFails) {
    // Keeps the start from reaching the listen call, so only the overall limit of 30 seconds can
    // end it.
    speech->setHolding(QStringLiteral("initialize"));
    DesktopDictation dictation(*hub);
    QString field;
    auto started = startLater(dictation, field);
    expectStartGivesUp(dictation, started, 29s, 1s);

    // The late start request finds its session over: it never listens, and the queue goes on.
    speech->release(QStringLiteral("initialize"));
    drainEvents();
    EXPECT_EQ(speech->count(QStringLiteral("listen")), 0);
    EXPECT_EQ(speech->calls().last(), QStringLiteral("cancel"));
    EXPECT_TRUE(isIdle(dictation));
}

TEST_F(DesktopDictationTest, DisposingReleasesTheRecogniser) {
    auto dictation = std::make_unique<DesktopDictation>(*hub);
    QSignalSpy changes(dictation.get(), &DesktopDictation::changed);
    QString field;
    start(*dictation, QString(), field);
    const int changesBefore = changes.count();

    // Flags and hub are free as soon as this returns; the recogniser's cancel follows through the
    // queue.
    dictation->dispose();
    EXPECT_TRUE(dictation->isDisposed());
    EXPECT_TRUE(isIdle(*dictation));
    EXPECT_EQ(hub->user(), nullptr);
    EXPECT_EQ(changes.count(), changesBefore); // listeners are gone
    drainEvents();
    EXPECT_EQ(speech->calls().last(), QStringLiteral("cancel"));

    // A disposed dictation never starts again; the next one gets the recogniser.
    start(*dictation, QString(), field);
    EXPECT_TRUE(isIdle(*dictation));
    DesktopDictation next(*hub);
    QString nextField;
    start(next, QString(), nextField);
    EXPECT_TRUE(next.isListening());
    runTask(next.cancel());

    // Destroying a listening dictation (its screen closed) frees the recogniser as well.
    auto closing = std::make_unique<DesktopDictation>(*hub);
    start(*closing, QString(), field);
    ASSERT_TRUE(closing->isListening());
    closing.reset();
    EXPECT_EQ(hub->user(), nullptr);
    // The recogniser may still hold the callback of the destroyed dictation, and a result sent
    // through it has to be dropped.
    speech->sendResult(QStringLiteral("late"), true);
    drainEvents();
    EXPECT_EQ(speech->calls().last(), QStringLiteral("cancel"));
}

TEST_F(DesktopDictationTest, DisposingWhileStartingDropsTheLateStart) {
    speech->setHolding(QStringLiteral("initialize"));
    auto dictation = std::make_unique<DesktopDictation>(*hub);
    QString field;
    auto started = startLater(*dictation, field);
    // The start is still suspended in initialize. It goes on through a QPointer, which is null
    // from here on, so the request can notice that its dictation has gone.
    dictation.reset();
    EXPECT_EQ(hub->user(), nullptr);
    speech->release(QStringLiteral("initialize"));
    // The start must still complete for whoever awaits it, even though its dictation no longer
    // exists.
    runTask(test::awaited(started));
    drainEvents();
    EXPECT_EQ(speech->count(QStringLiteral("listen")), 0);
}

namespace {

// A second of digital silence whenever it opens, or no input at all.
class SilentInput final : public SpeechAudioInput {
public:
    [[nodiscard]] bool isPresent() const override { return present; }

    // Returns null when the input cannot be opened. The `failed` callback is ignored, so a failure
    // after opening is not simulated.
    QIODevice* open(std::function<void()> /*failed*/) override {
        if (!openable)
            return nullptr;
        m_buffer = std::make_unique<QBuffer>();
        // 16000 samples of two bytes each, 32000 bytes in all.
        m_buffer->setData(QByteArray(2 * 16000, '\0'));
        m_buffer->open(QIODevice::ReadOnly);
        QBuffer* buffer = m_buffer.get();
        // A QBuffer does not signal readyRead for data it already holds, so the signal is sent by
        // hand. Queuing it gives the caller time to connect first, and with the buffer as context
        // the call is dropped if the buffer is destroyed before.
        QMetaObject::invokeMethod(
            buffer, [buffer] { Q_EMIT buffer->readyRead(); }, Qt::QueuedConnection);
        // Still owned by this input: the pointer is valid until close() or the next open().
        return buffer;
    }
    void close() override { m_buffer.reset(); }

    // Atomic, like `openable`, because the test changes them on its own thread while the
    // recogniser has a worker thread.
    std::atomic<bool> present{true};
    std::atomic<bool> openable{true};

private:
    std::unique_ptr<QBuffer> m_buffer; // on the worker thread
};

// Runs the real recogniser on silent input and records its reports in order as "status …", "error
// …", "partial …" or "final …", so a test can compare a whole sequence.
class PocketsphinxSpeechRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a model.
        ASSERT_TRUE(PocketsphinxSpeechRecognizer::hasModel(PocketsphinxSpeechRecognizer::defaultModelDir()))
            << "the English model (pocketsphinx-en-us) is not installed";
        ASSERT_TRUE(runTask(recognizer.initialize([this](const QString& e) { events << u"error " + e; },
                                                  [this](const QString& s) { events << u"status " + s; })));
    }

    // Returns once the recogniser reports that it listens. The log is cleared first, so
    // "listening" is its first entry. The 60 seconds are real time, not the manual clock's. A
    // failed assertion leaves only this helper, not the calling test.
    void listen(const SpeechListenOptions& options = {}) {
        events.clear();
        runTask(recognizer.listen(
            [this](const QString& words, bool final) { events << (final ? u"final " : u"partial ") + words; },
            options));
        // The worker loads the model on its first listening.
        ASSERT_TRUE(test::processEventsUntil(
            [this] { return events.contains(u"status " + kSpeechStatusListening); }, 60s));
    }

    // Waits for "done", the last report of a listening, so the full list can be compared
    // afterwards. False after 10 seconds of real time.
    bool waitForDone() {
        return test::processEventsUntil([this] { return events.contains(u"status " + kSpeechStatusDone); },
                                        10s);
    }

    test::ManualClock clock;
    // Declared before the recogniser, whose initialiser uses it and the clock.
    std::shared_ptr<SilentInput> input = std::make_shared<SilentInput>();
    PocketsphinxSpeechRecognizer recognizer{clock, PocketsphinxSpeechRecognizer::defaultModelDir(), input};
    QStringList events;
};

} // namespace

// Reaches each limit separately and expects the same four reports both times.
TEST_F(PocketsphinxSpeechRecognizerTest, SilenceEndsAtThePauseLimitAndTheListeningLimit) {
    const QStringList silence = {u"status " + kSpeechStatusListening, u"status " + kSpeechStatusNotListening,
                                 u"error " + kSpeechErrorSpeechTimeout, u"status " + kSpeechStatusDone};
    listen();
    // The default pause limit is 5 seconds: at 4.9 s only "listening" has been logged, and the
    // next 100 ms end it.
    clock.advance(4900ms);
    drainEvents();
    EXPECT_EQ(events.size(), 1);
    clock.advance(100ms);
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(events, silence);

    SpeechListenOptions longPause;
    // Longer than the 45-second listening limit, so that limit ends this round, at 44.9 s + 100
    // ms.
    longPause.pauseFor = 60s;
    listen(longPause);
    clock.advance(44900ms);
    drainEvents();
    EXPECT_EQ(events.size(), 1);
    clock.advance(100ms);
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(events, silence);
}

TEST_F(PocketsphinxSpeechRecognizerTest, StopDeliversTheEndAndCancelNothing) {
    listen();
    // No time passes on the manual clock: awaiting the stop is enough for all four reports to
    // arrive.
    runTask(recognizer.stop());
    EXPECT_EQ(events.size(), 4);
    EXPECT_EQ(events.value(2), u"error " + kSpeechErrorSpeechTimeout);

    listen();
    runTask(recognizer.cancel());
    // Past both the 5-second and the 45-second limit, so a timer that survived the cancel would
    // add reports.
    clock.advance(60s);
    drainEvents();
    EXPECT_EQ(events, QStringList{u"status " + kSpeechStatusListening});
}

TEST_F(PocketsphinxSpeechRecognizerTest, AnInputThatDoesNotOpenIsAnAudioError) {
    input->openable = false;
    events.clear();
    // Called directly because the fixture's helper waits for "listening", which is not reported
    // when the input fails to open.
    runTask(recognizer.listen([](const QString&, bool) {}, {}));
    ASSERT_TRUE(test::processEventsUntil([this] { return events.size() >= 2; }, 60s));
    EXPECT_EQ(events, (QStringList{u"status " + kSpeechStatusNotListening, u"error " + kSpeechErrorAudio}));
}

TEST(PocketsphinxAvailabilityTest, NeedsTheModelAndAnInput) {
    TempDir dir;
    auto input = std::make_shared<SilentInput>();
    EXPECT_FALSE(PocketsphinxSpeechRecognizer::hasModel(dir.qpath()));
    PocketsphinxSpeechRecognizer withoutModel(Clock::system(), dir.qpath(), input);
    EXPECT_FALSE(runTask(withoutModel.initialize([](const QString&) {}, [](const QString&) {})));

    // Files by those names that hold no model.
    QDir(dir.qpath()).mkdir(QStringLiteral("en-us"));
    for (const QString& name : {QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict")}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a model\n");
    }
    // The names alone satisfy hasModel(), whatever the files contain. Initialising goes further
    // and answers false for the same directory.
    ASSERT_TRUE(PocketsphinxSpeechRecognizer::hasModel(dir.qpath()));
    PocketsphinxSpeechRecognizer brokenModel(Clock::system(), dir.qpath(), input);
    EXPECT_FALSE(runTask(brokenModel.initialize([](const QString&) {}, [](const QString&) {})));

    // Uses the default model directory again, so where the model is installed the absent input is
    // the only reason to refuse.
    input->present = false;
    PocketsphinxSpeechRecognizer withoutInput(Clock::system(),
                                              PocketsphinxSpeechRecognizer::defaultModelDir(), input);
    EXPECT_FALSE(runTask(withoutInput.initialize([](const QString&) {}, [](const QString&) {})));
    // Nothing listens, so stopping and cancelling have nothing to do.
    runTask(withoutInput.stop());
    runTask(withoutInput.cancel());
}
