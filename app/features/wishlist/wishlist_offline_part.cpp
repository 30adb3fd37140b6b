// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_offline_part.h"

#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/state/provider_container.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_repository.h"

namespace dadav {

namespace {

// Supplies the wishlist's share of an offline refresh: forced reads that renew the snapshots, the
// cache keys to keep and the cover addresses. read() must come before finish(), which hands the
// collected list ids to allItems so that lists without items get an entry too. keptKeys() must
// come before imageUrls(), because the latter empties m_items and the item keys would be lost.
class WishlistOfflinePart final : public OfflineRunPart<Knife> {
public:
    WishlistOfflinePart(std::shared_ptr<WishlistRepository> wishlist, QString member)
        : m_wishlist(std::move(wishlist))
        , m_member(std::move(member)) {}

    QCoro::Task<void> read() override {
        const std::vector<Wishlist> lists = co_await m_wishlist->lists(true);
        for (const Wishlist& list : lists)
            m_listIds.append(list.id);
    }

    QCoro::Task<void> finish() override { m_items = co_await m_wishlist->allItems(true, m_listIds); }

    OfflineKeptKeys keptKeys() override {
        QStringList itemIds;
        for (const WishlistItem& item : m_items) {
            if (item.id)
                itemIds.append(*item.id);
        }
        // The 2 stands for the two fixed keys: 3 lists and 4 items with ids give 9.
        const qsizetype count = m_listIds.size() + itemIds.size() + 2;
        // The function owns its copies of the ids, so it still works once m_items has been
        // emptied.
        return {count, [listIds = m_listIds, itemIds = std::move(itemIds)](QSet<QString>& kept) {
                    kept.insert(WishlistRepository::kListsKey);
                    kept.insert(WishlistRepository::kAllItemsKey);
                    for (const QString& id : listIds)
                        kept.insert(WishlistRepository::listItemsKey(id));
                    for (const QString& id : itemIds)
                        kept.insert(WishlistRepository::itemKey(id));
                }};
    }

    void imageUrls(std::vector<std::optional<QString>>& urls) override {
        for (WishlistItem& item : m_items)
            urls.push_back(std::move(item.coverImageUrl));
        // Swapping with a temporary gives the storage back at once, where clear() would keep the
        // capacity.
        std::vector<WishlistItem>().swap(m_items);
    }

    QCoro::Task<void> cachedImageUrls(OfflineCacheStore& cache,
                                      std::vector<std::optional<QString>>& urls) override {
        // Works from the stored snapshot alone, without m_items. A snapshot that is absent or not
        // a list ends the run with an exception instead of passing for a wishlist without covers.
        auto wanted = co_await cache.readJson(m_member, WishlistRepository::kAllItemsKey);
        if (!wanted || !wanted->data.is_array())
            throw OfflineSnapshotChanged();
        for (const Json& row : wanted->data) {
            if (row.is_object())
                urls.push_back(json::textOrNull(row, "cover_image_url"));
        }
    }

private:
    std::shared_ptr<WishlistRepository> m_wishlist;
    QString m_member;
    QStringList m_listIds;
    std::vector<WishlistItem> m_items;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>> wishlistOfflinePartProvider(
    offlineRunPartBuild<Knife>([](const Ref& ref, const QString& member) {
        return std::make_unique<WishlistOfflinePart>(ref.read(wishlistRepositoryProvider), member);
    }),
    {.name = "wishlistOfflinePartProvider"});

} // namespace dadav
