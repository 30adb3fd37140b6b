// SPDX-License-Identifier: GPL-3.0-or-later
// The collection AI jobs against the running local backend: a value job of 13 pieces in chunks of
// 6, 6 and 1 and its stop when the credits run out; photo jobs read from a stream whose pieces split
// lines and characters, one stopped midway; filled specs keeping what the member entered; the
// server's stop signals; and ids of another member, which the backend never touches.
#include "features/vault/collection_ai.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_client.h"
#include "data/knife.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <map>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Fixture for jobs that run against the real backend. Each test signs in a member of its own,
// inserts that member's pieces, builds a plan from the returned records and runs it. It then reads
// pieces and credits back from the server, since the records held by the test are snapshots from
// before the job.
class CollectionAiE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null client or harness. A missing backend therefore shows as a failure, not as a skipped
        // test.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("aijob"));
        member = signedInUserId(*client).value_or(QString());
        harness = std::make_unique<test::VaultHarness>(client);
    }

    // `count` new pieces of the member, as the collection list gives them.
    std::vector<Knife> pieces(int count) {
        // The models are "0", "1" and so on, so every piece has a brand and a model to be looked
        // up by. None has a value, a cover or specs yet, which leaves it open to the actions that
        // fill gaps.
        std::vector<Json> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(Json{{"brand", "Batch"}, {"model", std::to_string(i)}});
        return insert(*client, member, rows);
    }

    // New pieces of `owner`, each its columns over an empty piece, in the order given.
    static std::vector<Knife> insert(BackendClient& owner, const QString& ownerId,
                                     const std::vector<Json>& columns) {
        Json rows = Json::array();
        for (const Json& extra : columns) {
            // The empty piece supplies the full set of columns and the caller's columns overwrite
            // the ones they share. The owner is written last, so a "user_id" among the caller's
            // columns could not win.
            Json row = Knife().toWrite();
            row.update(extra);
            row["user_id"] = ownerId.toStdString();
            rows.push_back(row);
        }
        auto query = owner.from(u"knives"_s);
        query.insert(std::move(rows)).select(u"*"_s);
        std::vector<Knife> items;
        for (const Json& row : runTask(query.execute()).data)
            items.push_back(Knife::fromJson(row));
        return items;
    }

    // The member's pieces as stored now.
    std::map<QString, Knife> stored() {
        // Keyed by id because the query asks for no order. Tests find a piece through the id of
        // its inserted record, never by position.
        auto query = client->from(u"knives"_s).select(u"*"_s).eq(u"user_id"_s, member);
        std::map<QString, Knife> out;
        for (const Json& row : runTask(query.execute()).data) {
            Knife knife = Knife::fromJson(row);
            out.emplace(knife.id, knife);
        }
        return out;
    }

    // The job's sentence or format failure, or "finished".
    QString outcome(CollectionAiRunner& job, const CollectionAiPlan& plan,
                    std::vector<CollectionAiProgress>* seen = nullptr) {
        // Both ways a job reports a failure become one string, so a test can compare any ending
        // with a single sentence. Any other exception passes through and fails the test.
        try {
            (void)runTask(job.run(plan,
                                  [&](const CollectionAiProgress& p) {
                                      // The runner gets a callback even when the test has no
                                      // interest in progress; `seen` may then be null.
                                      if (seen)
                                          seen->push_back(p);
                                  }),
                          std::chrono::seconds(30));
            return u"finished"_s;
        } catch (const CollectionAiInterrupted& e) {
            return e.message();
        } catch (const FormatError& e) {
            return QString::fromUtf8(e.what());
        }
    }

    double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, member);
        query.single();
        const Json row = runTask(query.execute()).data;
        // A null balance counts as 0. The tests compare the result with whole numbers, which a
        // double holds exactly.
        return row.at("credit_balance").is_null() ? 0 : row.at("credit_balance").get<double>();
    }

    // A fresh runner for one job. The lambda holds its own shared pointer to the client and asks
    // for the user id at each call, so the runner sees who is signed in at that moment, not who
    // was when it was made.
    CollectionAiRunner runner() {
        std::shared_ptr<BackendClient> c = client;
        return CollectionAiRunner(
            test::DevstackMembers::api(client), [c] { return signedInUserId(*c); }, harness->sharedOutbox());
    }

    // Members are destroyed in reverse order, so the harness goes first, then this fixture's hold
    // on the client, and the devstack helper last.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    QString member;
    std::unique_ptr<test::VaultHarness> harness;
};

