// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_repository.h"

#include "features/import/import_test_harness.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "core/time/timestamp.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::RecordedRequest;
using test::runTask;
using test::ScriptedResponse;

// Turns a throw into comparable text: the exception's what() on failure, an empty string when the
// action finishes. Anything not derived from std::exception still escapes to the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The member's `knives` rows as a tiny table behind the scripted server: insert, update guarded by
// updated_at, reads by id; faults drop answers after the write or refuse with a code.
class KnivesTable {
public:
    // Keyed by the row's id. Tests seed and inspect it directly, without going through a request.
    std::map<QString, Json> rows;
    // Counts requests, not rows, and counts refused ones too, so one batch of two rows adds 1.
    int inserts = 0;
    int updates = 0;
    // This switch and the other fault switches are one-shot: the handler that meets one resets it
    // with std::exchange, so the following request behaves normally.
    bool dropNextInsertAnswer = false;
    bool dropNextUpdateAnswer = false;
    std::optional<QByteArray> refuseNextInsert; // a SQLSTATE
    std::optional<QByteArray> refuseNextUpdate; // a SQLSTATE
    bool failNextRead = false;

    // The handlers capture this, so the table must keep its address and stay alive for as long as
    // requests can arrive.
    void install(test::ScriptedHttpServer& server) {
        server.on("POST", u"/rest/v1/knives"_s, [this](const RecordedRequest& request) {
            ++inserts;
            if (refuseNextInsert) {
                // Refuses before any row is looked at, so a refused insert leaves the table as it
                // was.
                const QByteArray code = *std::exchange(refuseNextInsert, std::nullopt);
                return ScriptedResponse::json(400,
                                              R"({"code":")" + code + R"(","message":"check violated"})");
            }
            Json out = Json::array();
            // Every id is checked before the loop below stores anything, so one known id fails the
            // whole batch with 409 and none of its rows is kept.
            for (const Json& row : request.jsonBody())
                if (rows.contains(QString::fromStdString(row["id"].get<std::string>())))
                    return ScriptedResponse::json(409, R"({"code":"23505","message":"duplicate key"})");
            for (const Json& row : request.jsonBody()) {
                Json stored = row;
                // The table sets its own version stamp, replacing whatever the request sent.
                // Inserted rows share this fixed value, which later updates must name in their
                // guard.
                stored["updated_at"] = "2026-01-01T00:00:00.000000+00:00";
                rows[QString::fromStdString(row["id"].get<std::string>())] = stored;
                out.push_back({{"id", row["id"]}});
            }
            // The rows are stored, but the answer is lost on the way back.
            if (std::exchange(dropNextInsertAnswer, false))
                return ScriptedResponse::json(502, R"({"message":"bad gateway"})");
            return ScriptedResponse::json(201, QByteArray::fromStdString(out.dump()));
        });
        server.on("PATCH", u"/rest/v1/knives"_s, [this](const RecordedRequest& request) {
            ++updates;
            // Returns before the merge below, so a refused update changes neither the columns nor
            // the stamp.
            if (refuseNextUpdate) {
                const QByteArray code = *std::exchange(refuseNextUpdate, std::nullopt);
                return ScriptedResponse::json(400,
                                              R"({"code":")" + code + R"(","message":"check violated"})");
            }
            const QUrlQuery query(request.decodedQuery());
            // Filters arrive as operator.value; dropping three characters turns "eq.k1" into "k1".
            // The guard on the next line is cut the same way.
            const QString id = query.queryItemValue(u"id"_s).mid(3);
            const QString guard = query.queryItemValue(u"updated_at"_s).mid(3);
            Json out = Json::array();
            // Stamps are compared as parsed times, so a guard ending in "Z" matches a stored
            // "+00:00". An unknown id or an outdated guard is no error: the answer is 200 with an
            // empty array, and the caller must read that as nothing updated.
            if (rows.contains(id) &&
                Timestamp::parse(rows[id]["updated_at"].get<std::string>()) == Timestamp::parse(guard)) {
                const Json body = request.jsonBody();
                // Merges only the keys that were sent. Columns left out of the request keep their
                // stored value, while an explicit null overwrites.
                for (const auto& [key, value] : body.items())
                    rows[id][key] = value;
                // Moving the stamp makes the same guard fail the next time, so an update repeated
                // blindly would match no row.
                rows[id]["updated_at"] = "2026-02-02T00:00:00.000000+00:00";
                out.push_back({{"id", id.toStdString()}});
            }
            // Checked after the merge, so the change is in the table although the caller sees a
            // failure.
            if (std::exchange(dropNextUpdateAnswer, false))
                return ScriptedResponse::json(502, R"({"message":"bad gateway"})");
            return ScriptedResponse::json(200, QByteArray::fromStdString(out.dump()));
        });
        server.on("GET", u"/rest/v1/knives"_s, [this](const RecordedRequest& request) {
            if (std::exchange(failNextRead, false))
                return ScriptedResponse::json(503, R"({"message":"unavailable"})");
            const QUrlQuery query(request.decodedQuery());
            const QString id = query.queryItemValue(u"id"_s);
            Json out = Json::array();
            // The list form asks which ids exist and answers with ids alone. For in.("a","b") the
            // cut drops the four leading characters and the closing bracket, leaving "a","b" to
            // split at the comma.
            if (id.startsWith(u"in.(")) {
                // Taken by value because remove() strips the quotes in place, and the cleaned id
                // is then used for the answer.
                for (QString wanted : id.mid(4, id.size() - 5).split(u','))
                    if (rows.contains(wanted.remove(u'"')))
                        out.push_back({{"id", wanted.toStdString()}});
            } else if (id.startsWith(u"eq.") && rows.contains(id.mid(3))) {
                // The single-id form returns the whole stored row, so a caller can compare its
                // columns with a payload it sent earlier.
                out.push_back(rows[id.mid(3)]);
            }
            return ScriptedResponse::json(200, QByteArray::fromStdString(out.dump()));
        });
    }
};

