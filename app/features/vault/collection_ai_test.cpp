// SPDX-License-Identifier: GPL-3.0-or-later
// The collection AI actions: eligibility, plans and bodies as tables; the line reader on a table of
// splits; the runner against a scripted web API and a piece-by-piece stream.
#include "features/vault/collection_ai.h"

#include "core/api/api_client.h"
#include "core/errors/errors.h"
#include "core/http/http_errors.h"
#include "data/knife.h"
#include "features/vault/vault_outbox_store.h"
#include "testing/piece_server.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace collection_ai_text;
using Action = CollectionAiAction;

// Checks the collection AI actions in three layers. Tables cover the parts that need no network:
// which pieces a plan takes, the most credits it can cost, the request body of a chunk and the
// sentence shown for a failure. The line reader is then fed bytes cut at awkward places, and last
// the runner sends HTTP requests to local scripted servers. The runner tests share a
// RunnerFixture, whose member field feeds both the API session and the runner's account check, so
// assigning it in mid-job acts as an account change. Replies arrive through the Qt event loop, so
// a test has to process events until its job has ended.
const QString kMe = u"me"_s;

// Texts and measurements are filled in, so fillSpecs finds nothing to do; cover, value source and
// value date stay unset, so the four other actions accept the piece. The eligibility table starts
// from here and changes a field or two per row, which is why a new spec field that fillSpecs looks
// at has to be filled here too.
Knife filledKnife(const QString& id) {
    Knife k;
    k.id = id;
    k.userId = kMe;
    k.bladeSteel = u"S30V"_s;
    // Pointers to the optional fields let one loop fill them. A single gap is enough to change the
    // outcome: the row that resets only inlayMaterial becomes eligible for fillSpecs.
    for (std::optional<QString>* text :
         {&k.bladeShape, &k.bladeGrind, &k.bladeFinish, &k.bladeColor, &k.damascusPattern, &k.handleMaterial,
          &k.scaleColor, &k.pocketClip, &k.clipMaterial, &k.backspacerMaterial, &k.pivotCollarMaterial,
          &k.inlayMaterial, &k.lockType, &k.opener, &k.bearings})
        *text = u"x"_s;
    k.bladeLengthMm = 80;
    k.bladeThicknessMm = 3;
    k.weightG = 90;
    return k;
}

// Ids run from k1 to kn in list order, and later tests count on it: the expected id list names
// them, and the queued edit of k2 must hit a plan of three.
std::vector<Knife> pieces(int n) {
    std::vector<Knife> out;
    for (int i = 0; i < n; ++i) {
        Knife k = filledKnife(u"k%1"_s.arg(i + 1));
        k.bladeShape.reset(); // every piece wants specs
        out.push_back(k);
    }
    return out;
}

