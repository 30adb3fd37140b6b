// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/collection_selection_repository.h"

#include "core/async/all_of.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/offline/offline_providers.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"

#include <QSet>

#include <exception>

namespace dadav {

namespace {

// Carries out a label change or a permanent delete for a list of pieces as one job inside the
// outbox's exclusive section for the account. The job splits the ids into chunks, confirms the
// signed-in account again around its awaits, and compares the rows the backend returns with the
// distinct ids it sent. A mismatch or a changed account throws and ends the job, with earlier
// chunks left as written. Either way the owner's cached lists are marked stale before the result
// or the stored exception reaches the caller.
const QString kKnives = QStringLiteral("knives");
const QString kLinks = QStringLiteral("knife_labels");
const QString kLabels = QStringLiteral("labels");

QList<QueryValue> queryValues(const QStringList& ids) {
    QList<QueryValue> values;
    values.reserve(ids.size());
    for (const QString& id : ids)
        values.append(QueryValue(id));
    return values;
}

// 250 ids give chunks of 100, 100 and 50, as mid() stops at the end of the list. An empty list
// gives no chunks, so the loops over them do nothing.
std::vector<QStringList> chunksOf(const QStringList& ids) {
    std::vector<QStringList> chunks;
    for (qsizetype i = 0; i < ids.size(); i += kSelectionChunkSize)
        chunks.push_back(ids.mid(i, kSelectionChunkSize));
    return chunks;
}

// The backend returns a matching row once however often its id stands in the filter. For a chunk
// of a, a, b the count to expect is therefore 2, not 3.
qsizetype distinctCount(const QStringList& ids) {
    return QSet<QString>(ids.begin(), ids.end()).size();
}

} // namespace

QString selectionPartialDeleteText(std::int64_t total) {
    return QStringLiteral("Only %1 pieces were confirmed deleted. Refresh before trying again.").arg(total);
}

CollectionSelectionRepository::CollectionSelectionRepository(std::shared_ptr<BackendClient> backend,
                                                             std::shared_ptr<OfflineCacheStore> cache,
                                                             std::shared_ptr<VaultOutboxStore> outbox)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache))
    , m_outbox(std::move(outbox)) {}

// Reads the session afresh on each call, so a switch of account during an await is noticed at the
// next check.
void CollectionSelectionRepository::checkOwner(const QString& owner) const {
    if (signedInUserId(*m_backend) != owner)
        throw VaultReviewAccountException();
}

QCoro::Task<void> CollectionSelectionRepository::markStale(QString owner) {
    // Both marks start together; each is awaited, and the first failure passes on.
    std::vector<QCoro::Task<void>> marks;
    marks.push_back(m_cache->markPrefixStale(owner, QStringLiteral("vault:")));
    marks.push_back(m_cache->markPrefixStale(owner, QStringLiteral("portfolio:")));
    co_await allOf(std::move(marks));
}

