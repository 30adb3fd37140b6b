// SPDX-License-Identifier: GPL-3.0-or-later
// The price check's stage machine without a window, over scripted services.
#include "features/vazez/vazez_check_controller.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "desktop/files/desktop_file.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Answers a scripted call as a coroutine: a set error is rethrown and reaches whoever awaits the
// task, otherwise the value is returned. With no error the outer optional must hold something,
// because it is dereferenced unchecked. Callers whose answer is itself optional name T explicitly,
// so that an empty std::optional<QByteArray> is wrapped as a present value and comes back as
// "nothing" instead of being dereferenced.
template <typename T>
QCoro::Task<T> outcome(std::optional<T> value, std::exception_ptr error) {
    if (error)
        std::rethrow_exception(error);
    co_return *value;
}

// A finished task for services that return no value; the counting happens in the lambda before
// this is called.
QCoro::Task<void> noop() {
    co_return;
}

// An identity that counts as identified; its brand and model are what the controller joins into
// the price title, as in "price Benchmade Bugout".
VazezIdentity named(const char* brand, const char* model) {
    VazezIdentity identity;
    identity.identified = true;
    identity.brand = QString::fromUtf8(brand);
    identity.model = QString::fromUtf8(model);
    return identity;
}

VazezQuote quoteOf(const char* brand, const char* model) {
    VazezQuote quote;
    quote.brand = QString::fromUtf8(brand);
    quote.model = QString::fromUtf8(model);
    quote.market = PriceBand{150, 120, 180, 6};
    return quote;
}

// The default message stays the same for each status, so a test can tell a status with its own
// sentence (402, 429) from one that shows the server's text (500, 0).
std::exception_ptr apiFailure(int status, const char* message = "Server says no.") {
    return std::make_exception_ptr(ApiException(status, u"e"_s, QString::fromUtf8(message)));
}

// Scripts the services the controller is built from. The lambdas capture this fixture and read its
// fields when they are called, so a test may change an answer after the controller exists, and a
// controller must not call them once the fixture is gone. Most services write a line into calls,
// which lets a test compare both the order and the arguments; canReview and refreshCredits leave
// no line there.
class VazezCheckControllerTest : public ::testing::Test {
protected:
    // What the scripted services answer next.
    std::optional<VazezIdentity> identity = named("Benchmade", "Bugout");
    // When set, it wins over identity, since outcome() checks the error first.
    std::exception_ptr identifyError;
    std::optional<VazezQuote> quote = quoteOf("Benchmade", "Bugout");
    std::exception_ptr priceError;
    // Empty means the link could not be resolved, which is an answer and not a failure.
    std::optional<VazezResolved> resolved;
    QByteArray download;
    std::optional<QByteArray> captured = QByteArray("PNG");
    std::exception_ptr captureError;
    // False makes transcode answer with nothing, which the controller reports as an unreadable
    // image.
    bool transcodes = true;
    bool confirms = true;
    bool reviewAllowed = true;
    // Empty stands for a cancelled name dialog.
    std::optional<QString> askedName;
    // Used only while holdPrice is true: the price call then stays pending until the test
    // completes it by hand.
    test::HeldAnswers<VazezQuote> heldPrices;
    bool holdPrice = false;

    // Grows over the whole test, across several controllers too, so a test with several cases
    // clears it or looks only at the first or last entry.
    QStringList calls;
    int creditRefreshes = 0;
    // Shared with the controller, so the recorded feedback can still be read after the controller
    // is destroyed.
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>();

