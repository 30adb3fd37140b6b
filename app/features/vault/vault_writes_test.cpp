// SPDX-License-Identifier: GPL-3.0-or-later
// Item writes against a scripted backend: the requests they send and the failure shapes the local
// backend cannot produce.
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

using test::kKnives;
const QString kVersion = QStringLiteral("2026-03-01T10:00:00.123456+00:00");

Json storedRow(const char* id, Json extra = Json::object()) {
    Json row{{"id", id},
             {"user_id", "11111111-1111-4111-8111-111111111111"},
             {"brand", "Chris Reeve"},
             {"model", "Sebenza 31"},
             {"updated_at", "2026-03-02T08:00:00.000000+00:00"}};
    for (const auto& [key, value] : extra.items())
        row[key] = value;
    return row;
}

QByteArray bodyOf(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

class VaultWritesTest : public ::testing::Test {
protected:
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    VaultRepository& repo = harness.repo();
    const QString member = harness.member();
    const GateContext outside;

    void seed(const QString& key, const Json& data) {
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        ASSERT_TRUE(runTask(harness.cache().writeJson(member, key, data, options)));
    }
    [[nodiscard]] bool isStale(const QString& key) {
        const auto entry = runTask(harness.cache().readJson(member, key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    }
    std::optional<Knife> update(const QString& id, const Json& changes,
                                const std::optional<QString>& version = std::nullopt) {
        return runTask(repo.update(id, changes, version, outside));
    }
};

TEST_F(VaultWritesTest, AnOnlineInsertSendsTheRowUnderANewIdForTheMemberAndKeepsTheAnswer) {
    harness.setOfflineAccess(true);
    seed(VaultRepository::kActiveListKey, Json::array({storedRow("old")}));
    backend.server.on("POST", kKnives, [](const test::RecordedRequest& request) {
        Json row = Json::parse(request.body.toStdString());
        row["updated_at"] = "2026-03-02T08:00:00.000000+00:00";
        row["inventory_no"] = 7;
        return ScriptedResponse::json(201, bodyOf(row));
    });
    Knife knife;
    knife.brand = QStringLiteral("Benchmade");
    const Knife saved = runTask(repo.insert(knife, outside));

    const auto& sent = backend.server.last();
    EXPECT_EQ(sent.query, QStringLiteral("select=*"));
    EXPECT_EQ(sent.header("Accept"), "application/vnd.pgrst.object+json");
    const Json body = Json::parse(sent.body.toStdString());
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString id = QString::fromStdString(body["id"].get<std::string>());
    EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(body["user_id"], member.toStdString());
    EXPECT_EQ(body["brand"], "Benchmade");
    EXPECT_EQ(body, [&] {
        Json expected = knife.toWrite();
        expected["id"] = id.toStdString();
        expected["user_id"] = member.toStdString();
        return expected;
    }());

    EXPECT_EQ(saved.id, id);
    EXPECT_EQ(saved.inventoryNo, 7);
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(id))["inventory_no"], 7);
    EXPECT_TRUE(isStale(VaultRepository::kActiveListKey));
    EXPECT_TRUE(harness.queued().empty());
    EXPECT_EQ(harness.offlineSaveNotices, 0);

    // An item that already has an id keeps it.
    knife.id = QStringLiteral("chosen-id");
    EXPECT_EQ(runTask(repo.insert(knife, outside)).id, QStringLiteral("chosen-id"));
}

TEST_F(VaultWritesTest, AGuardedUpdateFiltersOnItemOwnerAndVersionAndANoRowAnswerIsAConflict) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        const char* outcome; // "row", "conflict" or a backend code passed on
    };
    const std::vector<Case> cases = {
        {"the row", ScriptedResponse::json(200, bodyOf(Json::array({storedRow("k1", {{"notes", "n"}})}))),
         "row"},
        {"no row", ScriptedResponse::json(200, "[]"), "conflict"},
        {"single-object refusal", ScriptedResponse::json(406, R"({"code":"PGRST116","message":"no row"})"),
         "conflict"},
        {"bare 406", ScriptedResponse::text(406, ""), "conflict"},
        {"check violation", ScriptedResponse::json(400, R"({"code":"23514","message":"check"})"), "23514"},
        {"unique violation", ScriptedResponse::json(409, R"({"code":"23505","message":"dup"})"), "23505"},
    };
    const Json changes{{"notes", "n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.server.on("PATCH", kKnives, c.answer);
        const std::string outcome = c.outcome;
        if (outcome == "row") {
            const auto saved = update(QStringLiteral("k1"), changes, kVersion);
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->notes, QStringLiteral("n"));
        } else if (outcome == "conflict") {
            EXPECT_THROW(update(QStringLiteral("k1"), changes, kVersion), VaultEditConflictException);
        } else {
            try {
                update(QStringLiteral("k1"), changes, kVersion);
                ADD_FAILURE() << "no failure";
            } catch (const PostgrestException& error) {
                EXPECT_EQ(error.code().toStdString(), outcome);
            }
        }
        const auto& sent = backend.server.last();
        EXPECT_EQ(sent.query,
                  QStringLiteral("id=eq.k1&user_id=eq.") + member +
                      QStringLiteral("&updated_at=eq.2026-03-01T10:00:00.123456%2B00:00&select=*"));
        EXPECT_EQ(sent.header("Prefer"), "return=representation");
        EXPECT_NE(sent.header("Accept"), "application/vnd.pgrst.object+json");
        EXPECT_EQ(sent.body, R"({"notes":"n"})");
        EXPECT_TRUE(harness.queued().empty()) << "a rejection is never queued";
        EXPECT_EQ(harness.offlineSaveNotices, 0);
    }
}

