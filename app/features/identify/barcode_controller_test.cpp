// SPDX-License-Identifier: GPL-3.0-or-later
// The barcode screen's flow without a window: codes refused, the camera stopped before the lookup,
// failures, and exits that keep the wishlist id.
#include "features/identify/barcode_controller.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the barcode controller through a fixture whose camera stop and lookup stay pending until
// a test completes or fails them. The fakes log their calls in events and the navigation in
// wentTo, so order can be checked as well as outcome. make has to run before lookUp because it
// creates the controller; a second make replaces the controller but keeps the logs. lookUp starts
// the coroutine and drains events, and returns while a held answer is still open.
class BarcodeControllerTest : public ::testing::Test {
protected:
    void make(std::optional<QString> wishlistId = std::nullopt) {
        BarcodeController::Services s;
        s.lookup = [this](QString code) {
            events << u"lookup "_s + code;
            return test::answerOf(lookups.hold());
        };
        s.stopCamera = [this] {
            events << u"stop camera"_s;
            return test::settledOf(stops.hold());
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        s.haptics = haptics;
        controller = std::make_unique<BarcodeController>(std::move(s), std::move(wishlistId));
    }
    // The pointer and the text are passed as parameters because those live in the coroutine frame.
    // Captures would be gone with the temporary lambda once the coroutine suspends.
    void lookUp(const QString& code) {
        (void)test::startTask([](BarcodeController* c, QString text) -> QCoro::Task<bool> {
            co_await c->lookup(std::move(text));
            co_return true;
        }(controller.get(), code));
        test::drainEvents();
    }

    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    QStringList events;
    test::HeldAnswers<Json> lookups;
    test::HeldAnswers<bool> stops;
    std::vector<std::pair<QString, QVariant>> wentTo;
    // Declared last and so destroyed first, while the logs and held answers its services refer to
    // still exist.
    std::unique_ptr<BarcodeController> controller;
};

TEST_F(BarcodeControllerTest, TheCameraStopsBeforeTheNormalisedCodeIsLookedUp) {
    make();
    EXPECT_EQ(controller->statusLine(), barcode_text::kIdle);
    // Blanks and the hyphen are dropped, so this code reaches the lookup as 012345678905.
    lookUp(u"  0 12-345 678 905 "_s);
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(controller->statusLine(), barcode_text::kLooking);
    EXPECT_EQ(events, QStringList{u"stop camera"_s}) << "nothing is asked before the camera closed";
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
    // A second code while busy is a no-op.
    controller->scanned(u"4006381333931"_s, false);
    // Skips scanned and meets the busy test inside lookup itself. Neither extra code adds an
    // event.
    lookUp(u"4006381333931"_s);
    ASSERT_TRUE(stops.complete(true));
    test::drainEvents();
    EXPECT_EQ(events, (QStringList{u"stop camera"_s, u"lookup 012345678905"_s}));
    ASSERT_TRUE(lookups.complete(Json{{"brand", "Acme"}, {"variant", "012345678905"}}));
    test::drainEvents();
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    EXPECT_EQ(wentTo[0].second.toMap().value(u"brand"_s), u"Acme"_s);
    EXPECT_TRUE(controller->busy()); // stays set while the screen closes
}

TEST_F(BarcodeControllerTest, RefusedCodesAndFailures) {
    make();
    // Refused before it is classified, so the camera is not stopped and no event is logged.
    controller->scanned(u"https://example.com/x"_s, true);
    EXPECT_EQ(controller->errorText(), barcode_text::kQrCode);
    EXPECT_TRUE(events.isEmpty());
    // None of these texts yields a payload, so lookup returns before it sets busy or stops the
    // camera.
    for (const QString& text : {u""_s, u"   "_s, u"!!"_s}) {
        lookUp(text);
        EXPECT_EQ(controller->errorText(), barcode_text::kNotAProductCode) << text.toStdString();
        EXPECT_FALSE(controller->busy());
    }
    EXPECT_TRUE(events.isEmpty());

    const struct {
        std::exception_ptr error;
        QString shown;
    } cases[] = {{std::make_exception_ptr(ApiException(429, u"slow"_s, u"Slow down a moment."_s)),
                  u"Slow down a moment."_s},
                 {std::make_exception_ptr(std::runtime_error("odd")), barcode_text::kFailed}};
    for (const auto& c : cases) {
        haptics->clear();
        lookUp(u"012345678905"_s);
        // Both passes start with an error showing: kNotAProductCode from the loop above, then the
        // message of the 429 case.
        EXPECT_EQ(controller->errorText(), std::nullopt) << "a valid code clears the previous error";
        ASSERT_TRUE(stops.complete(true));
        test::drainEvents();
        ASSERT_TRUE(lookups.fail(c.error));
        test::drainEvents();
        EXPECT_EQ(controller->errorText(), c.shown);
        EXPECT_FALSE(controller->busy());
        EXPECT_EQ(haptics->feedbacks().front(), HapticFeedback::HeavyImpact);
        EXPECT_GE(haptics->feedbacks().size(), 2u); // the impact, then the error pattern
    }
    EXPECT_TRUE(wentTo.empty());
}

TEST_F(BarcodeControllerTest, EveryExitKeepsTheWishlistId) {
    const struct {
        std::optional<QString> list;
        QString editor;
        QString identify;
        QString close;
    } cases[] = {{std::nullopt, u"/vault/new"_s, u"/vault/identify"_s, u"/vault/identify"_s},
                 {u"W7"_s, u"/wishlist/new?list=W7"_s, u"/wishlist/identify?list=W7"_s, u"/wishlist"_s}};
    for (const auto& c : cases) {
        // make leaves the log alone, so without this the second case would start with the two
        // entries of the first.
        wentTo.clear();
        make(c.list);
        EXPECT_EQ(controller->editorLocation(), c.editor);
        EXPECT_EQ(controller->closeFallback(), c.close);
        controller->identifyInstead();
        ASSERT_EQ(wentTo.size(), 1u);
        EXPECT_EQ(wentTo[0].first, c.identify);
        // identifyInstead only navigates and doesn't set busy, so the same controller can still
        // run a lookup and add the second entry.
        lookUp(u"012345678905"_s);
        ASSERT_TRUE(stops.complete(true));
        test::drainEvents();
        ASSERT_TRUE(lookups.complete(Json::object()));
        test::drainEvents();
        ASSERT_EQ(wentTo.size(), 2u);
        EXPECT_EQ(wentTo[1].first, c.editor);
    }
}

} // namespace
} // namespace dadav