    VazezCheckController::Services services() {
        VazezCheckController::Services s;
        s.identify = [this](QByteArray jpeg, std::optional<QString> hint) {
            // A missing hint is logged as "-", which keeps it apart from an empty one: "identify
            // JPG -" against "identify JPG bugout".
            calls << u"identify "_s + QString::fromLatin1(jpeg) + u" "_s + hint.value_or(u"-"_s);
            return outcome(identity, identifyError);
        };
        s.price = [this](QString title) {
            calls << u"price "_s + title;
            // The call is logged before it is held, so a test can see that pricing was asked for
            // while the answer is still open.
            if (holdPrice)
                return test::answerOf(heldPrices.hold());
            return outcome(quote, priceError);
        };
        s.resolveUrl = [this](QString link) {
            calls << u"resolve "_s + link;
            return outcome<std::optional<VazezResolved>>(resolved, nullptr);
        };
        s.downloadImage = [this](QString url) {
            calls << u"download "_s + url;
            return outcome<QByteArray>(download, nullptr);
        };
        s.refreshCredits = [this] {
            // Counted apart from calls, so the exact call lists need no entries for the refreshes.
            ++creditRefreshes;
            return noop();
        };
        s.captureRegion = [this] {
            calls << u"capture"_s;
            return outcome<std::optional<QByteArray>>(captured, captureError);
        };
        s.pickScreenshot = [this] {
            calls << u"pick"_s;
            return outcome<std::optional<DesktopFile>>(DesktopFile{u"/tmp/a.png"_s, u"a.png"_s}, nullptr);
        };
        s.readScreenshot = [this](DesktopFile file) {
            // Logs the bare name, not the path: "read a.png".
            calls << u"read "_s + file.name;
            return outcome<QByteArray>(QByteArray("FILE"), nullptr);
        };
        s.transcode = [this](QByteArray bytes) {
            calls << u"transcode "_s + QString::fromLatin1(bytes);
            // The answer is a fixed "JPG" whatever came in, so a later "identify JPG" proves that
            // the transcoded bytes were sent and not the original ones.
            return outcome<std::optional<QByteArray>>(
                transcodes ? std::optional<QByteArray>("JPG") : std::nullopt, nullptr);
        };
        // Answers at once and logs nothing; a refusal shows only by the missing "review" entry.
        s.canReview = [this] { return reviewAllowed; };
        s.confirmReview = [this](QByteArray) {
            calls << u"review"_s;
            return outcome<bool>(confirms, nullptr);
        };
        s.askName = [this](QString initial) {
            calls << u"ask "_s + initial;
            return outcome<std::optional<QString>>(askedName, nullptr);
        };
        s.haptics = haptics;
        return s;
    }

    // Only builds the controller. Start values are acted on when the test runs start(), apart from
    // the query, which is filled in at construction.
    std::unique_ptr<VazezCheckController> make(VazezScreenValues values = {}) {
        return std::make_unique<VazezCheckController>(services(), std::move(values));
    }
};

TEST_F(VazezCheckControllerTest, AnImageIsReviewedIdentifiedAndPriced) {
    VazezScreenValues values;
    values.query = u"  bugout "_s;
    values.image = QByteArray("PNG");
    auto controller = make(std::move(values));
    EXPECT_EQ(controller->state().query, u"bugout"_s);
    EXPECT_TRUE(calls.isEmpty()); // nothing runs before the first frame
    std::vector<VazezStage> stages;
    // The signal may fire several times within one stage, so only a change of stage is recorded
    // and the list reads as the path taken.
    QObject::connect(controller.get(), &VazezCheckController::changed, [&] {
        if (stages.empty() || stages.back() != controller->state().stage)
            stages.push_back(controller->state().stage);
    });
    runTask(controller->start());
    // The extra parentheses are needed: braces do not stop the preprocessor from splitting macro
    // arguments at the commas.
    EXPECT_EQ(calls, (QStringList{u"transcode PNG"_s, u"review"_s, u"identify JPG bugout"_s,
                                  u"price Benchmade Bugout"_s}));
    EXPECT_EQ(stages, (std::vector{VazezStage::Identifying, VazezStage::Pricing, VazezStage::Done}));
    EXPECT_EQ(controller->state().frame, QByteArray("JPG"));
    EXPECT_EQ(controller->state().quote->title(), u"Benchmade Bugout"_s);
    // One refresh after identifying and one after pricing; the failure cases further down show
    // that a failed call refreshes too.
    EXPECT_EQ(creditRefreshes, 2);
    EXPECT_EQ(haptics->feedbacks(), std::vector{HapticFeedback::HeavyImpact});

    // Reset drops the results but keeps the typed name, so the next check can still use it as a
    // hint.
    controller->reset();
    EXPECT_EQ(controller->state().stage, VazezStage::Idle);
    EXPECT_FALSE(controller->state().frame);
    EXPECT_FALSE(controller->state().quote);
    EXPECT_EQ(controller->state().query, u"bugout"_s);
}

