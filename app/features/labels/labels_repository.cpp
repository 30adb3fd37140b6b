// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/labels/labels_repository.h"

#include "core/async/all_of.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "features/vault/vault_repository.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <exception>
#include <memory>
#include <utility>

namespace dadav {

namespace {

// Reads and changes labels and their links to items on the backend, and keeps snapshots of them
// per member in the offline cache. Reads go through getOrFetchJson and answer an empty list when
// nobody is signed in. Changes require a member, send their request, and only then mark the
// affected snapshots stale, so a failed request leaves them as they were. An item's snapshot has
// the shape of the backend's link rows, which seedFromVault must reproduce because forKnife reads
// both.
const QString kLabelsTable = QStringLiteral("labels");
const QString kLinksTable = QStringLiteral("knife_labels");
const QString kLabelColumns = QStringLiteral("id,name,color");
// PostgreSQL's code for a unique violation: create() then looks for the label that holds the name,
// while update() reports LabelNameTaken.
const QString kDuplicateCode = QStringLiteral("23505");

// The backend is taken by value so that the coroutine owns a share of it while the request is
// under way.
QCoro::Task<Json> fetchCatalog(std::shared_ptr<BackendClient> backend) {
    // No member filter: which rows a member sees is the backend's rule.
    auto query = backend->from(kLabelsTable);
    query.select(kLabelColumns).order(QStringLiteral("name"));
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<Json> fetchKnifeLabels(std::shared_ptr<BackendClient> backend, QString knifeId) {
    auto query = backend->from(kLinksTable);
    // The label is embedded in its link, so each row arrives as {"labels": {"id": …, "name": …,
    // "color": …}}.
    query.select(QStringLiteral("labels(id,name,color)")).eq(QStringLiteral("knife_id"), knifeId);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

// Snapshot data that must be a list of maps; absent reads as empty.
const Json& rowsOf(const Json& data) {
    // Static because a reference to it is returned. In the other case the result refers to the
    // argument, which the caller must keep alive while it loops.
    static const Json kEmpty = Json::array();
    if (data.is_null())
        return kEmpty;
    if (!data.is_array())
        throw JsonFormatError("", "label snapshot is not a list");
    // Every row is checked before the list is handed back, so one bad row fails the read before
    // any label is built.
    for (const auto& row : data) {
        if (!row.is_object())
            throw JsonFormatError("", "label snapshot row is not a map");
    }
    return data;
}

// Must hold the same fields as kLabelColumns, so that a seeded entry reads back like a fetched
// one.
Json labelRow(const KnifeLabel& label) {
    return Json{{"id", label.id.toStdString()},
                {"name", label.name.toStdString()},
                {"color", label.color.toStdString()}};
}

} // namespace

LabelsRepository::LabelsRepository(std::shared_ptr<BackendClient> backend,
                                   std::shared_ptr<OfflineCacheStore> cache)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache)) {}

QCoro::Task<std::vector<KnifeLabel>> LabelsRepository::catalog(bool forceRefresh) {
    const auto member = signedInUserId(*m_backend);
    if (!member)
        co_return std::vector<KnifeLabel>{};
    // Captures the backend and not this repository, so the fetch doesn't depend on the
    // repository's lifetime.
    OfflineCacheStore::Fetch fetch = [backend = m_backend] { return fetchCatalog(backend); };
    const Json data = co_await m_cache->getOrFetchJson(kCatalogKey, *member, std::move(fetch), forceRefresh);
    std::vector<KnifeLabel> labels;
    for (const auto& row : rowsOf(data))
        labels.push_back(KnifeLabel::fromJson(row));
    co_return labels;
}

QCoro::Task<std::vector<KnifeLabel>> LabelsRepository::forKnife(QString knifeId, bool forceRefresh) {
    const auto member = signedInUserId(*m_backend);
    if (!member)
        co_return std::vector<KnifeLabel>{};
    OfflineCacheStore::Fetch fetch = [backend = m_backend, knifeId] {
        return fetchKnifeLabels(backend, knifeId);
    };
    const QString key = knifeLabelsCacheKey(knifeId);
    const Json data = co_await m_cache->getOrFetchJson(key, *member, std::move(fetch), forceRefresh);
    std::vector<KnifeLabel> labels;
    for (const auto& link : rowsOf(data)) {
        // A link whose embedded label is null or absent is skipped, so the item simply shows one
        // label fewer.
        const Json* label = json::member(link, "labels");
        if (label && label->is_object())
            labels.push_back(KnifeLabel::fromJson(*label));
    }
    // The link query asks for no order, unlike the catalog's, so the names are sorted here.
    sortLabelsByName(labels);
    co_return labels;
}

// Fills the items' label snapshots without any request of its own, from records that are already
// loaded. It does nothing when signed out or when the member has no offline access.
QCoro::Task<void> LabelsRepository::seedFromVault(std::vector<Knife> items) {
    const auto member = signedInUserId(*m_backend);
    if (!member || !m_cache->offlineAccessEnabled(*member))
        co_return;
    // The entries are made on a worker thread, which frees the records too: the UI thread only hands
    // them over. Then one batch on the file worker: one flush for every item's entry.
    auto build = [records = std::make_shared<std::vector<Knife>>(std::move(items))] {
        // Returned behind a shared_ptr, so the future passes on a pointer instead of a copy of all
        // entries.
        auto writes = std::make_shared<std::vector<OfflineBatchEntry>>();
        writes->reserve(records->size());
        // An item without labels still gets an entry, an empty list, which replaces whatever
        // labels its snapshot held before.
        for (const Knife& item : *records) {
            Json links = Json::array();
            for (const KnifeLabel& label : item.labels)
                links.push_back(Json{{"labels", labelRow(label)}});
            writes->push_back(OfflineBatchEntry{knifeLabelsCacheKey(item.id), std::move(links)});
        }
        // Swapping with an empty vector releases the storage at once, on this thread; otherwise
        // the records would live until the last holder of the shared_ptr lets go.
        std::vector<Knife>().swap(*records);
        return writes;
    };
    const std::shared_ptr<std::vector<OfflineBatchEntry>> writes =
        co_await QtConcurrent::run(std::move(build));
    auto writing = m_cache->writeEntries(*member, std::move(*writes));
    co_await std::move(writing);
}

QCoro::Task<KnifeLabel> LabelsRepository::create(QString name, QString color) {
    const QString member = requireSignedInUserId(*m_backend);
    // C++ allows no co_await inside a catch block, so the error is kept here and the lookup runs
    // after the handler.
    std::exception_ptr duplicate;
    try {
        auto insert = m_backend->from(kLabelsTable);
        insert
            .insert(Json{{"user_id", member.toStdString()},
                         {"name", name.toStdString()},
                         {"color", color.toStdString()}})
            .select(kLabelColumns)
            .single();
        const PostgrestResponse response = co_await insert.execute();
        const KnifeLabel created = KnifeLabel::fromJson(response.data);
        // Only the catalog goes stale: a label just created is linked to no item yet.
        co_await m_cache->markStale(member, kCatalogKey);
        co_return created;
    } catch (const PostgrestException& e) {
        if (e.code() != kDuplicateCode)
            throw;
        duplicate = std::current_exception();
    }
    // The name is taken, perhaps in another letter case: answer the label that holds it. The
    // pattern matches the name literally, so "%" or "_" in it find only that name.
    auto lookup = m_backend->from(kLabelsTable);
    lookup.select(kLabelColumns).ilike(QStringLiteral("name"), likeLiteral(name)).maybeSingle();
    const PostgrestResponse found = co_await lookup.execute();
    if (found.data.is_object()) {
        KnifeLabel existing = KnifeLabel::fromJson(found.data);
        // The label found is returned as it stands: asking for "EDC" while "edc" exists gives
        // "edc" with its own color, not the one passed in.
        if (existing.name.toLower() == name.toLower())
            co_return existing;
    }
    // No label with that name was found, for example because it was deleted in between, so the
    // caller gets the original duplicate error.
    std::rethrow_exception(duplicate);
}

// Changes a label's name and color together; both are sent each time, so a caller changing one
// must pass the other's current value.
QCoro::Task<KnifeLabel> LabelsRepository::update(QString labelId, QString color, QString name) {
    const QString member = requireSignedInUserId(*m_backend);
    KnifeLabel updated;
    try {
        auto query = m_backend->from(kLabelsTable);
        query.update(Json{{"name", name.toStdString()}, {"color", color.toStdString()}})
            .eq(QStringLiteral("id"), labelId)
            .eq(QStringLiteral("user_id"), member)
            .select(kLabelColumns)
            .single();
        const PostgrestResponse response = co_await query.execute();
        updated = KnifeLabel::fromJson(response.data);
    } catch (const PostgrestException& e) {
        if (e.code() == kDuplicateCode)
            throw LabelNameTaken();
        throw;
    }
    // Name and color are copied into the snapshot of each item that carries the label, so marking
    // the catalog alone would leave old names on the items.
    co_await invalidateAllLabels(member);
    co_return updated;
}

QCoro::Task<int> LabelsRepository::deleteLabel(QString labelId) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kLabelsTable);
    query.remove()
        .eq(QStringLiteral("id"), labelId)
        .eq(QStringLiteral("user_id"), member)
        .select(QStringLiteral("id"));
    const PostgrestResponse response = co_await query.execute();
    // Selecting the id makes the delete return the rows it removed: one row gives 1. When nothing
    // matched the answer is 0 and the snapshots are left alone.
    const int deleted = response.data.is_array() ? static_cast<int>(response.data.size()) : 0;
    if (deleted > 0)
        co_await invalidateAllLabels(member);
    co_return deleted;
}

