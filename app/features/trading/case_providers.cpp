// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"

namespace dadav {

// Wires the trading board's reads to their repositories and to the backend client. The case
// repository is built on the API client and the appeal repository on the Supabase client; both are
// held by shared pointer. The reading providers hand memberRead a repository provider, a member
// function and its arguments, so they hold no request code of their own. Browsing, the default
// feed and a single entry share one repository call and differ only in the filter and id they
// pass.
const Provider<std::shared_ptr<CaseRepository>> caseRepositoryProvider(
    [](Ref& ref) { return std::make_shared<CaseRepository>(ref.watch(apiClientProvider)); },
    {.name = "caseRepositoryProvider"});

const FutureProviderFamily<CaseFeed, CaseBrowseFilter> caseBrowseProvider(
    [](Ref& ref, const CaseBrowseFilter& filter) {
        // The empty last argument is the entry id: this read narrows by filter alone.
        return memberRead(ref, caseRepositoryProvider, &CaseRepository::browse, filter,
                          std::optional<QString>());
    },
    {.name = "caseBrowseProvider"});

const FutureProvider<CaseFeed> caseFeedProvider(
    [](Ref& ref) {
        // Makes the same call as caseBrowseProvider would for a default filter, but keeps its
        // answer under its own provider.
        return memberRead(ref, caseRepositoryProvider, &CaseRepository::browse, CaseBrowseFilter{},
                          std::optional<QString>());
    },
    {.name = "caseFeedProvider"});

const FutureProviderFamily<CaseFeed, QString> caseEntryProvider(
    [](Ref& ref, const QString& id) {
        // The default filter adds no category or kind that could exclude the wanted entry.
        return memberRead(ref, caseRepositoryProvider, &CaseRepository::browse, CaseBrowseFilter{},
                          std::optional<QString>(id));
    },
    {.name = "caseEntryProvider"});

const FutureProviderFamily<std::vector<CaseComment>, QString> caseCommentsProvider(
    [](Ref& ref, const QString& key) {
        // Only the first colon splits the key, so an id may hold colons itself: "want:w:1" gives
        // "w:1".
        const qsizetype colon = key.indexOf(u':');
        const QString id = colon < 0 ? QString() : key.mid(colon + 1);
        const bool knife = key.startsWith(QStringLiteral("knife:"));
        // One argument is set and the other none, in the order comments() takes them: "knife:k1"
        // passes ("k1", none) and "want:w1" passes (none, "w1").
        return memberRead(ref, caseRepositoryProvider, &CaseRepository::comments,
                          knife ? std::optional<QString>(id) : std::nullopt,
                          knife ? std::nullopt : std::optional<QString>(id));
    },
    {.name = "caseCommentsProvider"});

const Provider<std::optional<QString>>
    caseViewerProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                       {.name = "caseViewerProvider"});

QUrl caseBackendOrigin(ProviderContainer& container) {
    return container.read(supabaseProvider)->config().url;
}

Clock& caseClock(ProviderContainer& container) {
    return container.read(supabaseProvider)->clock();
}

const Provider<std::shared_ptr<AppealRepository>> appealRepositoryProvider(
    [](Ref& ref) { return std::make_shared<AppealRepository>(ref.watch(supabaseProvider)); },
    {.name = "appealRepositoryProvider"});

const FutureProvider<AppealState> appealStateProvider(
    [](Ref& ref) { return memberRead(ref, appealRepositoryProvider, &AppealRepository::load); },
    {.name = "appealStateProvider"});

} // namespace dadav
