// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_providers.h"

#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

using Window = test::ScriptedWindow;

// Checks the repository against scripted servers, without a real backend. One test covers sending:
// how a conversation id becomes part of the request path and which ids are turned away. The other
// covers reading a thread page by page from prepared answers.
TEST(MessagesRepository, ConversationIdsTravelAsOneEncodedSegmentAndUnsafeOnesAreNeverSent) {
    EXPECT_EQ(conversationPathSegment(QStringLiteral("a b?c#d")), QStringLiteral("a%20b%3Fc%23d"));
    Window w;
    MessagesRepository& repository = *w.container->read(messagesRepositoryProvider);
    for (const QString& id : {QStringLiteral("../admin"), QStringLiteral("a/b"), QStringLiteral(".."),
                              QStringLiteral("a\\b"), QString()}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(runTask(repository.send(id, QStringLiteral("hi"), std::nullopt)), ArgumentError);
    }
    // Throwing is not enough: no request may have gone out for any of the five ids.
    EXPECT_TRUE(w.site.requests().isEmpty());

    // Unencoded, the "?" would end the path at "c" and turn the rest into a query, so this
    // scripted path would not match.
    w.site.on("POST", QStringLiteral("/api/conversations/c?1/messages"), ScriptedResponse::json(200, "{}"));
    runTask(
        repository.send(QStringLiteral("c?1"), QStringLiteral("hi"), Json{{"type", "image"}, {"url", "u"}}));
    EXPECT_EQ(w.site.last().query, QString()) << "the \"?\" stayed inside the segment";
    EXPECT_EQ(w.site.last().jsonBody(),
              Json::parse(R"({"body":"hi","attachment":{"type":"image","url":"u"}})"));
}

TEST(MessagesRepository, ReadsPageUntilAShortPageSoARowCapHidesNothing) {
    Window w;
    // The page size is 2 and there is no web API client, since reading a thread goes to the
    // backend alone.
    MessagesRepository repository(w.backend.client, nullptr, 2);
    const QString messages = QStringLiteral("/rest/v1/messages");
    // Two rows fill the first page, so a second request follows at offset 2; its single row is
    // short of the limit and ends the read.
    w.backend.server.onceThen("GET", messages,
                              ScriptedResponse::json(200, R"([{"id":"1","sender_id":"s","body":"a"},
                                                              {"id":"2","sender_id":"s","body":"b"}])"));
    w.backend.server.onceThen("GET", messages,
                              ScriptedResponse::json(200, R"([{"id":"3","sender_id":"s","body":"c"}])"));
    const std::vector<Message> thread = runTask(repository.thread(QStringLiteral("c1")));
    ASSERT_EQ(thread.size(), 3u);
    EXPECT_EQ(thread.back().body, QStringLiteral("c"));
    EXPECT_TRUE(w.backend.server.last().decodedQuery().endsWith(u"offset=2&limit=2"))
        << w.backend.server.last().decodedQuery().toStdString();
}

} // namespace
} // namespace dadav