TEST(CollectionAiPlanTest, EligibilityPerAction) {
    // Each call changes a new filled piece and returns it by value, so one row cannot leak into
    // the next.
    const auto with = [](auto change) {
        Knife k = filledKnife(u"k"_s);
        change(k);
        return k;
    };
    const struct {
        const char* name;
        Knife knife;
        std::array<bool, 5> eligible; // valueMissing, refreshValues, repairPhotos, replacePhotos, fillSpecs
    } cases[] = {
        {"complete, external cover",
         with([](Knife& k) { k.coverImageUrl = u"https://maker.example/a.jpg"_s; }),
         {true, true, true, true, false}},
        {"another member's",
         with([](Knife& k) { k.userId = u"them"_s; }),
         {false, false, false, false, false}},
        {"archived", with([](Knife& k) { k.isArchived = true; }), {false, false, false, false, false}},
        {"sold", with([](Knife& k) { k.soldAt = u"2026-01-01"_s; }), {false, false, false, false, false}},
        {"user value", with([](Knife& k) { k.valueSource = u"user"_s; }), {false, false, true, true, false}},
        {"valued before",
         with([](Knife& k) { k.valueUpdatedAt = u"2026-01-01"_s; }),
         {false, true, true, true, false}},
        {"stored cover",
         with([](Knife& k) {
             // The storage path of the knife-covers bucket is what sets this row apart from the
             // first one: a cover kept there rules out both photo actions, while a cover on
             // another site rules out neither.
             k.coverImageUrl = u"https://x.example/storage/v1/object/public/knife-covers/a.jpg"_s;
         }),
         {true, true, false, false, false}},
        {"only inlay missing",
         with([](Knife& k) { k.inlayMaterial.reset(); }),
         {true, true, true, true, true}},
        {"empty steel", with([](Knife& k) { k.bladeSteel.clear(); }), {true, true, true, true, true}},
        {"empty opener", with([](Knife& k) { k.opener = u""_s; }), {true, true, true, true, true}},
        {"no weight", with([](Knife& k) { k.weightG.reset(); }), {true, true, true, true, true}},
        {"zero length is a value",
         with([](Knife& k) { k.bladeLengthMm = 0; }),
         {true, true, true, true, false}},
        {"a pen",
         with([](Knife& k) {
             k.category = u"pen"_s;
             // The shape is removed so that the category alone explains the refusal. A complete
             // piece would be turned down by fillSpecs anyway, and the row would prove nothing
             // about pens.
             k.bladeShape.reset();
         }),
         {true, true, true, true, false}},
        {"enriched",
         with([](Knife& k) {
             k.enrichedAt = u"2026-01-01"_s;
             // Needed for the same reason as in the pen row: with a gap in the specs, only the
             // enrichment date can keep fillSpecs away.
             k.bladeShape.reset();
         }),
         {true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One index picks both the action and its expected column, so the columns must keep the
        // order of kCollectionAiActions. Reordering that array without the table shifts the
        // expectations to the wrong action.
        for (std::size_t a = 0; a < 5; ++a)
            EXPECT_EQ(CollectionAiPlan::eligible(c.knife, kMe, kCollectionAiActions[a]), c.eligible[a])
                << collectionAiActionName(kCollectionAiActions[a]).toStdString();
    }
}

// Nine items go in: a foreign piece, seven own ones and a repeat of k3. Seven ids must come out,
// since the foreign piece is dropped and the repeat is not counted again, neither in the ids nor
// in the credits.
TEST(CollectionAiPlanTest, IdsOnceInListOrderAndTheMostTheyCanCost) {
    std::vector<Knife> items = pieces(7);
    items.push_back(items[2]); // a repeat keeps the first place
    Knife foreign = filledKnife(u"x"_s);
    foreign.userId = u"them"_s;
    // Placed in front so that a plan that ignored the owner would start with x instead of k1.
    items.insert(items.begin(), foreign);
    const CollectionAiPlan plan(Action::fillSpecs, false, items, kMe);
    EXPECT_EQ(plan.knifeIds(), (QStringList{u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s, u"k5"_s, u"k6"_s, u"k7"_s}));
    // With seven pieces the totals show the price per piece: 14 is 2 each for both value actions,
    // 7 and 21 are 1 and 3 each for fillSpecs without and with high accuracy, and the photo rows
    // give 1 each without it and 2 each with it.
    const struct {
        Action action;
        bool high;
        int credits;
    } cases[] = {{Action::valueMissing, false, 14}, {Action::refreshValues, true, 14},
                 {Action::fillSpecs, false, 7},     {Action::fillSpecs, true, 21},
                 {Action::repairPhotos, false, 7},  {Action::replacePhotos, true, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(CollectionAiPlan(c.action, c.high, items, kMe).maximumCredits(), c.credits)
            << collectionAiActionName(c.action).toStdString();
    // The controller passes an empty id when nobody is signed in. It matches no owner here, so the
    // plan has to be empty.
    EXPECT_TRUE(CollectionAiPlan(Action::valueMissing, false, items, QString()).knifeIds().isEmpty());
    EXPECT_EQ(collectionAiActionName(Action::replacePhotos), u"CollectionAiAction.replacePhotos"_s);
    EXPECT_EQ(collectionAiActionLabel(Action::repairPhotos), u"Find / fix photos"_s);
}

// The dumped text is compared, so the order of the keys and the absence of further ones are
// checked as well. The limit is the number of ids in the chunk. The value bodies carry no high
// flag even when it is asked for, and the photo bodies carry no limit.
TEST(CollectionAiPlanTest, ChunkBodies) {
    const QStringList ids{u"a"_s, u"b"_s};
    const struct {
        Action action;
        bool high;
        const char* body;
    } cases[] = {
        {Action::valueMissing, true, R"({"knife_ids":["a","b"],"limit":2,"force":false})"},
        {Action::refreshValues, false, R"({"knife_ids":["a","b"],"limit":2,"force":true})"},
        {Action::repairPhotos, true, R"({"knife_ids":["a","b"],"high":true,"replace":false})"},
        {Action::replacePhotos, false, R"({"knife_ids":["a","b"],"high":false,"replace":true})"},
        {Action::fillSpecs, true, R"({"knife_ids":["a","b"],"high":true,"limit":2})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectionAiBody(c.action, c.high, ids).dump(), c.body);
}

// When several flags are set, one sentence wins: a service error or failed refund comes before a
// conflict, and a conflict before missing credits. No sentence means that the job goes on. A
// conflict count of 0 does not stop it, and neither does a flag that is a string instead of true.
TEST(CollectionAiPlanTest, StatusFlagsInTheirOrder) {
    const struct {
        const char* reply;
        std::optional<QString> sentence;
    } cases[] = {
        {R"({"valued":2})", std::nullopt},
        {R"({"conflicted":0,"insufficient_credits":false})", std::nullopt},
        {R"({"insufficient_credits":true})", kPartialCredits},
        {R"({"conflicted":2,"insufficient_credits":true})", kConflicted},
        {R"({"refund_failed":true,"conflicted":2})", kServiceError},
        {R"({"service_error":true,"insufficient_credits":true})", kServiceError},
        {R"({"service_error":"yes"})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectionAiStatusStop(Json::parse(c.reply)), c.sentence) << c.reply;
}

// The stop flag outranks the failure itself: status 402 gives the stop sentence when the member
// has stopped the job and the credit sentence otherwise. A cancelled request counts as a stop even
// without the flag. Statuses without a sentence of their own, such as 500 or 0, fall back to the
// connection sentence, as do timeouts and socket errors.
TEST(CollectionAiPlanTest, TransportFailuresCancelFirstThenGuardThenStatus) {
    // The failures are built as exception pointers without being thrown, so one table can hold
    // different exception types.
    const auto api = [](int status) { return std::make_exception_ptr(ApiException(status, u"e"_s, u"m"_s)); };
    const struct {
        std::exception_ptr failure;
        bool stopped;
        QString sentence;
    } cases[] = {
        {api(402), true, kStopped},
        {std::make_exception_ptr(HttpCancelledException(u"Stopped"_s)), false, kStopped},
        {std::make_exception_ptr(ApiAccountGuardException::accountChanged()), false, kGuardRefused},
        {api(401), false, kSessionChanged},
        {api(403), false, kSessionChanged},
        {api(402), false, kOutOfCredits},
        {api(429), false, kRateLimited},
        {api(503), false, kUnavailable},
        {api(500), false, kConnection},
        {api(0), false, kConnection},
        {std::make_exception_ptr(HttpStatusException(429, {}, QUrl())), false, kRateLimited},
        {std::make_exception_ptr(HttpTimeoutException(HttpTimeoutException::Phase::Receive)), false,
         kConnection},
        {std::make_exception_ptr(HttpSocketException(QNetworkReply::RemoteHostClosedError, u"Closed"_s)),
         false, kConnection},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectionAiTransportSentence(c.failure, c.stopped), c.sentence)
            << c.sentence.toStdString();
}

// The pieces of a row arrive one by one, as they would from the network, and the lines must not
// depend on where the cuts fall. A CR at the end of one piece and an LF at the start of the next
// are one line end: "a\r" then "\nb\r" then "\n" gives a and b with no blank line between them. A
// character whose UTF-8 bytes are spread over pieces has to be put together before it is decoded.
TEST(CollectionAiLineReaderTest, SplitsAcrossPiecesOnEveryLineEnd) {
    const struct {
        const char* name;
        std::vector<QByteArray> pieces;
        QStringList lines;
    } cases[] = {
        {"LF", {"a\nb\n"}, {u"a"_s, u"b"_s}},
        {"CR", {"a\rb\r"}, {u"a"_s, u"b"_s}},
        {"CRLF", {"a\r\nb\r\n"}, {u"a"_s, u"b"_s}},
        {"mixed", {"a\rb\nc\r\nd"}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"CRLF split", {"a\r", "\nb\r", "\n"}, {u"a"_s, u"b"_s}},
        {"CR then a line", {"a\r", "b\n"}, {u"a"_s, u"b"_s}},
        {"line split", {"ab", "cd", "\n", "ef"}, {u"abcd"_s, u"ef"_s}},
        {"character split", {"\xC3", "\xA9\n\xE2\x80", "\xA6\n"}, {u"\u00E9"_s, u"\u2026"_s}},
        {"four bytes byte by byte", {"\xF0", "\x9F", "\x94", "\xAA", "\n"}, {u"\U0001F52A"_s}},
        {"blank line", {"a\n\nb\n"}, {u"a"_s, u""_s, u"b"_s}},
        {"empty pieces", {"", "a", "", "\n", ""}, {u"a"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionAiLineReader reader;
        QStringList got;
        for (const QByteArray& piece : c.pieces)
            for (const QString& line : reader.feed(piece))
                got << line;
        // A last line without a line end comes out only here, such as d in the mixed row. After
        // text that did end its line there is nothing left, and an empty string added at this
        // point would break the other rows.
        if (const auto last = reader.finish())
            got << *last;
        EXPECT_EQ(got, c.lines);
    }
}

TEST(CollectionAiLineReaderTest, RefusesMalformedBytesAndOverlongLines) {
    // Exactly as long as a line may be, so one more character is the smallest line that must be
    // refused.
    const QByteArray full(CollectionAiLineReader::kMaxLineLength, 'x');
    const struct {
        const char* name;
        std::vector<QByteArray> pieces;
        // Tells where the refusal is due. A character cut off by the end of the stream cannot be
        // judged while more bytes may follow, so that row passes through feed and fails in finish.
        // The others have to fail in feed, and the overlong line does so before its line end has
        // come, which bounds what the reader keeps.
        bool atFinish;
    } cases[] = {
        {"a stray continuation byte", {"a\x80\n"}, false},
        {"an overlong form", {"\xC0\xAF\n"}, false},
        {"a character cut by the end", {"a\n\xE2\x80"}, true},
        {"a line past the cap without an end", {full, "x"}, false},
        {"a finished line past the cap", {full + "x\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionAiLineReader reader;
        try {
            for (const QByteArray& piece : c.pieces)
                (void)reader.feed(piece);
            // Reached once each piece has been taken without an exception, which is right only for
            // the row that fails at the end.
            EXPECT_TRUE(c.atFinish) << "failed only at the end";
            (void)reader.finish();
            ADD_FAILURE() << "no failure";
        } catch (const FormatError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), kInvalidImageProgress);
        }
    }
    // The other side of the limit: a line of exactly kMaxLineLength characters passes, and its
    // line end is not counted.
    CollectionAiLineReader atCap;
    EXPECT_EQ(atCap.feed(full + "\n").at(0).size(), CollectionAiLineReader::kMaxLineLength);
}

// A runner over a web API at `base`, a member that the test can switch, and an outbox of its own.
struct RunnerFixture {
    explicit RunnerFixture(const QUrl& base)
        : api(std::make_shared<ApiClient>(base.toString(), [this] {
            // The member is read when the callback runs, not when the fixture is built, so a later
            // assignment reaches the session too. Both callbacks keep a pointer to the fixture, so
            // it has to stay in place and outlive the runners made from it.
            return ApiSession{member, u"token"_s};
        })) {}

    // Each call gives a new runner with its own running and stopped state, over the same client
    // and outbox. A test can therefore start afresh after a job that was refused or stopped.
    CollectionAiRunner runner() {
        return CollectionAiRunner(
            api, [this] { return member; }, outbox);
    }

    std::optional<QString> member = kMe;
    // Declared before the outbox because members are built in this order and the outbox takes its
    // path from here. On the way out the fixture lets go of the outbox before the directory.
    TempDir dir;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<VaultOutboxStore> outbox =
        std::make_shared<VaultOutboxStore>(dir.path(), VaultOutboxHooks{});
};

// Turns the end of a job into one text that a table can compare. A CollectionAiInterrupted gives
// its sentence as it stands, another exception gets the prefix "other: ", and a job that ran
// through gives "finished". The prefix keeps a broken reply apart from an orderly interruption.
QString interruption(auto task) {
    try {
        (void)test::runTask(std::move(task));
    } catch (const CollectionAiInterrupted& e) {
        return e.message();
    } catch (const std::exception& e) {
        return u"other: "_s + QString::fromStdString(e.what());
    }
    return u"finished"_s;
}

TEST(CollectionAiRunnerTest, AValueJobOfThirteenGoesInChunksOfSixSixAndOne) {
    test::ScriptedHttpServer web;
    RunnerFixture f(web.url());
    web.on("POST", u"/api/vault/value-batch"_s, [](const test::RecordedRequest& request) {
        const Json body = Json::parse(request.body.toStdString());
        // One less than the chunk asked for, so that checked and updated pieces cannot be mixed up
        // unnoticed: chunks of 6, 6 and 1 answer 5, 5 and 0, which makes 13 checked and 10
        // updated.
        return test::ScriptedResponse::json(200, QByteArray("{\"valued\":") +
                                                     QByteArray::number(body["limit"].get<int>() - 1) + "}");
    });
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner runner = f.runner();
    const CollectionAiPlan plan(Action::valueMissing, false, pieces(13), kMe);
    const CollectionAiProgress last =
        test::runTask(runner.run(plan, [&](const CollectionAiProgress& p) { seen.push_back(p); }));
    EXPECT_EQ(last, (CollectionAiProgress{13, 10, 13}));
    // Progress comes once per chunk and carries running totals, in the order checked, updated,
    // total. The last report equals the result of the job.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{6, 5, 13}, {12, 10, 13}, {13, 10, 13}}));
    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<int> limits;
    for (const auto& r : requests)
        limits.push_back(Json::parse(r.body.toStdString())["limit"].get<int>());
    EXPECT_EQ(limits, (std::vector<int>{6, 6, 1}));
    EXPECT_FALSE(runner.running());

    // fillSpecs: 5, 5 and 3.
    web.clearRequests();
    web.on("POST", u"/api/vault/enrich-batch"_s, test::ScriptedResponse::json(200, R"({"updated":1})"));
    CollectionAiRunner specs = f.runner();
    // The reply counts under "updated" here, not "valued" as for the value actions. Three chunks
    // with 1 each give 3. The empty braces stand for a job without a progress callback, which run
    // has to accept.
    EXPECT_EQ(test::runTask(specs.run(CollectionAiPlan(Action::fillSpecs, true, pieces(13), kMe), {})),
              (CollectionAiProgress{13, 3, 13}));
    std::vector<std::size_t> sizes;
    for (const auto& r : web.requests())
        sizes.push_back(Json::parse(r.body.toStdString())["knife_ids"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 5, 3}));
}

// The first chunk holds 6 of the 13 pieces, so a count of 7 is more than was asked for and must
// not enter the totals; a negative count or a string is refused as well. Those replies end in a
// plain exception, while the status flags end in an interruption with its own sentence.
TEST(CollectionAiRunnerTest, JobRepliesThatStopTheJob) {
    const struct {
        const char* reply;
        QString outcome;
    } cases[] = {
        {R"({"valued":7})", u"other: "_s + kInvalidJobProgress},
        {R"({"valued":-1})", u"other: "_s + kInvalidJobProgress},
        {R"({"valued":"6"})", u"other: "_s + kInvalidJobProgress},
        {R"([1])", u"other: "_s + kInvalidJobResponse},
        {R"({"valued":6,"insufficient_credits":true})", kPartialCredits},
        {R"({"valued":1,"conflicted":2,"insufficient_credits":true})", kConflicted},
    };
    for (const auto& c : cases) {
        test::ScriptedHttpServer web;
        RunnerFixture f(web.url());
        web.on("POST", u"/api/vault/value-batch"_s, test::ScriptedResponse::json(200, c.reply));
        CollectionAiRunner runner = f.runner();
        EXPECT_EQ(
            interruption(runner.run(CollectionAiPlan(Action::refreshValues, false, pieces(13), kMe), {})),
            c.outcome)
            << c.reply;
        // Thirteen pieces would take three requests. A single one shows that the job ended at the
        // first reply and spent nothing on the later chunks.
        EXPECT_EQ(web.requests().size(), 1u) << c.reply;
    }
    // Statuses of the web API.
    for (const auto& [status, sentence] : std::vector<std::pair<int, QString>>{
             {402, kOutOfCredits}, {429, kRateLimited}, {503, kUnavailable}, {401, kSessionChanged}}) {
        // A new server and fixture for each status keep the requests and handlers of one case out
        // of the next.
        test::ScriptedHttpServer web;
        RunnerFixture f(web.url());
        web.on("POST", u"/api/vault/value-batch"_s, test::ScriptedResponse::json(status, R"({"error":"x"})"));
        CollectionAiRunner runner = f.runner();
        EXPECT_EQ(interruption(runner.run(CollectionAiPlan(Action::valueMissing, false, pieces(2), kMe), {})),
                  sentence);
    }
}

TEST(CollectionAiRunnerTest, QueuedEditsAnAccountChangeAndASecondRunAreRefused) {
    test::ScriptedHttpServer web;
    RunnerFixture f(web.url());
    // Queued offline edits of a piece of the plan refuse the start; nothing is sent.
    test::runTask(
        f.outbox->enqueue(kMe, VaultMutationOp::Update, u"k2"_s, Json{{"notes", "x"}}, std::nullopt));
    CollectionAiRunner blocked = f.runner();
    EXPECT_EQ(interruption(blocked.run(CollectionAiPlan(Action::valueMissing, false, pieces(3), kMe), {})),
              kPendingEdits);
    EXPECT_TRUE(web.requests().empty());
    (void)test::runTask(f.outbox->remove(kMe, u"k2"_s));

    // Another member signs in between two chunks: the job ends before the next request.
    web.on("POST", u"/api/vault/value-batch"_s, test::ScriptedResponse::json(200, R"({"valued":0})"));
    CollectionAiRunner runner = f.runner();
    // Progress is reported between two chunks, so the callback is the place to switch the member:
    // the first chunk of 6 has been answered, and the other two must not go out under the new
    // account.
    const QString outcome =
        interruption(runner.run(CollectionAiPlan(Action::valueMissing, false, pieces(13), kMe),
                                [&](const CollectionAiProgress&) { f.member = u"other"_s; }));
    EXPECT_EQ(outcome, kAccountChanged);
    EXPECT_EQ(web.requests().size(), 1u);
    // An account change leaves the runner in the same state as a stop.
    EXPECT_TRUE(runner.stopped());

    // A second run while one is running.
    f.member = kMe;
    // The delay keeps the first job waiting for its reply while the second one is tried on the
    // same runner.
    web.on("POST", u"/api/vault/value-batch"_s, [](const test::RecordedRequest&) {
        auto slow = test::ScriptedResponse::json(200, R"({"valued":0})");
        slow.delay = std::chrono::milliseconds(200);
        return slow;
    });
    CollectionAiRunner busy = f.runner();
    const CollectionAiPlan plan(Action::valueMissing, false, pieces(1), kMe);
    auto first = test::startTask(busy.run(plan, {}));
    EXPECT_TRUE(busy.running());
    try {
        (void)test::runTask(busy.run(plan, {}));
        ADD_FAILURE() << "a second run started";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), kAlreadyRunning);
    }
    // The first job still uses the runner, the fixture and the server, which are locals of this
    // test, so it has to end before they go out of scope.
    ASSERT_TRUE(test::processEventsUntil([&] { return first->has_value(); }, std::chrono::seconds(5)));
}

TEST(CollectionAiRunnerTest, PhotoProgressMovesPerLine) {
    test::PieceServer server;
    RunnerFixture f(server.url());
    // The cuts fall where they hurt: between CR and LF, and inside a record. Put together, the
    // four pieces hold five records that find 1, 0, 1, 1 and 0 photos, and the last one has no
    // line end, so it can be counted only when the stream finishes.
    server.script(200, {R"({"done":1,"found":1})"
                        "\r",
                        "\n{\"done\":1,\"found\":0}\n{\"done\":1,",
                        "\"found\":1}\r{\"done\":1,\"found\":1}\n", R"({"done":1,"found":0})"});
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner runner = f.runner();
    auto done = test::startTask(runner.run(CollectionAiPlan(Action::repairPhotos, false, pieces(5), kMe),
                                           [&](const CollectionAiProgress& p) { seen.push_back(p); }));
    // Releases the script step by step and lets the runner react in between. The request is waited
    // for first, since there is no reply to continue before it. Six rounds are more than the four
    // pieces need, and the limit keeps a job that hangs from looping forever.
    for (int i = 0; i < 6 && !done->has_value(); ++i) {
        ASSERT_TRUE(
            test::processEventsUntil([&] { return server.requestCount() == 1; }, std::chrono::seconds(5)));
        server.sendNext();
        test::drainEvents();
        (void)test::processEventsUntil([&] { return done->has_value(); }, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return done->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(**done, (CollectionAiProgress{5, 3, 5}));
    // Five records give five reports, even where two of them came in one piece. The sixth repeats
    // the final totals.
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{
                        {1, 1, 5}, {2, 1, 5}, {3, 2, 5}, {4, 3, 5}, {5, 3, 5}, {5, 3, 5}}));
    const Json body = Json::parse(server.lastBody().toStdString());
    EXPECT_EQ(body["replace"], false);
    // The five pieces go out in a single request.
    EXPECT_EQ(body["knife_ids"].size(), 5u);
}

// Five pieces are sent, and each record may account for one of them, with at most one photo found.
// So found 2 is refused, a sixth record is one too many, and a stream that ends after one record
// has ended early even though it closed in good order. The status flags are read from these
// records too.
TEST(CollectionAiRunnerTest, PhotoStreamsThatStopTheJob) {
    const struct {
        const char* name;
        QList<QByteArray> pieces;
        test::PieceServer::Ending ending;
        // Qt's HTTP/1 reader takes a reset that comes after a whole chunk for the end of the body
        // now and then, so a reset may stop the job as a stream that ended early.
        QStringList outcomes;
    } cases[] = {
        {"found 2",
         {"{\"done\":1,\"found\":2}\n"},
         test::PieceServer::Ending::Complete,
         {u"other: "_s + kInvalidImageProgress}},
        {"not an object",
         {"[1]\n"},
         test::PieceServer::Ending::Complete,
         {u"other: "_s + kInvalidImageProgress}},
        {"a sixth line",
         {QByteArray("{\"done\":1,\"found\":0}\n").repeated(6)},
         test::PieceServer::Ending::Complete,
         {u"other: "_s + kTooManyImageRecords}},
        {"ended early", {"{\"done\":1,\"found\":0}\n"}, test::PieceServer::Ending::Complete, {kEndedEarly}},
        {"out of credits",
         {"{\"done\":1,\"found\":1,\"insufficient_credits\":true}\n"},
         test::PieceServer::Ending::Complete,
         {kPartialCredits}},
        {"connection reset",
         {"{\"done\":1,\"found\":1}\n"},
         test::PieceServer::Ending::Drop,
         {kConnection, kEndedEarly}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PieceServer server;
        RunnerFixture f(server.url());
        server.script(200, c.pieces, c.ending);
        CollectionAiRunner runner = f.runner();
        // Shared between the test and the coroutine, so the place for the outcome lives as long as
        // either of them needs it.
        auto outcome = std::make_shared<std::optional<QString>>();
        // The lambda captures nothing on purpose. It is a temporary that is gone after this
        // statement, while the coroutine goes on; captures would go with it, but parameters are
        // kept in the coroutine's own frame. Exceptions are turned into text inside, with the same
        // wording as in interruption, because nobody awaits this task.
        [](QCoro::Task<CollectionAiProgress> task,
           std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
            try {
                (void)co_await std::move(task);
                *out = u"finished"_s;
            } catch (const CollectionAiInterrupted& e) {
                *out = e.message();
            } catch (const std::exception& e) {
                *out = u"other: "_s + QString::fromStdString(e.what());
            }
        }(runner.run(CollectionAiPlan(Action::replacePhotos, true, pieces(5), kMe), {}), outcome);
        // Each script has one piece, so four rounds are more than enough, and the loop ends as
        // soon as the outcome is known.
        for (int i = 0; i < 4 && !outcome->has_value(); ++i) {
            (void)test::processEventsUntil([&] { return server.requestCount() == 1; },
                                           std::chrono::seconds(5));
            server.sendNext();
            (void)test::processEventsUntil([&] { return outcome->has_value(); },
                                           std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->has_value(); }, std::chrono::seconds(5)));
        // Most rows allow one outcome; the reset row accepts either of two.
        EXPECT_TRUE(c.outcomes.contains(**outcome)) << outcome->value().toStdString();
    }
}

TEST(CollectionAiRunnerTest, StopDuringARequestGivesTheStopSentence) {
    test::PieceServer server;
    RunnerFixture f(server.url());
    // The head goes out with an unfinished line; the rest waits until told, so the reply is still
    // open when the stop comes (an empty script would end the body at once).
    server.script(200, {QByteArrayLiteral("{"), QByteArrayLiteral("}\n")});
    CollectionAiRunner runner = f.runner();
    auto outcome = std::make_shared<std::optional<QString>>();
    // Parameters instead of captures here as well, because the coroutine outlives the lambda. Only
    // an interruption is turned into text: with another exception the outcome stays empty and the
    // wait below fails.
    [](QCoro::Task<CollectionAiProgress> task,
       std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
        try {
            (void)co_await std::move(task);
            *out = u"finished"_s;
        } catch (const CollectionAiInterrupted& e) {
            *out = e.message();
        }
    }(runner.run(CollectionAiPlan(Action::repairPhotos, false, pieces(5), kMe), {}), outcome);
    // The stop has to meet a request that the server has already received. Stopping earlier would
    // test a job that had not reached the network.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return server.requestCount() == 1; }, std::chrono::seconds(5)));
    runner.stop();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(**outcome, kStopped);
    EXPECT_FALSE(runner.running());
}

} // namespace
} // namespace dadav
