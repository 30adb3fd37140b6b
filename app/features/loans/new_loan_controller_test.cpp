// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/new_loan_controller.h"

#include "core/api/api_providers.h"
#include "core/async/future.h"
#include "features/loans/loans_repository.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives NewLoanController from outside, with scripted HTTP replies in place of the servers and no
// widgets. The fixture's form() hands the controller services that write into the fixture: page
// changes go to `replaced`, `went` and `backs`, and the leave prompt waits on a completer that the
// test settles. A test scripts its replies, fills fields through the setters, runs save, close or
// uploadPhoto to the end, then checks the controller's state and the recorded request bodies.
// Replies and the transcoder have to be in place before form(), because it builds the controller
// and waits for its first load.
const QString kOpenPath = u"/api/loans"_s;
const QString kKnivesPath = u"/rest/v1/knives"_s;
const QString kFriendsPath = u"/api/friends"_s;

// The services made by form() capture this fixture, so a controller has to be gone before the
// fixture is. Items come from the backend server; friends and loans come from the site.
struct NewLoanTest : ::testing::Test {
    test::ScriptedWindow w;
    std::shared_ptr<LoansRepository> repository = std::make_shared<LoansRepository>(
        w.container->read(apiClientProvider), w.backend.client, test::kScriptedMember);
    QStringList replaced, went;
    int backs = 0;
    int prompts = 0;
    // Holds the answer to the leave prompt back until a test completes it, which leaves room to
    // act while the prompt is open.
    std::shared_ptr<Completer<bool>> prompt = std::make_shared<Completer<bool>>();
    // Passes the bytes through unchanged. form() copies this function, so a test that wants
    // another one assigns it before calling form().
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)> transcode =
        [](QByteArray bytes) -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; };

    // The default replies hold one item, "k1", and one friend, "f1"; the ids chosen in the tests
    // refer to these.
    NewLoanTest() {
        w.backend.server.on(
            "GET", kKnivesPath,
            ScriptedResponse::json(200, R"([{"id":"k1","brand":"Spyderco","model":"Para 3"}])"));
        w.site.on("GET", kFriendsPath,
                  ScriptedResponse::json(200, R"({"friends":[{"id":"f1","name":"Ben"}]})"));
    }

    std::unique_ptr<NewLoanController> form(std::optional<QString> knife = std::nullopt) {
        NewLoanController::Services services;
        services.confirmLeave = [this]() -> QCoro::Task<bool> {
            ++prompts;
            // The copy keeps the completer alive across the await, even if `prompt` were given a
            // new one meanwhile.
            const auto waiting = prompt;
            co_return co_await waiting->future();
        };
        services.replaceWith = [this](const QString& to) { replaced << to; };
        services.go = [this](const QString& to) { went << to; };
        services.back = [this] { ++backs; };
        services.transcode = transcode;
        auto controller =
            std::make_unique<NewLoanController>(repository, std::move(knife), std::move(services));
        // Waits for the item list, since a chosen item is checked against that list on save.
        runTask(controller->idle());
        return controller;
    }

    // A lent item to an outside person, ready to save.
    std::unique_ptr<NewLoanController> readyForm() {
        // "k1" is in the default list, so the item passes. The blanks around the name let the
        // payload tests show that it is trimmed.
        auto f = form();
        f->setKnifeId(u"k1"_s);
        f->setCounterparty(u"  Cara  "_s);
        return f;
    }
};

