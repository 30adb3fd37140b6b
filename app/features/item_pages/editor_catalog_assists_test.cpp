// SPDX-License-Identifier: GPL-3.0-or-later
// The import and catalogue assists without a window: the link as sent, the import's outcomes, the
// search's debounce on a manual clock and the answers it drops.
#include "features/item_pages/editor_catalog_assists.h"

#include "core/api/api_exception.h"
#include "core/async/future.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <map>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives the link rule and both controllers with scripted callbacks, whose Completers let a test
// decide when, and in which order, requests are answered. The import tests start submit(), change
// something while it waits, then complete or fail the answer and run the task to its end. The
// search tests move a manual clock past the debounce and look at what was sent and what is shown.
// Dropped answers are checked by what stays unchanged.
TEST(NormalizedImportUrl, AddsTheSchemeOnlyWhenMissing) {
    // The upper-case row shows that a recognised scheme is kept exactly as typed; the ftp row
    // shows that a foreign one still gets the prefix.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"  shop.example/p/1 "_s, u"https://shop.example/p/1"_s},
        {u"HTTPS://Shop.example/P"_s, u"HTTPS://Shop.example/P"_s},
        {u"http://shop.example"_s, u"http://shop.example"_s},
        {u"ftp://shop.example"_s, u"https://ftp://shop.example"_s},
        {u"   "_s, std::nullopt},
    };
    for (const auto& [typed, sent] : cases)
        EXPECT_EQ(normalizedImportUrl(typed), sent) << typed.toStdString();
}

// An import whose answer the test gives when it likes.
struct ScriptedImport {
    // Filled before the wait begins, so a test can see a request that has no answer yet.
    std::vector<QString> sent;
    Completer<IdentifyResult> answer;

    // The callback points back at this struct, which must therefore outlive the controller; the
    // tests declare it first.
    ImportUrlController::Import fn() {
        return [this](QString url) -> QCoro::Task<IdentifyResult> {
            sent.push_back(url);
            co_return co_await answer.future();
        };
    }
};

TEST(ImportUrlController, AnIdentifiedDraftIsHandedOnWithTheChoiceOfTheMoment) {
    ScriptedImport web;
    ImportUrlController controller(web.fn());
    std::vector<std::pair<Json, bool>> imported;
    QObject::connect(&controller, &ImportUrlController::imported,
                     [&](const Json& draft, bool overwrite) { imported.emplace_back(draft, overwrite); });
    controller.setUrl(u"   "_s);
    // Only spaces normalise to no link, so submit() returns before it calls the import or sets
    // reading.
    test::runTask(controller.submit());
    EXPECT_TRUE(web.sent.empty()) << "an empty link does nothing";

    controller.setUrl(u"shop.example/p3"_s);
    // The task runs up to its first wait as soon as it is called, which is why reading can be
    // checked before anything is completed.
    auto running = controller.submit();
    EXPECT_TRUE(controller.state().reading);
    // Set after the request went out and still expected as true in the signal, which shows that
    // the flag is read when the answer comes.
    controller.setOverwrite(true); // the chips stay usable while reading
    web.answer.complete(IdentifyResult{.identified = true, .draft = Json::parse(R"({"brand":"Spyderco"})")});
    test::runTask(std::move(running));
    EXPECT_EQ(web.sent, std::vector<QString>{u"https://shop.example/p3"_s});
    ASSERT_EQ(imported.size(), 1U);
    EXPECT_EQ(imported[0].first, Json::parse(R"({"brand":"Spyderco"})"));
    EXPECT_TRUE(imported[0].second);
    EXPECT_FALSE(controller.state().reading);
}