TEST_F(VaultWritesTest, AnUnguardedUpdateAsksForExactlyOneOwnedRowAndPassesTheNoRowErrorOn) {
    backend.server.on(
        "PATCH", kKnives,
        ScriptedResponse::json(406, R"({"code":"PGRST116","message":"The result contains 0 rows"})"));
    try {
        update(QStringLiteral("gone"), Json{{"notes", "n"}});
        ADD_FAILURE() << "no failure";
    } catch (const VaultEditConflictException&) {
        ADD_FAILURE() << "an unguarded write has no version to conflict with";
    } catch (const PostgrestException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("PGRST116"));
    }
    const auto& sent = backend.server.last();
    EXPECT_EQ(sent.query, QStringLiteral("id=eq.gone&user_id=eq.") + member + QStringLiteral("&select=*"));
    EXPECT_EQ(sent.header("Accept"), "application/vnd.pgrst.object+json");
    EXPECT_TRUE(harness.queued().empty());
}

TEST_F(VaultWritesTest, ToggleFavoriteSendsTheOppositeFlagOnly) {
    backend.server.on("PATCH", kKnives,
                      ScriptedResponse::json(200, bodyOf(storedRow("k1", {{"is_favorite", true}}))));
    Knife knife = Knife::fromJson(storedRow("k1"));
    const auto saved = runTask(repo.toggleFavorite(knife, outside));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isFavorite);
    EXPECT_EQ(backend.server.last().body, R"({"is_favorite":true})");
    knife.isFavorite = true;
    runTask(repo.toggleFavorite(knife, outside));
    EXPECT_EQ(backend.server.last().body, R"({"is_favorite":false})");
}

TEST_F(VaultWritesTest, ACoverChangeMarksTheItemsPhotoEntriesStale) {
    harness.setOfflineAccess(true);
    for (const QString& key : {vault_rows::photosCacheKey(QStringLiteral("k1")),
                               vault_rows::photoRowsCacheKey(QStringLiteral("k1")),
                               vault_rows::photosCacheKey(QStringLiteral("k2"))})
        seed(key, Json::array());
    backend.server.on("PATCH", kKnives, ScriptedResponse::json(200, bodyOf(storedRow("k1"))));

    update(QStringLiteral("k1"), Json{{"notes", "no cover"}});
    EXPECT_FALSE(isStale(vault_rows::photosCacheKey(QStringLiteral("k1"))));

    update(QStringLiteral("k1"), Json{{"cover_image_url", nullptr}});
    EXPECT_TRUE(isStale(vault_rows::photosCacheKey(QStringLiteral("k1"))));
    EXPECT_TRUE(isStale(vault_rows::photoRowsCacheKey(QStringLiteral("k1"))));
    EXPECT_FALSE(isStale(vault_rows::photosCacheKey(QStringLiteral("k2"))));
}

