// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/offline_refresh_run.h"

#include "core/api/api_providers.h"
#include "core/async/all_of.h"
#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/errors/failure_text.h"
#include "core/media/media_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_log.h"
#include "core/offline/offline_providers.h"
#include "core/offline/offline_run_part.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "core/time/timestamp.h"
#include "features/daily_carry/daily_carry_offline_part.h"
#include "features/labels/labels_offline_part.h"
#include "features/labels/sub_vaults_offline_part.h"
#include "features/maintenance/maintenance_offline_part.h"
#include "features/vault/vault_offline_part.h"
#include "features/wishlist/wishlist_offline_part.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace dadav {

namespace {

using namespace std::chrono_literals;

using Part = OfflineRunPart<Knife>;
using Parts = std::vector<std::unique_ptr<Part>>;

// Refreshes the member's offline copy in one coroutine, `runSync`, whose steps share a `RunState`.
// After the checks of switch, member and connection, `snapshotJob` runs in the gate and takes
// every feature part through its stages. The photos are then downloaded outside the gate, and
// `finishingJob` goes back into it to compare tickets, revision and addresses, prune, and publish
// the new state, or to ask for another photo pass. `OfflineSnapshotChanged` leads to `retryLater`
// while attempts remain; other failures end in `endUnfinished`, which shows the text below.
const QString kNotFinished =
    QStringLiteral("Offline refresh did not finish. Your last saved copy is still available.");

// What one run holds, shared by its jobs.
struct RunState {
    Ref ref;
    OfflineAccessController* controller = nullptr;
    QString userId;
    std::shared_ptr<OfflineCacheStore> cache;
    std::shared_ptr<OfflineRefreshGate> gate;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<OfflineImageCacheManager> images;
    QUrl project;
    // Set once, in `snapshotJob`, and never moved forward: when the member's epoch changes after
    // that, every later check throws. `snapshotRevision` is different, as the finishing job may
    // take over a newer one.
    std::int64_t snapshotMutationEpoch = 0;
    int snapshotRevision = 0;
    Parts parts;
    std::vector<std::optional<QString>> imageUrls;
    // The last gate ticket this run has accounted for; its next job expects the one right after
    // it.
    std::uint64_t previousTicket = 0;
    int restarts = 0;
    // Photos of the new address list that an earlier pass already has, used as the lowest progress
    // shown.
    int alreadyAvailable = 0;
    std::optional<QString> previousTimestamp;
    // Tells `restoreTimestamp` whether this run has anything to undo.
    bool timestampWritten = false;
    // Set by the finishing job and read by the loop in `runSync` once that job has ended.
    bool again = false;

