// SPDX-License-Identifier: GPL-3.0-or-later
// Against the running local backend (scripts/test starts it): the client's whole round trip over the
// real protocols, and the owner-only rules as another member sees them.
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/realtime_client.h"
#include "core/backend/session_store.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QObject>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using dadav::test::processEventsUntil;
using dadav::test::runTask;

namespace dadav {
namespace {

class BackendE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available()) {
            GTEST_FAIL() << test::DevstackMembers::missingText();
        }
        config = members.config();
    }

    static QString newEmail(const char* who) { return test::DevstackMembers::newEmail(who); }
    std::shared_ptr<BackendClient> signIn(const QString& email) { return members.signInAs(email); }

    static QString text(const Json& row, const char* column) {
        return QString::fromStdString(row.at(column).get<std::string>());
    }

    test::DevstackMembers members;
    BackendConfig config;
};

TEST_F(BackendE2eTest, AMemberWritesReadsUpdatesAndDeletesRowsWithAnEmbeddedRelation) {
    auto member = signIn(newEmail("writer"));

    const Json label = runTask(member->from(QStringLiteral("labels"))
                                   .insert({{"name", "Slipjoint"}, {"color", "amber"}})
                                   .select()
                                   .single()
                                   .execute())
                           .data;
    const Json knives =
        runTask(member->from(QStringLiteral("knives"))
                    .insert(Json::array(
                        {{{"brand", "Opinel"}, {"model", "No. 8"}, {"blade_steel", "12C27"}},
                         {{"brand", "Victorinox"}, {"model", "Cadet"}, {"blade_steel", "X55CrMo14"}}}))
                    .select(QStringLiteral("id,brand,inventory_no,user_id"))
                    .execute())
            .data;
    ASSERT_EQ(knives.size(), 2U);
    EXPECT_EQ(text(knives[0], "user_id"), member->auth().currentUser()->id)
        << "the owner comes from the token";
    const QString opinel = text(knives[0], "id");
    runTask(member->from(QStringLiteral("knife_labels"))
                .insert({{"knife_id", opinel.toStdString()}, {"label_id", label.at("id")}})
                .execute());

    const auto read = runTask(member->from(QStringLiteral("knives"))
                                  .select(QStringLiteral("*, knife_labels(labels(id,name,color))"))
                                  .ilike(QStringLiteral("model"), QStringLiteral("no. %"))
                                  .in(QStringLiteral("brand"), {"Opinel", "Böker, \"Plus\""})
                                  .eq(QStringLiteral("is_archived"), false)
                                  .order(QStringLiteral("inventory_no"), {.ascending = true})
                                  .countExact()
                                  .execute());
    ASSERT_EQ(read.data.size(), 1U);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(text(read.data[0], "id"), opinel);
    EXPECT_EQ(
        read.data[0].at("knife_labels"),
        (Json::array({{{"labels", {{"id", label.at("id")}, {"name", "Slipjoint"}, {"color", "amber"}}}}})));

    const Json updated = runTask(member->from(QStringLiteral("knives"))
                                     .update({{"model", "No. 8 Carbon"}, {"is_favorite", true}})
                                     .eq(QStringLiteral("id"), opinel)
                                     .select(QStringLiteral("model,is_favorite"))
                                     .single()
                                     .execute())
                             .data;
    EXPECT_EQ(updated, (Json{{"model", "No. 8 Carbon"}, {"is_favorite", true}}));

    runTask(member->from(QStringLiteral("knives")).remove().eq(QStringLiteral("id"), opinel).execute());
    const auto left =
        runTask(member->from(QStringLiteral("knives")).select(QStringLiteral("brand")).execute());
    EXPECT_EQ(left.data, (Json::array({{{"brand", "Victorinox"}}})));
    // The link went with its knife.
    EXPECT_EQ(runTask(member->from(QStringLiteral("knife_labels")).select().execute()).data, Json::array());

    try {
        (void)runTask(member->from(QStringLiteral("knives"))
                          .select()
                          .eq(QStringLiteral("id"), opinel)
                          .single()
                          .execute());
        ADD_FAILURE() << "a single read of no row must fail";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
    }
}