// Gives each test its own scripted backend, empty table and repository. Member order matters: the
// repository is built from the backend, so the backend has to be declared first.
class ImportCommitTest : public ::testing::Test {
protected:
    // The table's handlers are installed here, before a test body can send its first request.
    ImportCommitTest()
        : repository(backend.client, test::importApiOver(backend)) {
        table.install(backend.server);
    }

    // Builds the shared review list that commit() takes. The repository writes each row's importId
    // back into it and finds a frozen commit by it, so a retry has to pass the same list and not a
    // rebuilt one.
    ImportProposals rows(const std::vector<Json>& values) {
        auto out = std::make_shared<std::vector<ProposedKnife>>();
        for (const Json& v : values) {
            out->push_back(ProposedKnife::fromValues(v));
            // The signed-in member owns each proposed row.
            out->back().ownerId = backend.member();
        }
        return out;
    }

    test::ScriptedBackend backend;
    KnivesTable table;
    ImportRepository repository;
};

TEST_F(ImportCommitTest, NewRowsAreSavedOnceWithVersion4IdsOwnedByTheMember) {
    auto review =
        rows({{{"brand", "Acme"}, {"model", "Trail"}, {"purchase_price", "12.345"}, {"blade_steel", "M390"}},
              {{"brand", "Pen"}, {"model", "Co"}, {"category", "pen"}, {"blade_steel", "M390"}}});
    // The last argument chooses whether rows marked as duplicates overwrite their existing item;
    // false leaves existing items alone.
    const ImportResult result = runTask(repository.commit(review, {}, false));
    EXPECT_EQ(result.savedCount, 2);
    // Both rows travel in a single request.
    EXPECT_EQ(table.inserts, 1);
    ASSERT_EQ(table.rows.size(), 2u);
    for (const auto& [id, row] : table.rows) {
        // QUuid::Random is Qt's name for version 4.
        EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random) << id.toStdString();
        EXPECT_EQ(row["user_id"], backend.member().toStdString());
    }
    // After the commit, importId is the link between a review row and its stored row.
    const Json& pen = table.rows.at(*(*review)[1].importId);
    EXPECT_FALSE(pen.contains("blade_steel")); // knife-only field dropped off a pen
    // Decimals are kept to two places, so the text "12.345" is stored as the number 12.35.
    EXPECT_EQ(table.rows.at(*(*review)[0].importId)["purchase_price"], 12.35);
    // This row brings no current_value. PayloadRules shows the other case, where a supplied value
    // gives "user".
    EXPECT_EQ(table.rows.at(*(*review)[0].importId)["value_source"], "ai");
    // The session outlives a successful save, which lets a repeated commit of this list be
    // recognised.
    EXPECT_TRUE(repository.hasFrozenCommit(review));

    // Nothing ticked: nothing written, no session.
    auto none = rows({{{"brand", "A"}, {"model", "B"}}});
    (*none)[0].skipped = true;
    EXPECT_EQ(runTask(repository.commit(none, {}, false)).savedCount, 0);
    EXPECT_FALSE(repository.hasFrozenCommit(none));
}