TEST_F(VazezCheckControllerTest, AReviewThatIsRefusedOrCannotShowSendsNothing) {
    auto controller = make();
    QSignalSpy snacks(controller.get(), &VazezCheckController::snackBar);
    controller->setQuery(u"typed"_s);
    transcodes = false;
    // The scripted transcode goes by the flag and not by these bytes; the flag is what makes the
    // drop unreadable.
    runTask(controller->dropped(QByteArray("PK\x03\x04")));
    // An assert rather than an expect, because the next line indexes the first signal.
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), vazez_text::kUnreadable);
    EXPECT_EQ(controller->state().query, u"typed"_s);

    transcodes = true;
    confirms = false;
    runTask(controller->dropped(QByteArray("PNG")));
    // Two different refusals follow each other: first the user says no in the review, then the
    // screen may not show one at all. The second must fail before asking, so confirms is set back
    // to true.
    reviewAllowed = false;
    confirms = true;
    runTask(controller->dropped(QByteArray("PNG")));
    // Entries carry their arguments, so the log is joined and searched for the bare word; count()
    // below compares whole entries.
    EXPECT_FALSE(calls.join(u","_s).contains(u"identify"_s));
    EXPECT_EQ(calls.count(u"review"_s), 1); // the hidden screen never asks
    EXPECT_EQ(controller->state().stage, VazezStage::Idle);
}

TEST_F(VazezCheckControllerTest, AnUnidentifiedImageKeepsTheIdentityAndItsSentence) {
    struct Case {
        std::optional<QString> reason;
        bool isEdc;
        QString message;
    };
    // The server's reason comes first. Without one, isEdc picks between the two fixed sentences.
    const Case cases[] = {
        {u"Too dark."_s, true, u"Too dark."_s},
        {std::nullopt, true, vazez_text::kEdcUnpinned},
        {std::nullopt, false, vazez_text::kNoKnife},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The identified flag is left at its default, which is what sends the controller to the
        // error stage.
        VazezIdentity unknown;
        unknown.reason = c.reason;
        unknown.isEdc = c.isEdc;
        identity = unknown;
        calls.clear();
        creditRefreshes = 0;
        auto controller = make();
        runTask(controller->runImage(QByteArray("JPG"), std::nullopt));
        EXPECT_EQ(controller->state().stage, VazezStage::Error);
        EXPECT_EQ(controller->state().message, c.message);
        EXPECT_TRUE(controller->state().unidentified());
        // The exact list also proves that an unidentified image is never priced, which is why only
        // one refresh is counted.
        EXPECT_EQ(calls, QStringList{u"identify JPG -"_s});
        EXPECT_EQ(creditRefreshes, 1);
    }
    // A suggestion is priced on "Yes, value this".
    VazezIdentity guess;
    guess.candidate = u"Spyderco Para 3"_s;
    identity = guess;
    auto controller = make();
    runTask(controller->runImage(QByteArray("JPG"), std::nullopt));
    // Takes the candidate kept in the identity by the failed run, puts it in the query and prices
    // it without another identify call.
    runTask(controller->valueSuggestion());
    EXPECT_EQ(controller->state().query, u"Spyderco Para 3"_s);
    EXPECT_EQ(calls.last(), u"price Spyderco Para 3"_s);
    EXPECT_EQ(controller->state().stage, VazezStage::Done);
}

