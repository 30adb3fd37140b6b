// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real intake queue over doubles for tests of what is built on it (the screens): lookups answer
// from a table (or wait while held), the store is a map, the collection stores items or refuses
// chosen brands with a check-constraint refusal.

#include "core/async/future.h"
#include "core/backend/backend_errors.h"
#include "core/platform/haptics.h"
#include "features/intake/intake_repository.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

namespace dadav::test {

inline const QString kIntakeMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString kIntakeKey = QStringLiteral("intake_queue_v1:") + kIntakeMember;

// The collection's answer to "is this item the owner's?" over a map of rows by id, which must outlive
// the services it is given to.
inline std::function<QCoro::Task<std::optional<Knife>>(QString, QString)>
ownedItemIn(const QHash<QString, Knife>& rows) {
    return [&rows](QString id, QString owner) -> QCoro::Task<std::optional<Knife>> {
        if (rows.contains(id) && rows.value(id).userId == owner)
            co_return rows.value(id);
        co_return std::nullopt;
    };
}

// A test base: made before the test's window and gone after it, since screens hold the queue,
// which holds the clock.
struct IntakeQueueDoubles {
    ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    QHash<QString, QString> store;
    // Codes the lookup knows; others answer an empty draft.
    QHash<QString, QString> drafts;
    bool holdLookups = false;
    std::deque<Completer<Json>> heldLookups;
    int uploads = 0;
    int identifications = 0;
    std::optional<QString> account = kIntakeMember;
    QSet<QString> refusedBrands;
    bool holdInserts = false;
    std::deque<Completer<void>> heldInserts;
    QHash<QString, Knife> rows;
    std::shared_ptr<IntakeRepository> repository;

    ~IntakeQueueDoubles() {
        if (repository)
            repository->dispose();
        drainEvents();
    }

    std::shared_ptr<IntakeRepository> makeQueue(const QString& stored = {}) {
        if (!stored.isEmpty())
            store.insert(kIntakeKey, stored);
        IntakeServices s;
        s.clock = &clock;
        s.lookupBarcode = [this](QString code) -> QCoro::Task<Json> {
            if (holdLookups) {
                heldLookups.emplace_back();
                co_return co_await heldLookups.back().future();
            }
            co_return drafts.contains(code) ? Json::parse(drafts.value(code).toStdString()) : Json::object();
        };
        s.uploadPhoto = [this](QByteArray, std::optional<QString>) -> QCoro::Task<QString> {
            ++uploads;
            co_return QStringLiteral("https://backend.test/storage/v1/object/public/knife-covers/p.jpg");
        };
        s.identify = [this](QString, std::optional<QString>) -> QCoro::Task<IdentifyResult> {
            ++identifications;
            IdentifyResult result;
            result.identified = false;
            co_return result;
        };
        s.refreshCredits = [] {};
        s.invalidateVaultList = [] {};
        s.readPreference = [this](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return store.contains(key) ? std::optional<QString>(store.value(key)) : std::nullopt;
        };
        s.writePreference = [this](QString key, QString text) -> QCoro::Task<bool> {
            store.insert(key, text);
            co_return true;
        };
        s.currentAccountId = [this] { return account; };
        s.outboxContains = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
        s.insertItem = [this](Knife item) -> QCoro::Task<Knife> {
            // The caller may not keep this function alive while the insert waits: after the
            // await only the frame's own copy of `this` is read.
            IntakeQueueDoubles* self = this;
            if (self->holdInserts) {
                self->heldInserts.emplace_back();
                co_await self->heldInserts.back().future();
            }
            if (self->refusedBrands.contains(item.brand))
                throw PostgrestException(QStringLiteral("new row violates check constraint"),
                                         QStringLiteral("23514"));
            self->rows.insert(item.id, item);
            co_return item;
        };
        s.findOwnedItem = ownedItemIn(rows);
        s.markCollectionStale = []() -> QCoro::Task<void> { co_return; };
        s.reportUpcObservation = [](std::optional<QString>, std::optional<QString>, std::optional<QString>,
                                    std::optional<QString>,
                                    std::optional<QString>) -> QCoro::Task<void> { co_return; };
        repository = IntakeRepository::create(std::move(s), kIntakeMember);
        drainEvents();
        return repository;
    }

    // Lets the oldest held insert go on.
    void releaseInsert() {
        ASSERT_FALSE(heldInserts.empty());
        Completer<void> c = heldInserts.front();
        heldInserts.pop_front();
        c.complete();
        drainEvents();
    }

    [[nodiscard]] int heavyImpacts() const {
        int n = 0;
        for (HapticFeedback f : haptics->feedbacks())
            n += f == HapticFeedback::HeavyImpact ? 1 : 0;
        return n;
    }

    [[nodiscard]] const IntakeEntry* entry(const QString& id) const {
        for (const IntakeEntry& e : repository->entries())
            if (e.id == id)
                return &e;
        return nullptr;
    }
};

} // namespace dadav::test
