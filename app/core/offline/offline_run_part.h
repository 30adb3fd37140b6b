// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_refresh_gate.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav {

class OfflineCacheStore;
class Ref;

// The member's cached data changed under the full offline refresh: never shown, it repeats or
// retries the run.
class OfflineSnapshotChanged final : public std::runtime_error {
public:
    OfflineSnapshotChanged()
        : std::runtime_error("offline snapshot changed") {}
};

// The collection as the full offline refresh has read it, handed from part to part.
template <typename Item>
struct OfflineRunCollection {
    // The records, as the collection's part reads them; a part that needs them after that takes
    // them (moved, never copied: a large collection is costly to copy and to free on the UI thread).
    std::vector<Item> items;
    // Their ids, once the collection is complete; shared with the kept keys' steps on the worker.
    std::shared_ptr<const std::vector<QString>> ids;
};

// The snapshot keys a part keeps: how many (to size the set) and the step that adds them, which
// runs on a worker thread and frees what it holds there.
struct OfflineKeptKeys {
    qsizetype count = 0;
    std::function<void(QSet<QString>&)> add;
};

// One feature's part of the full offline refresh, made for one run. The run takes every part
// through the stages in this order, each stage of every part side by side, a failure failing the
// run once that stage has ended everywhere; between stages it checks that the member's cached data
// did not change under it. Each stage does nothing unless the part has something to do there.
template <typename Item>
class OfflineRunPart {
public:
    using Collection = OfflineRunCollection<Item>;

    OfflineRunPart() = default;
    OfflineRunPart(const OfflineRunPart&) = delete;
    OfflineRunPart& operator=(const OfflineRunPart&) = delete;
    virtual ~OfflineRunPart() = default;

    // Inside the run's first job of the gate, before the snapshot: what must be done before any
    // read (queued writes sent). Throws to stop the run.
    virtual QCoro::Task<void> prepare(GateContext) { co_return; }
    // The collection's first read, inside the same job: its part fills `collection.items`.
    virtual QCoro::Task<void> collect(GateContext, Collection&) { co_return; }
    // The reads that need nothing but the member.
    virtual QCoro::Task<void> read() { co_return; }
    // The collection's part completes the items from its reads and sets their ids.
    virtual QCoro::Task<void> complete(Collection&) { co_return; }
    // The reads over the collection's items.
    virtual QCoro::Task<void> follow(Collection&) { co_return; }
    // The reads that need the part's own earlier reads.
    virtual QCoro::Task<void> finish() { co_return; }

    // Once the reads are done: the snapshot keys the part keeps (every other snapshot goes).
    [[nodiscard]] virtual OfflineKeptKeys keptKeys() { return {}; }
    // The photo addresses the part's reads named, in order.
    virtual void imageUrls(std::vector<std::optional<QString>>&) {}
    // The photo addresses the part's cached snapshots name now; throws OfflineSnapshotChanged when
    // one of them is gone or not what the part wrote.
    virtual QCoro::Task<void> cachedImageUrls(OfflineCacheStore&, std::vector<std::optional<QString>>&) {
        co_return;
    }
};

// What a feature declares as its part: a new part for a run of `member`, made from the window's
// providers (its repositories); the value of the feature's provider.
template <typename Item>
using OfflineRunPartFactory =
    std::function<std::unique_ptr<OfflineRunPart<Item>>(const Ref&, const QString& member)>;

// The build of a feature's part provider: each run gets the part that `make(ref, member)` returns.
template <typename Item, typename Make>
[[nodiscard]] auto offlineRunPartBuild(Make make) {
    return [make](Ref&) -> OfflineRunPartFactory<Item> {
        return [make](const Ref& ref, const QString& member) -> std::unique_ptr<OfflineRunPart<Item>> {
            return make(ref, member);
        };
    };
}

} // namespace dadav
