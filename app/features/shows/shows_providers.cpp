// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_providers.h"

#include "core/api/api_providers.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"

namespace dadav {

// Connects the show directory's cached reads to one shared repository and works out who is looking
// and with what rights. The detail and listing reads watch the repository, which in turn watches
// the backend and API clients, so a replaced client leads to a new repository and fresh reads. The
// viewer and admin providers follow the session instead.
const Provider<std::shared_ptr<ShowsRepository>> showsRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<ShowsRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "showsRepositoryProvider"});

const FutureProviderFamily<std::vector<Show>, QString> showsBrowseProvider(
    [](Ref& ref, const QString& text) {
        return memberRead(ref, showsRepositoryProvider, &ShowsRepository::browse, text);
    },
    {.name = "showsBrowseProvider"});

const FutureProviderFamily<Show, QString> showDetailProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<Show> {
        // The shared pointer stays in the coroutine frame, so the repository lives until the
        // request ends even if its provider is rebuilt meanwhile.
        const auto repository = ref.watch(showsRepositoryProvider);
        co_return co_await repository->showDetail(id);
    },
    {.name = "showDetailProvider"});

const FutureProviderFamily<std::vector<ExhibitorListing>, ShowListingsKey> showListingsProvider(
    [](Ref& ref, const ShowListingsKey& key) -> QCoro::Task<std::vector<ExhibitorListing>> {
        const auto repository = ref.watch(showsRepositoryProvider);
        co_return co_await repository->listingsForShow(key.showId, key.viewerId);
    },
    {.name = "showListingsProvider"});

const FutureProviderFamily<ExhibitorListing, QString> showListingProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<ExhibitorListing> {
        const auto repository = ref.watch(showsRepositoryProvider);
        co_return co_await repository->listing(id);
    },
    {.name = "showListingProvider"});

const FutureProvider<std::vector<UpcomingShow>> upcomingShowsProvider(
    [](Ref& ref) {
        // Takes no key: the repository works out the date window when the read runs, so a cached
        // answer keeps the days of that moment until it is read again.
        return memberRead(ref, showsRepositoryProvider, &ShowsRepository::upcomingWithExhibitors);
    },
    {.name = "upcomingShowsProvider"});

const Provider<bool> isShowAdminProvider(
    [](Ref& ref) {
        if (!ref.watch(currentUserIdProvider))
            return false;
        const AsyncValue<std::optional<Me>> me = ref.watch(meProvider);
        // The loading test comes before the value, so a profile kept during a reload does not
        // count. The last test is needed because a loaded profile can itself be std::nullopt,
        // which the line below would dereference.
        if (me.isLoading() || me.isError() || !me.hasValue() || !me.value())
            return false;
        return me.value()->role() == u"admin";
    },
    {.name = "isShowAdminProvider"});

const Provider<std::optional<QString>>
    showsViewerProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                        {.name = "showsViewerProvider"});

// Hands out a reference without ownership: the local shared pointer ends with the call, so a
// caller must not keep the clock longer than its owner lives.
Clock& showsClock(ProviderContainer& container) {
    // A window without a backend client still has days to count.
    const auto client = readOr(container, supabaseProvider, std::shared_ptr<BackendClient>());
    return client ? client->clock() : Clock::system();
}

} // namespace dadav