TEST_F(CollectionAiE2eTest, AValueJobOfThirteenPiecesIsChargedPerPiece) {
    // 30 credits cover the plan's ceiling of 26, so the balance cannot end this job early.
    test::DevstackMembers::setCredits(*client, 30, 0);
    const std::vector<Knife> items = pieces(13);
    const CollectionAiPlan plan(CollectionAiAction::valueMissing, false, items, member);
    ASSERT_EQ(plan.knifeIds().size(), 13);
    // 13 pieces at 2 credits each in normal accuracy.
    EXPECT_EQ(plan.maximumCredits(), 26);
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner job = runner();
    const CollectionAiProgress last = runTask(
        job.run(plan, [&](const CollectionAiProgress& p) { seen.push_back(p); }), std::chrono::seconds(30));
    EXPECT_EQ(last, (CollectionAiProgress{13, 13, 13}));
    // One report after each chunk, with running totals: 6, then 6 + 6 = 12, then 12 + 1 = 13.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{6, 6, 13}, {12, 12, 13}, {13, 13, 13}}));
    // 30 - 13 * 2 = 4.
    EXPECT_EQ(credits(), 4);

    // Valued now: nothing is left for the "missing" action, and a second run values none.
    auto query = client->from(u"knives"_s).select(u"*"_s).eq(u"user_id"_s, member);
    // The plan judges the records it is handed, so the pieces must be read again; the old `items`
    // would still count as missing a value.
    std::vector<Knife> again;
    for (const Json& row : runTask(query.execute()).data)
        again.push_back(Knife::fromJson(row));
    EXPECT_TRUE(
        CollectionAiPlan(CollectionAiAction::valueMissing, false, again, member).knifeIds().isEmpty());
    EXPECT_EQ(CollectionAiPlan(CollectionAiAction::refreshValues, false, again, member).knifeIds().size(),
              13);
}

TEST_F(CollectionAiE2eTest, RunningOutOfCreditsStopsWithPartialResults) {
    // At 2 credits a piece, 9 credits pay for four pieces (8) and leave 1, so the money ends
    // inside the first chunk of six.
    test::DevstackMembers::setCredits(*client, 9, 0);
    const std::vector<Knife> items = pieces(13);
    CollectionAiRunner job = runner();
    std::vector<CollectionAiProgress> seen;
    try {
        (void)runTask(job.run(CollectionAiPlan(CollectionAiAction::refreshValues, false, items, member),
                              [&](const CollectionAiProgress& p) { seen.push_back(p); }),
                      std::chrono::seconds(30));
        ADD_FAILURE() << "the job finished";
    } catch (const CollectionAiInterrupted& e) {
        // This sentence belongs to a reply that says the credits ran out on the way. A request
        // refused outright with 402 gives kOutOfCredits instead.
        EXPECT_EQ(e.message(), collection_ai_text::kPartialCredits);
    }
    // A chunk that ends in a stop is not reported as progress, even though four of its pieces were
    // charged.
    EXPECT_TRUE(seen.empty()) << "the first chunk already ran out";
    EXPECT_EQ(credits(), 1);
    EXPECT_FALSE(job.running());
}

