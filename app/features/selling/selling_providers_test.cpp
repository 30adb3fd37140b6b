// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/selling_providers.h"

#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Runs the ownership-record provider in a real container against a scripted backend, to pin what a
// screen would receive. This helper turns the provider's future into a task that runTask() can
// wait for. The tests script the procedure's reply first and then read through the helper, since
// the reply has to be in place when the read begins.
QCoro::Task<std::vector<ProvenanceEvent>> chainOf(ProviderContainer* container, QString item) {
    auto next = container->future(provenanceChainProvider(item));
    co_return co_await next;
}

TEST(ProvenanceChainTest, TheChainKeepsOnlyTheEventsThatAreObjects) {
    test::ScriptedBackend backend;
    TempDir dir;
    auto container = test::windowContainer(backend, dir).container();
    backend.server.on("POST", QStringLiteral("/rest/v1/rpc/provenance_chain"),
                      test::ScriptedResponse::json(200, R"([{"kind":"transfer"},3,"x",{"kind":"claim"}])"));

    const auto chain = runTask(chainOf(container.get(), QStringLiteral("p1")));

    // Of four entries the number and the text are dropped, and the two objects keep their order.
    ASSERT_EQ(chain.size(), 2U);
    EXPECT_EQ(chain[0].kind, QStringLiteral("transfer"));
    EXPECT_EQ(chain[1].kind, QStringLiteral("claim"));
    // One read sends one request, with the item id as its only parameter.
    ASSERT_EQ(backend.server.requests().size(), 1U);
    EXPECT_EQ(backend.server.requests()[0].jsonBody(), Json({{"p_item", "p1"}}));
}

// A reply that is neither a list nor null fails the read instead of showing an empty record.
TEST(ProvenanceChainTest, AReplyOfAnotherShapeFails) {
    test::ScriptedBackend backend;
    TempDir dir;
    auto container = test::windowContainer(backend, dir).container();
    backend.server.on("POST", QStringLiteral("/rest/v1/rpc/provenance_chain"),
                      test::ScriptedResponse::json(200, R"({"kind":"minted"})"));
    EXPECT_THROW((void)runTask(chainOf(container.get(), QStringLiteral("p1"))), JsonFormatError);
    backend.server.on("POST", QStringLiteral("/rest/v1/rpc/provenance_chain"),
                      test::ScriptedResponse::json(200, "null"));
    // The provider keeps its failed result, so the new reply is seen only after the provider is
    // invalidated. Null then gives an empty record, where the object before it gave an error.
    container->invalidate(provenanceChainProvider(QStringLiteral("p1")));
    EXPECT_TRUE(runTask(chainOf(container.get(), QStringLiteral("p1"))).empty());
}

} // namespace
} // namespace dadav
