// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "data/knife.h"
#include "features/identify/identify_result.h"
#include "features/intake/intake_models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class IdentifyRepository;
class Preferences;

// What the queue asks of the outside world; tests hand in their own.
struct IntakeServices {
    std::function<QCoro::Task<Json>(QString code)> lookupBarcode;
    std::function<QCoro::Task<QString>(QByteArray bytes, std::optional<QString> expectedUserId)> uploadPhoto;
    std::function<QCoro::Task<IdentifyResult>(QString imageUrl, std::optional<QString> userId)> identify;
    // Not awaited.
    std::function<void()> refreshCredits;
    std::function<void()> invalidateVaultList;
    // The stored text under a key, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> readPreference;
    // Whether the text was stored.
    std::function<QCoro::Task<bool>(QString key, QString text)> writePreference;
    Clock* clock = nullptr;

    // The save (intake_commit.cpp).
    // The account signed in right now.
    std::function<std::optional<QString>()> currentAccountId;
    // Whether the member's offline outbox holds a write for the item.
    std::function<QCoro::Task<bool>(QString ownerId, QString knifeId)> outboxContains;
    // The vault's insert: the stored row, or the queued copy when the write waits offline.
    std::function<QCoro::Task<Knife>(Knife item)> insertItem;
    std::function<QCoro::Task<std::optional<Knife>>(QString knifeId, QString ownerId)> findOwnedItem;
    std::function<QCoro::Task<void>()> markCollectionStale;
    std::function<QCoro::Task<void>(std::optional<QString> brand, std::optional<QString> category,
                                    std::optional<QString> code, std::optional<QString> model,
                                    std::optional<QString> variant)>
        reportUpcObservation;
};

// The identification calls of `repo`.
void useIdentifyRepository(IntakeServices& services, std::shared_ptr<IdentifyRepository> repo);
// Reads and writes through `prefs`; a PreferencesWriteError is a write that did not store.
void usePreferences(IntakeServices& services, std::shared_ptr<Preferences> prefs);

// The rapid-intake queue of one member: entries captured by code or photo, looked up in the
// background (at most three at a time, in order), kept in the preferences so that they survive a
// restart. Everything runs on the UI thread.
class IntakeRepository final : public QObject, public std::enable_shared_from_this<IntakeRepository> {
    Q_OBJECT

public:
    static constexpr int kMaxLookups = 3;

    // Starts reading the stored queue of `memberId`; nothing is read or stored without a member.
    [[nodiscard]] static std::shared_ptr<IntakeRepository> create(IntakeServices services,
                                                                  std::optional<QString> memberId);
    ~IntakeRepository() override;

    [[nodiscard]] const std::vector<IntakeEntry>& entries() const { return m_entries; }
    [[nodiscard]] const std::optional<QString>& memberId() const { return m_memberId; }
    // Completes once the stored queue has been read and merged.
    [[nodiscard]] SharedFuture<void> restored() const { return m_restored; }

    bool addBarcode(const QString& text);
    bool addPhoto(const QByteArray& jpeg);
    void setPrice(const QString& id, std::optional<double> price);
    void retry(const QString& id);
    void duplicate(const QString& id);
    void remove(const QString& id);
    [[nodiscard]] std::optional<QByteArray> localPhoto(const QString& id) const;
    void dispose();

    // Adds the entry to the collection exactly once: the item id, frozen write map and owner are
    // stored before the insert, and a resumed save first looks for that item. Answers the item id
    // when confirmed; never throws (the outcome is on the entry).
    QCoro::Task<std::optional<QString>> commit(QString id);
    // Saves the entries ready at the start, one after another; `progress(done, total)` after each.
    QCoro::Task<std::vector<QString>> commitReady(std::function<void(int done, int total)> progress = {});

    // Completes once every store write queued so far has ended.
    [[nodiscard]] SharedFuture<void> writesDrained() const;

Q_SIGNALS:
    void entriesChanged();

private:
    // The text an entry's failure shows: a web-API failure's message, a state or format failure's own
    // words, `fallback` for anything else.
    [[nodiscard]] static QString failureMessage(const std::exception_ptr& error, const QString& fallback);
    struct Job {
        QString id;
        bool barcode = true;
        std::optional<QByteArray> bytes;
        std::optional<QString> imageUrl;
    };

    IntakeRepository(IntakeServices services, std::optional<QString> memberId);

    [[nodiscard]] const IntakeEntry* entry(const QString& id) const;
    void replace(const QString& id, const std::function<IntakeEntry(const IntakeEntry&)>& change);
    void append(IntakeEntry entry);
    void fail(const QString& id, const QString& message);
    void publish();
    void persist();
    void enqueue(Job job);
    void drain();
    void queuePhotoWork(const IntakeEntry& entry);
    void scheduleCommittedPrune();

    QCoro::Task<void> restore();
    QCoro::Task<void> runJob(Job job);
    QCoro::Task<void> lookupBarcode(QString id);
    QCoro::Task<void> lookupPhoto(QString id, std::optional<QByteArray> bytes,
                                  std::optional<QString> imageUrl);
    QCoro::Task<void> writeQueue(std::uint64_t write);
    // The stored form of the list, re-encoding only the entries changed since the last time.
    [[nodiscard]] QString encodedQueue() const;
    QCoro::Task<void> pruneAfter(std::uint64_t generation);

    void requireQueueOwner() const;
    QCoro::Task<void> persistSaveSnapshot();
    QCoro::Task<void> writeSnapshot(QString text);
    QCoro::Task<std::optional<Knife>> reconcileSave(QString id);
    QCoro::Task<QString> confirmSaved(QString id, Knife item, bool refresh);
    QCoro::Task<std::optional<QString>> insertSaved(QString id, bool resumed);

    IntakeServices m_services;
    std::optional<QString> m_memberId;
    std::vector<IntakeEntry> m_entries;
    QHash<QString, QByteArray> m_photos;
    std::deque<Job> m_jobs;
    int m_running = 0;
    QSet<QString> m_saving;
    BarcodeCooldown m_cooldown;
    SerialQueue<int> m_writes;
    // Each entry's stored text, dropped whenever the entry changes.
    mutable QHash<QString, QByteArray> m_encoded;
    // The queue write that is last in the chain and has not read the list yet: a change made
    // meanwhile is in what it will write, so it needs no write of its own.
    std::uint64_t m_writeCount = 0;
    std::optional<std::uint64_t> m_waitingWrite;
    std::uint64_t m_pruneGeneration = 0;
    bool m_disposed = false;
    SharedFuture<void> m_restored = SharedFuture<void>::ready();
};

} // namespace dadav
