// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider.h"

#include <memory>
#include <utility>

namespace dadav {

// The window's repository over its backend client and its snapshot cache: the whole body of the
// provider of such a repository, `Provider<std::shared_ptr<R>> p(repositoryOverCache<R>, ...)`.
template <typename Repository>
std::shared_ptr<Repository> repositoryOverCache(Ref& ref) {
    return std::make_shared<Repository>(ref.watch(supabaseProvider), ref.watch(offlineCacheStoreProvider));
}

// The whole body of a provider that shows one read a repository makes through the snapshot cache:
// it re-runs when the signed-in member changes (only the id: a token renewal for the same member
// re-reads nothing) and whenever the cache announces a change, and awaits `read(repository)`.
//
//   const FutureProviderFamily<Item, QString> itemProvider(
//       [](Ref& ref, const QString& id) {
//           return cachedRead(ref, itemsRepositoryProvider, [id](ItemsRepository& r) { return r.get(id); });
//       },
//       {.name = "itemProvider"});
//
// `read` is kept until the read ends, so it captures by value (a family's argument is a reference
// that does not outlive the first suspension).
template <typename Repository, typename Read>
auto cachedRead(Ref& ref, const Provider<std::shared_ptr<Repository>>& repositoryProvider, Read read)
    -> decltype(read(std::declval<Repository&>())) {
    (void)ref.watch(currentUserIdProvider);
    (void)ref.watch(offlineCacheRevisionProvider);
    const std::shared_ptr<Repository> repository = ref.watch(repositoryProvider);
    co_return co_await read(*repository);
}

} // namespace dadav