    [[nodiscard]] bool stillSignedIn() const { return controller->signedInMember() == userId; }
    [[nodiscard]] int revision() const { return ref.read(offlineCacheRevisionProvider); }
    // Throws when the member, the epoch or the revision is no longer the one the run works with.
    // It is called after awaits because other work can run while the coroutine is suspended.
    // `allowCacheRefresh` leaves out the revision, for the one caller that is about to adopt the
    // current one.
    void ensureSnapshotCurrent(bool allowCacheRefresh = false) const {
        if (!stillSignedIn() || cache->userMutationEpoch(userId) != snapshotMutationEpoch ||
            (!allowCacheRefresh && revision() != snapshotRevision))
            throw OfflineSnapshotChanged();
    }
    [[nodiscard]] QString timestampKey() const { return kOfflineLastSyncPreferencePrefix + userId; }
};

// Every feature's part of the run, in the order their reads start and their photos are fetched.
Parts makeParts(const Ref& ref, const QString& member) {
    Parts parts;
    for (const Provider<OfflineRunPartFactory<Knife>>* part :
         {&vaultOfflinePartProvider, &labelsOfflinePartProvider, &subVaultsOfflinePartProvider,
          &dailyCarryOfflinePartProvider, &wishlistOfflinePartProvider, &maintenanceOfflinePartProvider})
        parts.push_back(ref.read(*part)(ref, member));
    return parts;
}

// One stage of every part side by side; the first failure in the parts' order once all have ended.
template <typename Stage>
QCoro::Task<void> everyPart(const Parts& parts, Stage stage) {
    std::vector<QCoro::Task<void>> running;
    running.reserve(parts.size());
    // A QCoro task starts as soon as it is created, so this loop already sets each part going;
    // `allOf` then waits for them together.
    for (const auto& part : parts)
        running.push_back(stage(*part));
    co_await allOf(std::move(running));
}

// Each stage begins only when all parts have ended the one before, so a later stage can use what
// any part put into `collection`. The collection lives in this coroutine's frame and the stages
// get it by reference, which holds because each stage is awaited here.
QCoro::Task<void> snapshotBody(std::shared_ptr<RunState> run, GateContext context) {
    const Parts& parts = run->parts;
    OfflineRunCollection<Knife> collection;

    // Writes still under way are let through first; if the epoch moved while waiting, the check
    // ends the run before any part collects.
    co_await run->cache->waitForPendingMutations(run->userId);
    run->ensureSnapshotCurrent();
    co_await everyPart(parts, [&](Part& part) { return part.collect(context, collection); });
    co_await everyPart(parts, [](Part& part) { return part.read(); });
    run->ensureSnapshotCurrent();
    co_await everyPart(parts, [&](Part& part) { return part.complete(collection); });
    run->ensureSnapshotCurrent();
    co_await everyPart(parts, [&](Part& part) { return part.follow(collection); });
    run->ensureSnapshotCurrent();
    co_await everyPart(parts, [](Part& part) { return part.finish(); });
    run->ensureSnapshotCurrent();

    // The kept keys are made on a worker thread: the file worker that checks the files against them
    // frees them too, so the UI thread neither builds nor frees a set of the whole collection's keys.
    auto steps = std::make_shared<std::vector<OfflineKeptKeys>>();
    // Only a size to reserve: parts that announce 3, 0 and 5 keys give 8, and the set may still
    // end up smaller when they name the same key.
    qsizetype count = 0;
    for (const auto& part : parts) {
        steps->push_back(part->keptKeys());
        count += steps->back().count;
    }
    collection = {}; // the ids go with the steps, freed on the worker
    auto keep = [steps, count] {
        auto kept = std::make_shared<QSet<QString>>();
        kept->reserve(count);
        for (const OfflineKeptKeys& step : *steps) {
            // A step may come without an `add`; it then puts nothing in the set.
            if (step.add)
                step.add(*kept);
        }
        // Swapping with an empty temporary destroys the steps right here on the worker, whoever
        // lets go of the pointer last.
        std::vector<OfflineKeptKeys>().swap(*steps);
        return kept;
    };
    // Has to follow the lambda's copy of the pointer and precede the start of the worker: from
    // then on only the worker's function holds the steps.
    steps.reset();
    const std::shared_ptr<QSet<QString>> kept = co_await QtConcurrent::run(std::move(keep));
    const SnapshotGuard guard{run->userId, run->snapshotMutationEpoch};
    // The set is moved because a QSet copy shares its data: `kept` would hold on to the keys, and
    // this frame could be the last to free them.
    auto retaining = run->cache->retainKeys(run->userId, std::move(*kept), guard);
    co_await std::move(retaining);
    run->ensureSnapshotCurrent();

    // The parts append one after another, which gives the photos their download order.
    run->imageUrls.clear();
    for (const auto& part : parts)
        part->imageUrls(run->imageUrls);
}

QCoro::Task<void> snapshotJob(std::shared_ptr<RunState> run, GateContext context) {
    run->parts = makeParts(run->ref, run->userId);
    co_await everyPart(run->parts, [context](Part& part) { return part.prepare(context); });
    // Epoch and revision are read after `prepare`, so whatever that stage changes in the cache
    // does not count as a change under the snapshot.
    run->snapshotMutationEpoch = run->cache->userMutationEpoch(run->userId);
    run->snapshotRevision = run->revision();
    // The lambda is no coroutine itself: it hands `run` and `context` by value to `snapshotBody`,
    // whose frame keeps them even when the lambda is gone.
    auto body = [run, context](SnapshotGuard) { return snapshotBody(run, context); };
    auto guarded = run->cache->runSnapshotGuarded(run->userId, run->snapshotMutationEpoch, std::move(body));
    co_await std::move(guarded);
}

// The photo addresses the member's cached snapshots name now.
QCoro::Task<std::vector<std::optional<QString>>> cachedOfflineImageUrls(std::shared_ptr<RunState> run) {
    std::vector<std::optional<QString>> urls;
    // One part at a time, since they all write to the same vector.
    for (const auto& part : run->parts) {
        auto reading = part->cachedImageUrls(*run->cache, urls);
        co_await std::move(reading);
    }
    co_return urls;
}

// Makes two address lists comparable whatever their order and repeats: a, b, a and b, a give the
// same set.
QSet<QString> asSet(const std::vector<std::optional<QString>>& urls) {
    QSet<QString> out;
    for (const QString& url : normalizedOfflineImageUrls(urls))
        out.insert(url);
    return out;
}

QCoro::Task<void> finishingJob(std::shared_ptr<RunState> run, std::uint64_t ticket,
                               OfflineImagePrefetchResult result) {
    // Example: the snapshot job had ticket 5. With nothing in between this job has 6, which is 5 +
    // 1 and also the gate's last. If another job took 6, this one has 7; if another has queued up
    // behind, the last ticket is 7 while this one is 6. Both count as disturbed, as does a moved
    // revision.
    const bool undisturbed = ticket == run->previousTicket + 1 && ticket == run->gate->lastTicket() &&
                             run->revision() == run->snapshotRevision;
    if (!undisturbed) {
        // Three disturbances are tolerated in one run; the fourth ends it as a changed snapshot,
        // which `runSync` may retry as a new attempt.
        if (run->restarts == 3)
            throw OfflineSnapshotChanged();
        ++run->restarts;
        // The revision may have moved, so only member and epoch are checked before the current
        // revision becomes the new baseline.
        run->ensureSnapshotCurrent(true);
        run->snapshotRevision = run->revision();
        const auto cached = co_await cachedOfflineImageUrls(run);
        // Evaluated after the await, so it also catches a job or revision that arrived while the
        // addresses were being read. When nothing differs, the job goes on and finishes without
        // another photo pass.
        const bool changed = ticket != run->gate->lastTicket() || run->revision() != run->snapshotRevision ||
                             asSet(run->imageUrls) != asSet(cached);
        int available = 0;
        for (const QString& url : normalizedOfflineImageUrls(cached))
            available += result.cachedFiles.contains(url) ? 1 : 0;
        run->alreadyAvailable = available;
        run->imageUrls = cached;
        // This job becomes the baseline, so that the finishing job of the next pass expects the
        // ticket after it.
        run->previousTicket = ticket;
        if (changed) {
            // Returning normally releases the gate, so the repeated downloads run outside it like
            // the first ones.
            run->again = true;
            co_return;
        }
    }
    run->ensureSnapshotCurrent();
    auto pruning =
        retainOfflineImageUrls(*run->images, run->imageUrls, result.cachedFiles, run->userId, run->project);
    co_await std::move(pruning);
    run->ensureSnapshotCurrent();
    const Timestamp now = Clock::system().nowUtc();
    const std::optional<QString> sized = run->userId;
    auto measuring = run->controller->sizes(sized);
    const auto [dataBytes, imageBytes] = co_await std::move(measuring);
    // From this check to the end of the job nothing suspends, so the time written and the state
    // published belong to the snapshot just checked.
    run->ensureSnapshotCurrent();
    // Read before the new value is written, as `restoreTimestamp` needs the old one.
    run->previousTimestamp = run->preferences->getString(run->timestampKey());
    try {
        run->preferences->setString(run->timestampKey(), now.toIsoString());
    } catch (const PreferencesWriteError&) {
        throw std::runtime_error("Could not save the offline sync timestamp");
    }
    // Set before the check that follows: if that throws, the handler in `runSync` must know there
    // is a time to take back.
    run->timestampWritten = true;
    run->ensureSnapshotCurrent();
    run->controller->update([&](OfflineAccessState s) {
        s.syncing = false;
        s.lastSyncedAt = now;
        s.dataBytes = dataBytes;
        s.imageBytes = imageBytes;
        // Both counts become the total even when photos failed, which ends the progress; the
        // message is what tells of the missing ones.
        s.completedImages = result.total;
        s.totalImages = result.total;
        s.message = offlineImageSyncMessage(result);
        return s;
    });
    run->controller->bumpCacheRevision();
}

// Puts back the earlier time, or removes the key when there was none, so that an abandoned run
// does not look like a finished one. It is called from an exception handler, so its own failures
// are only logged.
void restoreTimestamp(const RunState& run) {
    if (!run.timestampWritten)
        return;
    try {
        if (run.previousTimestamp)
            run.preferences->setString(run.timestampKey(), *run.previousTimestamp);
        else
            run.preferences->remove(run.timestampKey());
    } catch (const PreferencesWriteError&) {
        qCDebug(lcOffline) << "Could not restore prior offline sync timestamp";
    } catch (...) {
        qCDebug(lcOffline).noquote() << "Could not restore prior offline sync timestamp: "
                                     << failureText(std::current_exception());
    }
}

void setMessage(OfflineAccessController& controller, QString message) {
    controller.update([&](OfflineAccessState s) {
        s.message = message;
        return s;
    });
}

// `keep` is not used for its value: as a parameter it lives in the coroutine's frame and holds the
// controller until the wait is over.
QCoro::Task<void> retryLater(OfflineAccessController* controller, std::shared_ptr<const void> keep,
                             std::int64_t generation, int attempt, QString userId) {
    // `runSync` schedules a retry for attempts 0, 1 and 2 only, so the waits are 1, 3 and 10
    // seconds.
    const auto wait = attempt == 0 ? 1s : attempt == 1 ? 3s : 10s;
    co_await delay(Clock::system(), wait);
    // Any of this can change during the wait. `isAlive` comes first, before the controller is
    // asked for its member or state.
    if (!controller->isAlive() || controller->signedInMember() != userId || !controller->state().enabled)
        co_return;
    (void)controller->startSync(attempt + 1, generation);
    (void)keep;
}

// The end of a run that failed: it never stays syncing, also when the copies can't be measured.
QCoro::Task<void> endUnfinished(OfflineAccessController& controller, QString member) {
    std::optional<std::pair<std::int64_t, std::int64_t>> sizes;
    try {
        auto measuring = controller.sizes(std::optional<QString>(member));
        sizes = co_await std::move(measuring);
    } catch (...) {
        qCWarning(lcOffline).noquote()
            << "Offline copy sizes unknown:" << failureText(std::current_exception());
    }
    controller.update([&](OfflineAccessState s) {
        s.syncing = false;
        // Without a measurement the sizes shown before stay as they are.
        if (sizes) {
            s.dataBytes = sizes->first;
            s.imageBytes = sizes->second;
        }
        s.message = kNotFinished;
        return s;
    });
    controller.bumpCacheRevision();
}

QCoro::Task<void> runSync(Ref ref, OfflineAccessController& controller, std::int64_t generation,
                          int attempt) {
    if (controller.state().syncing || !controller.state().enabled)
        co_return;
    // A missing member or connection ends the run with a message only: nothing is retried and the
    // last recorded time stays.
    const std::optional<QString> member = controller.signedInMember();
    if (!member) {
        setMessage(controller, QStringLiteral("Sign in before saving an offline copy."));
        co_return;
    }
    try {
        const auto connectivity = ref.read(connectivityProvider);
        const QStringList results = co_await connectivity->check();
        if (!hasNetworkInterface(results)) {
            setMessage(controller, QStringLiteral("Connect to the internet to refresh your offline copy."));
            co_return;
        }
    } catch (...) {
        qCDebug(lcOffline).noquote() << "Offline refresh connectivity check failed: "
                                     << failureText(std::current_exception());
        setMessage(controller, QStringLiteral("Could not check your connection. Try refreshing again."));
        co_return;
    }
    // Set only after the checks above, so their early returns have no `syncing` flag to clear.
    controller.update([](OfflineAccessState s) {
        s.syncing = true;
        s.completedImages = 0;
        s.totalImages = 0;
        s.message.reset();
        return s;
    });

    // Shared, because the gate's jobs and the download callbacks each hold it as well.
    auto run = std::make_shared<RunState>(RunState{.ref = ref, .controller = &controller, .userId = *member});
    try {
        // Inside: a service that can't be made fails the run like any other step.
        run->cache = ref.read(offlineCacheStoreProvider);
        run->gate = ref.read(offlineRefreshGateProvider);
        run->preferences = ref.read(preferencesProvider);
        run->images = ref.read(offlineImageCacheManagerProvider);
        run->project = ref.read(memberMediaProjectProvider);
        const auto images = run->images;
        const auto api = ref.read(apiClientProvider);
        const QUrl project = run->project;
        // The ticket the snapshot job is about to get; nothing suspends between this line and the
        // call to the gate, so no other job of this thread slips in.
        run->previousTicket = run->gate->lastTicket() + 1;
        auto snapshot = [run](GateContext context) { return snapshotJob(run, context); };
        auto snapshotting = run->gate->run(std::move(snapshot));
        co_await std::move(snapshotting);
        run->restarts = 0;
        run->alreadyAvailable = 0;
        for (;;) {
            // The setup gets raw pointers; the local `images` and `api` own the objects in this
            // frame until the download has been awaited.
            OfflineImagePrefetchSetup setup{
                .images = images.get(),
                .api = api.get(),
                .project = project,
                .userId = run->userId,
                .isCurrent = [run] { return run->stillSignedIn(); },
                .onProgress =
                    [run](int done, int total) {
                        if (!run->stillSignedIn())
                            return;
                        run->controller->update([&](OfflineAccessState s) {
                            // With 8 photos already there and a total of 10, a repeated pass shows
                            // 8 while `done` is 2, and 9 when it is 9. A total that shrank to 5
                            // caps it at 5.
                            s.completedImages = std::min(total, std::max(done, run->alreadyAvailable));
                            s.totalImages = total;
                            return s;
                        });
                    },
            };
            auto downloading = prefetchOfflineImages(run->imageUrls, std::move(setup));
            OfflineImagePrefetchResult result = co_await std::move(downloading);
            // Cleared before each finishing job, or the request of an earlier pass would repeat
            // the loop.
            run->again = false;
            const std::uint64_t ticket = run->gate->lastTicket() + 1;
            auto finish = [run, ticket, result](GateContext) { return finishingJob(run, ticket, result); };
            auto finishing = run->gate->run(std::move(finish));
            co_await std::move(finishing);
            if (!run->again)
                co_return; // done: the finishing job has set the state
        }
    } catch (const OfflineSnapshotChanged&) {
        // When the member has changed, the state is no longer this run's to write.
        if (!run->stillSignedIn())
            co_return;
        qCDebug(lcOffline) << "Offline refresh stopped: the cached data changed under it (attempt"
                           << attempt + 1 << "of 4)";
        restoreTimestamp(*run);
        controller.update([](OfflineAccessState s) {
            s.syncing = false;
            s.message.reset();
            return s;
        });
        // Attempts count from 0, so this is the fourth run in a row that the data changed under.
        if (attempt >= 3) {
            setMessage(controller,
                       QStringLiteral("Your collection is still updating. Offline refresh paused; "
                                      "try again when those updates finish."));
        } else {
            // The retry belongs to this generation: a newer refresh makes `startSync` ignore it.
            runDetached(retryLater(&controller, controller.retain(), generation, attempt, run->userId),
                        QStringLiteral("offline refresh retry"));
        }
        co_return;
    } catch (...) {
        qCWarning(lcOffline).noquote() << "Offline refresh failed:" << failureText(std::current_exception());
    }
    // `co_await` is not allowed inside a catch handler, so failures fall through to here to be
    // measured and reported.
    if (!run->stillSignedIn())
        co_return;
    co_await endUnfinished(controller, run->userId);
}

} // namespace

std::optional<QString> offlineImageSyncMessage(const OfflineImagePrefetchResult& result) {
    // Comes first: a failed inspection gives no message when no photo is missing.
    if (result.failed == 0)
        return std::nullopt;
    if (result.cacheInspectionFailed)
        return QStringLiteral(
            "Offline photos couldn\u2019t be prepared. Turn Offline access off, then back on, to "
            "rebuild them.");
    return QString::number(result.failed) + QStringLiteral(" photo") +
           (result.failed == 1 ? QStringLiteral(" isn\u2019t") : QStringLiteral("s aren\u2019t")) +
           QStringLiteral(" available offline yet. Try Refresh again.");
}

OfflineRefreshRun offlineRefreshRun(Ref ref) {
    // The returned function outlives this call, so it keeps its own copy of `ref`.
    return [ref](OfflineAccessController& controller, std::int64_t generation, int attempt) {
        return runSync(ref, controller, generation, attempt);
    };
}

Override offlineRefreshRunOverride() {
    return overrideWith(offlineRefreshRunProvider, [](Ref& ref) { return offlineRefreshRun(ref); });
}

} // namespace dadav