TEST(ImportUrlController, AnUnreadPageOrAFailureLeavesAReasonAndTheDialogOpen) {
    struct Case {
        std::optional<IdentifyResult> answer; // none: the call fails with `failure`
        std::exception_ptr failure;
        QString reason;
    };
    // The second and third rows reach the same sentence by different ways: not identified without
    // a reason, and identified without a draft. Of the failures, the 402 keeps the sentence it
    // came with, status 0 becomes the connection message, and an exception of another type gets
    // the import's own fallback.
    const Case cases[] = {
        {IdentifyResult{.identified = false, .reason = u"No product there."_s}, nullptr,
         u"No product there."_s},
        {IdentifyResult{.identified = false}, nullptr, u"Couldn't read that page."_s},
        {IdentifyResult{.identified = true}, nullptr, u"Couldn't read that page."_s},
        {std::nullopt,
         std::make_exception_ptr(ApiException(402, u"insufficient_credits"_s, u"You're out of credits."_s)),
         u"You're out of credits."_s},
        {std::nullopt, std::make_exception_ptr(ApiException(0, u"network"_s, u"No answer."_s)),
         u"Couldn't connect. Check your connection and try again."_s},
        {std::nullopt, std::make_exception_ptr(std::runtime_error("odd")),
         u"Couldn't read that page. Try again."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // A new script and controller for each row, since an answer is given once and the reason
        // would otherwise carry over.
        ScriptedImport web;
        ImportUrlController controller(web.fn());
        bool handedOn = false;
        QObject::connect(&controller, &ImportUrlController::imported, [&] { handedOn = true; });
        controller.setUrl(u"https://shop.example/x"_s);
        auto running = controller.submit();
        if (c.answer)
            web.answer.complete(*c.answer);
        else
            web.answer.fail(c.failure);
        test::runTask(std::move(running));
        EXPECT_EQ(controller.state().reason, c.reason);
        EXPECT_FALSE(controller.state().reading);
        EXPECT_FALSE(handedOn);
    }
}

// Covers both halves of showing(): the closed flag and the test given to setActive.
TEST(ImportUrlController, AnAnswerAfterCloseOrUnderAnotherRouteIsDropped) {
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "covered");
        ScriptedImport web;
        ImportUrlController controller(web.fn());
        bool onTop = true;
        // Read through a reference, so the change to onTop below counts when the answer arrives,
        // not when the request started.
        controller.setActive([&] { return onTop; });
        bool handedOn = false;
        QObject::connect(&controller, &ImportUrlController::imported, [&] { handedOn = true; });
        controller.setUrl(u"https://shop.example/x"_s);
        auto running = controller.submit();
        if (closed)
            controller.close();
        else
            onTop = false;
        // A complete, identified answer, so that only the closed or covered dialog can be the
        // cause of its being dropped.
        web.answer.complete(IdentifyResult{.identified = true, .draft = Json::object()});
        test::runTask(std::move(running));
        EXPECT_FALSE(handedOn);
        EXPECT_TRUE(controller.state().reading) << "nothing of the dropped answer is shown";
    }
}

// A search whose answers the test gives per query, in any order.
struct ScriptedSearch {
    std::vector<QString> sent;
    // One answer for each query, created by whichever side asks for it first. A std::map leaves
    // its entries in place when others are added, so a search that is waiting keeps its Completer.
    std::map<QString, Completer<std::vector<CatalogResult>>> answers;

    CatalogSearchController::Search fn() {
        return [this](QString query) -> QCoro::Task<std::vector<CatalogResult>> {
            sent.push_back(query);
            co_return co_await answers[query].future();
        };
    }
};

// Sets the model alone, the one field that shownModels() compares.
std::vector<CatalogResult> hits(std::initializer_list<QString> models) {
    std::vector<CatalogResult> out;
    for (const QString& model : models)
        out.push_back(CatalogResult{.model = model});
    return out;
}

// The clock and the script come before the controller because it is built from both and refers to
// them; members are destroyed in reverse order, so they also outlive it.
class CatalogSearchTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    ScriptedSearch web;
    CatalogSearchController controller{web.fn(), clock};

    [[nodiscard]] std::vector<QString> shownModels() const {
        std::vector<QString> out;
        for (const CatalogResult& hit : controller.state().results)
            out.push_back(hit.model);
        return out;
    }
};