TEST_F(CollectionAiE2eTest, APhotoJobPaintsCoversFromTheStreamedLines) {
    test::DevstackMembers::setCredits(*client, 20, 0);
    std::vector<Json> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(Json{{"brand", "Batch"}, {"model", std::to_string(i)}});
    rows.push_back(Json::object()); // nothing to search by
    rows.push_back(Json{{"brand", "Outside"}, {"cover_image_url", "https://example.com/outside.jpg"}});
    const std::vector<Knife> items = insert(*client, member, rows);
    const CollectionAiPlan plan(CollectionAiAction::repairPhotos, false, items, member);
    // The plan also takes the piece with the outside cover. That repairing leaves it alone shows
    // only in the job's counts.
    ASSERT_EQ(plan.knifeIds().size(), 7);
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner job = runner();
    // Photo chunks hold five pieces. Lines one to five find a cover, the end of the chunk repeats
    // {5, 5, 7}, and the last two lines raise only the checked count. That makes seven line
    // reports and two chunk reports.
    EXPECT_EQ(outcome(job, plan, &seen), u"finished"_s);
    // Every line, then every chunk; the outside address is only repaired when replacing.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{1, 1, 7},
                                                       {2, 2, 7},
                                                       {3, 3, 7},
                                                       {4, 4, 7},
                                                       {5, 5, 7},
                                                       {5, 5, 7},
                                                       {6, 5, 7},
                                                       {7, 5, 7},
                                                       {7, 5, 7}}));
    // Five covers at 1 credit each; the two pieces without a new cover cost nothing.
    EXPECT_EQ(credits(), 15);

    std::map<QString, Knife> now = stored();
    const QString folder = u"/storage/v1/object/public/knife-covers/"_s + member + u'/';
    const QString painted = now.at(items[0].id).coverImageUrl.value_or(QString());
    EXPECT_TRUE(painted.contains(folder)) << painted.toStdString();
    const HttpResponse picture = runTask(client->http().send(HttpRequest::get(QUrl(painted))));
    EXPECT_EQ(picture.status, 200);
    EXPECT_TRUE(picture.body.startsWith("\xFF\xD8")) << "a JPEG";
    EXPECT_FALSE(now.at(items[5].id).coverImageUrl.has_value());

    std::vector<Knife> left;
    for (const auto& [id, knife] : now)
        left.push_back(knife);
    const CollectionAiPlan replace(CollectionAiAction::replacePhotos, true, left, member);
    // The two are the piece with no brand or model, which still lacks a cover, and the one with
    // the outside address.
    ASSERT_EQ(replace.knifeIds().size(), 2) << "the painted covers are the member's own now";
    CollectionAiRunner again = runner();
    seen.clear();
    EXPECT_EQ(outcome(again, replace, &seen), u"finished"_s);
    // Only the last report is compared. `left` follows the order of the ids, so either of the two
    // pieces may come first and the report before this one can differ.
    EXPECT_EQ(seen.back(), (CollectionAiProgress{2, 1, 2}));
    EXPECT_EQ(credits(), 13) << "2 credits for the high-accuracy cover";
    EXPECT_TRUE(stored().at(items[6].id).coverImageUrl.value_or(QString()).contains(folder));
}

TEST_F(CollectionAiE2eTest, StoppingAPhotoJobMidwayEndsWithTheStopSentence) {
    test::DevstackMembers::setCredits(*client, 20, 0);
    const std::vector<Knife> items = pieces(10);
    const CollectionAiPlan plan(CollectionAiAction::repairPhotos, false, items, member);
    CollectionAiRunner job = runner();
    std::vector<CollectionAiProgress> seen;
    try {
        (void)runTask(job.run(plan,
                              [&](const CollectionAiProgress& p) {
                                  seen.push_back(p);
                                  // The stop comes from within the progress callback, while the
                                  // first chunk's stream is still being read. The runner must
                                  // therefore bear being stopped in the middle of its own report.
                                  job.stop();
                              }),
                      std::chrono::seconds(30));
        ADD_FAILURE() << "the job finished";
    } catch (const CollectionAiInterrupted& e) {
        EXPECT_EQ(e.message(), collection_ai_text::kStopped);
    }
    // Nothing is reported after the stop, not even the other four pieces of the chunk already
    // submitted.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{1, 1, 10}}));
    EXPECT_FALSE(job.running());
    // The submitted chunk finished on the server; the second was never sent.
    int covered = 0;
    for (const auto& [id, knife] : stored())
        covered += knife.coverImageUrl.has_value() ? 1 : 0;
    // All five pieces of the first chunk have covers though the member saw only one counted, and
    // all five are charged: 20 - 5 = 15.
    EXPECT_EQ(covered, 5);
    EXPECT_EQ(credits(), 15);
}