TEST_F(ImportCommitTest, ALostInsertAnswerIsConfirmedByIdsAndNeverRepeated) {
    // Covers both ways to lose an answer: a gateway error after the write, and a connection closed
    // without a reply.
    for (const bool connectionClosed : {false, true}) {
        SCOPED_TRACE(connectionClosed ? "connection closed after storing" : "502 after storing");
        // Both passes share one fixture, so rows and the counter from the first must go before the
        // second.
        table.rows.clear();
        table.inserts = 0;
        auto review = rows({{{"brand", "A"}, {"model", "1"}}, {{"brand", "B"}, {"model", "2"}}});
        if (connectionClosed)
            backend.server.loseNextAnswer("POST", u"/rest/v1/knives"_s);
        else
            table.dropNextInsertAnswer = true;
        const ImportResult result = runTask(repository.commit(review, {}, false));
        EXPECT_EQ(table.inserts, 1) << "the insert reached the server once";
        // The warning tells the member that the save was confirmed by looking the ids up, not by
        // the insert's own answer.
        EXPECT_EQ(result.warning,
                  u"Your rows were saved by the earlier request. No duplicate rows were added."_s);
        EXPECT_EQ(result.savedCount, 2);
        EXPECT_EQ(table.rows.size(), 2u);
        // The same save again finds every id and inserts nothing.
        (void)runTask(repository.commit(review, {}, false));
        // Still 1 after a second commit, so the repeat sent no insert at all.
        EXPECT_EQ(table.inserts, 1);
        EXPECT_EQ(table.rows.size(), 2u);
    }
}

TEST_F(ImportCommitTest, RefusalsBeforeAndAfterTheFreeze) {
    // Only the third row is bad, with a quantity of 0. Its brand has spaces around it to show that
    // the message uses the trimmed text.
    auto invalid = rows({{{"brand", "A"}, {"model", "1"}},
                         {{"brand", "B"}, {"model", "2"}},
                         {{"brand", " C "}, {"model", "3"}, {"quantity", "0"}}});
    // Row numbers in messages count from 1, and the text after the row's name has the "label:
    // error" form of importRowErrorText.
    EXPECT_EQ(failureOf([&] { (void)runTask(repository.commit(invalid, {}, false)); }),
              "Row 3 (C 3): Quantity: Enter a whole quantity from 1 to 2,147,483,647");
    // Validation covers the whole list before the first request, so the two good rows are not
    // saved either.
    EXPECT_EQ(table.inserts, 0);
    EXPECT_FALSE(repository.hasFrozenCommit(invalid));

    // A check constraint's code is definitive: the session goes, the ids stay for the next save.
    auto refused = rows({{{"brand", "A"}, {"model", "1"}}});
    table.refuseNextInsert = "23514";
    // A definitive refusal reaches the caller as an exception; it is not turned into a result with
    // a warning.
    EXPECT_THROW((void)runTask(repository.commit(refused, {}, false)), PostgrestException);
    EXPECT_FALSE(repository.hasFrozenCommit(refused));
    // Read after the refusal and before the retry; finding this same id in the table below shows
    // that the retry did not draw a new one.
    const QString firstId = *(*refused)[0].importId;
    (void)runTask(repository.commit(refused, {}, false));
    EXPECT_TRUE(table.rows.contains(firstId));

    // Overwriting needs one unique match.
    auto twice = rows({{{"brand", "A"}, {"model", "1"}}, {{"brand", "A"}, {"model", "1"}}});
    // Both rows claim the same existing item, so neither can be chosen as the one to overwrite it.
    for (ProposedKnife& row : *twice) {
        row.duplicate = true;
        row.existingId = u"k1"_s;
        row.existingUpdatedAt = u"2026-01-01T00:00:00+00:00"_s;
    }
    EXPECT_EQ(failureOf([&] { (void)runTask(repository.commit(twice, {}, true)); }),
              "Cannot uniquely overwrite A 1. Skip duplicate rows within this file or choose Add as new.");
}

