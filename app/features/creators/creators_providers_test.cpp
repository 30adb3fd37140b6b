// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creators_providers.h"

#include "core/api/api_exception.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// Checks youtubeConnectionProvider against scripted HTTP answers, and youtubeConnected on plain
// JSON values without a window. The provider's cases each build their own ScriptedWindow, script
// the status path and wait for the result through connectionOf, so no cached answer carries over
// from one case to the next.
const QString kStatus = u"/api/youtube/status"_s;

// Runs the provider to its end. Its error is rethrown here, which the failed-request test relies
// on.
std::optional<Json> connectionOf(test::ScriptedWindow& w) {
    return runTask(awaited(w.container->future(youtubeConnectionProvider)));
}

TEST(YoutubeConnection, KeptOnlyWhenTheAnswerNamesTheSignedInMember) {
    // Built from the scripted member's id, because the provider compares the whole id.
    const QByteArray own = "{\"viewer_id\":\"" + test::kScriptedMember.toUtf8() + "\",\"connected\":true}";
    const struct {
        QByteArray body;
        bool kept;
    } answers[] = {
        {own, true},
        {R"({"viewer_id":"22222222-2222-4222-8222-222222222222","connected":true})", false},
        {R"({"connected":true})", false},
        {R"({"viewer_id":null,"connected":true})", false},
        {R"([{"connected":true}])", false},
    };
    for (const auto& a : answers) {
        test::ScriptedWindow w;
        w.site.on("GET", kStatus, ScriptedResponse::json(200, a.body));
        const std::optional<Json> connection = connectionOf(w);
        EXPECT_EQ(connection.has_value(), a.kept) << a.body.toStdString();
        if (connection) {
            EXPECT_EQ(*connection, Json::parse(a.body.toStdString()));
        }
        // A rejected answer also costs exactly one request: it is dropped, not asked for again.
        ASSERT_EQ(w.site.requests().size(), 1);
        EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    }
}

TEST(YoutubeConnection, SignedOutAsksNothingAndAFailedRequestIsTheError) {
    // An empty member id makes the window signed out. No status answer is scripted, and the empty
    // request list shows that the provider stops before asking.
    test::ScriptedWindow signedOut{QString()};
    EXPECT_EQ(connectionOf(signedOut), std::nullopt);
    EXPECT_TRUE(signedOut.site.requests().isEmpty());

    test::ScriptedWindow w;
    w.site.on("GET", kStatus, ScriptedResponse::json(502, R"({"error":"upstream","message":"Down."})"));
    // Throwing, and not returning nothing, lets a caller tell a failed request from being signed
    // out.
    EXPECT_THROW((void)connectionOf(w), ApiException);
}

TEST(YoutubeConnection, OnlyExactlyTrueCountsAsConnected) {
    const struct {
        std::optional<Json> connection;
        bool connected;
    } cases[] = {
        {Json::parse(R"({"connected":true})"), true},
        {Json::parse(R"({"connected":false})"), false},
        {Json::parse(R"({"connected":"true"})"), false},
        {Json::parse(R"({"connected":1})"), false},
        {Json::parse(R"({})"), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(youtubeConnected(c.connection), c.connected)
            << (c.connection ? c.connection->dump() : "none");
}

} // namespace
} // namespace dadav
