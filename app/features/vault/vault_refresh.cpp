// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/vault_repository.h"

namespace dadav {

namespace {

// The vault list re-run, then the given providers' values read together.
template <typename... P>
RefreshJob refreshLiveLists(ProviderContainer& container, P... then) {
    // The container is captured by reference and must outlive every run of the job, while the
    // providers are copied into it. The first await ends before any of the given providers is
    // read, so their reads start after the list has run again. If the list fails, they are not
    // started.
    return [&container, then...](GateContext context) -> QCoro::Task<void> {
        // Held in a named local because a coroutine made from a lambda reads its captures out of
        // the closure. The job object must therefore live until its task has finished.
        const RefreshJob list = rerunJob(container, vaultListProvider);
        auto listed = list(context);
        co_await std::move(listed);
        // The jobs stay in this frame while their reads run.
        const std::vector<RefreshJob> jobs{readNextJob(container, then)...};
        // A QCoro task starts running when it is called, so this loop puts all reads in flight
        // before the first is awaited. Awaiting inside the loop would run them one after another.
        std::vector<QCoro::Task<void>> reads;
        for (const auto& job : jobs)
            reads.push_back(job(context));
        // The awaits follow the order of the arguments, but the reads overlap. The total wait is
        // about that of the slowest read, not the sum.
        for (auto& read : reads)
            co_await std::move(read);
    };
}

// The list read is handed the job's GateContext, so that gate work it starts runs inline instead
// of waiting behind the job it is part of. The summary read takes no context.
RefreshPart vaultOverviewPart(ProviderContainer& container) {
    const auto vault = container.read(vaultRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([vault](GateContext context) { return vault->list(true, context); }),
                      forcedJob([vault](GateContext) { return vault->portfolioSummary(true); })},
        .invalidate = [&container] { container.invalidate(vaultListProvider); },
        // The summary follows the list it is computed from.
        .liveJobs = {jobsInSequence(
            {rerunJob(container, vaultListProvider), readNextJob(container, portfolioSummaryProvider)})},
    };
}

// The sold list and the summary are two separate live jobs here, not a sequence as in the overview
// part, so neither is made to wait for the other by this code.
RefreshPart soldVaultPart(ProviderContainer& container) {
    const auto vault = container.read(vaultRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([vault](GateContext) { return vault->listSold(true); }),
                      forcedJob([vault](GateContext) { return vault->portfolioSummary(true); })},
        .invalidate =
            [&container] {
                container.invalidate(soldListProvider);
                container.invalidate(portfolioSummaryProvider);
            },
        .liveJobs = {rerunJob(container, soldListProvider), rerunJob(container, portfolioSummaryProvider)},
    };
}

// The first cache job is written out by hand, unlike its forcedJob neighbours, because its result
// is needed: the item it reads is passed to the follow-up. The id and the follow-up are copied
// into the jobs, so they may outlive this call.
RefreshPart knifeDetailPart(ProviderContainer& container, QString knifeId, KnifeFollowUp followUp) {
    const auto vault = container.read(vaultRepositoryProvider);
    return {
        .cacheJobs =
            {
                [vault, knifeId, followUp](GateContext) -> QCoro::Task<void> {
                    // Reads with forceRefresh set, so the follow-up works from the refreshed item.
                    // If this read throws, the follow-up does not run. An empty follow-up is
                    // allowed and skipped.
                    const Knife knife = co_await vault->get(knifeId, true);
                    if (followUp)
                        co_await followUp(knife);
                },
                forcedJob([vault](GateContext context) { return vault->list(true, context); }),
                forcedJob([vault](GateContext) { return vault->listSold(true); }),
                forcedJob([vault](GateContext) { return vault->portfolioSummary(true); }),
                forcedJob([vault, knifeId](GateContext) { return vault->photos(knifeId, true); }),
            },
        .invalidate =
            [&container, knifeId] {
                container.invalidate(knifeProvider(knifeId));
                container.invalidate(vaultListProvider);
                container.invalidate(soldListProvider);
                container.invalidate(portfolioSummaryProvider);
                container.invalidate(knifePhotosProvider(knifeId));
            },
        .liveJobs =
            {
                [knifeId, followUp, &container](GateContext) -> QCoro::Task<void> {
                    // The order matters: invalidating first makes the future taken next stand for
                    // a new read. Taken the other way round, it could answer with the value from
                    // before the refresh.
                    container.invalidate(knifeProvider(knifeId));
                    auto next = container.future(knifeProvider(knifeId));
                    const Knife knife = co_await next;
                    if (followUp)
                        co_await followUp(knife);
                },
                refreshLiveLists(container, soldListProvider, portfolioSummaryProvider),
                rerunJob(container, knifePhotosProvider(knifeId)),
            },
    };
}

// Unlike the detail part, this one leaves the portfolio summary alone and adds the photo rows. The
// prefetch takes a list of ids, so the single item is passed as a list of one.
RefreshPart knifePhotosPart(ProviderContainer& container, QString knifeId) {
    const auto vault = container.read(vaultRepositoryProvider);
    return {
        .cacheJobs =
            {
                forcedJob([vault, knifeId](GateContext) { return vault->get(knifeId, true); }),
                forcedJob([vault](GateContext context) { return vault->list(true, context); }),
                forcedJob([vault](GateContext) { return vault->listSold(true); }),
                forcedJob(
                    [vault, knifeId](GateContext) { return vault->prefetchPhotoRowsForKnives({knifeId}); }),
            },
        .invalidate =
            [&container, knifeId] {
                container.invalidate(knifeProvider(knifeId));
                container.invalidate(vaultListProvider);
                container.invalidate(soldListProvider);
                container.invalidate(knifePhotosProvider(knifeId));
                container.invalidate(knifePhotoRowsProvider(knifeId));
            },
        .liveJobs =
            {
                rerunJob(container, knifeProvider(knifeId)),
                refreshLiveLists(container, soldListProvider),
                jobsInSequence({rerunJob(container, knifePhotoRowsProvider(knifeId)),
                                [&container, knifeId](GateContext) -> QCoro::Task<void> {
                                    // Runs second in its sequence, after the photo rows have been
                                    // read again, so a later read of the photos does not precede
                                    // the new rows. It only invalidates and does not wait for a
                                    // new value. The co_return makes this lambda a coroutine.
                                    container.invalidate(knifePhotosProvider(knifeId));
                                    co_return;
                                }}),
            },
    };
}

} // namespace

// The offer is given the function itself, not a finished part, so reading this provider starts no
// job and touches no cache.
const Provider<RefreshOffer<>>
    vaultOverviewRefreshPartProvider([](Ref&) { return RefreshOffer<>(vaultOverviewPart); },
                                     {.name = "vaultOverviewRefreshPartProvider"});
const Provider<RefreshOffer<>>
    soldVaultRefreshPartProvider([](Ref&) { return RefreshOffer<>(soldVaultPart); },
                                 {.name = "soldVaultRefreshPartProvider"});
// The template arguments repeat the parameters of knifeDetailPart that follow the container, in
// the same order. A change to one signature has to be made in both places and in the header.
const Provider<RefreshOffer<QString, KnifeFollowUp>>
    knifeDetailRefreshPartProvider([](Ref&) { return RefreshOffer<QString, KnifeFollowUp>(knifeDetailPart); },
                                   {.name = "knifeDetailRefreshPartProvider"});
const Provider<RefreshOffer<QString>>
    knifePhotosRefreshPartProvider([](Ref&) { return RefreshOffer<QString>(knifePhotosPart); },
                                   {.name = "knifePhotosRefreshPartProvider"});

} // namespace dadav
