// SPDX-License-Identifier: GPL-3.0-or-later
// The exactly-once save of intake entries into the collection.
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "data/scan_code.h"
#include "features/intake/intake_repository.h"
#include "features/intake/intake_save.h"
#include "features/vault/vault_rows.h"

namespace dadav {

namespace {

// Takes a reviewed entry from local draft to confirmed collection item so that a retry works on
// the same item ID instead of adding a second item. commit freezes ID, owner and data on the
// entry, has persistSaveSnapshot store the queue, and then lets insertSaved send the insert. If
// that fails, reconcileSave looks for the reserved ID, and confirmSaved marks the entry committed
// when the row is there. The account, the entries and disposal can change during an await, so the
// coroutines hold a shared pointer to the repository and check the owner again after resuming.
const QString kNotConfirmed = QStringLiteral(
    "Save not confirmed. Retry save checks the same item ID without another identification charge. ");
const QString kRejected = QStringLiteral("The server rejected this save and confirmed nothing was added. "
                                         "Open the item editor to correct the draft; "
                                         "identification will not run again.");

} // namespace

// Throws once the repository is disposed, has no member, or the current account differs. Without a
// currentAccountId callback the account counts as absent, which fails the check too.
void IntakeRepository::requireQueueOwner() const {
    const std::optional<QString> now =
        m_services.currentAccountId ? m_services.currentAccountId() : std::nullopt;
    if (m_disposed || !m_memberId || now != m_memberId)
        throw StateError(QStringLiteral(
            "Account changed. Reopen rapid intake in the original account before retrying this save."));
}

QCoro::Task<void> IntakeRepository::persistSaveSnapshot() {
    auto self = shared_from_this();
    if (!m_memberId)
        throw StateError(QStringLiteral("Sign in before saving."));
    // The list as it is now, behind every write queued before it.
    const QString text = encodedQueue();
    // A queue write waiting before this one wrote an older list than this; changes from now on
    // need a write after it.
    m_waitingWrite.reset();
    // The lambda holds self, so the repository outlives the wait in the write queue.
    QCoro::Task<void> write = m_writes.run(0, [self, text] { return self->writeSnapshot(text); });
    co_await std::move(write);
}

QCoro::Task<void> IntakeRepository::writeSnapshot(QString text) {
    auto self = shared_from_this();
    // Checked when the write's turn comes, since the account may have changed while it waited. It
    // also guarantees that m_memberId is set for the key below.
    requireQueueOwner();
    const bool stored = co_await m_services.writePreference(intakeQueueKey(*m_memberId), text);
    if (!stored)
        throw StateError(QStringLiteral(
            "The save review could not be stored on this computer. Free disk space and try again."));
}

// Returns the row stored under the reserved ID, or nullopt if there is none. An incomplete record,
// a changed account or a row with other data throws, so the caller never inserts over an edited
// item.
QCoro::Task<std::optional<Knife>> IntakeRepository::reconcileSave(QString id) {
    auto self = shared_from_this();
    requireQueueOwner();
    const IntakeEntry* e = entry(id);
    if (!e || e->saveOwnerId != m_memberId || !e->knifeId || !e->savePayload)
        throw StateError(QStringLiteral(
            "The saved review is incomplete. Check your collection before starting a new item."));
    // A copy, because the list behind the pointer can change during the lookup.
    const IntakeEntry snapshot = *e;
    std::optional<Knife> row = co_await m_services.findOwnedItem(*snapshot.knifeId, *snapshot.saveOwnerId);
    requireQueueOwner();
    if (row && !intakeSavedItemMatches(snapshot, *row))
        throw StateError(
            QStringLiteral("The original item exists with different data. Open that item to review "
                           "it; this retry will not overwrite it."));
    co_return row;
}

// Marks the entry committed and returns the item ID. Callers pass refresh as true when the item
// came from a lookup, not from the insert's own answer.
QCoro::Task<QString> IntakeRepository::confirmSaved(QString id, Knife item, bool refresh) {
    auto self = shared_from_this();
    requireQueueOwner();
    bool staleFailed = false;
    if (refresh) {
        try {
            co_await m_services.markCollectionStale();
        } catch (...) {
            // The item is already confirmed, so a failed refresh only changes the note.
            staleFailed = true;
        }
    }
    requireQueueOwner();
    const std::optional<IntakeEntry> remembered = entry(id) ? std::optional(*entry(id)) : std::nullopt;
    std::optional<QString> note;
    if (item.isArchived)
        note = QStringLiteral("The original saved item is now in the recycle bin.");
    else if (staleFailed)
        note = QStringLiteral("Saved. Refresh the collection to see the confirmed item.");
    // The note travels in the error field even though the status is committed.
    replace(id, [&](const IntakeEntry& old) {
        return old.copyWith({.status = IntakeStatus::committed, .error = note, .knifeId = item.id});
    });
    try {
        if (m_services.invalidateVaultList)
            m_services.invalidateVaultList();
    } catch (...) {
    }
    if (remembered && remembered->source == IntakeSource::barcode && remembered->code) {
        const auto payload = classifyScanPayload(*remembered->code);
        if (payload && payload->kind == ScanPayloadKind::gtin && m_services.reportUpcObservation) {
            // Captures nothing: the task runs on after this function returns, and parameters live
            // in the coroutine's own frame while captures would go with the lambda.
            const auto report = [](std::shared_ptr<IntakeRepository> repo, Knife saved,
                                   QString code) -> QCoro::Task<void> {
                try {
                    repo->requireQueueOwner();
                    co_await repo->m_services.reportUpcObservation(saved.brand, saved.category, code,
                                                                   saved.model, saved.variant);
                } catch (...) {
                    // The observation only helps the catalogue; the save stands without it.
                }
            };
            runDetached(report(self, item, payload->value), QStringLiteral("intake code observation"));
        }
    }
    scheduleCommittedPrune();
    co_return item.id;
}

// Needs knifeId, saveOwnerId and savePayload on the entry. Returns the ID when confirmed, nullopt
// when a rejected first attempt was reset to a draft, and otherwise throws.
QCoro::Task<std::optional<QString>> IntakeRepository::insertSaved(QString id, bool resumed) {
    auto self = shared_from_this();
    requireQueueOwner();
    const IntakeEntry current = *entry(id);
    // C++ forbids co_await inside a catch block, so the failure is kept here and handled after it.
    std::exception_ptr failure;
    try {
        Knife base;
        base.id = *current.knifeId;
        base.userId = *current.saveOwnerId;
        const Knife stored = co_await m_services.insertItem(base.copyWithMap(*current.savePayload));
        requireQueueOwner();
        // A mismatch lands in the catch below and is settled by the lookup, like a lost answer.
        if (stored.id != *current.knifeId || stored.userId != *current.saveOwnerId)
            throw StateError(QStringLiteral("The save response did not confirm the original item ID."));
        co_return co_await confirmSaved(id, stored, false);
    } catch (...) {
        failure = std::current_exception();
    }
    requireQueueOwner();
    if (std::optional<Knife> found = co_await reconcileSave(id))
        co_return co_await confirmSaved(id, *found, true);
    bool queued = false;
    // A write still waiting in the outbox could store the item later, so its ID must not be
    // dropped. A resumed save is not reset either, as an earlier attempt may have arrived.
    if (!resumed && isDefinitiveSaveRejection(failure) && m_services.outboxContains)
        queued = co_await m_services.outboxContains(*current.saveOwnerId, *current.knifeId);
    if (!resumed && isDefinitiveSaveRejection(failure) && !queued) {
        requireQueueOwner();
        const IntakeEntry before = *entry(id);
        // Built afresh so that the reserved ID, owner and frozen data are left out; the next
        // commit then reserves a new ID.
        IntakeEntry reset;
        reset.id = before.id;
        reset.source = before.source;
        reset.code = before.code;
        reset.photoUrl = before.photoUrl;
        reset.draft = before.draft;
        reset.purchasePrice = before.purchasePrice;
        reset.status = IntakeStatus::needsDetails;
        reset.error = kRejected;
        replace(id, [&reset](const IntakeEntry&) { return reset; });
        std::exception_ptr snapshotFailure;
        try {
            co_await persistSaveSnapshot();
        } catch (...) {
            snapshotFailure = std::current_exception();
        }
        if (!snapshotFailure)
            co_return std::nullopt;
        // Storage may still hold the old record, so memory returns to it and a retry keeps the
        // same ID.
        replace(id, [&before](const IntakeEntry&) { return before; });
        std::rethrow_exception(snapshotFailure);
    }
    std::rethrow_exception(failure);
}

// Failures inside the try end up as status and text on the entry, and the caller gets nullopt.
QCoro::Task<std::optional<QString>> IntakeRepository::commit(QString id) {
    auto self = shared_from_this();
    co_await m_restored;
    const IntakeEntry* e = entry(id);
    if (!e || e->legacySaveUncertain() || m_saving.contains(id))
        co_return std::nullopt;
    if (!(e->status == IntakeStatus::ready || (e->status == IntakeStatus::failed && e->savePayload)))
        co_return std::nullopt;
    // No await lies between the check of m_saving and this insert, so a second commit cannot slip
    // in.
    m_saving.insert(id);
    const bool resumed = e->savePayload.has_value();
    bool started = resumed;
    std::optional<QString> answer;
    std::exception_ptr failure;
    try {
        requireQueueOwner();
        if (!resumed) {
            const Json payload = intakeInsertPayload(*e);
            const Knife item = knifeFromIntakePayload(payload);
            // The trip through JSON text gives the payload the form it has when read back from
            // storage.
            const Json frozen = parseJson(dumpJson(boundIntakeWriteMap(item.toWrite())));
            QStringList fields;
            for (auto it = payload.begin(); it != payload.end(); ++it)
                fields << toQString(it.key());
            const QString knifeId = vault_rows::uuidV4();
            const QString owner = *m_memberId;
            // Replaces the entry, so the pointer e must not be used after this.
            replace(id, [&](const IntakeEntry& old) {
                return old.copyWith(
                    {.savePayload = frozen, .saveOwnerId = owner, .saveFields = fields, .knifeId = knifeId});
            });
            // From here a failure keeps the reserved ID and ends as failed; before it, the entry
            // goes back to needsDetails with nothing reserved.
            started = true;
            co_await persistSaveSnapshot();
            answer = co_await insertSaved(id, false);
        } else {
            co_await persistSaveSnapshot();
            // The earlier attempt may have stored the item, so the lookup comes before another
            // insert.
            if (std::optional<Knife> found = co_await reconcileSave(id))
                answer = co_await confirmSaved(id, *found, true);
            else
                answer = co_await insertSaved(id, true);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        answer.reset();
        if (started)
            fail(id, kNotConfirmed + failureMessage(failure, QStringLiteral("Something went wrong.")));
        else
            replace(id, [&failure](const IntakeEntry& old) {
                return old.copyWith(
                    {.status = IntakeStatus::needsDetails,
                     .error = failureMessage(
                         failure, QStringLiteral("Review the item in the editor before saving."))});
            });
    }
    m_saving.remove(id);
    co_return answer;
}

// Collects the IDs first because commit changes the list. Progress counts attempts, not successes:
// if the second of three fails, it still reports 1, 2 and 3 of 3, and two IDs come back.
QCoro::Task<std::vector<QString>> IntakeRepository::commitReady(std::function<void(int, int)> progress) {
    auto self = shared_from_this();
    std::vector<QString> ids;
    for (const IntakeEntry& e : m_entries)
        if (e.status == IntakeStatus::ready)
            ids.push_back(e.id);
    std::vector<QString> saved;
    const int total = static_cast<int>(ids.size());
    for (int i = 0; i < total; ++i) {
        if (std::optional<QString> knifeId = co_await commit(ids[static_cast<std::size_t>(i)]))
            saved.push_back(*knifeId);
        if (progress)
            progress(i + 1, total);
    }
    co_return saved;
}

} // namespace dadav
