// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/connectivity_providers.h"

#include "core/async/detached.h"
#include "core/platform/network_information_connectivity.h"

#include <optional>

namespace dadav {

namespace {

// What one run of connectivityResultsProvider shares between its check and its change listener.
struct ResultsRun {
    ValueStreamSource<QStringList> source;
    std::optional<QStringList> last;
    bool changeSeen = false;
    bool alive = true;

    void add(const QStringList& results) {
        if (last == results)
            return;
        last = results;
        source.add(results);
    }
};

QCoro::Task<void> firstCheck(std::shared_ptr<Connectivity> connectivity, std::shared_ptr<ResultsRun> run) {
    try {
        const QStringList results = co_await connectivity->check();
        // A change reported meanwhile is newer than this answer.
        if (run->alive && !run->changeSeen)
            run->add(results);
    } catch (const std::exception&) {
        if (run->alive && !run->last)
            run->source.addError(std::current_exception());
    }
}

} // namespace

const Provider<std::shared_ptr<Connectivity>> connectivityProvider(
    [](Ref&) -> std::shared_ptr<Connectivity> { return std::make_shared<NetworkInformationConnectivity>(); },
    {.name = "connectivityProvider"});

const StreamProvider<QStringList> connectivityResultsProvider(
    [](Ref& ref) {
        auto connectivity = ref.watch(connectivityProvider);
        auto run = std::make_shared<ResultsRun>();
        const auto connection = QObject::connect(connectivity.get(), &Connectivity::resultsChanged,
                                                 connectivity.get(), [run](const QStringList& results) {
                                                     if (!run->alive)
                                                         return;
                                                     run->changeSeen = true;
                                                     run->add(results);
                                                 });
        ref.onDispose([run, connection] {
            run->alive = false;
            QObject::disconnect(connection);
        });
        runDetached(firstCheck(connectivity, run), QStringLiteral("connectivity: check"));
        ref.watch(backendReachabilityProvider)->checkNow();
        return run->source.stream();
    },
    {.name = "connectivityResultsProvider"});

const Provider<std::shared_ptr<BackendReachability>>
    backendReachabilityProvider([](Ref&) { return std::make_shared<BackendReachability>(); },
                                {.name = "backendReachabilityProvider"});

const Provider<bool> backendAnsweringProvider(
    [](Ref& ref) {
        const auto reachability = ref.watch(backendReachabilityProvider);
        const auto connection = QObject::connect(reachability.get(), &BackendReachability::answeringChanged,
                                                 reachability.get(), [ref] {
                                                     if (ref.isAlive())
                                                         ref.invalidateSelf();
                                                 });
        ref.onDispose([connection] { QObject::disconnect(connection); });
        return reachability->answering();
    },
    {.name = "backendAnsweringProvider"});

const Provider<bool> isOnlineProvider(
    [](Ref& ref) {
        const auto results = ref.watch(connectivityResultsProvider);
        const QStringList* latest = results.valueOrNull();
        const bool network = latest == nullptr || hasNetworkInterface(*latest);
        // Watched either way, so that the device's state follows the backend from the first read.
        const bool answering = ref.watch(backendAnsweringProvider);
        return network && answering;
    },
    {.name = "isOnlineProvider"});

} // namespace dadav