TEST_F(CollectionAiE2eTest, FilledSpecsKeepWhatTheMemberEntered) {
    test::DevstackMembers::setCredits(*client, 20, 0);
    // The four rows are a piece with some specs entered, the same model in lower case with none, a
    // model that is not found, and a pen.
    const std::vector<Knife> items = insert(
        *client, member,
        {Json{{"brand", "Spyderco"}, {"model", "Para 3"}, {"blade_steel", "M390"}, {"weight_g", 0}},
         Json{{"brand", "spyderco"}, {"model", "para 3"}}, Json{{"brand", "Nobody"}, {"model", "Unknown"}},
         Json{{"brand", "Spyderco"}, {"model", "Para 3"}, {"category", "pen"}}});
    const CollectionAiPlan plan(CollectionAiAction::fillSpecs, false, items, member);
    ASSERT_EQ(plan.knifeIds().size(), 3) << "a pen is never filled";
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner job = runner();
    EXPECT_EQ(outcome(job, plan, &seen), u"finished"_s);
    // This action reports once per chunk, not per line: three pieces checked, two filled.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{3, 2, 3}}));
    EXPECT_EQ(credits(), 18) << "the unknown model is not charged";

    std::map<QString, Knife> now = stored();
    const Knife& entered = now.at(items[0].id);
    // The second piece, the same model, receives another steel below, so the reply had a value to
    // offer and the entered one was kept.
    EXPECT_EQ(entered.bladeSteel, u"M390"_s);
    EXPECT_EQ(entered.weightG, 0.0) << "a zero is the member's value";
    EXPECT_EQ(entered.bladeShape, u"leaf"_s);
    const Knife& empty = now.at(items[1].id);
    EXPECT_EQ(empty.bladeSteel, u"CPM S45VN"_s);
    EXPECT_EQ(empty.bladeLengthMm, 75.2);
    EXPECT_EQ(empty.opener, u"thumb_hole"_s);
    EXPECT_TRUE(now.at(items[2].id).enrichedAt.has_value()) << "looked at, so not offered again";
    std::vector<Knife> again;
    for (const auto& [id, knife] : now)
        again.push_back(knife);
    // High accuracy does not bring pieces back: two are filled, the unknown one is marked as
    // looked at, and the pen stays out.
    EXPECT_TRUE(CollectionAiPlan(CollectionAiAction::fillSpecs, true, again, member).knifeIds().isEmpty());
}

TEST_F(CollectionAiE2eTest, AnotherMembersIdsAreNeverTouched) {
    test::DevstackMembers::setCredits(*client, 20, 0);
    std::shared_ptr<BackendClient> other = members.signIn("aiother");
    const QString otherId = signedInUserId(*other).value_or(QString());
    const std::vector<Knife> theirs =
        insert(*other, otherId, {Json{{"brand", "Spyderco"}, {"model", "Para 3"}}});
    // A plan forged to name their piece as the member's own: the backend still refuses it.
    Knife forged = theirs.front();
    // Only the local copy changes, which is enough to pass the plan's ownership rule. The stored
    // row still belongs to the other member.
    forged.userId = member;
    for (const CollectionAiAction action : kCollectionAiActions) {
        SCOPED_TRACE(collectionAiActionName(action).toStdString());
        std::vector<CollectionAiProgress> seen;
        CollectionAiRunner job = runner();
        EXPECT_EQ(outcome(job, CollectionAiPlan(action, false, {forged}, member), &seen), u"finished"_s);
        // A refused id is no error for the job: the piece counts as checked, not as updated.
        // `back()` relies on every action taking this bare piece, since an empty plan might report
        // nothing.
        EXPECT_EQ(seen.back(), (CollectionAiProgress{1, 0, 1}));
    }
    EXPECT_EQ(credits(), 20);
    // Read through the owner's client. The cover stands for the photo actions, the value date for
    // the value actions, and the last two fields for the specs.
    auto query = other->from(u"knives"_s).select(u"*"_s).eq(u"id"_s, theirs.front().id);
    query.single();
    const Knife after = Knife::fromJson(runTask(query.execute()).data);
    EXPECT_FALSE(after.coverImageUrl.has_value());
    EXPECT_FALSE(after.valueUpdatedAt.has_value());
    EXPECT_FALSE(after.enrichedAt.has_value());
    EXPECT_TRUE(after.bladeSteel.isEmpty());
}

