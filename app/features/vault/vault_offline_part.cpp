// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_offline_part.h"

#include "core/async/all_of.h"
#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"

#include <iterator>
#include <stdexcept>

namespace dadav {

namespace {

// Supplies the collection's share of an offline run: it syncs queued edits, loads active and sold
// items, and reports the cache keys and image addresses to keep. Data passes between the steps
// through members: read() fills the sold items, complete() merges them and fills the ids, covers
// and photo paths, and keptKeys() and imageUrls() hand those over and leave them empty. The steps
// therefore have to run in that order, once per object. cachedImageUrls() stands apart and works
// from the cache alone.
class VaultOfflinePart final : public OfflineRunPart<Knife> {
public:
    VaultOfflinePart(std::shared_ptr<VaultRepository> vault, std::shared_ptr<VaultOutboxStore> outbox,
                     QString member)
        : m_vault(std::move(vault))
        , m_outbox(std::move(outbox))
        , m_member(std::move(member)) {}

    QCoro::Task<void> prepare(GateContext context) override {
        (void)co_await m_vault->flushOutbox(false, context);
        // The flush result is ignored; what decides is whether the queue is empty afterwards.
        // Throwing here ends the step before any list is fetched while local edits are still
        // waiting.
        const std::vector<VaultMutation> queued = co_await m_outbox->read(m_member);
        if (!queued.empty())
            throw std::runtime_error("Vault changes are still waiting to sync.");
    }

    QCoro::Task<void> collect(GateContext context, Collection& collection) override {
        collection.items = co_await m_vault->list(true, context);
    }

    QCoro::Task<void> read() override {
        std::vector<QCoro::Task<void>> reads;
        // QCoro tasks start when they are called, so both reads are under way before allOf waits
        // for them.
        reads.push_back(readSold());
        reads.push_back(readSummary());
        co_await allOf(std::move(reads));
    }

    QCoro::Task<void> complete(Collection& collection) override {
        std::vector<Knife>& items = collection.items;
        // Active items come first and sold ones after them. This has to happen before the loop
        // below, or sold items would get no ids, covers or photo rows.
        items.insert(items.end(), std::make_move_iterator(m_sold.begin()),
                     std::make_move_iterator(m_sold.end()));
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<Knife>().swap(m_sold);
        // One list shared by the collection and this object, so the ids are not copied for
        // keptKeys().
        auto ids = std::make_shared<std::vector<QString>>();
        ids->reserve(items.size());
        m_covers.reserve(items.size());
        for (const Knife& knife : items) {
            ids->push_back(knife.id);
            m_covers.push_back(knife.coverImageUrl);
        }
        m_ids = ids;
        collection.ids = ids;
        m_photoPaths = co_await m_vault->prefetchPhotoRowsForKnives(*ids);
    }

    OfflineKeptKeys keptKeys() override {
        // Three keys for each item and three for the lists and the summary: 2 items make 9. It is
        // worked out before the capture below moves the ids away.
        const qsizetype count = qsizetype(m_ids ? m_ids->size() * 3 : 0) + 3;
        // The function owns the ids and does not capture this object, so it can still be called
        // after the part is gone. Without ids it keeps just the three fixed keys.
        return {count, [ids = std::move(m_ids)](QSet<QString>& kept) {
                    kept.insert(VaultRepository::kActiveListKey);
                    kept.insert(VaultRepository::kSoldListKey);
                    kept.insert(VaultRepository::kPortfolioSummaryKey);
                    if (!ids)
                        return;
                    for (const QString& id : *ids) {
                        kept.insert(vault_rows::knifeCacheKey(id));
                        kept.insert(vault_rows::photosCacheKey(id));
                        kept.insert(vault_rows::photoRowsCacheKey(id));
                    }
                }};
    }

    void imageUrls(std::vector<std::optional<QString>>& urls) override {
        // Items without a cover stay in the list as empty entries.
        urls.insert(urls.end(), std::make_move_iterator(m_covers.begin()),
                    std::make_move_iterator(m_covers.end()));
        std::vector<std::optional<QString>>().swap(m_covers);
        for (QString& path : m_photoPaths)
            urls.emplace_back(std::move(path));
        std::vector<QString>().swap(m_photoPaths);
    }

    QCoro::Task<void> cachedImageUrls(OfflineCacheStore& cache,
                                      std::vector<std::optional<QString>>& urls) override {
        auto active = co_await cache.readJson(m_member, VaultRepository::kActiveListKey);
        auto sold = co_await cache.readJson(m_member, VaultRepository::kSoldListKey);
        // Both lists must be in the cache as arrays. A missing one is reported as a changed
        // snapshot, since a partial set of images would look complete.
        if (!active || !sold || !active->data.is_array() || !sold->data.is_array())
            throw OfflineSnapshotChanged();
        std::vector<QString> ids;
        QSet<QString> seen;
        for (const Json* list : {&active->data, &sold->data}) {
            for (const Json& row : *list) {
                if (!row.is_object())
                    continue;
                // Taken before the id check, so a row without an id, or with one already seen,
                // still gives its cover.
                urls.push_back(json::textOrNull(row, "cover_image_url"));
                // An item found in both lists is noted once, so its photos are read once; the
                // vector keeps the order of the rows.
                if (const auto id = json::textOrNull(row, "id"); id && !seen.contains(*id)) {
                    seen.insert(*id);
                    ids.push_back(*id);
                }
            }
        }
        for (const QString& id : ids) {
            const QString key = vault_rows::photosCacheKey(id);
            auto reading = cache.readJson(m_member, key);
            const auto photos = co_await std::move(reading);
            // An item without a cached photo list stops the whole collection, while an empty array
            // passes and adds nothing.
            if (!photos || !photos->data.is_array())
                throw OfflineSnapshotChanged();
            for (const Json& row : photos->data) {
                if (row.is_object())
                    urls.push_back(json::textOrNull(row, "storage_path"));
            }
        }
    }

private:
    QCoro::Task<void> readSold() { m_sold = co_await m_vault->listSold(true); }
    // The summary itself is dropped here; the read is made for its effect, and its key is among
    // those kept.
    QCoro::Task<void> readSummary() { (void)co_await m_vault->portfolioSummary(true); }

    std::shared_ptr<VaultRepository> m_vault;
    std::shared_ptr<VaultOutboxStore> m_outbox;
    QString m_member;
    std::vector<Knife> m_sold;
    std::shared_ptr<const std::vector<QString>> m_ids;
    std::vector<std::optional<QString>> m_covers;
    std::vector<QString> m_photoPaths;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>>
    vaultOfflinePartProvider(offlineRunPartBuild<Knife>([](const Ref& ref, const QString& member) {
                                 // Builds a new part for each call, because the lists and ids
                                 // gathered in it belong to a single run of one member.
                                 return std::make_unique<VaultOfflinePart>(ref.read(vaultRepositoryProvider),
                                                                           ref.read(vaultOutboxStoreProvider),
                                                                           member);
                             }),
                             {.name = "vaultOfflinePartProvider"});

} // namespace dadav