TEST_F(ImportCommitTest, OverwritesAreGuardedByTheFirstSeenVersion) {
    // The stamp equals the one the review saw, so this item may be overwritten. The price,
    // category and box condition are there to show what an overwrite keeps and what it clears.
    table.rows[u"k1"_s] = {{"id", "k1"},
                           {"brand", "A"},
                           {"model", "1"},
                           {"purchase_price", 50},
                           {"category", "pen"},
                           {"box_condition", "mint"},
                           {"updated_at", "2026-01-01T00:00:00.000000+00:00"}};
    // Stamped in March while the review saw January, so the guard for this item must fail.
    table.rows[u"k2"_s] = {
        {"id", "k2"}, {"brand", "B"}, {"model", "2"}, {"updated_at", "2026-03-03T00:00:00.000000+00:00"}};
    // The first row has no price, says there is no box and carries a knife-only field for an item
    // that is a pen; each of these is checked after the retry.
    auto review = rows({{{"brand", "A"}, {"model", "1"}, {"has_box", false}, {"blade_steel", "M390"}},
                        {{"brand", "B"}, {"model", "2"}, {"notes", "x"}}});
    (*review)[0].duplicate = true;
    (*review)[0].existingId = u"k1"_s;
    (*review)[0].existingCategory = u"pen"_s;
    (*review)[0].existingUpdatedAt = u"2026-01-01T00:00:00Z"_s;
    (*review)[1].duplicate = true;
    (*review)[1].existingId = u"k2"_s;
    (*review)[1].existingUpdatedAt = u"2026-01-01T00:00:00Z"_s; // changed since the review
    // The first update lands but its answer is lost, and so is the read that would confirm it.
    table.dropNextUpdateAnswer = true;
    // With the confirming read failing as well, the commit cannot know whether the update landed
    // and has to give up.
    table.failNextRead = true;
    EXPECT_NE(failureOf([&] { (void)runTask(repository.commit(review, {}, true)); }), "");
    // An unknown outcome keeps the session, unlike the definitive refusal in the test above,
    // because the retry needs it.
    EXPECT_TRUE(repository.hasFrozenCommit(review));
    // The retry reads the item, finds the payload there, and does not update it again.
    const int updatesBefore = table.updates;
    const ImportResult result = runTask(repository.commit(review, {}, true));
    // Only k1 counts as saved; k2 ends up as a row message instead.
    EXPECT_EQ(result.savedCount, 1);
    EXPECT_EQ(table.rows[u"k1"_s]["purchase_price"], 50); // a blank cell erases nothing
    // has_box is false, so the stored "mint" is cleared with an explicit null and not merely left
    // out of the update.
    EXPECT_TRUE(table.rows[u"k1"_s]["box_condition"].is_null());
    EXPECT_FALSE(table.rows[u"k1"_s].contains("blade_steel")); // the item stays a pen
    EXPECT_EQ(
        result.rowMessages,
        QStringList({u"B 2: changed elsewhere or unavailable; not overwritten. Apply changes from the item "
                     u"editor."_s}));
    EXPECT_EQ(table.updates, updatesBefore + 1); // only B was sent
}

// A definitive refusal of one overwrite is that row's message, in the backend's own words; the new
// row of the same save is kept.
TEST_F(ImportCommitTest, ARefusedOverwriteBecomesItsRowMessageAndTheRestIsSaved) {
    table.rows[u"k1"_s] = {
        {"id", "k1"}, {"brand", "A"}, {"model", "1"}, {"updated_at", "2026-01-01T00:00:00.000000+00:00"}};
    auto review =
        rows({{{"brand", "A"}, {"model", "1"}, {"notes", "sharpened"}}, {{"brand", "N"}, {"model", "2"}}});
    (*review)[0].duplicate = true;
    (*review)[0].existingId = u"k1"_s;
    (*review)[0].existingUpdatedAt = u"2026-01-01T00:00:00Z"_s;
    // Only the update is refused; the insert for the new row is answered normally.
    table.refuseNextUpdate = "23514";
    const ImportResult result = runTask(repository.commit(review, {}, true));
    EXPECT_EQ(result.savedCount, 1);
    // The words in brackets are the message field of the scripted 400 answer.
    EXPECT_EQ(result.rowMessages,
              QStringList({u"A 1: update rejected (check violated). Other saved rows were kept."_s}));
    // The seeded k1 plus the newly inserted row.
    EXPECT_EQ(table.rows.size(), 2u);
    EXPECT_FALSE(table.rows[u"k1"_s].contains("notes"));
}