TEST_F(VaultWritesTest, OfflineSaleChangesAreRefusedAndUnchangedSaleValuesAreQueued) {
    harness.setOnline(false);
    seed(vault_rows::knifeCacheKey(QStringLiteral("k1")), storedRow("k1", {{"sold_price", 100}}));
    const QString refusal = QStringLiteral("Selling or unselling a piece requires a connection.");
    struct Case {
        const char* name;
        Json changes;
        bool queued;
    };
    const std::vector<Case> cases = {
        {"a new sale price", Json{{"sold_price", 120}}, false},
        {"clearing the sale", Json{{"sold_price", nullptr}}, false},
        {"a sale date", Json{{"sold_at", "2026-03-03T00:00:00Z"}}, false},
        {"the same sale price", Json{{"sold_price", 100}, {"notes", "n"}}, true},
        {"no sale column", Json{{"notes", "m"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(harness.outbox().clear(member));
        if (c.queued) {
            EXPECT_TRUE(update(QStringLiteral("k1"), c.changes));
            ASSERT_EQ(harness.queued().size(), 1u);
        } else {
            try {
                update(QStringLiteral("k1"), c.changes);
                ADD_FAILURE() << "not refused";
            } catch (const VaultOfflineWriteException& error) {
                EXPECT_EQ(error.message(), refusal);
            }
            EXPECT_TRUE(harness.queued().empty());
        }
    }
    // A new item may not arrive already sold either.
    runTask(harness.outbox().clear(member));
    Knife sold;
    sold.soldAt = QStringLiteral("2026-03-03T00:00:00Z");
    EXPECT_THROW(runTask(repo.insert(sold, outside)), VaultOfflineWriteException);
    EXPECT_TRUE(harness.queued().empty());
    EXPECT_TRUE(backend.server.requests().isEmpty()) << "nothing is sent while offline";
}

TEST_F(VaultWritesTest, AQueuedWriteStaysQueuedWhenItsCacheEntryCannotBeWritten) {
    harness.setOnline(false);
    seed(VaultRepository::kActiveListKey, Json::array({storedRow("k1")}));
    // A folder where the item's entry file belongs: every write of that entry fails.
    const auto blocked = harness.cache().entryFile(member, vault_rows::knifeCacheKey(QStringLiteral("k1")));
    std::filesystem::create_directories(blocked / "in-the-way");

    const auto shown = update(QStringLiteral("k1"), Json{{"notes", "kept"}});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->notes, QStringLiteral("kept"));
    ASSERT_EQ(harness.queued().size(), 1u);
    EXPECT_EQ(harness.queued()[0].payload, (Json{{"notes", "kept"}}));
    EXPECT_EQ(harness.cached(VaultRepository::kActiveListKey)[0]["notes"], "kept");
    EXPECT_EQ(harness.offlineSaveNotices, 1);
}

TEST_F(VaultWritesTest, AConflictedEditIsKeptForReviewOnlyForTheSignedInOwnerWithAVersion) {
    const Json changes{{"notes", "mine"}};
    const std::optional<QString> none;
    EXPECT_THROW(
        runTask(repo.saveConflictedEditForReview(QStringLiteral("k1"), changes, none, kVersion, outside)),
        VaultReviewAccountException);
    const std::optional<QString> other = QStringLiteral("someone-else");
    EXPECT_THROW(
        runTask(repo.saveConflictedEditForReview(QStringLiteral("k1"), changes, other, kVersion, outside)),
        VaultReviewAccountException);
    for (const std::optional<QString>& version : {none, std::optional<QString>(QString())}) {
        try {
            runTask(
                repo.saveConflictedEditForReview(QStringLiteral("k1"), changes, member, version, outside));
            ADD_FAILURE() << "accepted without a version";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "The open form has no server version to review safely.");
        }
    }
    EXPECT_TRUE(harness.queued().empty());

    // Kept even while online, with the version the editor loaded, and never sent.
    runTask(repo.saveConflictedEditForReview(QStringLiteral("k1"), changes, member, kVersion, outside));
    const auto queued = harness.queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].op, VaultMutationOp::Update);
    EXPECT_EQ(queued[0].payload, changes);
    EXPECT_EQ(queued[0].expectedUpdatedAt, kVersion);
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST_F(VaultWritesTest, TheOnlineDecisionNeedsTheDeviceOnlineAndSendsNothingForAnEmptyQueue) {
    EXPECT_TRUE(runTask(repo.onlineWithDrainedOutbox(member, QStringLiteral("k1"), outside)));
    harness.setOnline(false);
    EXPECT_FALSE(runTask(repo.onlineWithDrainedOutbox(member, QStringLiteral("k1"), outside)));
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST_F(VaultWritesTest, AnUnreadableQueueStopsTheWriteBeforeAnythingIsSentOrQueued) {
    const auto file = harness.outbox().file(member);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{ not an outbox";
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        harness.setOnline(online);
        EXPECT_THROW(update(QStringLiteral("k1"), Json{{"notes", "n"}}), VaultOutboxReadException);
    }
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_EQ(harness.offlineSaveNotices, 0);
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{ not an outbox") << "left as it is";
}

TEST_F(VaultWritesTest, AWriteWhileSignedOutFailsAtOnce) {
    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::text(204, ""));
    runTask(backend.client->auth().signOut());
    ASSERT_TRUE(harness.member().isEmpty());
    EXPECT_THROW(update(QStringLiteral("k1"), Json{{"notes", "n"}}), StateError);
    EXPECT_THROW(runTask(repo.insert(Knife{}, outside)), StateError);
}

} // namespace
} // namespace dadav