TEST_F(NewLoanTest, AMemberWithNothingToLendLandsOnIBorrowedAnItem) {
    // An empty list moves the form from its initial "out" to "in", unless the route named an item.
    w.backend.server.on("GET", kKnivesPath, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(form()->direction(), u"in"_s);
    EXPECT_EQ(form(u"k9"_s)->direction(), u"out"_s) << "the route named an item";

    ScriptedResponse late = ScriptedResponse::json(200, "[]");
    // The delay keeps the list on its way while setDirection runs; the answer then arrives after
    // the member's choice.
    late.delay = 200ms;
    w.backend.server.on("GET", kKnivesPath, late);
    NewLoanController::Services services;
    NewLoanController picked(repository, std::nullopt, services);
    // The direction is already "out", so the value does not change. What counts is that it was
    // picked, which stops the empty list from moving the form to "in".
    picked.setDirection(u"out"_s);
    runTask(picked.idle());
    EXPECT_EQ(picked.direction(), u"out"_s) << "the member picked the direction first";
}

TEST_F(NewLoanTest, ValidatorsRunOnSaveAndNothingIsSent) {
    // The whole error map is compared, so a refusal too many fails a case just as a missing one
    // does.
    const struct {
        const char* what;
        std::function<void(NewLoanController&)> fill;
        QMap<QString, QString> refusals;
    } cases[] = {
        {"nothing chosen",
         [](NewLoanController&) {},
         {{u"item"_s, u"Choose Item from your vault"_s}, {u"counterparty"_s, u"Enter Borrower's name"_s}}},
        {"an item the list does not hold",
         [](NewLoanController& f) {
             // An id outside the loaded list is refused with the same message as no choice at all.
             f.setKnifeId(u"sold-one"_s);
             f.setCounterparty(u"Cara"_s);
         },
         {{u"item"_s, u"Choose Item from your vault"_s}}},
        {"a friend loan without a friend",
         [](NewLoanController& f) {
             // No name is expected here: a loan to a friend asks for the friend instead of the
             // counterparty.
             f.setKnifeId(u"k1"_s);
             f.setUseFriend(true);
         },
         {{u"friend"_s, u"Choose DADAV friend"_s}}},
        {"a borrowed item of blanks",
         [](NewLoanController& f) {
             // A borrowed item needs no vault item, blanks count as empty, and the name is now
             // asked for as the lender's.
             f.setDirection(u"in"_s);
             f.setBrand(u"  "_s);
         },
         {{u"brand"_s, u"Enter Brand"_s},
          {u"model"_s, u"Enter Model"_s},
          {u"counterparty"_s, u"Enter Lender's name"_s}}},
    };
    for (const auto& c : cases) {
        auto f = form();
        c.fill(*f);
        // The friend case needs its friend list settled before the save is judged.
        runTask(f->idle());
        runTask(f->save());
        EXPECT_EQ(f->fieldErrors(), c.refusals) << c.what;
    }
    EXPECT_TRUE(w.site.requestsTo(kOpenPath).isEmpty());

    // A friend list that failed to load blocks the save until it loads.
    w.site.onceThen("GET", kFriendsPath, ScriptedResponse::json(500, "{}"));
    // The first friends request fails with a 500 and the retry gets the fixture's list, so "f1"
    // becomes a valid choice.
    auto f = readyForm();
    f->setUseFriend(true);
    runTask(f->idle());
    EXPECT_EQ(f->validate().value(u"friend"_s), u"Load DADAV friend before saving."_s);
    f->retryFriends();
    runTask(f->idle());
    f->setBorrowerId(u"f1"_s);
    EXPECT_TRUE(f->validate().isEmpty());
    EXPECT_EQ(f->saveText(), u"Create pending loan"_s);
}

TEST_F(NewLoanTest, TheDueDateMayNotComeBeforeTheLoanDate) {
    // The same day is allowed, and without a loan date there is nothing to compare with, so even
    // 2000-01-01 is sent.
    const struct {
        std::optional<QString> loan, due;
        bool sent;
    } cases[] = {
        {u"2026-12-10"_s, u"2026-12-09"_s, false},
        {u"2026-12-10"_s, u"2026-12-10"_s, true},
        {std::nullopt, u"2000-01-01"_s, true},
        {std::nullopt, std::nullopt, true},
    };
    w.site.on("POST", kOpenPath, ScriptedResponse::json(200, R"({"ok":true})"));
    for (const auto& c : cases) {
        // Forgets the requests of the case before, so the count below belongs to this case alone.
        w.site.clearRequests();
        auto f = readyForm();
        f->setLoanDate(c.loan);
        f->setDueDate(c.due);
        runTask(f->save());
        EXPECT_EQ(w.site.requestsTo(kOpenPath).size(), c.sent ? 1 : 0);
        if (!c.sent) {
            EXPECT_EQ(f->error(), u"Due date must be on or after the loan date."_s);
        } else {
            // A loan date left open travels as an explicit null rather than as a missing key.
            const Json data = w.site.last().jsonBody()["data"];
            EXPECT_EQ(data["loaned_at"], c.loan ? Json(c.loan->toStdString()) : Json(nullptr));
        }
    }
}

TEST_F(NewLoanTest, ThePayloadCarriesTheKeysOfItsDirection) {
    auto f = readyForm();
    // Notes of blanks become null in the payload, and "  Cara  " becomes "Cara".
    f->setNotes(u"   "_s);
    EXPECT_EQ(f->buildPayload(), (Json{{"op", "open"},
                                       {"id", f->loanId().toStdString()},
                                       {"data",
                                        {{"direction", "out"},
                                         {"loaned_at", nullptr},
                                         {"due_at", nullptr},
                                         {"note", nullptr},
                                         {"knife_id", "k1"},
                                         {"counterparty_label", "Cara"}}}}));
    f->setUseFriend(true);
    runTask(f->idle());
    f->setBorrowerId(u"f1"_s);
    EXPECT_EQ(f->buildPayload()["data"]["borrower_id"], "f1");
    EXPECT_FALSE(f->buildPayload()["data"].contains("counterparty_label"));
    // Friend mode, "f1" and "k1" were set before the switch, yet the borrowed payload has neither
    // borrower_id nor knife_id and carries the typed name again.
    f->setDirection(u"in"_s);
    f->setBrand(u" Chris Reeve "_s);
    f->setModel(u"Sebenza"_s);
    f->setNotes(u" mine "_s);
    EXPECT_EQ(f->counterparty(), u"  Cara  "_s) << "switching the direction keeps the typed name";
    EXPECT_EQ(f->buildPayload()["data"], (Json{{"direction", "in"},
                                               {"loaned_at", nullptr},
                                               {"due_at", nullptr},
                                               {"note", "mine"},
                                               {"counterparty_label", "Cara"},
                                               {"item_brand", "Chris Reeve"},
                                               {"item_model", "Sebenza"},
                                               {"photo_path", nullptr}}));
}

TEST_F(NewLoanTest, ALostAnswerFreezesTheFormAndTheRetryResendsTheIdenticalBody) {
    // With the connection dropped, the form cannot know whether the loan was created, so it has to
    // be able to send exactly the same request again.
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    w.site.on("POST", kOpenPath, dropped);
    auto f = readyForm();
    runTask(f->save());
    EXPECT_TRUE(f->retryOnly());
    EXPECT_TRUE(f->locked());
    EXPECT_EQ(f->error(), u"Could not connect. Your entries are still here; try again."_s);
    EXPECT_EQ(f->saveText(), u"Retry save"_s);
    const QByteArray first = w.site.requestsTo(kOpenPath).last().body;

    f->setCounterparty(u"Someone else"_s);
    f->setKnifeId(std::nullopt);
    EXPECT_EQ(f->counterparty(), u"  Cara  "_s) << "inputs are locked";
    // A refused pop runs close, which is what raises the prompt count to one.
    EXPECT_FALSE(f->requestPop()) << "back is refused while retry-only";
    EXPECT_EQ(prompts, 1);
    prompt->complete(false);
    test::drainEvents();
    EXPECT_TRUE(went.isEmpty());

    // A 409 would normally free the form, as the next test shows for a 400. Here the first send
    // may already have succeeded, so the request stays frozen.
    w.site.on("POST", kOpenPath, ScriptedResponse::json(409, R"({"error":"x","message":"Refused."})"));
    runTask(f->save());
    EXPECT_TRUE(f->retryOnly()) << "a failure while retry-only stays retry-only";
    EXPECT_EQ(f->error(), u"Refused."_s);
    w.site.on("POST", kOpenPath, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(f->save());
    // The dropped, the refused and the accepted send must match byte for byte, not merely as equal
    // JSON.
    const auto sent = w.site.requestsTo(kOpenPath);
    ASSERT_GE(sent.size(), 3);
    for (const auto& request : sent)
        EXPECT_EQ(request.body, first);
    EXPECT_TRUE(f->saved());
    EXPECT_EQ(replaced, QStringList{u"/loans/"_s + f->loanId()});
}

TEST_F(NewLoanTest, ARefusalBelow500RebuildsTheNextSaveWithTheSameId) {
    w.site.onceThen("POST", kOpenPath,
                    ScriptedResponse::json(400, R"({"error":"not_loanable","message":"Not loanable."})"));
    w.site.on("POST", kOpenPath, ScriptedResponse::json(200, R"({"ok":true})"));
    auto f = readyForm();
    runTask(f->save());
    EXPECT_FALSE(f->retryOnly());
    EXPECT_FALSE(f->locked());
    EXPECT_EQ(f->error(), u"Not loanable."_s);
    // The refused request is discarded, so the next save is built from the fields as they are
    // then. The id belongs to the form and stays the same.
    EXPECT_FALSE(f->pendingPayload());
    f->setCounterparty(u"Dora"_s);
    runTask(f->save());
    const auto sent = w.site.requestsTo(kOpenPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].jsonBody()["id"], sent[0].jsonBody()["id"]);
    EXPECT_EQ(sent[1].jsonBody()["data"]["counterparty_label"], "Dora");
}

TEST_F(NewLoanTest, TheClosePromptRacingALateSuccessOpensTheNewLoan) {
    ScriptedResponse late = ScriptedResponse::json(200, R"({"ok":true})");
    // Keeps the save under way long enough for close to open its prompt first.
    late.delay = 300ms;
    w.site.on("POST", kOpenPath, late);
    auto f = readyForm();
    auto saving = f->save();
    test::drainEvents();
    ASSERT_TRUE(f->saving());
    // A QCoro task starts running when it is called, so the prompt is already open on the next
    // line without a turn of the event loop.
    auto closing = f->close();
    EXPECT_TRUE(f->closePromptOpen());
    runTask(std::move(saving));
    EXPECT_TRUE(f->saved());
    EXPECT_TRUE(replaced.isEmpty()) << "the prompt is still open";
    // The answer is "Keep this form", but the loan has been saved by now, so the form gives way to
    // the loan's page.
    prompt->complete(false);
    runTask(std::move(closing));
    EXPECT_EQ(replaced, QStringList{u"/loans/"_s + f->loanId()});

    // A form never sent leaves at once.
    auto untouched = form();
    // Nothing was sent, so close goes back without waiting for the prompt.
    runTask(untouched->close());
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(untouched->requestPop());
}

TEST_F(NewLoanTest, CheckLoansLeavesForTheListWhenTheSaveIsUnconfirmed) {
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    w.site.on("POST", kOpenPath, dropped);
    auto f = readyForm();
    runTask(f->save());
    auto closing = f->close();
    // "Check Loans" leads to the list and not to the loan's page, because nothing has confirmed
    // that the loan exists.
    prompt->complete(true);
    runTask(std::move(closing));
    EXPECT_EQ(went, QStringList{u"/loans"_s});
    EXPECT_TRUE(replaced.isEmpty());
}

TEST_F(NewLoanTest, PhotoStepsReportTheirFailuresAndKeepThePreviousPhoto) {
    transcode = [](QByteArray) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    auto unreadable = form();
    unreadable->setDirection(u"in"_s);
    runTask(unreadable->uploadPhoto("bytes"));
    EXPECT_EQ(unreadable->error(), u"Could not read that photo. Try a JPEG or PNG."_s);
    // An upload flag left set after the failure would keep the whole form locked.
    EXPECT_FALSE(unreadable->uploading());

    // The input is just five bytes, so the refusal shows that the limit applies to the re-encoded
    // photo, here one byte above it.
    transcode = [](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
        co_return QByteArray(kLoanPhotoMaxBytes + 1, 'x');
    };
    auto large = form();
    runTask(large->uploadPhoto("bytes"));
    EXPECT_EQ(large->error(), u"Choose a photo under 8 MB."_s);
    EXPECT_FALSE(large->photoPath());
    EXPECT_TRUE(w.backend.server.requestsTo(u"/storage/v1/object/knife-covers"_s).isEmpty());
}

TEST(CapLoanText, NeverSplitsACharacter) {
    const QString face = u"\U0001F600"_s; // two UTF-16 units
    EXPECT_EQ(capLoanText(u"abc"_s, 2), u"ab"_s);
    // Three faces take six UTF-16 units. The cap of 2 keeps two faces, four units, where a cut by
    // units would keep one.
    EXPECT_EQ(capLoanText(face.repeated(3), 2), face.repeated(2));
    // Two characters in three units fit a cap of 2; cutting after the second unit would leave half
    // a surrogate pair.
    EXPECT_EQ(capLoanText(u"a"_s + face, 2), u"a"_s + face);
    EXPECT_EQ(capLoanText(QString(161, u'x'), kLoanNameMax).size(), 160);
}

} // namespace
} // namespace dadav