QCoro::Task<void> LabelsRepository::assign(QString knifeId, QString labelId) {
    const QString member = requireSignedInUserId(*m_backend);
    // Assigning a label the item already has is no error: the pair of ids is the conflict key, and
    // the existing link is kept.
    UpsertOptions options{.onConflict = {QStringLiteral("knife_id"), QStringLiteral("label_id")},
                          .ignoreDuplicates = true};
    auto query = m_backend->from(kLinksTable);
    query.upsert(Json{{"knife_id", knifeId.toStdString()},
                      {"label_id", labelId.toStdString()},
                      {"user_id", member.toStdString()}},
                 std::move(options));
    co_await query.execute();
    co_await invalidateKnifeLabels(member, knifeId);
}

QCoro::Task<void> LabelsRepository::remove(QString knifeId, QString labelId) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kLinksTable);
    query.remove().eq(QStringLiteral("knife_id"), knifeId).eq(QStringLiteral("label_id"), labelId);
    co_await query.execute();
    // Runs whether or not a link was removed, since the reply isn't examined.
    co_await invalidateKnifeLabels(member, knifeId);
}

// The collection lists embed each item's labels, so they go stale with the labels.
QCoro::Task<void> LabelsRepository::invalidateKnifeLabels(QString member, QString knifeId) {
    const QString key = knifeLabelsCacheKey(knifeId);
    QStringList keys{key, VaultRepository::kActiveListKey, VaultRepository::kSoldListKey};
    co_await m_cache->markStaleTogether(member, std::move(keys));
}

// The ids of the items carrying the label aren't known here, so their snapshots are marked by key
// prefix, next to the catalog and both collection lists.
QCoro::Task<void> LabelsRepository::invalidateAllLabels(QString member) {
    QStringList keys{kCatalogKey, VaultRepository::kActiveListKey, VaultRepository::kSoldListKey};
    std::vector<QCoro::Task<void>> marks;
    marks.push_back(m_cache->markStaleTogether(member, std::move(keys)));
    marks.push_back(m_cache->markPrefixStale(member, kKnifeKeyPrefix));
    co_await allOf(std::move(marks));
}

} // namespace dadav