// The server's stop signals, shaped through the dev controls, and the statuses through "/__dev/fault".
TEST_F(CollectionAiE2eTest, ServerStopsEndTheJobWithTheirSentence) {
    // A case uses either `control` or `status`. A status other than 0 decides, and `control` is
    // then not read.
    struct Case {
        const char* name;
        CollectionAiAction action;
        Json control; // for "/__dev/ai", or null
        int status;   // for "/__dev/fault", or 0
        QString sentence;
    };
    using namespace collection_ai_text;
    // The odd values break what a photo chunk of five must give: three lines are too few, a sixth
    // is too many, and "found" may not be 2. When a reply carries both a conflict and missing
    // credits, the conflict's sentence wins.
    const Case cases[] = {
        {"conflict on a line", CollectionAiAction::repairPhotos, Json{{"flags", {{"conflicted", 2}}}}, 0,
         kConflicted},
        {"stream ends early", CollectionAiAction::replacePhotos, Json{{"endAfter", 3}}, 0, kEndedEarly},
        {"a sixth line", CollectionAiAction::repairPhotos, Json{{"extraLine", {{"done", 1}, {"found", 0}}}},
         0, kTooManyImageRecords},
        {"found 2", CollectionAiAction::repairPhotos, Json{{"flags", {{"found", 2}}}}, 0,
         kInvalidImageProgress},
        {"service error", CollectionAiAction::valueMissing, Json{{"flags", {{"service_error", true}}}}, 0,
         kServiceError},
        {"refund failed", CollectionAiAction::fillSpecs, Json{{"flags", {{"refund_failed", true}}}}, 0,
         kServiceError},
        {"conflict before credits", CollectionAiAction::fillSpecs,
         Json{{"flags", {{"conflicted", 1}, {"insufficient_credits", true}}}}, 0, kConflicted},
        {"402", CollectionAiAction::repairPhotos, nullptr, 402, kOutOfCredits},
        {"429", CollectionAiAction::refreshValues, nullptr, 429, kRateLimited},
        {"503", CollectionAiAction::fillSpecs, nullptr, 503, kUnavailable},
        {"403", CollectionAiAction::valueMissing, nullptr, 403, kSessionChanged},
    };
    // Enough that the balance never causes a stop: eleven cases of six pieces at no more than 2
    // credits come to 132 at most.
    test::DevstackMembers::setCredits(*client, 500, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> rows;
        // Six pieces fill one value chunk, or one photo chunk of five with one piece left over, so
        // the shaped reply meets a full chunk.
        for (int i = 0; i < 6; ++i)
            rows.push_back(Json{{"brand", "Spyderco"}, {"model", "Para 3"}});
        const std::vector<Knife> items = insert(*client, member, rows);
        const QString path = collectionAiActionPath(c.action);
        // Set up after the insert and right before the run, because it applies to the next request
        // on the action's own path.
        if (c.status != 0) {
            members.failNext(*client, "POST", path, c.status);
        } else {
            // The cases are const, so the path is added to a copy.
            Json control = c.control;
            control["path"] = path.toStdString();
            members.shapeNextAiReply(*client, control);
        }
        CollectionAiRunner job = runner();
        EXPECT_EQ(outcome(job, CollectionAiPlan(c.action, false, items, member)), c.sentence);
        // Every kind of stop must also clear the running flag, whether it came from a status, a
        // flag or a malformed stream.
        EXPECT_FALSE(job.running());
    }
}

} // namespace
} // namespace dadav
