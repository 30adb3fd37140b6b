// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/home_shell_test_fixture.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "core/router/route_builders.h"
#include "desktop/channels/host_channels.h"
#include "features/messages/messages_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"

#include <QCoreApplication>

namespace dadav::test {

namespace {

const StateProvider<std::optional<AuthUser>> shellTestUserProvider(
    [](Ref&) {
        AuthUser user;
        user.id = kMember;
        return std::optional(user);
    },
    {.name = "shellTestUserProvider"});
const StateProvider<std::optional<Me>> shellTestRowProvider([](Ref&) { return std::optional<Me>(); },
                                                            {.name = "shellTestRowProvider"});
const StateProvider<int> shellTestQueuedProvider([](Ref&) { return 0; }, {.name = "shellTestQueuedProvider"});
const StateProvider<OfflineAccessState>
    shellTestAccessProvider([](Ref&) { return OfflineAccessState{.loading = false, .enabled = false}; },
                            {.name = "shellTestAccessProvider"});

// The setting as the test sets it, in place of the controller.
class ShellTestOfflineAccess final : public OfflineAccessController {
public:
    OfflineAccessState build(Ref& ref) override { return ref.watch(shellTestAccessProvider); }
};

std::shared_ptr<Router> shellTestRouter() {
    std::vector<std::vector<Route>> branches(2);
    branches[0].push_back(routes::page(QStringLiteral("/vault"), QStringLiteral("VaultScreen")));
    branches[0].push_back(routes::page(QStringLiteral("/loans"), QStringLiteral("LoansScreen")));
    branches[1].push_back(
        routes::page(QStringLiteral("/market"), QStringLiteral("MarketScreen"), {},
                     {routes::page(QStringLiteral("vazez"), QStringLiteral("VazezScreen"))}));
    RouterOptions options;
    options.initialLocation = QStringLiteral("/vault");
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

} // namespace

HomeShellWorld::HomeShellWorld() {
    std::vector<Override> overrides{
        overrideWithValue(preferencesProvider, std::make_shared<InMemoryPreferences>()),
        overrideWithValue(hostMessengerProvider, &hostLink.app()),
        overrideWithValue(desktopClockProvider, static_cast<Clock*>(&clock)),
        overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)),
        overrideWith(currentUserProvider, [](Ref& ref) { return ref.watch(shellTestUserProvider); }),
        overrideWith(
            meProvider,
            [](Ref& ref) -> QCoro::Task<std::optional<Me>> { co_return ref.watch(shellTestRowProvider); }),
        overrideWith(vaultOutboxProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> {
                         const int count = ref.watch(shellTestQueuedProvider);
                         if (count < 0)
                             throw VaultOutboxReadException();
                         co_return std::vector<VaultMutation>(static_cast<std::size_t>(count));
                     }),
        overrideWith(vaultOutboxSyncProvider,
                     [this](Ref&) -> QCoro::Task<bool> {
                         ++syncRuns;
                         co_return true;
                     }),
        overrideWith(conversationsProvider,
                     [this](Ref&) -> QCoro::Task<std::vector<Conversation>> {
                         ++conversationLoads;
                         co_return std::vector<Conversation>(
                             conversations); // a copy: co_return moves from lvalues
                     }),
        overrideWith(inboxCountsProvider,
                     [this](Ref&) -> QCoro::Task<InboxCounts> {
                         ++inboxLoads;
                         co_return InboxCounts(inbox);
                     }),
        overrideWith(offlineAccessControllerProvider,
                     []() -> std::shared_ptr<OfflineAccessController> {
                         return std::make_shared<ShellTestOfflineAccess>();
                     }),
    };
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    router = shellTestRouter();
}

HomeShellWorld::~HomeShellWorld() {
    controller.reset();
    settle();
}

HomeShellController& HomeShellWorld::makeController(HomeShellController::Services services) {
    services.clock = &clock;
    controller = std::make_unique<HomeShellController>(*container, *router, std::move(services));
    return *controller;
}

HomeShellController::Services HomeShellWorld::fakeHost() {
    HomeShellController::Services services;
    services.setShortcutHandler = [this](VazezShortcutHandler next) -> QCoro::Task<bool> {
        registrations.push_back(next ? container->read(currentUserIdProvider) : std::nullopt);
        handler = std::move(next);
        if (!holdRegistrations)
            co_return hostRegisters;
        heldRegistrations.emplace_back();
        const auto answer = heldRegistrations.back().future();
        co_return co_await answer;
    };
    return services;
}

void HomeShellWorld::answerRegistration(std::size_t index, bool registered) {
    heldRegistrations.at(index).complete(registered);
}

void HomeShellWorld::signIn(AuthUser user) {
    container->notifier(shellTestUserProvider).setState(std::optional(std::move(user)));
}

void HomeShellWorld::signOut() {
    container->notifier(shellTestUserProvider).setState(std::nullopt);
}

void HomeShellWorld::setRow(std::optional<Me> row) {
    container->notifier(shellTestRowProvider).setState(std::move(row));
}

void HomeShellWorld::setOnline(bool online) {
    const QStringList results{online ? QStringLiteral("wifi") : QStringLiteral("none")};
    connectivity->setResults(results);
    connectivity->report(results);
}

void HomeShellWorld::queued(int count) {
    container->notifier(shellTestQueuedProvider).setState(count);
}

void HomeShellWorld::raise(const StateProvider<int>& counter) {
    container->notifier(counter).update([](int value) { return value + 1; });
}

void HomeShellWorld::settle() {
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace dadav::test