// Checks the label once, then for each chunk checks the pieces and writes the links. Since the
// pieces are checked chunk by chunk, a foreign id among the last 30 of 130 is found only after the
// first 100 have been written.
QCoro::Task<void> CollectionSelectionRepository::labels(QString owner, QStringList itemIds, QString labelId,
                                                        bool add) {
    // The job captures by reference (this frame outlives it): the compiler copies a coroutine's
    // closure parameter bitwise, so captured texts would be released twice.
    std::exception_ptr failure;
    try {
        co_await m_outbox->withExclusiveAccountMutation(
            owner, [&](std::vector<VaultMutation>) -> QCoro::Task<int> {
                // Waiting for the exclusive section is an await too, so the account is checked
                // first thing inside it.
                checkOwner(owner);
                auto label = m_backend->from(kLabels);
                // Filtering by owner as well makes another member's label count as gone. With
                // maybeSingle() a match arrives as an object and no match does not, which is what
                // the test below relies on.
                label.select(QStringLiteral("id"))
                    .eq(QStringLiteral("id"), labelId)
                    .eq(QStringLiteral("user_id"), owner)
                    .maybeSingle();
                const PostgrestResponse exists = co_await label.execute();
                if (!exists.data.is_object())
                    throw StateError(kSelectionLabelGone);
                for (const QStringList& chunk : chunksOf(itemIds)) {
                    checkOwner(owner);
                    auto owned = m_backend->from(kKnives);
                    owned.select(QStringLiteral("id"))
                        .eq(QStringLiteral("user_id"), owner)
                        .in(QStringLiteral("id"), queryValues(chunk));
                    const PostgrestResponse found = co_await owned.execute();
                    const qsizetype rows =
                        found.data.is_array() ? static_cast<qsizetype>(found.data.size()) : 0;
                    // If one of 100 distinct ids was deleted or belongs to someone else, 99 rows
                    // come back and the chunk is refused before its write.
                    if (rows != distinctCount(chunk))
                        throw StateError(kSelectionChanged);
                    checkOwner(owner); // again before the write: the read was an await
                    auto write = m_backend->from(kLinks);
                    if (add) {
                        Json links = Json::array();
                        for (const QString& id : chunk)
                            links.push_back(Json{{"user_id", owner.toStdString()},
                                                 {"knife_id", id.toStdString()},
                                                 {"label_id", labelId.toStdString()}});
                        // A link that already exists for the same piece and label is skipped, so
                        // putting a label on twice neither fails nor adds a second row.
                        write.upsert(std::move(links),
                                     UpsertOptions{.onConflict = {QStringLiteral("knife_id"),
                                                                  QStringLiteral("label_id")},
                                                   .ignoreDuplicates = true});
                    } else {
                        // The number of removed links is not compared with anything: taking a
                        // label off a piece that does not carry it passes quietly.
                        write.remove()
                            .eq(QStringLiteral("user_id"), owner)
                            .eq(QStringLiteral("label_id"), labelId)
                            .in(QStringLiteral("knife_id"), queryValues(chunk));
                    }
                    co_await write.execute();
                }
                // The job has to return a number, but labels() drops it.
                co_return 0;
            });
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept here and
        // thrown again once the cache has been marked.
        failure = std::current_exception();
    }
    // Outside the section, whatever happened: chunks written before a failure stay written.
    co_await markStale(owner);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::int64_t> CollectionSelectionRepository::deletePermanently(QString owner,
                                                                           QStringList itemIds) {
    // Lives outside the job, which adds to it by reference, so the sum is still there for the
    // final return.
    std::int64_t total = 0;
    std::exception_ptr failure;
    try {
        co_await m_outbox->withExclusiveAccountMutation(
            owner, [&](std::vector<VaultMutation> queue) -> QCoro::Task<std::int64_t> {
                checkOwner(owner);
                // The whole selection is compared with the queued changes before the first chunk
                // goes out. A pending edit on a piece in the last chunk therefore stops the call
                // with nothing deleted.
                const QSet<QString> wanted(itemIds.begin(), itemIds.end());
                for (const VaultMutation& change : queue) {
                    if (wanted.contains(change.id))
                        throw StateError(kSelectionPendingEdits);
                }
                for (const QStringList& chunk : chunksOf(itemIds)) {
                    checkOwner(owner);
                    auto remove = m_backend->from(kKnives);
                    // The owner filter keeps other members' rows out of the delete. The select
                    // makes the backend return the deleted rows, which are the only evidence for
                    // the count below.
                    remove.remove()
                        .eq(QStringLiteral("user_id"), owner)
                        .in(QStringLiteral("id"), queryValues(chunk))
                        .select(QStringLiteral("id"));
                    const PostgrestResponse response = co_await remove.execute();
                    const qsizetype rows =
                        response.data.is_array() ? static_cast<qsizetype>(response.data.size()) : 0;
                    total += rows;
                    // The total already includes this chunk when the error text is built. If 105
                    // ids lose 100 rows and then 4, the text says 104. Later chunks are not tried.
                    if (rows < distinctCount(chunk))
                        throw StateError(selectionPartialDeleteText(total));
                }
                co_return total;
            });
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed after a failure as well, because rows of earlier chunks may already be gone while
    // cached lists still show them.
    co_await markStale(owner);
    if (failure)
        std::rethrow_exception(failure);
    co_return total;
}

// Watching the three providers means a change in any of them leads to a new repository built on
// the current objects.
const Provider<std::shared_ptr<CollectionSelectionRepository>> collectionSelectionRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<CollectionSelectionRepository>(ref.watch(supabaseProvider),
                                                               ref.watch(offlineCacheStoreProvider),
                                                               ref.watch(vaultOutboxStoreProvider));
    },
    {.name = "collectionSelectionRepositoryProvider"});

} // namespace dadav