TEST_F(ImportCommitTest, PhotosByTwoWorkersWithFailuresKeptForRetry) {
    int urlCalls = 0;
    backend.server.on("POST", u"/api/import/photos"_s, [&](const RecordedRequest& request) {
        ++urlCalls;
        // Looks only at the first item, so the test relies on each request carrying a single
        // photo.
        const bool ok = request.jsonBody()["items"][0]["photo_url"] == "https://example.com/ok.jpg";
        return ScriptedResponse::json(200, ok ? R"({"photosImported":1})" : R"({"photosImported":0})");
    });
    backend.server.on("POST", u"/api/import/photo-upload"_s,
                      ScriptedResponse::json(200, R"({"photoImported":true})"));
    // One target per outcome: k1 a good link, k2 a link the server cannot import, k3 embedded
    // bytes of exactly 4 MiB (4 × 1,048,576 = 4,194,304), k4 one byte more, k5 another account's
    // item, and k6 like k1 but with its flag set to false.
    std::vector<ImportPhotoTarget> targets = {
        {u"k1"_s, u"A"_s, u"https://example.com/ok.jpg"_s, std::nullopt, true, std::nullopt,
         backend.member()},
        {u"k2"_s, u"B"_s, u"https://example.com/missing.jpg"_s, std::nullopt, true, std::nullopt,
         backend.member()},
        {u"k3"_s, u"C"_s, std::nullopt,
         EmbeddedImportPhoto{QByteArray(4'194'304, 'x'), u"workbook-photo.png"_s}, true, std::nullopt,
         backend.member()},
        {u"k4"_s, u"D"_s, std::nullopt,
         EmbeddedImportPhoto{QByteArray(4'194'305, 'x'), u"workbook-photo.png"_s}, true, std::nullopt,
         backend.member()},
        {u"k5"_s, u"E"_s, u"https://example.com/ok.jpg"_s, std::nullopt, true, std::nullopt,
         u"someone-else"_s},
        {u"k6"_s, u"F"_s, u"https://example.com/ok.jpg"_s, std::nullopt, false, std::nullopt,
         backend.member()},
    };
    const ImportResult result = runTask(repository.importPhotos(targets, std::nullopt, 6));
    EXPECT_EQ(result.photoTargetCount, 6);
    // k1 through its link and k3 through the upload; the other four are the failures.
    EXPECT_EQ(result.photosAttached, 2);
    EXPECT_EQ(result.photosFailed, 4);
    // Only k1 and k2 reach this endpoint. k5 and k6 have the same good link but are turned down
    // before a request is made.
    EXPECT_EQ(urlCalls, 2);
    // Indexed by item id so the checks do not depend on the order in which failures were
    // collected.
    std::map<QString, ImportPhotoTarget> failed;
    for (const ImportPhotoTarget& t : result.failedTargets)
        failed.emplace(t.knifeId, t);
    // The server answered but attached nothing, which may change later, so this one can be tried
    // again.
    EXPECT_TRUE(failed.at(u"k2"_s).retryable);
    EXPECT_FALSE(failed.at(u"k4"_s).retryable); // not an image: cannot be resized
    EXPECT_EQ(failed.at(u"k5"_s).message,
              u"Sign back into the account that saved this item before retrying its photo."_s);
    EXPECT_FALSE(failed.at(u"k6"_s).retryable);
    // Only k3 was uploaded; the oversized k4 was stopped on the client.
    EXPECT_EQ(backend.server.requestsTo(u"/api/import/photo-upload"_s).size(), 1);
}

TEST_F(ImportCommitTest, PayloadRules) {
    // Exercises the conversion and comparison helpers directly; no request is sent.
    ProposedKnife row = ProposedKnife::fromValues({{"brand", "A"},
                                                   {"model", "B"},
                                                   {"current_value", "10"},
                                                   {"opener", " thumb stud, , flipper "},
                                                   {"has_box", true},
                                                   {"box_condition", "worn"},
                                                   {"photo_url", "https://x.example/p.jpg"}});
    const Json payload = importPayload(row, u"2026-01-01T00:00:00Z"_s, false);
    // The row names no category, so it falls back to knife.
    EXPECT_EQ(payload["category"], "knife");
    // Text is split at commas, each piece is trimmed and empty pieces are dropped.
    EXPECT_EQ(payload["opener"].dump(), R"(["thumb stud","flipper"])");
    // Kept because has_box is true; the overwrite test shows it cleared when has_box is false.
    EXPECT_EQ(payload["box_condition"], "worn");
    EXPECT_EQ(payload["value_source"], "user");
    // The link is not a column of the row; photos are attached through importPhotos.
    EXPECT_FALSE(payload.contains("photo_url"));
    // Order does not matter when ids are confirmed.
    EXPECT_TRUE(importIdsConfirmed({u"a"_s, u"b"_s}, {u"b"_s, u"a"_s}));
    // Two ids came back for two asked, yet "b" is missing, so comparing counts alone would wrongly
    // confirm the save.
    EXPECT_FALSE(importIdsConfirmed({u"a"_s, u"b"_s}, {u"a"_s, u"a"_s}));
    // The same instant written two ways is equal, so a reformatted stamp does not look like a
    // change.
    EXPECT_TRUE(sameImportValue(u"updated_at"_s, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00.000000+00:00"));
    EXPECT_TRUE(sameImportValue(u"purchase_price"_s, 3, 3.0));
}

} // namespace
} // namespace dadav