TEST_F(BackendE2eTest, AnotherMemberCannotReadOrChangeTheFirstMembersRows) {
    auto owner = signIn(newEmail("owner"));
    auto other = signIn(newEmail("other"));
    const QString knife = text(runTask(owner->from(QStringLiteral("knives"))
                                           .insert({{"brand", "Spyderco"}, {"model", "Delica 4"}})
                                           .select(QStringLiteral("id"))
                                           .single()
                                           .execute())
                                   .data,
                               "id");

    EXPECT_EQ(
        runTask(other->from(QStringLiteral("knives")).select().eq(QStringLiteral("id"), knife).execute())
            .data,
        Json::array());
    const auto changed = runTask(other->from(QStringLiteral("knives"))
                                     .update({{"model", "taken"}})
                                     .eq(QStringLiteral("id"), knife)
                                     .select(QStringLiteral("id"))
                                     .execute());
    EXPECT_EQ(changed.data, Json::array()) << "an update of a row one cannot see touches nothing";
    EXPECT_EQ(
        text(runTask(owner->from(QStringLiteral("knives")).select(QStringLiteral("model")).single().execute())
                 .data,
             "model"),
        QStringLiteral("Delica 4"));
}

TEST_F(BackendE2eTest, AProcedureAnswersByPostAndByGet) {
    auto member = signIn(newEmail("sharer"));
    const QString knife = text(runTask(member->from(QStringLiteral("knives"))
                                           .insert({{"brand", "Benchmade"}, {"model", "Bugout"}})
                                           .select(QStringLiteral("id"))
                                           .single()
                                           .execute())
                                   .data,
                               "id");
    const std::string token = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    runTask(member->from(QStringLiteral("knife_shares"))
                .insert({{"token", token}, {"knife_id", knife.toStdString()}})
                .execute());

    for (const bool get : {false, true}) {
        const Json rows =
            runTask(
                member->rpc(QStringLiteral("get_shared_knife"), {{"p_token", token}}, {.get = get}).execute())
                .data;
        ASSERT_EQ(rows.size(), 1U) << (get ? "GET" : "POST");
        EXPECT_EQ(text(rows[0], "id"), knife);
        EXPECT_EQ(text(rows[0], "model"), QStringLiteral("Bugout"));
    }
    EXPECT_EQ(
        runTask(member->rpc(QStringLiteral("get_shared_knife"), {{"p_token", "unknown"}}).execute()).data,
        Json::array());
}

TEST_F(BackendE2eTest, AMemberUploadsAndDownloadsAFileInTheirOwnFolder) {
    auto member = signIn(newEmail("photographer"));
    const QString path = member->auth().currentUser()->id + QStringLiteral("/covers/front view.jpg");
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(static_cast<char>(i % 251));

    const auto bucket = member->storage(QStringLiteral("knife-covers"));
    EXPECT_EQ(runTask(bucket.upload(path, bytes, {.contentType = "image/jpeg"})),
              QStringLiteral("knife-covers/") + path);
    EXPECT_EQ(runTask(bucket.download(path)), bytes);
    EXPECT_THROW(runTask(bucket.upload(path, "again")), StorageException) << "overwrite is off by default";

    auto other = signIn(newEmail("intruder"));
    EXPECT_THROW(
        runTask(other->storage(QStringLiteral("knife-covers")).upload(path, "mine now", {.upsert = true})),
        StorageException)
        << "another member may not write into the owner's folder";
    EXPECT_EQ(runTask(bucket.download(path)), bytes);
}

TEST_F(BackendE2eTest, TwoClientsExchangeABroadcast) {
    auto sender = signIn(newEmail("sender"));
    auto receiver = signIn(newEmail("receiver"));
    const QString name = QStringLiteral("e2e-") + QUuid::createUuid().toString(QUuid::Id128);
    auto sending = sender->realtime().channel(name);
    auto receiving = receiver->realtime().channel(name);
    runTask(receiving->subscribe());
    runTask(sending->subscribe());

    QObject context;
    std::vector<Json> heard;
    receiving->onBroadcast(QStringLiteral("tap"), &context,
                           [&](const Json& payload) { heard.push_back(payload); });
    std::vector<Json> ownEcho;
    sending->onBroadcast(QStringLiteral("tap"), &context,
                         [&](const Json& payload) { ownEcho.push_back(payload); });
    sending->sendBroadcast(QStringLiteral("other"), {{"ignored", true}});
    sending->sendBroadcast(QStringLiteral("tap"), {{"count", 1}});

    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }, 10s));
    EXPECT_EQ(heard, std::vector<Json>{Json({{"count", 1}})});
    EXPECT_TRUE(ownEcho.empty()) << "a sender does not hear itself unless it asks to";
}

} // namespace
} // namespace dadav