// With the clock starting at 0, "pa" is typed at 1000 ms and would be sent at 1300. "par " at 1200
// ms replaces it, nothing is sent at 1499, and at 1500 the trimmed "par" goes out alone.
TEST_F(CatalogSearchTest, OneCharacterAsksNothingAndTheSecondSearchesAfterTheLastKeystroke) {
    controller.setText(u"p"_s);
    EXPECT_FALSE(controller.state().searching);
    clock.advance(1s);
    EXPECT_TRUE(web.sent.empty());

    controller.setText(u"pa"_s);
    EXPECT_TRUE(controller.state().searching) << "the progress ring shows at once";
    clock.advance(200ms);
    controller.setText(u"par "_s);
    clock.advance(299ms);
    EXPECT_TRUE(web.sent.empty()) << "each keystroke restarts the 300 ms";
    clock.advance(1ms);
    EXPECT_EQ(web.sent, std::vector<QString>{u"par"_s});
    web.answers[u"par"_s].complete(hits({u"Para 3"_s, u"Paramilitary 2"_s}));
    test::drainEvents();
    EXPECT_FALSE(controller.state().searching);
    EXPECT_EQ(shownModels(), (std::vector<QString>{u"Para 3"_s, u"Paramilitary 2"_s}));
}

TEST_F(CatalogSearchTest, OnlyTheAnswerForTheCurrentTextIsShown) {
    controller.setText(u"pa"_s);
    clock.advance(300ms);
    controller.setText(u"bug"_s);
    clock.advance(300ms);
    // The timer of "pa" had already fired when the text changed. A new keystroke voids a sleeping
    // timer but does not recall a request that was sent, so both are on their way.
    ASSERT_EQ(web.sent, (std::vector<QString>{u"pa"_s, u"bug"_s}));
    web.answers[u"pa"_s].complete(hits({u"Para 3"_s}));
    test::drainEvents();
    EXPECT_TRUE(controller.state().searching) << "an older query's answer keeps the ring";
    EXPECT_TRUE(controller.state().results.empty());
    web.answers[u"bug"_s].complete(hits({u"Bugout"_s}));
    test::drainEvents();
    EXPECT_EQ(shownModels(), std::vector<QString>{u"Bugout"_s});

    // Erased to one character while a search runs: the hint, and the late answer dropped.
    controller.setText(u"bugo"_s);
    clock.advance(300ms);
    // One character is below the minimum, so the "Bugout" still shown from the search before is
    // cleared at once, without waiting for the request in progress.
    controller.setText(u"b"_s);
    EXPECT_FALSE(controller.state().searching);
    EXPECT_TRUE(controller.state().results.empty());
    web.answers[u"bugo"_s].complete(hits({u"Bugout"_s}));
    test::drainEvents();
    EXPECT_TRUE(controller.state().results.empty());
    EXPECT_EQ(controller.state().query, u"b"_s);
}

// Ends with the two ways a started timer can run out without sending: a closed controller, and one
// that is covered.
TEST_F(CatalogSearchTest, AFailureShowsItsSentenceAndClosingDropsEverything) {
    controller.setText(u"pa"_s);
    clock.advance(300ms);
    web.answers[u"pa"_s].fail(std::make_exception_ptr(std::runtime_error("down")));
    test::drainEvents();
    EXPECT_FALSE(controller.state().searching);
    EXPECT_EQ(controller.state().error, u"Couldn't search the catalog. Try again."_s);
    controller.setText(u"par"_s);
    EXPECT_FALSE(controller.state().error) << "typing clears the error";

    // Closed while the 300 ms for "par" are still running, so the only query ever sent is the "pa"
    // from before.
    controller.close();
    clock.advance(300ms);
    EXPECT_EQ(web.sent, std::vector<QString>{u"pa"_s}) << "the pending timer went with the dialog";

    CatalogSearchController covered{web.fn(), clock};
    bool onTop = false;
    covered.setActive([&] { return onTop; });
    // The text is accepted and the timer starts even though the dialog is covered; the test for
    // being on top comes when the timer fires. The count stays at the one query sent earlier.
    covered.setText(u"bug"_s);
    clock.advance(300ms);
    EXPECT_EQ(web.sent.size(), 1U) << "nothing is sent while another route is on top";
}

} // namespace
} // namespace dadav
