// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/router.h"

#include "testing/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dadav {
namespace {

PageBuilder idScreen(const QString& name) {
    return [name](const RouteMatch& match) {
        return PageDescription{name, {{QStringLiteral("id"), match.param(QStringLiteral("id"))}}};
    };
}

QCoro::Task<std::optional<QString>> answerLater(std::shared_ptr<Completer<std::optional<QString>>> answer) {
    co_return co_await answer->future();
}

// A small table shaped like the app's: pages outside the shell, and three branches.
struct RouterFixture : ::testing::Test {
    std::optional<QString> leaveNotice;
    std::optional<QString> heldNotice;
    bool signedIn = true;
    std::shared_ptr<Completer<std::optional<QString>>> lookup =
        std::make_shared<Completer<std::optional<QString>>>();

    std::unique_ptr<Router> make() {
        std::vector<Route> top{
            Route{.path = QStringLiteral("/landing"), .page = idScreen(QStringLiteral("Login"))},
            Route{.path = QStringLiteral("/i/:code"),
                  .asyncRedirect = [lookup = lookup](RouteMatch) { return answerLater(lookup); }},
        };
        std::vector<std::vector<Route>> branches{
            {Route{.path = QStringLiteral("/vault"),
                   .page = idScreen(QStringLiteral("Vault")),
                   .leaveGuard = [this](const RouteMatch&, const RouteMatch&) { return leaveNotice; },
                   .children = {Route{.path = QStringLiteral("held"),
                                      .page = idScreen(QStringLiteral("Held")),
                                      .leaveGuard = [this](const RouteMatch&,
                                                           const RouteMatch&) { return heldNotice; }},
                                Route{.path = QStringLiteral(":id"),
                                      .page = idScreen(QStringLiteral("Detail"))}}}},
            {Route{.path = QStringLiteral("/community"), .page = idScreen(QStringLiteral("Community"))}},
            {Route{.path = QStringLiteral("/profile"),
                   .redirect =
                       [](const RouteMatch&) {
                           return std::optional<QString>(QStringLiteral("/profile/settings"));
                       }},
             Route{.path = QStringLiteral("/profile/settings"),
                   .page = idScreen(QStringLiteral("Settings")),
                   .children = {Route{.path = QStringLiteral("labels"),
                                      .page = idScreen(QStringLiteral("Labels")),
                                      .rootNavigator = true}}}},
        };
        RouterOptions options;
        options.initialLocation = QStringLiteral("/vault");
        options.redirect = [this](const RouteLocation& location) -> std::optional<QString> {
            if (!signedIn && location.path != QStringLiteral("/landing"))
                return QStringLiteral("/landing");
            return std::nullopt;
        };
        options.errorPage = [](const RouteLocation& location) {
            return PageDescription{QStringLiteral("Error"), {{QStringLiteral("location"), location.text}}};
        };
        auto router = std::make_unique<Router>(RouteTable(std::move(top), std::move(branches)), options);
        router->start();
        return router;
    }

    static QStringList screens(const std::vector<Page>& stack) {
        QStringList names;
        for (const auto& page : stack)
            names << page.description.screen;
        return names;
    }
};

TEST_F(RouterFixture, BranchStacksStayAliveAcrossBranchSwitches) {
    auto router = make();
    router->go(QStringLiteral("/vault/7"));
    const auto vaultPages = router->state().branch(0);
    EXPECT_EQ(screens(vaultPages), (QStringList{QStringLiteral("Vault"), QStringLiteral("Detail")}));
    EXPECT_EQ(vaultPages.back().description.arguments.value(QStringLiteral("id")), QStringLiteral("7"));

    router->goBranch(2); // opens at its first route, which redirects
    EXPECT_EQ(router->location(), QStringLiteral("/profile/settings"));
    EXPECT_EQ(router->state().currentBranch, 2);
    EXPECT_EQ(screens(router->state().branch(0)), screens(vaultPages));

    router->goBranch(0);
    EXPECT_EQ(router->location(), QStringLiteral("/vault/7"));
    EXPECT_EQ(router->state().branch(0).back().id, vaultPages.back().id);
    EXPECT_EQ(router->state().branch(0).front().id, vaultPages.front().id);

    // A go inside the branch keeps the pages it builds alike.
    router->go(QStringLiteral("/vault/8"));
    EXPECT_EQ(router->state().branch(0).front().id, vaultPages.front().id);
    EXPECT_NE(router->state().branch(0).back().id, vaultPages.back().id);

    // Leaving the shell ends the branches.
    signedIn = false;
    router->refresh();
    EXPECT_EQ(router->location(), QStringLiteral("/landing"));
    EXPECT_FALSE(router->state().shellShown);
    EXPECT_TRUE(router->state().branch(0).empty());
}

TEST_F(RouterFixture, PushResultArrivesWhenThePushedPagePops) {
    auto router = make();
    EXPECT_FALSE(router->canPop());
    auto result = router->push(QStringLiteral("/vault/3"));
    EXPECT_EQ(screens(router->state().branch(0)),
              (QStringList{QStringLiteral("Vault"), QStringLiteral("Detail")}));
    EXPECT_TRUE(router->canPop());
    EXPECT_FALSE(result.isReady());

    router->pop(QStringLiteral("saved"));
    ASSERT_TRUE(result.isReady());
    EXPECT_EQ(test::runTask(test::awaited(result)), QVariant(QStringLiteral("saved")));
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));
    EXPECT_FALSE(router->canPop());
    router->pop(); // nothing to pop: stays
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));

    // A pushed page that a go takes away completes empty.
    auto dropped = router->push(QStringLiteral("/vault/4"));
    router->go(QStringLiteral("/community"));
    router->goBranch(0);
    router->go(QStringLiteral("/vault"));
    ASSERT_TRUE(dropped.isReady());
    EXPECT_FALSE(test::runTask(test::awaited(dropped)).isValid());
}