TEST_F(VazezCheckControllerTest, FailuresOfEitherCallShowTheirSentence) {
    struct Case {
        bool atIdentify;
        int status;
        QString message;
    };
    // 402 and 429 have fixed sentences; other statuses, 0 included, show the server's message. 402
    // is tried at both calls because each of them can run out of credits.
    const Case cases[] = {
        {true, 402, vazez_text::kOutOfCredits}, {false, 402, vazez_text::kOutOfCredits},
        {true, 429, vazez_text::kSlowDown},     {false, 500, u"Server says no."_s},
        {true, 0, u"Server says no."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Exactly one of the two errors is set in each case, so the failing call is known.
        identifyError = c.atIdentify ? apiFailure(c.status) : nullptr;
        priceError = c.atIdentify ? nullptr : apiFailure(c.status);
        creditRefreshes = 0;
        auto controller = make();
        runTask(controller->runImage(QByteArray("JPG"), std::nullopt));
        EXPECT_EQ(controller->state().stage, VazezStage::Error);
        EXPECT_EQ(controller->state().message, c.message);
        // The identity found before the pricing failed stays.
        EXPECT_EQ(controller->state().identity.has_value(), !c.atIdentify);
        // A failed identify ends the run after one refresh; a failed pricing comes after a good
        // identify, which makes two.
        EXPECT_EQ(creditRefreshes, c.atIdentify ? 1 : 2);
    }
    // An error that is not an ApiException must still end in the error stage with some sentence,
    // whose wording is left open here. identifyError still holds the last case's failure, but a
    // typed check goes straight to pricing.
    priceError = std::make_exception_ptr(JsonFormatError("parsed", "expected an object"));
    auto controller = make();
    controller->setQuery(u"Bugout"_s);
    runTask(controller->runQuery());
    EXPECT_EQ(controller->state().stage, VazezStage::Error);
    EXPECT_FALSE(controller->state().message->isEmpty());
}

TEST_F(VazezCheckControllerTest, ANamedCheckNeedsTwoCharacters) {
    auto controller = make();
    QSignalSpy focusOff(controller.get(), &VazezCheckController::queryFocusOff);
    // The length is counted after trimming: " a " leaves one character and is refused, " ab "
    // leaves two and is priced as "ab".
    controller->setQuery(u" a "_s);
    runTask(controller->runQuery());
    EXPECT_TRUE(calls.isEmpty());
    controller->setQuery(u" ab "_s);
    runTask(controller->runQuery());
    EXPECT_EQ(calls, QStringList{u"price ab"_s});
    // The spy covers both runs, so the single signal belongs to the accepted query and the refused
    // one left the focus alone.
    EXPECT_EQ(focusOff.size(), 1);
    EXPECT_EQ(controller->state().stage, VazezStage::Done);
    EXPECT_EQ(creditRefreshes, 1);

    // The correct-name dialog's answer is priced; a cancelled dialog changes nothing.
    runTask(controller->correctName(u"Bugout"_s));
    EXPECT_EQ(calls.last(), u"ask Bugout"_s);
    askedName = u"Bugout 535"_s;
    runTask(controller->correctName(u"Bugout"_s));
    EXPECT_EQ(calls.last(), u"price Bugout 535"_s);
    EXPECT_EQ(controller->state().query, u"Bugout 535"_s);
}

TEST_F(VazezCheckControllerTest, OneCheckAtATimeAndLateAnswersAreDropped) {
    holdPrice = true;
    auto controller = make();
    controller->setQuery(u"Bugout"_s);
    // Kept as a task instead of being passed to runTask, because its answer only arrives further
    // down, after the controller has been destroyed.
    auto running = controller->runQuery();
    test::drainEvents();
    EXPECT_TRUE(controller->state().busy());
    // While a check is busy, neither a capture nor a drop may reach a service; the log below still
    // holds only the first price call.
    runTask(controller->captureDesktop());
    runTask(controller->dropped(QByteArray("PNG")));
    EXPECT_EQ(calls, QStringList{u"price Bugout"_s});

    // Destroying the controller with its price call pending is the point of the test: the late
    // answer must not touch the dead object or give haptic feedback.
    controller.reset(); // the screen went away
    heldPrices.complete(quoteOf("Benchmade", "Bugout"));
    test::drainEvents();
    EXPECT_EQ(creditRefreshes, 1); // the refresh still runs
    EXPECT_TRUE(haptics->feedbacks().empty());
}

TEST_F(VazezCheckControllerTest, StartsFollowTheirValues) {
    {
        // A plain name only fills the field; the user still has to start the check.
        auto controller = make({.query = u"  Para 3 "_s});
        runTask(controller->start());
        EXPECT_EQ(controller->state().query, u"Para 3"_s);
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        // A link in the query takes precedence over autoPick, so no "pick" follows. The path holds
        // only digits and gives no title, which is why the link has to be resolved.
        auto controller = make({.query = u"https://www.ebay.com/itm/12345"_s, .autoPick = true});
        runTask(controller->start());
        EXPECT_EQ(calls, QStringList{u"resolve https://www.ebay.com/itm/12345"_s});
    }
    calls.clear();
    {
        // With both values set the capture runs first. Designated initializers must follow the
        // order of the struct's members, so autoPick stands before capture.
        auto controller = make({.autoPick = true, .capture = u"1"_s});
        runTask(controller->start());
        EXPECT_EQ(calls.first(), u"capture"_s);
        EXPECT_FALSE(controller->state().capturing);
    }
}

TEST_F(VazezCheckControllerTest, NewValuesForTheOpenScreen) {
    // start() is not called. The controller remembers the values it was built with, and receive()
    // acts only on what differs from the last ones.
    auto controller = make({.autoPick = true, .capture = u"1"_s});
    runTask(controller->receive({.autoPick = true, .capture = u"1"_s}));
    EXPECT_TRUE(calls.isEmpty()); // the same capture value starts nothing
    // Refusing the review ends each image run early, so the controller is idle again for the next
    // set of values.
    confirms = false;
    runTask(controller->receive({.autoPick = true, .capture = u"2"_s}));
    EXPECT_EQ(calls, (QStringList{u"capture"_s, u"transcode PNG"_s, u"review"_s}));

    calls.clear();
    // autoPick is still true but did not change, so a new query fills the field without opening
    // the picker.
    runTask(controller->receive({.query = u" Bugout "_s, .autoPick = true, .capture = u"2"_s}));
    EXPECT_EQ(controller->state().query, u"Bugout"_s);
    EXPECT_TRUE(calls.isEmpty());
    // A live show link becomes the watch link and is not sent to resolve.
    runTask(controller->receive({.query = u"https://www.whatnot.com/live/abc"_s, .capture = u"2"_s}));
    EXPECT_EQ(controller->state().watchLink, u"https://www.whatnot.com/live/abc"_s);
    EXPECT_TRUE(calls.isEmpty());

    runTask(controller->receive({.query = u"hint"_s, .image = QByteArray("IMG"), .capture = u"2"_s}));
    EXPECT_EQ(calls, (QStringList{u"transcode IMG"_s, u"review"_s}));
    EXPECT_EQ(controller->state().query, u"hint"_s);
    calls.clear();
    runTask(controller->receive({.query = u"hint"_s, .image = QByteArray("IMG"), .capture = u"2"_s}));
    EXPECT_TRUE(calls.isEmpty()); // the very same image is not reviewed again
}

TEST_F(VazezCheckControllerTest, CaptureProblemsAreToldAndClearTheFlag) {
    struct Case {
        std::optional<QByteArray> captured;
        std::exception_ptr error;
        QString snack;
    };
    // No image, a FormatError and any other exception are told apart: only the FormatError's own
    // text is fit to show, the rest get fixed sentences.
    const Case cases[] = {
        {std::nullopt, nullptr, vazez_text::kNoScreenshot},
        {std::nullopt,
         std::make_exception_ptr(FormatError(u"Capture a smaller screen area (32 MB maximum)."_s)),
         u"Capture a smaller screen area (32 MB maximum)."_s},
        {std::nullopt, std::make_exception_ptr(std::runtime_error("channel gone")),
         vazez_text::kCaptureFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snack.toStdString());
        captured = c.captured;
        captureError = c.error;
        auto controller = make();
        QSignalSpy snacks(controller.get(), &VazezCheckController::snackBar);
        runTask(controller->captureDesktop());
        ASSERT_EQ(snacks.size(), 1);
        EXPECT_EQ(snacks[0][0].toString(), c.snack);
        EXPECT_FALSE(controller->state().capturing);
        // A failed capture is told in a snack bar and leaves the stage idle, unlike a failed
        // identify or price call, which moves it to the error stage.
        EXPECT_EQ(controller->state().stage, VazezStage::Idle);
    }
}

TEST_F(VazezCheckControllerTest, AnOpenedScreenshotIsReadThenReviewed) {
    auto controller = make();
    confirms = false;
    // The picked file goes through the same transcode and review as a dropped image; the refused
    // review stops it there.
    runTask(controller->pick());
    EXPECT_EQ(calls, (QStringList{u"pick"_s, u"read a.png"_s, u"transcode FILE"_s, u"review"_s}));
}

TEST_F(VazezCheckControllerTest, SharedLinksAreReadQuietly) {
    {
        auto controller = make();
        runTask(controller->resolveShared(u"https://www.whatnot.com/s/xyz"_s));
        EXPECT_EQ(controller->state().watchLink, u"https://www.whatnot.com/s/xyz"_s);
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        // A name from the path needs no resolve.
        auto controller = make();
        // Dashes, underscores and plus signs in the path segment all become spaces, and the
        // trailing number is left out.
        runTask(controller->resolveShared(u"https://www.ebay.com/itm/Benchmade-Bugout_535+knife/123"_s));
        EXPECT_EQ(controller->state().query, u"Benchmade Bugout 535 knife"_s);
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        // A resolved image with a one-letter title empties the field before the review.
        resolved = VazezResolved{u"x"_s, u"https://img.test/a.jpg"_s};
        download = QByteArray("REMOTE");
        confirms = false;
        auto controller = make();
        controller->setQuery(u"old"_s);
        runTask(controller->resolveShared(u"https://shop.test/p/1"_s));
        EXPECT_EQ(calls,
                  (QStringList{u"resolve https://shop.test/p/1"_s, u"download https://img.test/a.jpg"_s,
                               u"transcode REMOTE"_s, u"review"_s}));
        // A null QString compares equal to an empty one, so this checks only that "old" is gone.
        EXPECT_EQ(controller->state().query, QString());
        EXPECT_FALSE(controller->state().resolving);
    }
    {
        // Without an image there is nothing to download or review; the title only fills the query.
        resolved = VazezResolved{u"Spyderco Para 3"_s, std::nullopt};
        auto controller = make();
        runTask(controller->resolveShared(u"https://shop.test/p/2"_s));
        EXPECT_EQ(controller->state().query, u"Spyderco Para 3"_s);
        EXPECT_EQ(controller->state().stage, VazezStage::Idle); // nothing is priced by itself
    }
}

TEST(VazezLinkRulesTest, TitlesFromSlugs) {
    struct Case {
        const char* link;
        std::optional<QString> title;
    };
    // The cases cover runs of separators read as one space, category and search paths, a segment
    // of digits only, a title of one letter, a foreign host and an empty path. What gives no
    // usable title must be nullopt and not an empty string.
    const Case cases[] = {
        {"https://www.bladehq.com/item--Benchmade-Bugout-535--12345", u"Benchmade Bugout 535"_s},
        {"https://www.bladehq.com/cat--Knives--1", std::nullopt},
        {"https://www.ebay.com/itm/Spyderco_Para--3/55", u"Spyderco Para 3"_s},
        {"https://www.ebay.com/itm/123456", std::nullopt},
        {"https://www.ebay.com/sch/Bugout", std::nullopt},
        {"https://www.ebay.com/itm/a-", std::nullopt},
        {"https://example.com/itm/Bugout", std::nullopt},
        {"https://www.ebay.com/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(vazezTitleFromSlug(QString::fromUtf8(c.link)), c.title);
    }
    // Both the host and the /live/ path have to match; the two refusals below each break one of
    // them.
    EXPECT_TRUE(isVazezLiveShowLink(u"https://www.whatnot.com/live/abc"_s));
    EXPECT_FALSE(isVazezLiveShowLink(u"https://www.whatnot.com/listing/abc"_s));
    EXPECT_FALSE(isVazezLiveShowLink(u"https://example.com/live/abc"_s));
    // The whole link is percent-encoded, so its own "?" and "=" cannot be taken for parts of the
    // outer address.
    EXPECT_EQ(vazezWatchLocation(u"https://w.test/s/a?b=1"_s),
              u"/market/vazez-live?url=https%3A%2F%2Fw.test%2Fs%2Fa%3Fb%3D1"_s);
}

TEST(VazezScreenValuesTest, ReadTheRouteArguments) {
    const VazezScreenValues values = VazezScreenValues::fromArguments({{u"hint"_s, u"Bugout"_s},
                                                                       {u"image"_s, QByteArray("x")},
                                                                       {u"picker"_s, true},
                                                                       {u"capture"_s, u"3"_s}});
    EXPECT_EQ(values.query, u"Bugout"_s);
    EXPECT_EQ(values.image, QByteArray("x"));
    EXPECT_TRUE(values.autoPick);
    EXPECT_EQ(values.capture, u"3"_s);
    // A null variant must read as absent and not as an empty text or image, since a present value
    // would be acted on.
    const VazezScreenValues none = VazezScreenValues::fromArguments({{u"hint"_s, QVariant()},
                                                                     {u"image"_s, QVariant()},
                                                                     {u"picker"_s, false},
                                                                     {u"capture"_s, QVariant()}});
    EXPECT_FALSE(none.query);
    EXPECT_FALSE(none.image);
    EXPECT_FALSE(none.capture);
}

} // namespace
} // namespace dadav