TEST_F(RouterFixture, RootNavigatorPagesCoverTheShellAndReplaceSwapsTheTop) {
    auto router = make();
    router->go(QStringLiteral("/profile/settings/labels"));
    EXPECT_TRUE(router->state().shellShown);
    EXPECT_EQ(screens(router->state().branch(2)), QStringList{QStringLiteral("Settings")});
    EXPECT_EQ(screens(router->state().root), QStringList{QStringLiteral("Labels")});
    EXPECT_TRUE(router->canPop());
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/profile/settings"));

    router->push(QStringLiteral("/profile/settings/labels"));
    EXPECT_EQ(router->state().root.size(), 1u);
    router->goBranch(1); // a branch switch takes the pages above the shell away
    EXPECT_TRUE(router->state().root.empty());

    router->go(QStringLiteral("/vault"));
    router->push(QStringLiteral("/vault/1"));
    router->replace(QStringLiteral("/vault/2"));
    ASSERT_EQ(router->state().branch(0).size(), 2u);
    EXPECT_EQ(router->location(), QStringLiteral("/vault/2"));
}

TEST_F(RouterFixture, LeaveGuardKeepsThePageAndSaysWhy) {
    auto router = make();
    QSignalSpy refused(router.get(), &Router::leaveRefused);
    leaveNotice = QStringLiteral("Unsaved");

    router->go(QStringLiteral("/vault/5")); // a child of the guarded route: not a leave
    EXPECT_EQ(router->location(), QStringLiteral("/vault/5"));
    router->go(QStringLiteral("/community"));
    router->goBranch(2);
    EXPECT_EQ(router->location(), QStringLiteral("/vault/5"));
    ASSERT_EQ(refused.count(), 2);
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("Unsaved"));

    leaveNotice.reset();
    router->go(QStringLiteral("/community"));
    EXPECT_EQ(router->location(), QStringLiteral("/community"));
}

TEST_F(RouterFixture, GoingBackAsksTheLeaveGuardsOfThePageInView) {
    auto router = make();
    QSignalSpy refused(router.get(), &Router::leaveRefused);
    router->go(QStringLiteral("/vault/held"));
    heldNotice = QStringLiteral("Held");
    leaveNotice = QStringLiteral("Unsaved"); // "/vault" stays below: its own guard is not asked

    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/vault/held"));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("Held"));

    heldNotice.reset();
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));
    EXPECT_EQ(refused.count(), 1);
}

TEST_F(RouterFixture, ARefusedLeaveRunsAgainOnceThePageLetsGo) {
    struct Case {
        const char* name;
        std::function<void(Router&)> leave;
        QString arrives;
    };
    const std::vector<Case> cases = {
        {"back", [](Router& r) { r.pop(); }, QStringLiteral("/vault")},
        {"a location", [](Router& r) { r.go(QStringLiteral("/community")); }, QStringLiteral("/community")},
        {"a branch", [](Router& r) { r.goBranch(2); }, QStringLiteral("/profile/settings")},
        {"a replacement", [](Router& r) { r.replace(QStringLiteral("/vault/7")); },
         QStringLiteral("/vault/7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = make();
        router->go(QStringLiteral("/profile"));
        router->go(QStringLiteral("/vault/held"));
        heldNotice = QStringLiteral("Held");
        c.leave(*router);
        ASSERT_EQ(router->location(), QStringLiteral("/vault/held"));
        heldNotice.reset();
        router->retryRefusedLeave();
        EXPECT_EQ(router->location(), c.arrives);
        router->go(QStringLiteral("/vault/held"));
        router->retryRefusedLeave(); // once only
        EXPECT_EQ(router->location(), QStringLiteral("/vault/held"));
    }
}

TEST_F(RouterFixture, UnmatchedLocationShowsTheErrorPage) {
    auto router = make();
    router->go(QStringLiteral("/nowhere?x=1"));
    EXPECT_FALSE(router->state().shellShown);
    ASSERT_EQ(router->state().root.size(), 1u);
    EXPECT_EQ(router->state().root.front().description,
              (PageDescription{QStringLiteral("Error"),
                               {{QStringLiteral("location"), QStringLiteral("/nowhere?x=1")}}}));
    EXPECT_EQ(router->location(), QStringLiteral("/nowhere?x=1"));
}

TEST_F(RouterFixture, AsynchronousRedirectFinishesUnlessANewerNavigationCame) {
    auto router = make();
    router->go(QStringLiteral("/i/ABC"));
    EXPECT_TRUE(router->isNavigating());
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));
    lookup->complete(std::optional<QString>(QStringLiteral("/vault/42")));
    ASSERT_TRUE(test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(router->location(), QStringLiteral("/vault/42"));

    lookup = std::make_shared<Completer<std::optional<QString>>>();
    auto overtaken = make();
    overtaken->go(QStringLiteral("/i/XYZ"));
    overtaken->go(QStringLiteral("/community"));
    lookup->complete(std::optional<QString>(QStringLiteral("/vault/1")));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return !overtaken->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(overtaken->location(), QStringLiteral("/community"));
}

} // namespace
} // namespace dadav
